/*
 * Holds display options in memory and tells listeners about changes through one stream. Most
 * setters go through set(), which stores and notifies; the blur switch also reads and writes
 * persistent storage in background tasks. A flag marks that the user has chosen, so a slow initial
 * read cannot replace that choice.
 */
#include "screens/scene_details_config.h"

#include <algorithm>
#include <exception>

#include "services/logger.h"
#include "storage/persistent_storage.h"

namespace lw {

SceneDetailsConfig::SceneDetailsConfig(PersistentStorage* storage) : m_storage(storage) {
    spawn(m_lifetime, [this] { return loadStoredBlur(); });
}

Subscription SceneDetailsConfig::addListener(std::function<void()> listener) {
    // The streamed number carries no meaning; listeners read the current values from the object.
    return m_changes.listen([listener = std::move(listener)](const int&) { listener(); });
}

PersistentStorage& SceneDetailsConfig::storage() const {
    return m_storage != nullptr ? *m_storage : PersistentStorage::instance();
}

void SceneDetailsConfig::set(bool& field, bool value) {
    field = value;
    notify();
}

void SceneDetailsConfig::notify() { m_changes.add(0); }

void SceneDetailsConfig::setBlurSigma(double value) {
    m_blurSigma = std::clamp(value, 0.0, 10.0);
    notify();
}

void SceneDetailsConfig::setBlurEnabled(bool value) {
    const bool wasSetByUser = m_blurEnabledSetByUser;
    // Set before the comparison, so that even choosing the current value shuts out a stored one
    // that is still being read.
    m_blurEnabledSetByUser = true;
    if (value == m_blurEnabled && wasSetByUser) {
        return;
    }
    if (value != m_blurEnabled) {
        m_blurEnabled = value;
        notify();
    }
    spawn(m_lifetime, [this, value] { return storeBlur(value); });
}

Task<void> SceneDetailsConfig::loadStoredBlur() {
    bool stored = true;
    try {
        stored = co_await storage().loadSceneBlurEnabled();
    } catch (const std::exception& error) {
        // The default stays in force; the list still works without the stored choice.
        Logger::instance().warning(LogModule::general,
                                   std::string("Reading the scene blur option failed: ") + error.what());
        co_return;
    }
    // Checked after the await, since the user may have used the switch while the read was
    // suspended.
    if (!m_blurEnabledSetByUser && stored != m_blurEnabled) {
        m_blurEnabled = stored;
        notify();
    }
}

Task<void> SceneDetailsConfig::storeBlur(bool value) {
    try {
        co_await storage().saveSceneBlurEnabled(value);
    } catch (const std::exception& error) {
        Logger::instance().warning(LogModule::general,
                                   std::string("Storing the scene blur option failed: ") + error.what());
    }
}

}  // namespace lw
