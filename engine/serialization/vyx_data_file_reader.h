#pragma once

// Reading project model documents into model objects, and the checks a read applies
// before it reports success.
//
// Threads: every reader shares one process-wide reading context. read() holds the
// context's lock for the whole call, so reads from different threads run one after
// another; the context is cleared only by the reader that read with it, inside that
// read. A reader object itself is used by one thread at a time.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_uuid.h"
#include "model/vyx_base.h"
#include "model/vyx_loop.h"
#include "serialization/vyx_bank_file.h"

namespace Vyx::Cre {

class VyxProject;
class VyxPage;
class VyxModule;
class VyxPattern;
class VyxBankFile;
class VyxPlugin;
class VyxPluginsContainer;
class VyxParameter;
class VyxParameterContainer;
class VyxParameterDestination;

class VyxDataFileReader {
public:
    enum class ModelRootType : int32_t { Objects = 0, Project = 1 };

    // Three codes packed into one word, low byte first: the status, and with
    // InvalidContentBlock the verification's constraint kind and detail code.
    struct DocumentStatus {
        enum Code : uint8_t {
            Ok = 0,
            ParseError = 1,
            VersionNotSupported = 2,
            NoHeaderBlock = 3,
            InvalidHeaderBlock = 4,
            NoContentBlock = 5,
            InvalidContentBlock = 6,
            ContentBlockNotArray = 7,
            NoProjects = 8,
            UnresolvedReferences = 9,
            BrokenConstraints = 10,
        };

        DocumentStatus() = default;
        DocumentStatus(uint8_t status_, uint8_t constraint_ = 0, uint8_t detail_ = 0)
            : status(status_), constraint(constraint_), detail(detail_) {}

        uint64_t word() const { return uint64_t{status} | (uint64_t{constraint} << 8) | (uint64_t{detail} << 16); }
        static DocumentStatus fromWord(uint64_t word) {
            return DocumentStatus(word & 0xff, (word >> 8) & 0xff, (word >> 16) & 0xff);
        }
        bool operator==(const DocumentStatus& other) const { return word() == other.word(); }

        uint8_t status = Ok;
        uint8_t constraint = 0;
        uint8_t detail = 0;
    };

    // The state of the read in progress, one per process.
    struct Context {
        void clear();

        std::string baseDirectory;
        // Every path a document names must stay below this folder (empty: no limit).
        std::string contentRoot;
        std::vector<std::string> documentQueue;
        std::vector<VyxBasePtr> definedObjects;
        std::vector<VyxBasePtr> unresolvedObjects;
        std::vector<std::string> missingBankFiles;
        std::vector<std::string> errorMessages;
        std::map<std::string, std::shared_ptr<VyxPage>> pagesById;
        std::map<std::string, std::shared_ptr<VyxModule>> modulesById;
        std::map<std::string, std::shared_ptr<VyxPattern>> patternsById;
        std::map<VyxUuid, std::shared_ptr<VyxPage>> pagesByUuid;
        std::map<VyxUuid, std::shared_ptr<VyxModule>> modulesByUuid;
        std::map<VyxUuid, std::shared_ptr<VyxPattern>> patternsByUuid;
        std::map<std::string, std::map<std::string, VyxBankFileIndex::Entry>> bankIndexCache;
        VyxCriticalSection lock;
        // The reader whose read holds the lock; only it may clear the context.
        std::atomic<const VyxDataFileReader*> owner{nullptr};
    };

    explicit VyxDataFileReader(bool verify) : m_verify(verify) {}
    virtual ~VyxDataFileReader() = default;
    VyxDataFileReader(const VyxDataFileReader&) = delete;
    VyxDataFileReader& operator=(const VyxDataFileReader&) = delete;

    virtual DocumentStatus read(const std::string& path, ModelRootType rootType, std::string& error) = 0;
    virtual std::vector<std::shared_ptr<VyxProject>> getProjects() const = 0;
    // Empty when the last read produced no such project.
    virtual std::shared_ptr<VyxProject> getProject(const std::string& id) const = 0;
    virtual std::shared_ptr<VyxProject> getProject(const VyxUuid& uuid) const = 0;
    virtual std::vector<VyxBasePtr> getModelObjects() const = 0;
    virtual std::vector<VyxBasePtr> getModelObjects(VyxBase::Type type) const = 0;
    virtual VyxBasePtr getModelObject(const VyxUuid& uuid) const = 0;

    // Verification. A result word holds the constraint kind in its low byte and the
    // detail code in the next; 0 is valid. With verification off everything is valid.
    uint32_t validateProject(const std::shared_ptr<VyxProject>& project, const Context& context,
                             std::string& error) const;
    uint32_t validatePage(const std::shared_ptr<VyxPage>& page, const Context& context, std::string& error) const;
    uint32_t validateModule(const std::shared_ptr<VyxModule>& module, const Context& context, std::string& error) const;
    uint32_t validatePattern(const std::shared_ptr<VyxPattern>& pattern, const Context& context,
                             std::string& error) const;
    uint8_t validateBank(const std::shared_ptr<VyxBankFile>& bank, const Context& context) const;
    uint8_t validateLoop(const VyxLoop& loop, uint32_t samplesCount) const;
    uint8_t validateRegion(const VyxRegion& region, const VyxLoop& loop) const;
    uint8_t validateAllowZone(const VyxAllowZone& zone, const VyxLoop& loop) const;
    uint8_t validatePlugins(const VyxPluginsContainer* container) const;
    uint8_t validatePlugin(const std::shared_ptr<VyxPlugin>& plugin) const;
    uint8_t validateParameters(const VyxParameterContainer* container) const;
    uint8_t validateParameter(const std::shared_ptr<VyxParameter>& parameter) const;
    uint8_t validateParameterDestination(const std::shared_ptr<VyxParameterDestination>& destination) const;

    bool isVerifying() const { return m_verify; }

private:
    bool m_verify;
};

VyxDataFileReader::Context* GetReaderContext();

}  // namespace Vyx::Cre
