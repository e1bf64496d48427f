/*
 * Passes client calls on to a parameter manager, a playback node or a player, adapting arguments
 * and results on the way. Parameter calls hold the control's lock for the whole manager call, so
 * they run one after another. Node calls cut the fade to 16 bits first. Project and page calls
 * turn model objects into id strings and fold select and unselect into one player operation with a
 * flag.
 */
#include "control/vyx_user_controls.h"

#include "control/vyx_player_control.h"
#include "foundation/vyx_log_defines.h"
#include "model/vyx_model.h"
#include "model/vyx_path_generator.h"
#include "render/vyx_playback.h"

namespace Vyx::Cre {

namespace {

// Passed to the manager calls that take a scope flag. Its position differs between them, and bool
// and float convert to each other silently, so a swapped flag and value would still compile.
constexpr bool kPublic = true;

// Node fades are counted in 16 bits; a longer fade keeps only its low bits.
uint16_t lowBits(uint32_t fadeMs) { return static_cast<uint16_t>(fadeMs & 0xFFFFu); }

void logicWarning(const std::string& text) { VYX_LOGICclient->traces(VyxSeverity::Warning, text); }

}  // namespace

std::string vyxCombinedId(const std::shared_ptr<VyxBase>& object) {
    std::string text;
    // A type value of 0 or below counts as no type; such an object, like a null one, gives an
    // empty id without reaching the generator.
    if (!object || static_cast<int32_t>(object->getType()) <= 0) return text;
    VyxPathGenerator::buildCombinedId(VyxBase::Type::Project, object, text);
    return text;
}

// ---- parameter control ----

VyxUserParameterControl::~VyxUserParameterControl() {
    // Taking the lock makes destruction wait for a call that is already inside the manager.
    VyxScopedLock lock(m_lock);
    m_manager = nullptr;
}

VyxUserParameterList VyxUserParameterControl::getParameters(VyxPlaybackI* node, bool recursive) {
    VyxScopedLock lock(m_lock);
    return m_manager != nullptr ? m_manager->getParameters(node, recursive) : VyxUserParameterList{};
}

VyxUserParameterList VyxUserParameterControl::getAllParameters() {
    VyxScopedLock lock(m_lock);
    return m_manager != nullptr ? m_manager->getAllParameters() : VyxUserParameterList{};
}

std::vector<std::string> VyxUserParameterControl::getParameters() {
    VyxScopedLock lock(m_lock);
    return m_manager != nullptr ? m_manager->getParameterPaths(kPublic) : std::vector<std::string>{};
}

void VyxUserParameterControl::setParameter(const std::string& path, float value) {
    VyxScopedLock lock(m_lock);
    if (m_manager != nullptr) m_manager->setParameterValue(path, kPublic, value);
}

float VyxUserParameterControl::getParameter(const std::string& path) {
    VyxScopedLock lock(m_lock);
    // Without a manager the answer is 0, which a caller cannot tell from a parameter whose value
    // is 0.
    return m_manager != nullptr ? m_manager->getParameterValue(path) : 0.0f;
}

float VyxUserParameterControl::getParameterDefault(const std::string& path) {
    VyxScopedLock lock(m_lock);
    return m_manager != nullptr ? m_manager->getParameterDefaultValue(path) : 0.0f;
}

std::vector<std::string> VyxUserParameterControl::getExposedParameters() {
    VyxScopedLock lock(m_lock);
    return m_manager != nullptr ? m_manager->getExposedParameters(kPublic) : std::vector<std::string>{};
}

void VyxUserParameterControl::setExposedParameter(const std::string& name, float value) {
    VyxScopedLock lock(m_lock);
    if (m_manager != nullptr) m_manager->setExposedParameter(name, value, kPublic);
}

void VyxUserParameterControl::exposeParameter(const std::string& path, const std::string& name) {
    VyxScopedLock lock(m_lock);
    // Both arguments are strings, so the compiler would not notice if name and path were passed in
    // the caller's order.
    if (m_manager != nullptr) m_manager->exposeParameter(name, path, kPublic);
}

void VyxUserParameterControl::unExposeParameter(const std::string& path, const std::string& name) {
    VyxScopedLock lock(m_lock);
    if (m_manager != nullptr) m_manager->unExposeParameter(name, path, kPublic);
}

// ---- channel strip ----

void VyxUserChannelStrip::setVolume(VyxPlaybackI* node, float volume, uint32_t fadeMs) {
    // 65535 ms is the longest fade that passes unchanged; 65536 ms arrives as 0.
    if (node != nullptr) node->setVolume(volume, lowBits(fadeMs));
}

void VyxUserChannelStrip::setPan(VyxPlaybackI* node, float pan, uint32_t fadeMs) {
    if (node != nullptr) node->setPan(pan, lowBits(fadeMs));
}

void VyxUserChannelStrip::setWidth(VyxPlaybackI* node, float width, uint32_t fadeMs) {
    if (node != nullptr) node->setWidth(width, lowBits(fadeMs));
}

// Layer 2147483647 is the last one passed on. 2147483648 would turn negative in the signed cast,
// so the call is dropped without a warning.
void VyxUserChannelStrip::setVolume(VyxPlaybackI* node, uint32_t layer, float volume, uint32_t fadeMs) {
    // Layer indices beyond int32 name no layer.
    if (node != nullptr && layer <= static_cast<uint32_t>(INT32_MAX))
        node->setLayerVolume(static_cast<int32_t>(layer), volume, lowBits(fadeMs));
}

int32_t VyxUserChannelStrip::getLayerCount(VyxPlaybackI* node) { return node != nullptr ? node->getLayerCount() : 0; }

// The node is not asked, so this number can differ from getLayerCount().
int32_t VyxUserChannelStrip::getLayerVolumeCount(VyxPlaybackI* node) { return node != nullptr ? 10 : 0; }

// ---- project control ----

std::vector<std::string> VyxUserControlProject::getInstalledProjects() {
    std::vector<std::string> ids;
    if (m_player == nullptr) return ids;
    for (const auto& [id, uuid] : m_player->getInstalledProjecIdtList()) ids.push_back(id);
    return ids;
}

std::vector<std::string> VyxUserControlProject::getLoadedProjects() {
    std::vector<std::string> ids;
    if (m_player == nullptr) return ids;
    // Null entries are skipped, so the result can be shorter than the player's list.
    for (const auto& project : m_player->getLoadedProjects())
        if (project) ids.push_back(project->getId());
    return ids;
}

bool VyxUserControlProject::loadProject(const std::string& id) {
    // The result is only the player's answer to the request. The outcome of the load arrives later
    // through the player's listener.
    return m_player != nullptr && m_player->loadProjectAsync(id);
}

bool VyxUserControlProject::unLoadProject(const std::string& id) {
    if (m_player == nullptr) {
        logicWarning("loadProject not supported!");
        return false;
    }
    return m_player->removeProject(id);
}

bool VyxUserControlProject::selectProject(const std::string& id) {
    if (m_player == nullptr) {
        logicWarning("selectProject not supported!");
        return false;
    }
    // Selecting and unselecting share this player call; only the flag differs.
    return m_player->selectProject(id, true);
}

bool VyxUserControlProject::unSelectProject(const std::string& id) {
    if (m_player == nullptr) {
        logicWarning("selectProject not supported!");
        return false;
    }
    return m_player->selectProject(id, false);
}

// ---- page control ----

std::vector<std::string> VyxUserControlPage::getSelectablePages() {
    std::vector<std::string> ids;
    if (m_player == nullptr) return ids;
    // Unlike the project list, null entries are not skipped: vyxCombinedId() turns one into an
    // empty string, so the result has one entry for each entry of the player's list.
    for (const auto& page : m_player->getLoadedPages()) ids.push_back(vyxCombinedId(page));
    return ids;
}

bool VyxUserControlPage::selectPageAdaptive(const std::string& pageId, VyxAdaptivePageTransitionType type) {
    // The middle argument selects or unselects, the last asks for the fast transition. A missing
    // player gives false with no warning logged, here and in the other calls for single pages.
    return m_player != nullptr && m_player->selectPageAdaptive(pageId, true, type == VyxAdaptivePageTransitionFast);
}

bool VyxUserControlPage::unSelectPageAdaptive(const std::string& pageId, VyxAdaptivePageTransitionType type) {
    return m_player != nullptr && m_player->selectPageAdaptive(pageId, false, type == VyxAdaptivePageTransitionFast);
}

bool VyxUserControlPage::selectPageInstant(const std::string& pageId, int32_t fadeMs) {
    // The fade goes to the player as a signed 32-bit value, without the 16-bit cut of the channel
    // strip.
    return m_player != nullptr && m_player->selectPageInstant(pageId, true, fadeMs);
}

bool VyxUserControlPage::unSelectPageInstant(const std::string& pageId, int32_t fadeMs) {
    return m_player != nullptr && m_player->selectPageInstant(pageId, false, fadeMs);
}

bool VyxUserControlPage::unSelectAllPages(const std::string& projectId, int32_t fadeMs) {
    if (m_player == nullptr) {
        logicWarning("unSelectAllPages not supported!");
        return false;
    }
    // Takes a project id, not a page id, and passes the player's answer back.
    return m_player->unSelectAllPagesInstant(projectId, fadeMs);
}

}  // namespace Vyx::Cre
