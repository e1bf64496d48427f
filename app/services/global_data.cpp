/*
 * Holds one lazily created record of application-wide state and gates console output on its
 * developer flag. GlobalData::instance() and resetInstance() share a single slot, and Util reads
 * the flag through instance() on each call.
 */
#include "services/global_data.h"

#include "services/console.h"
#include "services/logger.h"

namespace lw {

void GlobalDataGeneral::setDevMenuEnabled(bool enabled) {
    m_devMenuEnabled = enabled;
    Logger::instance().info(LogModule::general,
                            std::string("DevMenu-enabled changed to : ") + (enabled ? "true" : "false"));
}

void IntentData::setInitialFileIntent(std::string intent) {
    // The field is stored before publishing, so a listener that reads initialFileIntent() sees the
    // new value. Setting an equal intent publishes again.
    m_initialFileIntent = std::move(intent);
    m_changes.add(m_initialFileIntent);
}

void IntentData::clearInitialFileIntent() {
    m_initialFileIntent.reset();
    m_changes.add(m_initialFileIntent);
}

namespace {
std::unique_ptr<GlobalData>& globalDataSlot() {
    static std::unique_ptr<GlobalData> data;
    return data;
}
}  // namespace

GlobalData& GlobalData::instance() {
    auto& slot = globalDataSlot();
    if (!slot) {
        slot = std::make_unique<GlobalData>();
    }
    return *slot;
}

// Destroys the previous record, so references obtained from instance() earlier, including its
// change stream, become dangling.
void GlobalData::resetInstance() { globalDataSlot() = std::make_unique<GlobalData>(); }

bool Util::isDeveloper() { return GlobalData::instance().general.devMenuEnabled(); }

void Util::print(std::string_view text) {
    if (Util::isDeveloper()) {
        console().print(text);
    }
}

}  // namespace lw
