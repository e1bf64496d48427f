/*
 * Builds loaded models into playback trees, hooks these into the render tree and selects them, and
 * passes load results and render changes to its listeners. A project or page is first loaded
 * through the model load, then built and installed by createPlayback(), and then selected with a
 * transition. Changes on the render side come back through the status listener, update the
 * playback's state record and are reported from there. The listener lock is held while the
 * listeners are called; it also covers the remembered trees. Uninstalling must come before a
 * playback is destroyed, and model trees go only when no playback uses them.
 */
#include "control/vyx_playback_player.h"

#include <algorithm>
#include <sstream>

#include "control/vyx_playback_installer.h"
#include "foundation/vyx_log_defines.h"
#include "model/vyx_model.h"
#include "render/vyx_playback_render.h"
#include "render/vyx_render_control_proxy.h"
#include "render/vyx_render_processor_root.h"
#include "render/vyx_top_render.h"

namespace Vyx::Cre {

namespace {

using PlayerListener = VyxPlayerControlI::VyxListener;

void logicTrace(VyxSeverity severity, const std::string& text) { VYX_LOGICclient->traces(severity, text); }

// Selections of the root and of projects: at once, without a fade.
VyxTransition projectTransition() { return VyxTransition::instant(0); }

// A negative fade time counts as none: -20 becomes instant(0).
VyxTransition instantTransition(int fadeMs) { return VyxTransition::instant(std::max(fadeMs, 0)); }

VyxTransition instant2Transition(int fadeMs, bool fast) {
    VyxTransition transition = VyxTransition::instant(fadeMs);
    transition.fast = fast;
    return transition;
}

VyxTransition oneShotTransition() {
    VyxTransition transition = VyxTransition::adaptive(false);
    transition.retrigger = true;
    return transition;
}

// The topmost ancestor: the object whose destroy() frees the whole loaded tree.
std::shared_ptr<VyxBase> treeRoot(std::shared_ptr<VyxBase> model) {
    // Climbs until a node has no parent. For a page whose parent is a project without a parent,
    // the result is the project; a null model gives null.
    while (model) {
        auto parent = model->getParent();
        if (!parent) break;
        model = std::move(parent);
    }
    return model;
}

}  // namespace

VyxPlaybackPlayer::VyxPlaybackPlayer(VyxTopRender& topRender, VyxResourceManager& resourceManager, bool linked)
    : m_modelLoad(&resourceManager), m_builder(m_parameterManager, m_playbackControl, topRender.getProcessorRoot()) {
    // Set before the root playback is built, because m_playbackControl silently skips its render
    // operations as long as it has no render control.
    m_playbackControl.setRenderControl(
        std::make_unique<VyxPlaybackRenderControlProxy>(&m_parameterManager, topRender, linked));

    logicTrace(VyxSeverity::Info, "VyxPlaybackPlayer creating root model");
    auto rootModel = std::make_shared<VyxModel>();
    rootModel->setId(kRootModelId);

    logicTrace(VyxSeverity::Info, "VyxPlaybackPlayer creating root playback");
    m_rootPlayback = m_builder.buildPlayback(rootModel, false, false);
    // A failed build leaves the player without a root. init() then starts listening for loads but
    // installs nothing.
    if (m_rootPlayback != nullptr) {
        logicTrace(VyxSeverity::Info, "VyxPlaybackPlayer init root playback");
        m_rootPlayback->init();
    } else {
        logicTrace(VyxSeverity::Error, "VyxPlaybackPlayer creating root playback  and init failed!");
    }
}

VyxPlaybackPlayer::~VyxPlaybackPlayer() {
    // A player destroyed while still started would leave its render nodes in the
    // render tree after their owners are gone.
    if (m_initialised) deinit();
    m_modelLoad.removeListener(this);
    if (m_rootPlayback != nullptr) {
        logicTrace(VyxSeverity::Info, "VyxPlaybackPlayer destroy root playback");
        // The root playback is initialised in the constructor and not in init(), so its deInit()
        // belongs here; deinit() only takes it out of the render tree.
        m_rootPlayback->deInit();
        m_builder.destroyPlayback(&m_rootPlayback);
        m_rootPlayback = nullptr;
    } else {
        logicTrace(VyxSeverity::Error, "VyxPlaybackPlayer destry default playback failed!");
    }
    destroyRememberedTrees();
}

// ---- start and stop ----

void VyxPlaybackPlayer::init() {
    // Listening starts before the flag is set. A result that arrives in between is remembered for
    // later destruction but not reported.
    m_modelLoad.addListener(this);
    {
        VyxScopedLock lock(m_listenerLock);
        m_initialised = true;
    }
    if (m_rootPlayback == nullptr) return;
    m_playbackControl.install(true, nullptr, m_rootPlayback);
    const VyxTransition transition = projectTransition();
    m_rootPlayback->prepare(nullptr, true);
    // The selection is made twice: on the playback itself and then, through the render control, on
    // its render node. The root has to be installed by then.
    m_rootPlayback->select(true, transition);
    m_playbackControl.select(m_rootPlayback, true, transition);
}

void VyxPlaybackPlayer::deinit() {
    // Loads still running complete inside the model load's deinit; the player stays
    // their listener until then only to take ownership of what they load, and
    // reports nothing more.
    {
        VyxScopedLock lock(m_listenerLock);
        m_initialised = false;
    }
    // Called without m_listenerLock, because the load callbacks need that lock to finish.
    m_modelLoad.deinit();
    m_modelLoad.removeListener(this);

    // Projects go first, as uninstalling one also takes its child pages out of m_pagePlaybacks.
    // The second loop deals with the pages that are left, such as those installed directly under
    // the root.
    while (!m_projectPlaybacks.empty()) {
        VyxPlaybackI* playback = m_projectPlaybacks.last();
        installProject(playback, false);
        // installProject() has already done this unless it returned early, for example for want of
        // a root. Repeating it guarantees that the list shrinks and the loop ends.
        m_projectPlaybacks.remove(playback);
        m_builder.destroyPlayback(&playback);
    }
    while (!m_pagePlaybacks.empty()) {
        VyxPlaybackI* playback = m_pagePlaybacks.last();
        // A page without a parent is treated as a child of the root, because installPage() does
        // nothing when it gets a null parent.
        VyxPlaybackI* parent = playback->getParent() != nullptr ? playback->getParent() : m_rootPlayback;
        installPage(parent, playback, false);
        m_pagePlaybacks.remove(playback);
        m_builder.destroyPlayback(&playback);
    }
    if (m_rootPlayback != nullptr) m_playbackControl.install(false, nullptr, m_rootPlayback);
    // The project and page playbacks are gone by now, so no model is destroyed under a playback
    // that still refers to it.
    destroyRememberedTrees();
}

// ---- listeners ----

void VyxPlaybackPlayer::addListener(VyxPlayerControlI::VyxListener* listener) {
    if (listener == nullptr) return;
    VyxScopedLock lock(m_listenerLock);
    // A listener is entered once however often it is added, so it hears each event once and a
    // single removeListener() ends it.
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void VyxPlaybackPlayer::removeListener(VyxPlayerControlI::VyxListener* listener) {
    if (listener == nullptr) return;
    VyxScopedLock lock(m_listenerLock);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

template <typename Fn>
void VyxPlaybackPlayer::notifyListeners(Fn&& fn) {
    // Held for the whole round: removeListener() on another thread waits for it, and the removed
    // listener is not called afterwards. A slow listener therefore also holds up the load
    // callbacks.
    VyxScopedLock lock(m_listenerLock);
    for (VyxPlayerControlI::VyxListener* listener : m_listeners) fn(*listener);
}

// ---- loading ----

VyxAvailableProjectList VyxPlaybackPlayer::getInstalledProjecIdtList() {
    return m_modelLoad.getInstalledProjectIdList();
}

bool VyxPlaybackPlayer::loadProjectAsync(const std::string& projectId) {
    for (const auto& project : m_modelLoad.getLoadedProjects())
        if (project->getId() == projectId) return false;
    return m_modelLoad.loadProject(projectId);
}

bool VyxPlaybackPlayer::loadProjectPagesAsync(const std::string& documentPath) {
    return m_modelLoad.loadProjectPages(documentPath);
}

bool VyxPlaybackPlayer::loadPagesAsync(const std::vector<VyxPageLocation>& locations) {
    // All or nothing. If pages A and B are asked for and B is already loaded, A is not loaded
    // either and the result is false.
    for (const auto& location : locations)
        if (m_modelLoad.findPage(location.uuid)) return false;
    return m_modelLoad.loadPages(locations);
}

std::vector<std::shared_ptr<VyxProject>> VyxPlaybackPlayer::getLoadedProjects() {
    return m_modelLoad.getLoadedProjects();
}

std::vector<std::shared_ptr<VyxPage>> VyxPlaybackPlayer::getLoadedPages(const VyxUuid& projectUuid) {
    return m_modelLoad.getLoadedPages(projectUuid);
}

std::vector<std::shared_ptr<VyxPage>> VyxPlaybackPlayer::getLoadedPages() { return m_modelLoad.getLoadedPages(); }

bool VyxPlaybackPlayer::removeProject(const std::string& projectId) {
    for (const auto& project : m_modelLoad.getLoadedProjects())
        if (project->getId() == projectId) return removeLoadedProject(project);
    // An unknown id counts as success, since nothing is left to remove.
    return true;
}

bool VyxPlaybackPlayer::removeProject(const VyxUuid& uuid) {
    for (const auto& project : m_modelLoad.getLoadedProjects())
        if (project->getUuid() == uuid) return removeLoadedProject(project);
    return true;
}

bool VyxPlaybackPlayer::removeLoadedProject(const std::shared_ptr<VyxProject>& project) {
    const auto model = std::static_pointer_cast<VyxBase>(project);
    // One project can have several playbacks, as each createPlayback() builds a new one.
    // installProject() takes the current one out of m_projectPlaybacks, so the next search finds
    // the one after it.
    while (VyxPlaybackI* playback = firstPlaybackOf(m_projectPlaybacks, model)) {
        installProject(playback, false);
        m_builder.destroyPlayback(&playback);
    }
    m_modelLoad.removeProject(project);
    // Listeners are told before destroy(), so the model they are given still has its tree.
    notifyListeners([&](PlayerListener& listener) { listener.playbackLoadProjectLoaded(false, model); });
    // A playback of one of the project's pages may still use the tree. It is then left to
    // destroyRememberedTrees(), should it still be alive at that time.
    if (!isUsedByPlayback(model)) project->destroy();
    return true;
}

bool VyxPlaybackPlayer::removePages(const std::vector<VyxUuid>& uuids) {
    std::vector<std::shared_ptr<VyxPage>> removed;
    std::vector<std::shared_ptr<VyxPage>> released;
    for (const VyxUuid& uuid : uuids) {
        auto page = m_modelLoad.findPage(uuid);
        // An unknown uuid is skipped; it neither fails the request nor shows up in the report.
        if (!page) continue;
        const auto model = std::static_pointer_cast<VyxBase>(page);
        while (VyxPlaybackI* playback = firstPlaybackOf(m_pagePlaybacks, model)) {
            VyxPlaybackI* parent = playback->getParent() != nullptr ? playback->getParent() : m_rootPlayback;
            installPage(parent, playback, false);
            m_builder.destroyPlayback(&playback);
        }
        // A page of a loaded project stays part of that project's tree.
        if (m_modelLoad.removePage(page)) released.push_back(page);
        // Each page found is reported as removed, but only those that removePage() released can
        // have their tree destroyed below.
        removed.push_back(page);
    }
    // One report covers the whole request. It is also sent when no page was found, and then the
    // list is empty.
    notifyListeners([&](PlayerListener& listener) { listener.playbackLoadPagesLoaded(false, removed); });
    for (const auto& page : released) {
        auto root = treeRoot(page);
        // The check looks at the whole tree, so a playback of another page in it also keeps the
        // tree from being destroyed.
        if (!isUsedByPlayback(root)) root->destroy();
    }
    return true;
}

// ---- relay of load results (resource worker thread) ----

void VyxPlaybackPlayer::rememberTree(const std::shared_ptr<VyxBase>& model) {
    // The caller must hold m_listenerLock, which guards m_loadedTrees. The root is stored and not
    // the model itself, since destroy() on the root frees everything below it.
    auto root = treeRoot(model);
    if (!root) return;
    // The references are weak, so the list does not keep a removed tree alive. Entries whose tree
    // is gone are dropped at each load, which stops the list from growing with every load of a
    // long run.
    m_loadedTrees.erase(std::remove_if(m_loadedTrees.begin(), m_loadedTrees.end(),
                                       [](const std::weak_ptr<VyxBase>& tree) { return tree.expired(); }),
                        m_loadedTrees.end());
    m_loadedTrees.push_back(root);
}

void VyxPlaybackPlayer::loadedProject(VyxModelLoadI* load, std::shared_ptr<VyxProject> project) {
    if (load != &m_modelLoad || !project) return;
    VyxScopedLock lock(m_listenerLock);
    // Comes before the check of m_initialised, so that a load completing during deinit() is still
    // destroyed later although no listener hears of it.
    rememberTree(project);
    if (!m_initialised) return;
    logicTrace(VyxSeverity::Info, "loaded Project playback!");
    const auto model = std::static_pointer_cast<VyxBase>(project);
    // The lock is already held here, so the list is walked directly; notifyListeners() would take
    // the lock a second time.
    for (PlayerListener* listener : m_listeners) listener->playbackLoadProjectLoaded(true, model);
}

void VyxPlaybackPlayer::loadedProjectError(VyxModelLoadI* load, const std::string& projectId,
                                           const std::string& error) {
    if (load != &m_modelLoad) return;
    VyxScopedLock lock(m_listenerLock);
    if (!m_initialised) return;
    for (PlayerListener* listener : m_listeners) listener->playbackLoadProjectError(projectId, error);
}

void VyxPlaybackPlayer::loadedPages(VyxModelLoadI* load, const std::vector<std::shared_ptr<VyxPage>>& pages) {
    if (load != &m_modelLoad || pages.empty()) return;
    VyxScopedLock lock(m_listenerLock);
    for (const auto& page : pages) rememberTree(page);
    if (!m_initialised) return;
    for (PlayerListener* listener : m_listeners) listener->playbackLoadPagesLoaded(true, pages);
}

void VyxPlaybackPlayer::loadedPagesError(VyxModelLoadI* load, const VyxFailedPages& failedPages) {
    if (load != &m_modelLoad) return;
    VyxScopedLock lock(m_listenerLock);
    if (!m_initialised) return;
    for (PlayerListener* listener : m_listeners) listener->playbackLoadPagesError(failedPages);
}

void VyxPlaybackPlayer::loadedProjectPages(VyxModelLoadI* load, const std::string& documentPath,
                                           const std::shared_ptr<VyxProject>& project) {
    if (load != &m_modelLoad) return;
    VyxScopedLock lock(m_listenerLock);
    // A null project is not remembered, but it is still reported, so listeners must be ready for a
    // path that comes with a null project.
    if (project) rememberTree(project);
    if (!m_initialised) return;
    for (PlayerListener* listener : m_listeners) listener->playbackLoadProjectPagesLoaded(true, documentPath, project);
}

void VyxPlaybackPlayer::loadedProjectPagesError(VyxModelLoadI* load, const std::string& documentPath,
                                                const std::string& error) {
    if (load != &m_modelLoad) return;
    VyxScopedLock lock(m_listenerLock);
    if (!m_initialised) return;
    for (PlayerListener* listener : m_listeners) listener->playbackLoadProjectPagesError(documentPath, error);
}

bool VyxPlaybackPlayer::isUsedByPlayback(const std::shared_ptr<VyxBase>& model) const {
    // Roots are compared, not the models themselves, so a playback of one page counts as use of
    // the whole tree. Callers first take out the playbacks they are removing, which would
    // otherwise count as well.
    const auto root = treeRoot(model);
    const auto uses = [&root](const VyxTPItems<VyxPlaybackI>& list) {
        return std::any_of(list.begin(), list.end(),
                           [&root](VyxPlaybackI* playback) { return treeRoot(playback->getModel()) == root; });
    };
    return uses(m_projectPlaybacks) || uses(m_pagePlaybacks);
}

void VyxPlaybackPlayer::destroyRememberedTrees() {
    std::vector<std::weak_ptr<VyxBase>> trees;
    {
        // The list is moved out under the lock and the trees are destroyed after it is released,
        // so destroy() does not run with the listener lock held.
        VyxScopedLock lock(m_listenerLock);
        trees.swap(m_loadedTrees);
    }
    // A tree that has already been freed gives null and is skipped. For the others, the shared
    // pointer keeps the root alive until destroy() has returned.
    for (const auto& tree : trees)
        if (auto root = tree.lock()) root->destroy();
}

// ---- playbacks ----

VyxPlaybackI* VyxPlaybackPlayer::firstPlaybackOf(const VyxTPItems<VyxPlaybackI>& list,
                                                 const std::shared_ptr<VyxBase>& model) const {
    // Without this check, a null model would match the first playback that has no model.
    if (!model) return nullptr;
    for (VyxPlaybackI* playback : list)
        if (playback != nullptr && playback->getModel() == model) return playback;
    return nullptr;
}

VyxPlaybackI* VyxPlaybackPlayer::findPlaybackInstance(VyxBase::Type type, const std::string& id) {
    // The search goes from the loaded model to its playback. A model that is loaded but not yet
    // built gives null, and so does one that is no longer loaded, even if a playback of it still
    // exists. With several playbacks of one model, the first in the list is returned.
    if (type == VyxBase::Type::Project) {
        for (const auto& project : m_modelLoad.getLoadedProjects())
            if (project->getId() == id) return firstPlaybackOf(m_projectPlaybacks, project);
        return nullptr;
    }
    if (type == VyxBase::Type::Page) {
        auto page = m_modelLoad.findPage(id);
        return page ? firstPlaybackOf(m_pagePlaybacks, page) : nullptr;
    }
    return nullptr;
}

VyxPlaybackI* VyxPlaybackPlayer::findPlaybackInstance(VyxBase::Type type, const VyxUuid& uuid) {
    if (type == VyxBase::Type::Project) {
        for (const auto& project : m_modelLoad.getLoadedProjects())
            if (project->getUuid() == uuid) return firstPlaybackOf(m_projectPlaybacks, project);
        return nullptr;
    }
    if (type == VyxBase::Type::Page) {
        auto page = m_modelLoad.findPage(uuid);
        return page ? firstPlaybackOf(m_pagePlaybacks, page) : nullptr;
    }
    return nullptr;
}

VyxPlaybackI* VyxPlaybackPlayer::findPagePlayback(const VyxPlaybackI* playback) const {
    if (playback == nullptr) return nullptr;
    // The argument is only compared and never followed, so callers may pass a pointer whose
    // playback no longer exists.
    for (VyxPlaybackI* project : m_projectPlaybacks) {
        for (VyxPlaybackI* child : project->getChilds())
            if (child == playback) return child;
    }
    for (VyxPlaybackI* page : m_pagePlaybacks)
        if (page == playback) return page;
    return nullptr;
}

VyxPlaybackI* VyxPlaybackPlayer::createPlayback(const VyxUuid& uuid, bool store, bool hash) {
    for (const auto& project : m_modelLoad.getLoadedProjects()) {
        if (project->getUuid() != uuid) continue;
        VyxPlaybackI* playback = m_builder.buildPlayback(project, store, hash);
        if (playback != nullptr) installProject(playback, true);
        return playback;
    }
    auto page = m_modelLoad.findPage(uuid);
    // Checked before anything is built, so a page playback is not created without a root to hang
    // it under.
    if (!page || m_rootPlayback == nullptr) return nullptr;
    VyxPlaybackI* parent = m_rootPlayback;
    // The page goes under the playback of its own project if the root's tree has one. If the
    // project is loaded but not built, the page goes directly under the root.
    if (auto project = page->getParent())
        if (VyxPlaybackI* projectPlayback = m_rootPlayback->findPlayback(project)) parent = projectPlayback;
    VyxPlaybackI* playback = m_builder.buildPlayback(page, store, hash);
    if (playback != nullptr) installPage(parent, playback, true);
    return playback;
}

bool VyxPlaybackPlayer::destroyPlayback(VyxPlaybackI** pointer) {
    if (pointer == nullptr || *pointer == nullptr || m_rootPlayback == nullptr) return false;
    // The caller's pointer is looked up in the tree before it is followed; one that is not found
    // there gives false.
    VyxPlaybackI* playback = m_rootPlayback->findPlayback(*pointer);
    if (playback == nullptr || !playback->getModel()) return false;
    // Projects and pages are uninstalled in different ways. A node of another type cannot be
    // destroyed on its own and gives false, with nothing changed.
    switch (playback->getModel()->getType()) {
        case VyxBase::Type::Project: installProject(playback, false); break;
        case VyxBase::Type::Page: installPage(playback->getParent(), playback, false); break;
        default: return false;
    }
    m_builder.destroyPlayback(&playback);
    return true;
}

void VyxPlaybackPlayer::registerStatus(VyxPlaybackI* playback) {
    if (playback == nullptr) return;
    // Enters the player itself as the listener. As in VyxPlaybackControlBase::addListener(), the
    // entry exists before the render side can report to it.
    m_playbackControl.getStatusListener().addEntry(playback, this);
    if (VyxPlaybackRenderControlI* control = m_playbackControl.getRenderControl())
        control->addListener(playback->getRender(), &m_playbackControl.getStatusListener());
}

void VyxPlaybackPlayer::unregisterStatus(VyxPlaybackI* playback) {
    if (playback == nullptr) return;
    // removeEntry() waits for a notification round in progress, so the playback is not reported
    // through this entry once the call has returned. Callers rely on that when they go on to take
    // the playback apart.
    m_playbackControl.getStatusListener().removeEntry(playback);
    if (VyxPlaybackRenderControlI* control = m_playbackControl.getRenderControl())
        control->removeListener(playback->getRender(), &m_playbackControl.getStatusListener());
}

void VyxPlaybackPlayer::installProject(VyxPlaybackI* playback, bool install) {
    if (playback == nullptr || m_rootPlayback == nullptr || !playback->getModel() ||
        playback->getModel()->getType() != VyxBase::Type::Project)
        return;
    if (install) {
        // Parameters are registered for the whole subtree before the render node is hooked in, so
        // that it does not join the render tree without them.
        VyxPlaybackInstaller installer(true, m_parameterManager, m_builder);
        installer.iterate(playback);
        playback->init();
        m_projectPlaybacks.add(playback);
        m_rootPlayback->add(playback);
        m_playbackControl.install(true, m_rootPlayback, playback);
        registerStatus(playback);
        // The children that came with the project are from here on treated like pages installed by
        // installPage(): they are listed, found by model and reported to listeners.
        for (VyxPlaybackI* child : playback->getChilds()) {
            m_pagePlaybacks.add(child);
            registerStatus(child);
        }
        return;
    }
    // The status entries go first, so that no state change is reported for a playback that is
    // being taken apart.
    for (VyxPlaybackI* child : playback->getChilds()) {
        unregisterStatus(child);
        m_pagePlaybacks.remove(child);
    }
    unregisterStatus(playback);
    m_projectPlaybacks.remove(playback);
    m_rootPlayback->remove(playback);
    m_playbackControl.install(false, m_rootPlayback, playback);
    // The reverse of installing: the render control is told to take the node out before its
    // parameters are unregistered, and deInit() comes last.
    VyxPlaybackInstaller installer(false, m_parameterManager, m_builder);
    installer.iterate(playback);
    playback->deInit();
}

void VyxPlaybackPlayer::installPage(VyxPlaybackI* parent, VyxPlaybackI* playback, bool install) {
    // A wrong type or a null argument is ignored without a trace, so callers get no sign that
    // nothing was installed.
    if (parent == nullptr || playback == nullptr || !playback->getModel() ||
        playback->getModel()->getType() != VyxBase::Type::Page)
        return;
    if (install) {
        VyxPlaybackInstaller installer(true, m_parameterManager, m_builder);
        installer.iterate(playback);
        playback->init();
        parent->add(playback);
        m_pagePlaybacks.add(playback);
        m_playbackControl.install(true, parent, playback);
        registerStatus(playback);
        return;
    }
    // The render side writes the state record under the status listener's lock.
    const int32_t playState =
        m_playbackControl.getStatusListener().withLock([playback] { return playback->getState().playState; });
    // This is only logged and the uninstall goes on. Deselecting the page and waiting until it has
    // stopped is up to the caller.
    if (playState != static_cast<int32_t>(VyxRenderState::Stopped))
        logicTrace(VyxSeverity::Error, "Deinstalled playback, but not in stopped state!!!!");
    unregisterStatus(playback);
    m_playbackControl.install(false, parent, playback);
    m_pagePlaybacks.remove(playback);
    parent->remove(playback);
    VyxPlaybackInstaller installer(false, m_parameterManager, m_builder);
    installer.iterate(playback);
    playback->deInit();
}

// ---- selection ----

bool VyxPlaybackPlayer::selectPage(VyxPlaybackI* playback, bool select, const VyxTransition& transition) {
    // The page and project selections all end here. False is returned only for a null playback, so
    // true means that the command was handed on, not that the page is already playing.
    return m_playbackControl.select(playback, select, transition);
}

bool VyxPlaybackPlayer::selectProject(const std::string& projectId, bool select) {
    VyxPlaybackI* playback = findPlaybackInstance(VyxBase::Type::Project, projectId);
    if (playback == nullptr || !playback->getModel()) {
        logicTrace(VyxSeverity::Warning, "VyxPlaybackPlayer::selectProject playback not found");
        return false;
    }
    return selectPage(playback, select, projectTransition());
}

bool VyxPlaybackPlayer::selectProject(const VyxUuid& uuid, bool select) {
    VyxPlaybackI* playback = findPlaybackInstance(VyxBase::Type::Project, uuid);
    if (playback == nullptr || !playback->getModel()) return false;
    return selectPage(playback, select, projectTransition());
}

bool VyxPlaybackPlayer::selectProject(const VyxPlaybackI* target, bool select) {
    VyxPlaybackI* playback = m_rootPlayback != nullptr ? m_rootPlayback->findPlayback(target) : nullptr;
    if (target == nullptr || playback == nullptr || !playback->getModel()) {
        logicTrace(VyxSeverity::Warning, "VyxPlaybackPlayer::selectProject playback not found");
        return false;
    }
    return selectPage(playback, select, projectTransition());
}

bool VyxPlaybackPlayer::selectPageInstant(const VyxPlaybackI* target, bool select, int fadeMs) {
    // This accepts any playback in the root's tree, whereas selectPageInstant2() and the pointer
    // form of selectPageAdaptive() accept only what findPagePlayback() finds.
    VyxPlaybackI* playback = m_rootPlayback != nullptr ? m_rootPlayback->findPlayback(target) : nullptr;
    if (target == nullptr || playback == nullptr || !playback->getModel()) {
        logicTrace(VyxSeverity::Warning, "VyxPlaybackPlayer::selectPageInstant playback not found");
        return false;
    }
    return selectPage(playback, select, instantTransition(fadeMs));
}

bool VyxPlaybackPlayer::selectPageInstant(const VyxUuid& uuid, bool select, int fadeMs) {
    return selectFoundPageInstant(findPlaybackInstance(VyxBase::Type::Page, uuid), select, fadeMs, " fade_time:");
}

// The id overload's trace has always lacked the blank before "fade_time:"; readers of
// the log rely on the texts as they are.
bool VyxPlaybackPlayer::selectPageInstant(const std::string& pageId, bool select, int fadeMs) {
    return selectFoundPageInstant(findPlaybackInstance(VyxBase::Type::Page, pageId), select, fadeMs, "fade_time:");
}

bool VyxPlaybackPlayer::selectFoundPageInstant(VyxPlaybackI* playback, bool select, int fadeMs, const char* fadeLabel) {
    if (playback == nullptr || !playback->getModel()) {
        logicTrace(VyxSeverity::Warning, "VyxPlaybackPlayer::selectPageInstant playback not found");
        return false;
    }
    const VyxTransition transition = instantTransition(fadeMs);
    // The text shows both the fade time asked for and the transition made from it. With fadeMs -5
    // it says -5, while the transition was built from 0.
    std::ostringstream text;
    text << "VyxPlaybackPlayer::selectPageInstant playback: " << playback->getModel() << " select:" << (select ? 1 : 0)
         << fadeLabel << fadeMs << " t:" << transition;
    logicTrace(VyxSeverity::Warning, text.str());
    return selectPage(playback, select, transition);
}

bool VyxPlaybackPlayer::selectPageInstant2(const VyxPlaybackI* target, bool fast, int fadeMs) {
    VyxPlaybackI* playback = findPagePlayback(target);
    if (playback == nullptr || !playback->getModel()) {
        logicTrace(VyxSeverity::Warning, "VyxPlaybackPlayer::selectPageInstant2 playback not found");
        return false;
    }
    const VyxTransition transition = instant2Transition(fadeMs, fast);
    std::ostringstream text;
    text << "VyxPlaybackPlayer::selectPageInstant2 playback: " << playback->getModel() << " fast:" << (fast ? 1 : 0)
         << " fade_time:" << fadeMs << " t:" << transition;
    logicTrace(VyxSeverity::Warning, text.str());
    // This variant can only select; its bool parameter sets the transition's fast flag and does
    // not deselect.
    return selectPage(playback, true, transition);
}

bool VyxPlaybackPlayer::selectPageAdaptive(const VyxPlaybackI* target, bool select, bool fast) {
    VyxPlaybackI* playback = findPagePlayback(target);
    if (playback == nullptr || !playback->getModel()) {
        // Only a playback of this player's tree is looked into; any other pointer may
        // be stale.
        VyxPlaybackI* known = m_rootPlayback != nullptr ? m_rootPlayback->findPlayback(target) : nullptr;
        std::ostringstream text;
        text << "VyxPlaybackPlayer::selectPageAdaptive playback: " << (known != nullptr ? known->getModel() : nullptr)
             << "not found";
        logicTrace(VyxSeverity::Warning, text.str());
        return false;
    }
    return selectPage(playback, select, VyxTransition::adaptive(fast));
}

bool VyxPlaybackPlayer::selectPageAdaptive(const VyxUuid& uuid, bool select, bool fast) {
    VyxPlaybackI* playback = findPlaybackInstance(VyxBase::Type::Page, uuid);
    if (playback == nullptr || !playback->getModel()) return false;
    return selectPage(playback, select, VyxTransition::adaptive(fast));
}

bool VyxPlaybackPlayer::selectPageAdaptive(const std::string& pageId, bool select, bool fast) {
    VyxPlaybackI* playback = findPlaybackInstance(VyxBase::Type::Page, pageId);
    if (playback == nullptr || !playback->getModel()) return false;
    return selectPage(playback, select, VyxTransition::adaptive(fast));
}

bool VyxPlaybackPlayer::unSelectAllPagesInstant(const VyxUuid& projectUuid, int fadeMs) {
    const VyxTransition transition = instantTransition(fadeMs);
    // The loop runs over a copy, so a change to m_pagePlaybacks during the selections does not
    // disturb it.
    const VyxTPItems<VyxPlaybackI> pages = m_pagePlaybacks;
    for (VyxPlaybackI* playback : pages) {
        auto model = playback->getModel();
        auto project = model ? model->getParent() : nullptr;
        // The project is found through the model's parent and not the playback's, so pages that
        // hang directly under the root because their project has no playback are deselected too.
        if (project && project->getUuid() == projectUuid) selectPage(playback, false, transition);
    }
    return true;
}

bool VyxPlaybackPlayer::unSelectAllPagesInstant(const std::string& projectId, int fadeMs) {
    const VyxTransition transition = instantTransition(fadeMs);
    const VyxTPItems<VyxPlaybackI> pages = m_pagePlaybacks;
    for (VyxPlaybackI* playback : pages) {
        auto model = playback->getModel();
        auto project = model ? model->getParent() : nullptr;
        if (project && project->getId() == projectId) selectPage(playback, false, transition);
    }
    // Also true when no page belongs to the project, as in the uuid overload.
    return true;
}

bool VyxPlaybackPlayer::selectPlayback(VyxPlaybackI* playback) {
    if (playback == nullptr) return false;
    // The pointer is passed on without a lookup in the tree, so the caller must hand in a playback
    // that still exists.
    m_playbackControl.select(playback, true, oneShotTransition());
    return true;
}

void VyxPlaybackPlayer::setStackVolume(float volume, int fadeMs) {
    if (m_rootPlayback == nullptr || m_rootPlayback->getRender() == nullptr) return;
    // The root render node's volume is read by every block; it is written as a
    // render command, between two blocks, rather than under the render worker's feet.
    m_playbackControl.setVolume(m_rootPlayback, volume, static_cast<uint16_t>(fadeMs));
}

// ---- reports from the render side (top render's lock held) ----

void VyxPlaybackPlayer::notifyPlaybackState(VyxPlaybackI* playback, bool force, VyxRenderState) {
    if (playback == nullptr) return;
    VyxPlaybackState state = playback->getState();
    int32_t playState = state.playState;
    if (VyxPlaybackRenderI* render = playback->getRender()) {
        // The node's present state is used and the state passed in is ignored. Only 0 to 3 are
        // taken over: with 0 on record, a node at 2 gives 2, which is stored and reported, while a
        // value of 7 leaves the record at 0.
        const auto now = static_cast<int32_t>(render->getState());
        if (now >= 0 && now <= 3) playState = now;
    }
    // A state that is already on record is reported again only when forced, so repeated
    // notifications do not reach the listeners as changes.
    if (playState != state.playState) {
        state.playState = playState;
        // Stored before the report, so that a listener asking the playback for its state gets the
        // new one.
        playback->setState(state);
        report(playback);
    } else if (force) {
        report(playback);
    }
}

void VyxPlaybackPlayer::notifyPlaybackSelection(VyxPlaybackI* playback, bool selected) {
    if (playback == nullptr) return;
    VyxPlaybackState state = playback->getState();
    if (state.selected == selected) return;
    VyxPlaybackRenderI* render = playback->getRender();
    // When a node that is already stopped is deselected, its state may not change any more, and
    // without force the listeners would hear nothing of the deselection. In other cases the report
    // waits until the play state differs from the record.
    const bool force = !selected && render != nullptr && render->getState() == VyxRenderState::Stopped;
    state.selected = selected;
    // Must come before the call below, which reads the record afresh and may write it back. Stored
    // afterwards, this older copy would overwrite the new play state.
    playback->setState(state);
    notifyPlaybackState(playback, force, render != nullptr ? render->getState() : VyxRenderState::Stopped);
}

void VyxPlaybackPlayer::report(VyxPlaybackI* playback) {
    // Runs inside the top render's lock and the status listener's lock and adds the listener lock,
    // so a listener that takes long here holds up rendering.
    notifyListeners([playback](PlayerListener& listener) { listener.playbackChanged(playback); });
}

}  // namespace Vyx::Cre
