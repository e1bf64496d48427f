#pragma once

// The resume marker of a confirmed download: which packages the user confirmed and whether
// the download ran in the background. It lets a program that was killed or crashed go on
// with the same download without asking again.

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "runtime/task.h"
#include "storage/persistent_storage.h"

namespace lw {

struct DownloadResumeMarker {
    std::set<std::string> hashes;
    bool background = false;

    // {"hashes": [...], "background": bool}
    std::string toJson() const;
    // None for anything but an object whose "hashes" is an array; text elements only;
    // background only for the literal true. Throws on text that is not JSON.
    static std::optional<DownloadResumeMarker> fromJson(const std::string& text);
    std::string toString() const;
};

class IDownloadResumeStore {
public:
    virtual ~IDownloadResumeStore() = default;
    virtual Task<void> save(DownloadResumeMarker marker) = 0;
    virtual Task<std::optional<DownloadResumeMarker>> load() = 0;
    virtual Task<void> clear() = 0;
};

// Under "confirmedDownloadPlan" in the secure key/value store.
class PersistentDownloadResumeStore : public IDownloadResumeStore {
public:
    explicit PersistentDownloadResumeStore(PersistentStorage& storage) : m_storage(storage) {}
    Task<void> save(DownloadResumeMarker marker) override;
    Task<std::optional<DownloadResumeMarker>> load() override;
    Task<void> clear() override;

private:
    PersistentStorage& m_storage;
};

class DownloadResumeDecider {
public:
    explicit DownloadResumeDecider(std::shared_ptr<IDownloadResumeStore> store) : m_store(std::move(store)) {}
    // The stored marker when it covers every hash of the new plan; otherwise nothing, and
    // a marker that does not cover it is forgotten.
    Task<std::optional<DownloadResumeMarker>> decide(std::set<std::string> hashes);

private:
    std::shared_ptr<IDownloadResumeStore> m_store;
};

}  // namespace lw
