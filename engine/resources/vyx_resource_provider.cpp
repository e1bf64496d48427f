/*
 * Reaches the current platform's filesystem handler for paths and directory look-ups, turns
 * provider statuses into names and user error numbers, and spreads load requests over the members
 * of a composite. The order in which members were added decides between them: a project comes from
 * the last member that lists its id, a single object from the first that delivers one. The member
 * that was chosen passes its status on to the composite, where getLastError() returns it.
 */
#include "resources/vyx_resource_provider.h"

#include <algorithm>

#include "foundation/vyx_platform.h"
#include "model/vyx_model.h"

namespace Vyx::Cre {

namespace {

// Looked up anew on each call, so no handler is held between calls. Null covers both a missing
// platform and a platform without a handler, so the helpers below need just one test.
VyxFilesystemHandler* currentFilesystemHandler() {
    VyxPlatform* platform = VyxPlatform::getCurrent();
    return platform ? platform->getFilesystemHandler() : nullptr;
}

}  // namespace

std::string VyxResourceProviderStatus::toString(Status status) {
    switch (status) {
        case Success: return "Success";
        case NotFound: return "NotFound";
        case LoadedTwice: return "LoadedTwice";
        case UnloadNotExisting: return "UnloadNotExisting";
        case UnknownModelInvalid: return "UnknownModelInvalid";
        case ModelInvalid: return "ModelInvalid";
        case BankNotFound: return "BankNotFound";
        case BankInvalid: return "BankInvalid";
    }
    return "UNKOWN";
}

// Codes 1 to 3 keep their own number, while 100 and 101 both become 300, so the two model failures
// can't be told apart by user error.
int convertToUserError(VyxResourceProviderStatus::Status status) {
    switch (status) {
        case VyxResourceProviderStatus::NotFound:
        case VyxResourceProviderStatus::LoadedTwice:
        case VyxResourceProviderStatus::UnloadNotExisting: return static_cast<int>(status);
        case VyxResourceProviderStatus::UnknownModelInvalid:
        case VyxResourceProviderStatus::ModelInvalid: return 300;
        default: return 0;
    }
}

// ---- filesystem utilities -------------------------------------------------

std::string VyxResourceProvider::tryBuildResourceAbsolutePath(const std::string& path) {
    VyxFilesystemHandler* handler = currentFilesystemHandler();
    return handler ? handler->getResourceAbsolutePath(path) : path;
}

std::string VyxResourceProvider::getResourceFolder() {
    VyxFilesystemHandler* handler = currentFilesystemHandler();
    return handler ? handler->getResourceAbsolutePath(std::string()) : std::string();
}

std::vector<VyxFilesystemEntry> VyxResourceProvider::getDirectoryEntries(const std::string& path) {
    VyxFilesystemHandler* handler = currentFilesystemHandler();
    return handler ? handler->getDirectoryEntries(path) : std::vector<VyxFilesystemEntry>();
}

bool VyxResourceProvider::tryGetDirectoryEntry(const std::string& directory, const std::string& name,
                                               VyxFilesystemEntry& entry) {
    VyxFilesystemHandler* handler = currentFilesystemHandler();
    return handler && handler->tryGetDirectoryEntry(directory, name, entry);
}

// ---- composite ------------------------------------------------------------

VyxResourceProviderComposite::~VyxResourceProviderComposite() {
    for (VyxResourceProvider* provider : m_providers) delete provider;
    m_providers.clear();
}

void VyxResourceProviderComposite::add(VyxResourceProvider* provider) {
    if (!provider) return;
    if (std::find(m_providers.begin(), m_providers.end(), provider) != m_providers.end()) return;
    m_providers.push_back(provider);
}

VyxAvailableProjectList VyxResourceProviderComposite::getAvailableProjectList() {
    VyxAvailableProjectList result;
    for (VyxResourceProvider* provider : m_providers) {
        VyxAvailableProjectList list = provider->getAvailableProjectList();
        // An id listed by several members appears once for each of them.
        result.insert(result.end(), list.begin(), list.end());
    }
    return result;
}

std::shared_ptr<VyxProject> VyxResourceProviderComposite::loadProject(const std::string& id) {
    // The last member that lists the id is the one asked: later members override earlier ones.
    VyxResourceProvider* owner = nullptr;
    // There is no early exit: if members A and B both list "intro", owner is first A, then B, and
    // B is asked. If B fails, its null and its status are returned and A is not tried.
    for (VyxResourceProvider* provider : m_providers) {
        const VyxAvailableProjectList list = provider->getAvailableProjectList();
        const bool listed = std::any_of(list.begin(), list.end(),
                                        [&id](const VyxAvailableProject& entry) { return entry.first == id; });
        if (listed) owner = provider;
    }
    if (!owner) return nullptr;
    std::shared_ptr<VyxProject> project = owner->loadProject(id);
    m_status = owner->getLastError();
    return project;
}

VyxBasePtr VyxResourceProviderComposite::loadObject(const std::string& path, const VyxUuid& uuid) {
    // Runs opposite to loadProject(): the first object found ends the search. A null from a
    // member, whatever its cause, just moves on to the next.
    for (VyxResourceProvider* provider : m_providers) {
        VyxBasePtr object = provider->loadObject(path, uuid);
        if (object) {
            m_status = provider->getLastError();
            return object;
        }
    }
    return nullptr;
}

}  // namespace Vyx::Cre
