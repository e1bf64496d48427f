/*
 * Keeps shared objects for projects, pages and playbacks in registries and updates them from
 * engine reports. Filing an object also makes sure its stack has a listener for that kind of
 * report, and the static handlers look the object up again and apply the report. A page that
 * becomes unloaded publishes this on its stream, which invalidates the playbacks made from it; an
 * invalid playback closes its own stream and leaves the registry. Lookups, filing and reports
 * share the one VyxRegistries instance, which is built on first use.
 */
#include "bridge/vyx_identity_objects.h"

#include "bridge/di_logger.h"
#include "bridge/vyx_platform.h"
#include "bridge/vyx_playback_stack.h"
#include "services/console.h"

namespace lw {

namespace {

std::string uuidText(const std::optional<VyxUuid>& uuid) { return uuid ? uuid->toString() : std::string("null"); }

}  // namespace

std::string toString(VyxPlaybackState state) {
    switch (state) {
        case VyxPlaybackState::stopped: return "VyxPlaybackState.stopped";
        case VyxPlaybackState::starting: return "VyxPlaybackState.starting";
        case VyxPlaybackState::playing: return "VyxPlaybackState.playing";
        case VyxPlaybackState::stopping: return "VyxPlaybackState.stopping";
        case VyxPlaybackState::undefined: return "VyxPlaybackState.undefined";
    }
    // Reached only by a number outside the enum, for example one cast from an engine value.
    return "VyxPlaybackState.undefined";
}

// ---- projects --------------------------------------------------------------------------------

VyxProject::VyxProject(std::string projectId, VyxPlaybackStackPtr stack)
    : m_projectId(std::move(projectId)), m_stack(std::move(stack)) {}

// The first call for a stack also creates its empty map, through operator[]. The new project is
// filed before the listener is set up, so a report for this id finds it and does not create a
// second one.
std::shared_ptr<VyxProject> VyxProject::withId(const std::string& projectId, const VyxPlaybackStackPtr& stack) {
    VyxRegistries& registries = VyxRegistries::instance();
    auto& projects = registries.m_projects[stack];
    if (auto it = projects.find(projectId); it != projects.end()) {
        return it->second;
    }
    std::shared_ptr<VyxProject> project(new VyxProject(projectId, stack));
    projects.emplace(projectId, project);
    registries.ensureProjectListening(stack);
    return project;
}

// A second UUID is ignored without an error, but the listener is ensured either way.
void VyxProject::initializeUuid(const VyxUuid& uuid) {
    if (!m_uuid) {
        m_uuid = uuid;
    }
    VyxRegistries::instance().ensureProjectListening(m_stack);
}

Task<bool> VyxProject::remove() { return m_stack->removeProjectById(m_projectId); }

// An empty optional means the project's UUID is not known yet, which differs from an empty list
// given by the stack.
std::optional<std::vector<std::shared_ptr<VyxPage>>> VyxProject::getLoadedPages() {
    if (!m_uuid) {
        return std::nullopt;
    }
    return m_stack->getLoadedPagesByProject(*m_uuid);
}

std::string VyxProject::toString() const {
    return "VyxProject id:{" + m_projectId + "}, uuid:{" + uuidText(m_uuid) + "}, loaded:{" +
           (m_loaded ? "true" : "false") + "}";
}

// ---- pages -------------------------------------------------------------------------------------

VyxPage::VyxPage(std::string path, VyxPlaybackStackPtr stack) : m_path(std::move(path)), m_stack(std::move(stack)) {
    // The id is the part after the last dot: "a.b.c" gives "c", "abc" stays "abc", and a path
    // ending in a dot gives an empty id.
    const std::size_t dot = m_path.rfind('.');
    m_id = dot == std::string::npos ? m_path : m_path.substr(dot + 1);
}

std::shared_ptr<VyxPage> VyxPage::fromPath(const std::string& path, const VyxPlaybackStackPtr& stack) {
    std::shared_ptr<VyxPage> page(new VyxPage(path, stack));
    // Replacing the entry does not touch the earlier page object: holders of it keep it, and it
    // stays in the UUID registry if it was filed there.
    VyxRegistries::instance().m_pagesByPath[stack][path] = page;
    return page;
}

std::shared_ptr<VyxPage> VyxPage::findByPath(const std::string& path, const VyxPlaybackStackPtr& stack) {
    VyxRegistries& registries = VyxRegistries::instance();
    // Uses find and not operator[], so asking about an unknown stack leaves no empty map behind.
    auto byStack = registries.m_pagesByPath.find(stack);
    if (byStack == registries.m_pagesByPath.end()) {
        return nullptr;
    }
    auto it = byStack->second.find(path);
    return it == byStack->second.end() ? nullptr : it->second;
}

std::shared_ptr<VyxPage> VyxPage::withUuid(const VyxUuid& uuid, const VyxPlaybackStackPtr& stack) {
    VyxRegistries& registries = VyxRegistries::instance();
    if (auto byStack = registries.m_pagesByUuid.find(stack); byStack != registries.m_pagesByUuid.end()) {
        if (auto it = byStack->second.find(uuid); it != byStack->second.end()) {
            return it->second;
        }
    }
    // The placeholder path gives the page an id, and initializeUuid then files it by UUID as well.
    // The next report with this UUID therefore returns this same page.
    std::shared_ptr<VyxPage> page = fromPath("_unknown." + uuid.toString(), stack);
    page->initializeUuid(uuid);
    return page;
}

void VyxPage::setLoaded(bool loaded) {
    // Repeated reports of the same value publish nothing, so listeners see changes only. A new
    // page starts as not loaded, so a first report of false is silent too.
    if (m_loaded == loaded) {
        return;
    }
    m_loaded = loaded;
    m_loadedStream.add(loaded);
}

void VyxPage::initializeUuid(const VyxUuid& uuid) {
    if (m_uuid) {
        return;
    }
    m_uuid = uuid;
    VyxRegistries& registries = VyxRegistries::instance();
    registries.ensurePageListening(m_stack);
    // shared_from_this needs a shared_ptr that already owns the page, so this cannot run from the
    // constructor; fromPath creates that owner first.
    registries.m_pagesByUuid[m_stack][uuid] = shared_from_this();
}

std::shared_ptr<VyxPagePlayback> VyxPage::createPlayback() {
    if (!m_uuid) {
        console().print("Cannot create playback of page " + m_path + " with unknown UUID.");
        return nullptr;
    }
    const std::uintptr_t handle = m_stack->createPlayback(*m_uuid);
    // A handle of 0 means there is no playback to wrap, so the caller gets null and must check for
    // it.
    if (handle == 0) {
        return nullptr;
    }
    return VyxPagePlayback::create(shared_from_this(), handle);
}

std::string VyxPage::toString() const {
    return "VyxPage '" + m_id + "' (path: '" + m_path + "', UUID: " + uuidText(m_uuid) + ")";
}

std::string VyxPageLocation::toString() const {
    return "VyxPageLocation uuid:{" + uuid.toString() + "}, path:{File: '" + path + "'.name}";
}

// ---- parameters ---------------------------------------------------------------------------------

VyxNativeApiCallResult VyxParameter::setValue(double value) { return m_native.setValue(value); }

// A failed answer goes to vyxCheck before its value is read. The playback's handle selects whose
// parameters are listed.
std::vector<std::shared_ptr<VyxParameter>> VyxParameters::getParameters(const VyxPagePlayback& playback) {
    VyxNativeAnswer<std::vector<VyxNativeParameterDescriptor>> answer = m_native.getParameters(playback.handle());
    vyxCheck(answer.result, "Parameters.getParameters");
    std::vector<std::shared_ptr<VyxParameter>> parameters;
    parameters.reserve(answer.value.size());
    for (const VyxNativeParameterDescriptor& descriptor : answer.value) {
        parameters.push_back(std::make_shared<VyxParameter>(descriptor.name, descriptor.handle));
    }
    return parameters;
}

// ---- playbacks ---------------------------------------------------------------------------------------

VyxPlayback::VyxPlayback(VyxPlaybackStackPtr stack, std::uintptr_t handle)
    : m_stack(std::move(stack)), m_handle(handle), m_valid(handle != 0) {}

// Files the playback in the handle registry, which then shares ownership of it until invalidate
// removes it. It is separate from the constructor because shared_from_this works only once a
// shared_ptr owns the object. A handle of 0 is skipped: the playback exists but is invalid,
// unfiled and gets no reports.
void VyxPlayback::file() {
    if (!m_valid) {
        return;
    }
    VyxRegistries& registries = VyxRegistries::instance();
    // Reports are matched by handle alone, across all stacks, so two playbacks under one handle
    // could not be told apart.
    if (registries.m_playbacksByHandle.count(m_handle) != 0) {
        throw VyxException("Handle already exists.");
    }
    registries.m_playbacksByHandle.emplace(m_handle, shared_from_this());
    registries.ensurePlaybackStateListening(m_stack);
}

std::shared_ptr<VyxPlayback> VyxPlayback::create(const VyxPlaybackStackPtr& stack, std::uintptr_t handle) {
    std::shared_ptr<VyxPlayback> playback(new VyxPlayback(stack, handle));
    playback->file();
    return playback;
}

void VyxPlayback::trigger() {
    if (!m_valid) {
        console().print("Cannot trigger playback with invalid handle.");
        return;
    }
    m_stack->triggerPlayback(*this);
}

VyxNativeApiCallResult VyxPlayback::setVolume(double volume, std::uint32_t fadeMs) {
    // The channel strip takes the fade before the volume, the reverse of this method's order.
    return channelStrip().setVolume(*this, fadeMs, volume);
}

VyxNativeApiCallResult VyxPlayback::setLayerVolume(std::uint32_t layer, double volume) {
    return channelStrip().setLayerVolume(*this, layer, volume);
}

VyxChannelStrip& VyxPlayback::channelStrip() { return m_stack->channelStrip(); }

void VyxPlayback::destroy() {
    if (!m_valid) {
        return;
    }
    // When the stack answers false, the playback stays valid and filed, so it still receives
    // reports and destroy can be called again.
    if (m_stack->destroyPlayback(*this)) {
        invalidate();
    }
}

// Ends the playback on this side only, with no call to the engine. Repeating it is harmless to the
// registry, because the entry is removed only if it is this very object; another playback filed
// later under the same handle stays.
void VyxPlayback::invalidate() {
    m_valid = false;
    // No report reaches an invalid playback any more.
    m_stateStream.close();
    VyxRegistries& registries = VyxRegistries::instance();
    auto it = registries.m_playbacksByHandle.find(m_handle);
    if (it != registries.m_playbacksByHandle.end() && it->second.get() == this) {
        registries.m_playbacksByHandle.erase(it);
    }
}

void VyxPlayback::applyReport(const VyxPlaybackStackPlaybackState& report) {
    // A report is dropped only if both values are unchanged. Going from playing and unselected to
    // playing and selected passes, and publishes playing a second time. A first report of
    // undefined and unselected equals the initial values and publishes nothing.
    if (m_state == report.state && m_selected == report.selected) {
        return;
    }
    DILogger::instance().log(*this, DILoggerLevel::trace,
                             "_handlePlaybackState forward state {" + report.toString() + "}");
    // Both fields are set before publishing, so a listener that reads state() or selected() gets
    // the new values.
    m_state = report.state;
    m_selected = report.selected;
    m_stateStream.add(m_state);
}

std::string VyxPlayback::toString() const {
    return "VyxPlayback playback:{" + std::to_string(m_handle) + "}, state:{" + (m_selected ? "true" : "false") +
           "}, state:{" + lw::toString(m_state) + "}";
}

VyxPagePlayback::VyxPagePlayback(std::shared_ptr<VyxPage> page, std::uintptr_t handle)
    : VyxPlayback(page->stack(), handle), m_page(std::move(page)) {}

std::shared_ptr<VyxPagePlayback> VyxPagePlayback::create(const std::shared_ptr<VyxPage>& page, std::uintptr_t handle) {
    std::shared_ptr<VyxPagePlayback> playback(new VyxPagePlayback(page, handle));
    playback->file();
    // An unloaded page takes its playbacks with it.
    std::weak_ptr<VyxPagePlayback> weak = playback;
    // The callback holds the playback weakly, because a strong pointer in the page's stream would
    // keep the playback alive for as long as the stream kept the callback. The subscription is
    // stored in the playback itself.
    playback->m_pageLoaded = page->loadedStream().listen([weak](const bool& loaded) {
        if (auto p = weak.lock(); p && !loaded) {
            p->invalidate();
        }
    });
    return playback;
}

const std::vector<std::shared_ptr<VyxParameter>>& VyxPagePlayback::parameters() {
    // If the fetch throws, m_parameters stays empty and the next call asks the engine again. An
    // empty list counts as fetched and is kept.
    if (!m_parameters) {
        m_parameters = stack()->parameters().getParameters(*this);
    }
    return *m_parameters;
}

void VyxPagePlayback::selectInstant(std::uint32_t fadeMs, const std::vector<double>& layerVolumes) {
    if (!valid()) {
        console().print("Cannot select page " + m_page->path() + " with invalid handle.");
        return;
    }
    // A new instant select makes the earlier fade-out obsolete, so unselectFadeMs() is empty again
    // until the next instant unselect.
    m_unselectFadeMs.reset();
    stack()->selectPageInstant(*this, fadeMs, layerVolumes);
}

void VyxPagePlayback::selectAdaptive(bool fast, const std::optional<std::vector<double>>& layerVolumes) {
    if (!valid()) {
        console().print("Cannot select page " + m_page->path() + " with invalid handle.");
        return;
    }
    stack()->selectPageAdaptive(*this, fast, layerVolumes);
}

void VyxPagePlayback::unSelectInstant(std::uint32_t fadeMs) {
    if (!valid()) {
        console().print("Cannot select page " + m_page->path() + " with invalid handle.");
        return;
    }
    // Stored before the stack is called, so the fade is already readable while that call runs. A
    // fade of 0 is stored as a value and differs from none.
    m_unselectFadeMs = fadeMs;
    stack()->unSelectPageInstant(*this, fadeMs);
}

void VyxPagePlayback::unSelectAdaptive() {
    if (!valid()) {
        console().print("Cannot un-select page " + m_page->path() + " with invalid handle.");
        return;
    }
    stack()->unSelectPageAdaptive(*this);
}

// ---- registries -----------------------------------------------------------------------------------------

namespace {
std::unique_ptr<VyxRegistries>& registriesSlot() {
    static std::unique_ptr<VyxRegistries> slot;
    return slot;
}
}  // namespace

VyxRegistries& VyxRegistries::instance() {
    auto& slot = registriesSlot();
    if (!slot) {
        slot = std::make_unique<VyxRegistries>();
    }
    return *slot;
}

void VyxRegistries::reset() {
    // Playbacks are invalidated while the registry still exists, since invalidate looks itself up
    // through instance(), which would build a new registry if the slot were already empty.
    // Playbacks held elsewhere thus end up invalid too.
    if (auto& slot = registriesSlot()) {
        slot->invalidatePlaybacks();
    }
    registriesSlot().reset();
}

void VyxRegistries::invalidatePlaybacks() {
    // Works on a copy, because invalidate erases from m_playbacksByHandle and would break a loop
    // running over it. The copy also keeps each playback alive until its invalidate has returned.
    std::vector<std::shared_ptr<VyxPlayback>> playbacks;
    playbacks.reserve(m_playbacksByHandle.size());
    for (const auto& [handle, playback] : m_playbacksByHandle) {
        playbacks.push_back(playback);
    }
    for (const std::shared_ptr<VyxPlayback>& playback : playbacks) {
        playback->invalidate();
    }
}

void VyxRegistries::ensureProjectListening(const VyxPlaybackStackPtr& stack) {
    // The check comes before listen, since a second listener on the same stack would handle each
    // report twice.
    if (m_onProjectLoadedSubscriptions.count(stack) != 0) {
        return;
    }
    m_onProjectLoadedSubscriptions.emplace(stack, stack->callbacks().onProjectLoaded.listen(&handleProjectReport));
}

void VyxRegistries::ensurePageListening(const VyxPlaybackStackPtr& stack) {
    if (m_onPageLoadedSubscriptions.count(stack) != 0) {
        return;
    }
    m_onPageLoadedSubscriptions.emplace(stack, stack->callbacks().onPageLoaded.listen(&handlePageReport));
}

void VyxRegistries::ensurePlaybackStateListening(const VyxPlaybackStackPtr& stack) {
    if (m_onPlaybackStateSubscriptions.count(stack) != 0) {
        return;
    }
    m_onPlaybackStateSubscriptions.emplace(stack, stack->callbacks().onPlaybackState.listen(&handlePlaybackState));
}

void VyxRegistries::invalidatePlaybacks(const VyxPlaybackStackPtr& stack) {
    std::vector<std::shared_ptr<VyxPlayback>> going;
    for (const auto& [handle, playback] : m_playbacksByHandle) {
        if (playback->stack() == stack) {
            going.push_back(playback);
        }
    }
    // Collected first and invalidated afterwards, as invalidate erases from the map searched
    // above.
    for (const auto& playback : going) {
        playback->invalidate();
    }
    // With the entry gone, a playback filed later for this stack subscribes afresh.
    m_onPlaybackStateSubscriptions.erase(stack);
}

void VyxRegistries::markPagesRemoved(const VyxPlaybackStackPtr& stack, const std::vector<VyxUuid>& pages) {
    auto byStack = m_pagesByUuid.find(stack);
    if (byStack == m_pagesByUuid.end()) {
        return;
    }
    for (const VyxUuid& uuid : pages) {
        if (auto it = byStack->second.find(uuid); it != byStack->second.end()) {
            // The pages stay filed, so a later load report finds the same objects. The change is
            // published on each page's stream, which also invalidates its playbacks.
            it->second->setLoaded(false);
        }
    }
}

void VyxRegistries::handleProjectReport(const VyxPlaybackStackLoadProjectResult& report) {
    // Runs before the success check, so even a failed report files a project under its id; its
    // loaded flag and UUID are then left alone.
    std::shared_ptr<VyxProject> project = VyxProject::withId(report.projectId, report.stack);
    if (!report.success) {
        return;
    }
    project->setLoaded(report.loaded);
    // The UUID is taken only from a report that says loaded; an unload report keeps the one
    // already known.
    if (report.loaded) {
        project->initializeUuid(report.uuid);
    }
}

void VyxRegistries::handlePageReport(const VyxPlaybackStackLoadPageResult& report) {
    // As with projects, a failed report still creates and files an unknown page but does not
    // change its loaded state.
    std::shared_ptr<VyxPage> page = VyxPage::withUuid(report.uuid, report.stack);
    if (!report.success) {
        return;
    }
    page->setLoaded(report.loaded);
}

void VyxRegistries::handlePlaybackState(const VyxPlaybackStackPlaybackState& report) {
    VyxRegistries& registries = instance();
    auto it = registries.m_playbacksByHandle.find(report.playback);
    // Unlike projects and pages, an unknown playback is not created: reports for handles never
    // filed or already invalidated are ignored.
    if (it == registries.m_playbacksByHandle.end()) {
        return;
    }
    // This copy keeps the playback alive through applyReport, even if a listener invalidates it
    // and so removes the registry's entry.
    std::shared_ptr<VyxPlayback> playback = it->second;
    playback->applyReport(report);
}

}  // namespace lw
