/*
 * Turns a client's calls on one playback stack into calls on the stack's player, with checks
 * before them and traces around them. Project and page calls go to the player directly, and the
 * model lists it returns come back as plain ids. Page selections take a longer path: the pointer
 * is looked up in the playback tree, the model is checked, a trace is written, the layer volumes
 * are set, and then the player selects. Each call that needs the player tests for it first. The
 * object owns neither player, root nor callbacks, so they must outlive it.
 */
#include "control/vyx_user_playback_stack_control.h"

#include <algorithm>
#include <climits>
#include <sstream>

#include "control/vyx_callback_manager.h"
#include "control/vyx_player_control.h"
#include "foundation/vyx_log_defines.h"
#include "foundation/vyx_stop_watch.h"
#include "model/vyx_model.h"
#include "render/vyx_playback.h"

namespace Vyx::Cre {

namespace {

void userTrace(VyxSeverity severity, const std::string& text) { VYX_USERclient->traces(severity, text); }

// The player counts fades in an int; a longer one is as long as it can hold.
int fadeOf(uint32_t fadeMs) { return static_cast<int>(std::min<uint32_t>(fadeMs, INT_MAX)); }

// Serves project and page lists alike and keeps their order. Null entries are dropped, so the
// result can be shorter than the list: three entries with a null in the middle give two ids.
template <typename Models>
std::vector<VyxUserModelId> modelIdsOf(const Models& models) {
    std::vector<VyxUserModelId> ids;
    ids.reserve(models.size());
    for (const auto& model : models)
        if (model) ids.push_back(VyxUserPlaybackStackControl::convertToModelId(model));
    return ids;
}

}  // namespace

// Keeps the first three pointers without taking ownership; the parameter manager goes to the
// parameter control that getParameters hands out. The root is stored once and never refreshed, so
// it has to stay the same node for as long as this object lives.
VyxUserPlaybackStackControl::VyxUserPlaybackStackControl(VyxPlayerControlI* player, VyxPlaybackI* root,
                                                         VyxUserCallbacksI* callbacks,
                                                         VyxParameterControlI* parameterManager)
    : m_player(player), m_root(root), m_callbacks(callbacks), m_parameterControl(parameterManager) {}

VyxUserPlaybackStackControl::~VyxUserPlaybackStackControl() = default;

// The pointer is just a search key for the root's lookup. The result is not const, which is why
// the page selections go on with it and not with the const pointer they were given. Without a root
// nothing is found.
VyxPlaybackI* VyxUserPlaybackStackControl::findPlayback(const VyxPlaybackI* playback) const {
    if (playback == nullptr || m_root == nullptr) return nullptr;
    return m_root->findPlayback(playback);
}

// A null model gives a default id with empty strings. modelIdsOf filters nulls out beforehand, so
// this case matters to direct callers of the static method.
VyxUserModelId VyxUserPlaybackStackControl::convertToModelId(const std::shared_ptr<VyxBase>& model) {
    VyxUserModelId id;
    if (!model) return id;
    id.id = model->getId();
    id.identifier = model->getUuid();
    id.path = vyxCombinedId(model);
    return id;
}

// ---- projects and pages ----

std::vector<VyxUserModelId> VyxUserPlaybackStackControl::getInstalledProjects(const std::string&) {
    VyxMessure measure;
    std::vector<VyxUserModelId> ids;
    if (m_player != nullptr) {
        // The braces fill id, path and identifier in the order the struct declares them, so
        // changing that order affects this line. The path stays empty because the player's list
        // gives an id and a uuid per project.
        for (const auto& [id, uuid] : m_player->getInstalledProjecIdtList()) ids.push_back({id, {}, uuid});
    }
    measure.print("VyxUserPlaybackStackControl::getInstalledProjects");
    return ids;
}

bool VyxUserPlaybackStackControl::loadProject(const std::string& projectId, const std::string& subFolder) {
    VyxMessure measure;
    // True tells that the player took the request, not that the project is already loaded. A
    // missing player counts as a refusal and ends in the same error trace.
    const bool queued = m_player != nullptr && m_player->loadProjectAsync(projectId);
    if (!queued)
        userTrace(VyxSeverity::Error, "loadProject project_id:" + projectId + " sub_folder:" + subFolder + " failed!");
    measure.print("VyxUserPlaybackStackControl::loadProject");
    return queued;
}

bool VyxUserPlaybackStackControl::loadProjectByPath(const std::string& path) {
    VyxMessure measure;
    const bool queued = m_player != nullptr && m_player->loadProjectPagesAsync(path);
    if (!queued) userTrace(VyxSeverity::Error, "loadProjectByPath failed project_location:" + path);
    measure.print("VyxUserPlaybackStackControl::loadProjectByPath");
    return queued;
}

std::vector<VyxUserModelId> VyxUserPlaybackStackControl::getLoadedProjects() {
    VyxMessure measure;
    std::vector<VyxUserModelId> ids;
    if (m_player != nullptr) ids = modelIdsOf(m_player->getLoadedProjects());
    measure.print("getLoadedProjects");
    return ids;
}

bool VyxUserPlaybackStackControl::removeProject(const std::string& projectId) {
    VyxMessure measure;
    const bool removed = m_player != nullptr && m_player->removeProject(projectId);
    measure.print("removeProject");
    return removed;
}

bool VyxUserPlaybackStackControl::removeProject(const VyxUuid& uuid) {
    VyxMessure measure;
    const bool removed = m_player != nullptr && m_player->removeProject(uuid);
    measure.print("removeProject");
    return removed;
}

bool VyxUserPlaybackStackControl::loadPages(const std::vector<VyxUserPageLocation>& locations) {
    VyxMessure measure;
    bool queued = false;
    if (m_player != nullptr) {
        std::vector<VyxPageLocation> pages;
        pages.reserve(locations.size());
        // Copies each location into the player's own page type, path first, in the client's order.
        // An empty list is still passed on, and the player decides its result.
        for (const auto& location : locations) pages.push_back({location.path, location.identifier});
        queued = m_player->loadPagesAsync(pages);
    }
    measure.print("loadPages async");
    return queued;
}

bool VyxUserPlaybackStackControl::removePages(const std::vector<VyxUuid>& uuids) {
    VyxMessure measure;
    const bool removed = m_player != nullptr && m_player->removePages(uuids);
    measure.print("removePages");
    return removed;
}

std::vector<VyxUserModelId> VyxUserPlaybackStackControl::getLoadedPages() {
    VyxMessure measure;
    std::vector<VyxUserModelId> ids;
    if (m_player != nullptr) ids = modelIdsOf(m_player->getLoadedPages());
    measure.print("getLoadedPages");
    return ids;
}

std::vector<VyxUserModelId> VyxUserPlaybackStackControl::getLoadedPages(const VyxUuid& projectUuid) {
    VyxMessure measure;
    std::vector<VyxUserModelId> ids;
    // The player picks the pages of the given project; here its list is just turned into ids.
    if (m_player != nullptr) ids = modelIdsOf(m_player->getLoadedPages(projectUuid));
    measure.print("VyxUserPlaybackStackControl::getLoadedPages");
    return ids;
}

void VyxUserPlaybackStackControl::setStackVolume(float volume, uint32_t fadeMs) {
    // The root node counts the fade in 16 bits, so only the low bits of any fade
    // matter; passing them on keeps a long fade's value as the node would see it.
    if (m_player != nullptr) m_player->setStackVolume(volume, static_cast<int>(fadeMs & 0xFFFFu));
}

// ---- playbacks ----

VyxPlaybackI* VyxUserPlaybackStackControl::createPlayback(const VyxUuid& uuid, bool store, bool hash) {
    // Created ahead of the first trace, so the time in the success text covers that trace as well
    // as the player's work.
    VyxStopWatch watch;
    userTrace(VyxSeverity::Info, "createPlayback create for uuid:" + uuid.toString() +
                                     " ,store:" + (store ? "1" : "0") + " ,hash:" + (hash ? "1" : "0"));
    VyxPlaybackI* playback = m_player != nullptr ? m_player->createPlayback(uuid, store, hash) : nullptr;
    if (playback != nullptr && playback->getModel()) {
        std::ostringstream text;
        text << "createPlayback created:" << static_cast<const void*>(playback) << " for uuid:" << uuid.toString()
             << " ,model: " << playback->getModel() << " ,consumed:" << watch.sinceStartContinue() << "[ms]";
        userTrace(VyxSeverity::Info, text.str());
    } else {
        userTrace(VyxSeverity::Error, "failed createPlayback uuid:" + uuid.toString());
    }
    return playback;
}

bool VyxUserPlaybackStackControl::destroyPlayback(VyxPlaybackI** pointer) {
    VyxMessure measure;
    // The caller's pointer may be stale, so it is looked up first, and only a playback found in
    // the tree is asked for its model.
    VyxPlaybackI* playback = pointer != nullptr ? findPlayback(*pointer) : nullptr;
    if (playback == nullptr || m_player == nullptr || !playback->getModel()) return false;
    std::ostringstream text;
    // The text is put together before the destroy call, because the playback and its model may be
    // gone afterwards.
    text << "destroyPlayback playback" << static_cast<const void*>(playback) << " model:" << playback->getModel()
         << " uuid:" << playback->getModel()->getUuid().toString();
    userTrace(VyxSeverity::Info, text.str());
    const bool destroyed = m_player->destroyPlayback(pointer);
    measure.print("destroyPlayback");
    return destroyed;
}

bool VyxUserPlaybackStackControl::selectProject(const VyxPlaybackI* playback, bool select) {
    VyxMessure measure;
    const bool selected = m_player != nullptr && m_player->selectProject(playback, select);
    measure.print("selectProject");
    return selected;
}

// Entry i goes to layer i without a fade. The comparison skips negative entries and also NaN:
// {0.5, -1, 0.8} sets layers 0 and 2 and leaves layer 1 alone. An empty list changes nothing. The
// limit on i keeps the cast to int32_t in range. The playback must not be null.
void VyxUserPlaybackStackControl::applyLayerVolumes(VyxPlaybackI* playback, const std::vector<float>& layerVolumes) {
    for (size_t i = 0; i < layerVolumes.size() && i <= static_cast<size_t>(INT32_MAX); ++i)
        if (layerVolumes[i] >= 0.0f) playback->setLayerVolume(static_cast<int32_t>(i), layerVolumes[i], 0);
}

namespace {

// Adds the common tail to a page selection's text and writes it. The model is read without a
// check, so callers must have tested getModel first. The count is the list's length, skipped
// entries included: {0.5, -1, 0.8} is traced as 3 although two layers are set.
void traceSelection(std::ostringstream& text, const VyxPlaybackI* playback, size_t volumes) {
    const auto model = playback->getModel();
    text << " volumes:" << volumes << " Model:" << model << " uuid:" << model->getUuid().toString();
    VYX_USERclient->traces(VyxSeverity::Info, text.str());
}

}  // namespace

bool VyxUserPlaybackStackControl::selectPageInstant(const VyxPlaybackI* target, bool select, uint32_t fadeMs,
                                                    const std::vector<float>& layerVolumes) {
    VyxMessure measure;
    VyxPlaybackI* playback = findPlayback(target);
    // Leaves before any volume is touched, so a selection refused here does not alter the
    // playback's layers.
    if (playback == nullptr || m_player == nullptr || !playback->getModel()) return false;
    std::ostringstream text;
    text << "selectPageInstant playback:" << static_cast<const void*>(playback) << " select:" << (select ? 1 : 0)
         << " fade_time:" << fadeMs;
    traceSelection(text, playback, layerVolumes.size());
    // Volumes go in before the selection, so the player selects a page that already has its new
    // levels.
    applyLayerVolumes(playback, layerVolumes);
    // A fade of 3000000000 ms does not fit a 32-bit int; fadeOf passes 2147483647 instead.
    const bool selected = m_player->selectPageInstant(playback, select, fadeOf(fadeMs));
    measure.print("selectPageInstant");
    return selected;
}

// Goes through the same checks, trace and volume step as selectPageInstant, but takes no fade
// time; the fast flag goes to the player unchanged.
bool VyxUserPlaybackStackControl::selectPageAdaptive(const VyxPlaybackI* target, bool select, bool fast,
                                                     const std::vector<float>& layerVolumes) {
    VyxMessure measure;
    VyxPlaybackI* playback = findPlayback(target);
    if (playback == nullptr || m_player == nullptr || !playback->getModel()) return false;
    std::ostringstream text;
    text << "selectPageAdaptive playback:" << static_cast<const void*>(playback) << " select:" << (select ? 1 : 0)
         << " fast:" << (fast ? 1 : 0);
    traceSelection(text, playback, layerVolumes.size());
    applyLayerVolumes(playback, layerVolumes);
    const bool selected = m_player->selectPageAdaptive(playback, select, fast);
    measure.print("selectPageAdaptive");
    return selected;
}

// Takes no select flag. The time is a fade-out and is capped by fadeOf, while the trace shows the
// value the client gave.
bool VyxUserPlaybackStackControl::selectPageInstant2(const VyxPlaybackI* target, bool fastStart, uint32_t fadeOutMs,
                                                     const std::vector<float>& layerVolumes) {
    VyxMessure measure;
    VyxPlaybackI* playback = findPlayback(target);
    if (playback == nullptr || m_player == nullptr || !playback->getModel()) return false;
    std::ostringstream text;
    text << "selectPageInstant2 playback:" << static_cast<const void*>(playback)
         << " fast_start:" << (fastStart ? 1 : 0) << " fade_out_time:" << fadeOutMs;
    traceSelection(text, playback, layerVolumes.size());
    applyLayerVolumes(playback, layerVolumes);
    const bool selected = m_player->selectPageInstant2(playback, fastStart, fadeOf(fadeOutMs));
    measure.print("selectPageInstant2");
    return selected;
}

bool VyxUserPlaybackStackControl::selectPlayback(VyxPlaybackI* target) {
    VyxMessure measure;
    VyxPlaybackI* playback = findPlayback(target);
    if (playback == nullptr || m_player == nullptr || !playback->getModel()) return true;
    std::ostringstream text;
    text << "selectPlayback (sfx) playback:" << static_cast<const void*>(playback) << " Model:" << playback->getModel()
         << " uuid:" << playback->getModel()->getUuid().toString();
    userTrace(VyxSeverity::Info, text.str());
    const bool selected = m_player->selectPlayback(playback);
    measure.print("selectPlayback (sfx)");
    return selected;
}

// Values are set in list order, so when a path occurs twice the later entry is set last. The
// player is not involved, and an empty list does nothing.
void VyxUserPlaybackStackControl::setParameters(const std::vector<VyxUserParameterData>& parameters) {
    for (const auto& parameter : parameters) m_parameterControl.setParameter(parameter.path, parameter.value);
}

}  // namespace Vyx::Cre
