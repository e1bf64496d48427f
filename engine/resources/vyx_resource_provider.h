#pragma once

// Sources from which the resource worker loads model objects.
//
// Threads: providers take no lock of their own. The resource worker calls the load
// operations on its own thread, one at a time; getAvailableProjectList may run at the
// same time on the thread that asks for the installed projects, so it only reads the
// filesystem and documents and never touches the provider status.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/vyx_filesystem_handler.h"
#include "foundation/vyx_uuid.h"
#include "model/vyx_base.h"

namespace Vyx::Cre {

class VyxProject;

struct VyxResourceProviderStatus {
    enum Status : int32_t {
        Success = 0,
        NotFound = 1,
        LoadedTwice = 2,
        UnloadNotExisting = 3,
        UnknownModelInvalid = 100,
        ModelInvalid = 101,
        BankNotFound = 102,
        BankInvalid = 103,
    };

    // The enumerator's name, or "UNKOWN" for a value outside the table.
    static std::string toString(Status status);

    Status status = Success;
    std::string text;
};

// The user error code of a provider status.
int convertToUserError(VyxResourceProviderStatus::Status status);

// (project text id, project identifier)
using VyxAvailableProject = std::pair<std::string, VyxUuid>;
using VyxAvailableProjectList = std::vector<VyxAvailableProject>;

class VyxResourceProvider {
public:
    virtual ~VyxResourceProvider() = default;

    virtual const std::string& getId() const = 0;
    virtual VyxAvailableProjectList getAvailableProjectList() = 0;
    // Each load sets the provider status; an empty result means failure or nothing found.
    virtual std::shared_ptr<VyxProject> loadProject(const std::string& id) = 0;
    virtual VyxBasePtr loadObject(const std::string& path, const VyxUuid& uuid) = 0;
    virtual VyxBasePtr loadObjects(const std::string& path) = 0;
    virtual const VyxResourceProviderStatus& getLastError() const = 0;

    // Over the current platform's filesystem handler; each falls back when there is
    // no platform or no handler.
    static std::string tryBuildResourceAbsolutePath(const std::string& path);
    static std::string getResourceFolder();
    static std::vector<VyxFilesystemEntry> getDirectoryEntries(const std::string& path);
    static bool tryGetDirectoryEntry(const std::string& directory, const std::string& name, VyxFilesystemEntry& entry);
};

// Combines member providers behind one interface. It owns its members. Left abstract
// (no loadObjects): a concrete combination decides how a document is split among them.
class VyxResourceProviderComposite : public VyxResourceProvider {
public:
    VyxResourceProviderComposite() = default;
    ~VyxResourceProviderComposite() override;
    VyxResourceProviderComposite(const VyxResourceProviderComposite&) = delete;
    VyxResourceProviderComposite& operator=(const VyxResourceProviderComposite&) = delete;

    const std::string& getId() const override { return m_id; }
    VyxAvailableProjectList getAvailableProjectList() override;
    std::shared_ptr<VyxProject> loadProject(const std::string& id) override;
    VyxBasePtr loadObject(const std::string& path, const VyxUuid& uuid) override;
    const VyxResourceProviderStatus& getLastError() const override { return m_status; }

    // Takes ownership. A null pointer, or one that is already a member, is ignored:
    // a member listed twice would be deleted twice.
    void add(VyxResourceProvider* provider);

protected:
    const std::vector<VyxResourceProvider*>& getProviders() const { return m_providers; }
    VyxResourceProviderStatus m_status;

private:
    std::vector<VyxResourceProvider*> m_providers;
    std::string m_id = "Provider Composite";
};

}  // namespace Vyx::Cre
