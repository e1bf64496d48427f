/*
 * Loads projects and pages in the background and keeps the loaded ones in two lists. A request
 * becomes a command that waits in the pending list of its kind; when the command ends, completed()
 * takes it out, stores what it brought and then tells the listeners without holding the model
 * lock. Queries, removals and the bookkeeping of completions share that lock. Since a completion
 * holds the command's own lock before it takes the model lock, nothing here may wait for a command
 * while holding the model lock. deinit() waits for pending loads and empties both lists.
 */
#include "resources/vyx_model_load.h"

#include <algorithm>

#include "foundation/vyx_log_defines.h"
#include "model/vyx_model.h"
#include "model/vyx_path_generator.h"

namespace Vyx::Cre {

namespace {

using VyxCommandI = VyxResourceWorker::VyxCommandI;

// Takes the command out of the pending list; false when it is not there.
template <typename Command>
bool takePending(std::vector<std::shared_ptr<Command>>& pending, const VyxCommandI* command,
                 std::shared_ptr<Command>& taken) {
    // Compares addresses as the base type, because a command and its base part need not start at
    // the same address.
    auto it = std::find_if(pending.begin(), pending.end(), [command](const std::shared_ptr<Command>& entry) {
        return static_cast<const VyxCommandI*>(entry.get()) == command;
    });
    if (it == pending.end()) return false;
    // Set for a failed command too: completed() tells from this pointer which kind of request has
    // ended. It also keeps the command alive once the list has dropped it.
    taken = *it;
    pending.erase(it);
    return true;
}

// Takes out one entry at most; a later duplicate stays and needs another call. The callers hold
// the model lock, so an object whose last reference is dropped here is destroyed under it.
template <typename T, typename Predicate>
bool removeFirst(std::vector<std::shared_ptr<T>>& list, Predicate predicate) {
    auto it = std::find_if(list.begin(), list.end(), predicate);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// An object of type Model gets no id, and the key is left empty.
std::string combinedIdOf(const VyxBasePtr& object) {
    std::string key;
    if (object->getType() != VyxBase::Type::Model)
        VyxPathGenerator::buildCombinedId(VyxBase::Type::Project, object, key);
    return key;
}

template <typename Matches>
std::shared_ptr<VyxPage> searchPages(const std::vector<std::shared_ptr<VyxProject>>& projects,
                                     const std::vector<std::shared_ptr<VyxPage>>& pages, Matches matches) {
    // Projects are searched in the order they were loaded, and before the pages loaded on their
    // own. If both hold a match, the one in the project wins.
    for (const auto& project : projects) {
        for (const VyxBasePtr& child : *project) {
            // The first match ends the search, page or not.
            if (matches(child)) return std::dynamic_pointer_cast<VyxPage>(child);
        }
    }
    for (const auto& page : pages) {
        if (matches(page)) return page;
    }
    return nullptr;
}

// Children that are not pages are passed over; the pages found are added behind what the vector
// already holds.
void appendPageChildren(const VyxProject& project, std::vector<std::shared_ptr<VyxPage>>& pages) {
    for (const VyxBasePtr& child : project) {
        if (auto page = std::dynamic_pointer_cast<VyxPage>(child)) pages.push_back(page);
    }
}

}  // namespace

// The manager is not owned and is used unchecked by every request, so it has to be there for as
// long as requests are made.
VyxModelLoad::VyxModelLoad(VyxResourceManager* resourceManager) : m_resourceManager(resourceManager) {}

VyxModelLoad::~VyxModelLoad() {
    std::vector<std::shared_ptr<VyxCommandI>> pending;
    {
        // The commands are copied out and the lock is released before removeListener() is called.
        // A completion that holds the command's lock may be waiting for the model lock; keeping it
        // here would leave both sides waiting for each other.
        VyxScopedLock lock(m_modelLock);
        pending.insert(pending.end(), m_pendingProjects.begin(), m_pendingProjects.end());
        pending.insert(pending.end(), m_pendingProjectPages.begin(), m_pendingProjectPages.end());
        pending.insert(pending.end(), m_pendingPages.begin(), m_pendingPages.end());
        // A command whose listeners are being told is no longer in a pending list. Without this
        // line the destructor would miss it and could end while completed() still uses the
        // members.
        pending.insert(pending.end(), m_completing.begin(), m_completing.end());
    }
    // Waits for a completion in progress (it holds the command's lock), after which the
    // command never calls this listener again.
    for (const auto& command : pending) command->removeListener(this);
}

void VyxModelLoad::addListener(VyxListener* listener) { m_listeners.add(listener); }

void VyxModelLoad::removeListener(VyxListener* listener) {
    if (listener) m_listeners.remove(listener);
}

VyxAvailableProjectList VyxModelLoad::getInstalledProjectIdList() {
    VyxScopedLock lock(m_modelLock);
    return m_resourceManager->getWorker().getAvailableProjects();
}

// ---- requests -------------------------------------------------------------

// The listener goes on before the model lock is taken and the command is queued
// only under it: a completion racing the request then waits for the model lock and
// finds the command pending. Adding the listener outside the model lock keeps every
// path at "command lock before model lock", the order completions take.

bool VyxModelLoad::loadProject(const std::string& projectId) {
    // The true returned means just that the request is queued; success or failure reaches the
    // listeners later. Nothing checks whether the project is loaded or requested already, so
    // asking twice can put two entries in the list.
    auto command = std::make_shared<VyxResourceWorker::VyxCommandLoadProject>(&m_resourceManager->getWorker(),
                                                                              VyxBase::Type::Project, projectId);
    command->addListener(this);
    VyxScopedLock lock(m_modelLock);
    m_resourceManager->loadAsync(command);
    m_pendingProjects.push_back(command);
    return true;
}

bool VyxModelLoad::loadProjectPages(const std::string& documentPath) {
    // The result is a project and goes into m_loadedProjects, not into the list of pages. The
    // listeners get the document path back with it, or with the error, to match the answer to the
    // request.
    auto command = std::make_shared<VyxResourceWorker::VyxCommandLoadProjectPages>(
        &m_resourceManager->getWorker(), VyxBase::Type::Project, documentPath);
    command->addListener(this);
    VyxScopedLock lock(m_modelLock);
    m_resourceManager->loadAsync(command);
    m_pendingProjectPages.push_back(command);
    return true;
}

bool VyxModelLoad::loadPages(const std::vector<VyxPageLocation>& locations) {
    // All locations travel in one command and so succeed or fail together. The pages go into
    // m_loadedPages and belong to no entry of m_loadedProjects.
    auto command = std::make_shared<VyxResourceWorker::VyxCommandLoadPages>(&m_resourceManager->getWorker(),
                                                                            VyxBase::Type::Project, locations);
    command->addListener(this);
    VyxScopedLock lock(m_modelLock);
    m_resourceManager->loadAsync(command);
    m_pendingPages.push_back(command);
    return true;
}

// ---- queries --------------------------------------------------------------

std::vector<std::shared_ptr<VyxProject>> VyxModelLoad::getLoadedProjects() {
    VyxScopedLock lock(m_modelLock);
    // Returns a copy, so the caller can go through it without the lock, and its entries keep their
    // projects alive even after a removal.
    return m_loadedProjects;
}

std::shared_ptr<VyxProject> VyxModelLoad::findProject(const std::string& id) {
    VyxScopedLock lock(m_modelLock);
    // With two entries of the same id the one loaded first is returned, the same one that
    // removeProject() by id takes out.
    for (const auto& project : m_loadedProjects) {
        if (project->getId() == id) return project;
    }
    return nullptr;
}

std::shared_ptr<VyxProject> VyxModelLoad::findProject(const VyxUuid& uuid) {
    VyxScopedLock lock(m_modelLock);
    for (const auto& project : m_loadedProjects) {
        if (project->getUuid() == uuid) return project;
    }
    return nullptr;
}

std::vector<std::shared_ptr<VyxPage>> VyxModelLoad::getLoadedPages(const VyxUuid& projectUuid) {
    VyxScopedLock lock(m_modelLock);
    std::vector<std::shared_ptr<VyxPage>> pages;
    for (const auto& project : m_loadedProjects) {
        // The loop goes on after a match, so a project loaded twice contributes its pages twice.
        // Pages loaded on their own are not looked at; an unknown project gives an empty list.
        if (project->getUuid() == projectUuid) appendPageChildren(*project, pages);
    }
    return pages;
}

std::vector<std::shared_ptr<VyxPage>> VyxModelLoad::getLoadedPages() {
    VyxScopedLock lock(m_modelLock);
    // Pages loaded on their own come first, then those of the projects. Duplicates are not
    // filtered, so a page loaded both ways is listed twice.
    std::vector<std::shared_ptr<VyxPage>> pages = m_loadedPages;
    for (const auto& project : m_loadedProjects) appendPageChildren(*project, pages);
    return pages;
}

std::shared_ptr<VyxPage> VyxModelLoad::findPage(const std::string& combinedId) {
    VyxScopedLock lock(m_modelLock);
    // Builds the id of each object until one matches, all under the model lock; the search by UUID
    // below needs no such strings.
    return searchPages(m_loadedProjects, m_loadedPages,
                       [&combinedId](const VyxBasePtr& object) { return combinedIdOf(object) == combinedId; });
}

std::shared_ptr<VyxPage> VyxModelLoad::findPage(const VyxUuid& uuid) {
    VyxScopedLock lock(m_modelLock);
    return searchPages(m_loadedProjects, m_loadedPages,
                       [&uuid](const VyxBasePtr& object) { return object->getUuid() == uuid; });
}

// ---- removal --------------------------------------------------------------

bool VyxModelLoad::removeProject(const std::shared_ptr<VyxProject>& project) {
    // Answered before the lock is taken: the loaded lists hold no null entries, so there is
    // nothing to find.
    if (!project) return false;
    VyxScopedLock lock(m_modelLock);
    // Compares the object itself, not its id: another instance of the same project is left in the
    // list. Removing drops just the list's reference, and whoever shares the project keeps it.
    return removeFirst(m_loadedProjects, [&project](const auto& entry) { return entry == project; });
}

bool VyxModelLoad::removeProject(const VyxUuid& uuid) {
    VyxScopedLock lock(m_modelLock);
    return removeFirst(m_loadedProjects, [&uuid](const auto& entry) { return entry->getUuid() == uuid; });
}

bool VyxModelLoad::removeProject(const std::string& id) {
    VyxScopedLock lock(m_modelLock);
    return removeFirst(m_loadedProjects, [&id](const auto& entry) { return entry->getId() == id; });
}

// Looks just at the pages loaded on their own. A page that findPage() finds inside a project is
// not removed, and the answer is false.
bool VyxModelLoad::removePage(const VyxUuid& uuid) {
    VyxScopedLock lock(m_modelLock);
    return removeFirst(m_loadedPages, [&uuid](const auto& entry) { return entry->getUuid() == uuid; });
}

bool VyxModelLoad::removePage(const std::shared_ptr<VyxPage>& page) {
    if (!page) return false;
    VyxScopedLock lock(m_modelLock);
    return removeFirst(m_loadedPages, [&page](const auto& entry) { return entry == page; });
}

// ---- completion -----------------------------------------------------------

void VyxModelLoad::completed(const std::shared_ptr<VyxCommandI>& command) {
    // At most one of the three gets set, as a command waits in a single pending list. If all stay
    // null, the command is not pending here and the call does nothing.
    std::shared_ptr<VyxResourceWorker::VyxCommandLoadProject> project;
    std::shared_ptr<VyxResourceWorker::VyxCommandLoadPages> pages;
    std::shared_ptr<VyxResourceWorker::VyxCommandLoadProjectPages> projectPages;
    {
        VyxScopedLock lock(m_modelLock);
        // Empty results are never kept: every entry of the loaded lists is an object.
        if (takePending(m_pendingProjects, command.get(), project) && !project->isError() && project->getProject())
            m_loadedProjects.push_back(project->getProject());
        // takePending() has to stand first in the condition, so that a failed command leaves the
        // pending list as well. After an error none of the request's pages are stored.
        if (takePending(m_pendingPages, command.get(), pages) && !pages->isError()) {
            for (const auto& page : pages->getPages()) {
                if (page) m_loadedPages.push_back(page);
            }
        }
        if (takePending(m_pendingProjectPages, command.get(), projectPages) && !projectPages->isError() &&
            projectPages->getProject())
            m_loadedProjects.push_back(projectPages->getProject());
        // Done under the same lock that took the command out of its pending list, so the
        // destructor finds it in one list or the other at any moment.
        if (project || pages || projectPages) m_completing.push_back(command);
    }

    // From here on the model lock is free, so a listener can call the queries and removals of this
    // class without blocking itself. The result is already in the loaded list when it hears of it.
    if (project) {
        if (!project->isError()) {
            // The notification takes a non-const reference and needs a variable of its own.
            // Assigning to it does not touch the entry in the loaded list. A load without an error
            // but without a project is still announced, with a null pointer.
            std::shared_ptr<VyxProject> loaded = project->getProject();
            notifyLoadProjectCompleted(loaded);
        } else {
            notifyLoadProjectError(project->getProjectId(), project->getErrorText());
        }
    }
    if (pages) {
        // Listeners get the command's own vector, which may hold null entries that were skipped
        // when storing.
        if (!pages->isError())
            notifyLoadPagesCompleted(pages->getPages());
        else
            notifyLoadPagesError(pages->getFailedPages());
    }
    if (projectPages) {
        if (!projectPages->isError())
            notifyLoadProjectPagesCompleted(projectPages->getDocumentPath(), projectPages->getProject());
        else
            notifyLoadProjectPagesError(projectPages->getDocumentPath(), projectPages->getErrorText());
    }
    if (project || pages || projectPages) {
        VyxScopedLock lock(m_modelLock);
        // The search is bound to succeed, since this call added the entry above and no other code
        // takes it out. It goes just after the last listener has returned; until then the
        // destructor has to know of the command.
        m_completing.erase(std::find(m_completing.begin(), m_completing.end(), command));
    }
}

// Like the other notifications it passes this object along, so a listener registered with several
// loaders can tell which one is calling.
void VyxModelLoad::notifyLoadProjectCompleted(std::shared_ptr<VyxProject>& project) {
    m_listeners.call([this, &project](VyxListener* listener) { listener->loadedProject(this, project); });
}

void VyxModelLoad::notifyLoadProjectError(const std::string& id, const std::string& error) {
    m_listeners.call([&](VyxListener* listener) { listener->loadedProjectError(this, id, error); });
}

void VyxModelLoad::notifyLoadPagesCompleted(const std::vector<std::shared_ptr<VyxPage>>& pages) {
    m_listeners.call([&](VyxListener* listener) { listener->loadedPages(this, pages); });
}

void VyxModelLoad::notifyLoadPagesError(const VyxFailedPages& failedPages) {
    m_listeners.call([&](VyxListener* listener) { listener->loadedPagesError(this, failedPages); });
}

void VyxModelLoad::notifyLoadProjectPagesCompleted(const std::string& path,
                                                   const std::shared_ptr<VyxProject>& project) {
    m_listeners.call([&](VyxListener* listener) { listener->loadedProjectPages(this, path, project); });
}

void VyxModelLoad::notifyLoadProjectPagesError(const std::string& path, const std::string& error) {
    m_listeners.call([&](VyxListener* listener) { listener->loadedProjectPagesError(this, path, error); });
}

// ---- lifecycle ------------------------------------------------------------

void VyxModelLoad::deinit() {
    std::vector<std::shared_ptr<VyxCommandI>> pending;
    {
        // Held just for the copying. Waiting with the lock held would never end, because
        // completed() needs it to take the command out of its pending list.
        VyxScopedLock lock(m_modelLock);
        pending.insert(pending.end(), m_pendingProjects.begin(), m_pendingProjects.end());
        pending.insert(pending.end(), m_pendingProjectPages.begin(), m_pendingProjectPages.end());
        pending.insert(pending.end(), m_pendingPages.begin(), m_pendingPages.end());
    }
    for (const auto& command : pending) command->waitCompleted();

    // Taken again after the waits, so that what those loads brought in is counted and cleared as
    // well.
    VyxScopedLock lock(m_modelLock);
    // Entries left at this point were not removed by their users, hence the warning with their
    // number. Clearing gives up this object's references; projects and pages still held elsewhere
    // live on.
    if (!m_loadedProjects.empty()) {
        VYX_LOGICclient->traces(VyxSeverity::Warning,
                                "Loaded project(s): " + std::to_string(m_loadedProjects.size()) + " are not removed!");
        m_loadedProjects.clear();
    }
    if (!m_loadedPages.empty()) {
        VYX_LOGICclient->traces(VyxSeverity::Warning,
                                "Loaded pages " + std::to_string(m_loadedPages.size()) + " are not removed!");
        m_loadedPages.clear();
    }
}

}  // namespace Vyx::Cre
