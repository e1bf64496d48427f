/*
 * Hands usage events to a list of sinks: one writes a log line, the other looks the event up in a
 * table and starts a coroutine that sends an analytics event. The data classes check their texts
 * when they are built, and a handler later reads the common text or casts to the class it needs.
 * The table is filled once, in the constructor, and an event without an entry ends there. The
 * shared tracker is made on first use.
 */
#include "services/usage_tracker.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "services/contracts.h"
#include "services/global_data.h"
#include "services/logger.h"
#include "services/shutdown.h"

namespace lw {

std::string_view usageEventName(UsageEvent event) {
    switch (event) {
// Expands the event list into one case per event, so a new entry in the list gets its name with no
// edit here.
#define LW_USAGE_EVENT_NAME(name) \
    case UsageEvent::name: return #name;
        LW_USAGE_EVENTS(LW_USAGE_EVENT_NAME)
#undef LW_USAGE_EVENT_NAME
    }
    // Reached only by a value outside the enumeration, such as a cast integer.
    return "unknown";
}

const std::vector<UsageEvent>& allUsageEvents() {
    // Built on the first call, in the order of the list; callers share this one vector.
    static const std::vector<UsageEvent> events = {
#define LW_USAGE_EVENT_VALUE(name) UsageEvent::name,
        LW_USAGE_EVENTS(LW_USAGE_EVENT_VALUE)
#undef LW_USAGE_EVENT_VALUE
    };
    return events;
}

// The text is copied into the base and not moved, because the check in the body still reads
// bannerType.
UsageTrackerBanner::UsageTrackerBanner(std::string bannerType) : UsageTrackerData(bannerType) {
    Contracts::require(bannerType == "asset_report_info" || bannerType == "windows_info",
                       "UsageTrackerBanner: unknown banner type \"" + bannerType + "\"");
}

// The base is initialised before the members, so the joined text is built while both parameters
// are still whole; only then are they moved. "Inn" and "Night" give "Inn - Night".
UsageTrackerLocSitChanged::UsageTrackerLocSitChanged(std::string location, std::string situation)
    : UsageTrackerData(location + " - " + situation),
      m_location(std::move(location)),
      m_situation(std::move(situation)) {
    // The checks read the members, as the parameters have been moved from by now.
    Contracts::require(!m_location.empty(), "UsageTrackerLocSitChanged: the location is empty");
    Contracts::require(!m_situation.empty(), "UsageTrackerLocSitChanged: the situation is empty");
}

namespace {

std::string moodName(int moodIndex) {
    Contracts::require(moodIndex >= 0 && moodIndex <= 2,
                       "UsageTrackerDataMoodChanged: mood index " + std::to_string(moodIndex) + " is outside 0 to 2");
    static const std::array<const char*, 3> names = {"Dark", "Medium", "Bright"};
    // Keeps the array access in range even where the requirement above returns instead of
    // throwing.
    if (moodIndex < 0 || moodIndex > 2) {
        throw std::out_of_range("No mood name for index " + std::to_string(moodIndex));
    }
    return names[static_cast<std::size_t>(moodIndex)];
}

}  // namespace

// The name is looked up while the base is being initialised, so a bad index throws before an
// object exists.
UsageTrackerDataMoodChanged::UsageTrackerDataMoodChanged(int moodIndex) : UsageTrackerData(moodName(moodIndex)) {}

void UsageLogger::report(UsageEvent event, const UsageData& data) {
    std::string text = "App event: " + std::string(usageEventName(event));
    if (data) {
        text += ", " + data->text();
    }
    Logger::instance().atClass("UsageLogger").level(Level::info).log(text);
}

namespace {

// Handlers are plain functions that start a coroutine with copies of what it needs, so
// nothing a suspended send uses lives in the handler table.
Task<void> sendFixed(UsageTrackerCloud* cloud, std::string name, AnalyticsInputParameters parameters) {
    co_await cloud->send(std::move(name), std::move(parameters));
}

Task<void> sendWithData(UsageTrackerCloud* cloud, UsageEvent event, std::string name, std::string parameter,
                        UsageData data) {
    Contracts::require(data != nullptr, "Usage event " + std::string(usageEventName(event)) + " needs data");
    std::optional<AnalyticsInput> value;
    // Without data the value stays absent, and send() then leaves the parameter out but still
    // sends the event.
    if (data) {
        value = data->text();
    }
    AnalyticsInputParameters parameters;
    parameters.emplace_back(std::move(parameter), std::move(value));
    co_await cloud->send(std::move(name), std::move(parameters));
}

// An analytics event whose parameters are fixed texts.
UsageTrackerCloud::Handler fixedEvent(UsageTrackerCloud& cloud, std::string name,
                                      AnalyticsInputParameters parameters = {}) {
    // The lambda is not mutable, so its captures are const and each call copies them into the
    // coroutine. That lets the same handler run many times, and a send keeps its texts while
    // suspended.
    return [cloud = &cloud, name = std::move(name), parameters = std::move(parameters)](UsageData) {
        return sendFixed(cloud, name, parameters);
    };
}

// An analytics event with one parameter that takes the data's text.
UsageTrackerCloud::Handler dataEvent(UsageTrackerCloud& cloud, UsageEvent event, std::string name,
                                     std::string parameter) {
    return [cloud = &cloud, event, name = std::move(name), parameter = std::move(parameter)](UsageData data) {
        return sendWithData(cloud, event, name, parameter, std::move(data));
    };
}

// Needs the situation and the location as two parameters, which the joined text() cannot give, so
// it casts to the class that holds them apart.
Task<void> sendLocSitSelected(UsageTrackerCloud* cloud, UsageData data) {
    Contracts::require(data != nullptr, "Usage event LocSitSelected needs data");
    if (!data) {
        co_return;
    }
    auto locSit = std::dynamic_pointer_cast<const UsageTrackerLocSitChanged>(data);
    // The cast gives null for data of another class. The throw happens inside the coroutine and so
    // becomes a failure of the task.
    if (!locSit) {
        throw std::invalid_argument("Usage event LocSitSelected needs UsageTrackerLocSitChanged data");
    }
    AnalyticsInputParameters parameters;
    parameters.emplace_back("lw_name", locSit->situation());
    parameters.emplace_back("lw_location", locSit->location());
    co_await cloud->send("lw_situation_tap", std::move(parameters));
}

}  // namespace

// Fills the event table. The handlers hold a raw pointer to this object, so they are valid only
// while it lives at the same address; a copy's handlers would still point to the first object.
UsageTrackerCloud::UsageTrackerCloud() {
    // Five buttons share one analytics event and are told apart by lw_type.
    const auto controlTap = [this](const char* type) {
        return fixedEvent(*this, "lw_main_control_tap", {{"lw_type", std::string(type)}});
    };
    // The event is passed to the handler as well, so that a missing-data message can name it.
    // emplace keeps the first entry, so a second line for the same event would have no effect.
    const auto withData = [this](UsageEvent event, const char* name, const char* parameter) {
        m_handlers.emplace(event, dataEvent(*this, event, name, parameter));
    };
    m_handlers.emplace(UsageEvent::StartPlay, controlTap("play"));
    m_handlers.emplace(UsageEvent::PreviousMusicButton, controlTap("backward"));
    m_handlers.emplace(UsageEvent::NextMusicButton, controlTap("forward"));
    m_handlers.emplace(UsageEvent::FavoriteButton, controlTap("heart"));
    m_handlers.emplace(UsageEvent::RepeatModeChanged, controlTap("list"));
    m_handlers.emplace(UsageEvent::LogoButton, fixedEvent(*this, "lw_logo_tap"));
    withData(UsageEvent::LocationSelected, "lw_location_tap", "lw_location");
    m_handlers.emplace(UsageEvent::LocSitSelected,
                       [this](UsageData data) { return sendLocSitSelected(this, std::move(data)); });
    m_handlers.emplace(UsageEvent::LocSitIntensityChanged, fixedEvent(*this, "lw_intensity_slide"));
    withData(UsageEvent::LocSitMoodChanged, "lw_mood_slide", "lw_value");
    withData(UsageEvent::GlobalSelected, "lw_global_amb_tap", "lw_name");
    m_handlers.emplace(UsageEvent::GlobalIntensityChanged, fixedEvent(*this, "lw_global_amb_slide"));
    withData(UsageEvent::SoundSelected, "lw_sound_tap", "lw_name");
    withData(UsageEvent::LocationScreenLocationSelected, "lw_location_select", "lw_name");
    withData(UsageEvent::SoundScreenSoundSelected, "lw_sound_select", "lw_name");
    withData(UsageEvent::SceneSelected, "lw_scene_select", "lw_name");
    withData(UsageEvent::SceneCreated, "lw_scene_create", "lw_name");
    m_handlers.emplace(UsageEvent::TriangleVolumeOpened, fixedEvent(*this, "lw_triangle_open"));
    m_handlers.emplace(UsageEvent::DrawerMenu, fixedEvent(*this, "lw_menu_open"));
    withData(UsageEvent::UniverseSelected, "lw_universe_select", "lw_name");
    withData(UsageEvent::PresetLoad, "lw_preset_select", "lw_name");
    // This event and the next share one analytics name, so they are told apart only by the
    // preset's name, if at all.
    withData(UsageEvent::PresetCreate, "lw_preset_create", "lw_name");
    withData(UsageEvent::PresetCreateEmpty, "lw_preset_create", "lw_name");
    withData(UsageEvent::SkinSelected, "lw_skin_select", "lw_name");
    withData(UsageEvent::BannerShown, "lw_inapp_banner_open", "lw_type");
    m_handlers.emplace(UsageEvent::test1, fixedEvent(*this, "lw_test1"));
}

void UsageTrackerCloud::report(UsageEvent event, const UsageData& data) {
    auto it = m_handlers.find(event);
    // A normal case: AppStart and AppExit, for example, have no entry and send no analytics event.
    if (it == m_handlers.end()) {
        return;
    }
    // Nobody waits for the send; it must not end with the screen that reported it.
    OwnerScope unowned(nullptr);
    // The handler takes its own shared pointer to the data, so the detail outlives this call while
    // the send is suspended.
    it->second(data).detach();
}

Task<void> UsageTrackerCloud::send(std::string name, AnalyticsInputParameters parameters) {
    // The switch is read when each send starts, so a change applies from the next event on.
    if (!GlobalData::instance().cloud.analytics) {
        co_return;
    }
    AnalyticsParameters kept;
    // The list belongs to this coroutine, so the loop may move the values out of it.
    for (auto& [parameter, value] : parameters) {
        if (parameter.empty() || !value) {
            continue;
        }
        std::visit(
            [&kept, &parameter](auto& v) {
                using V = std::decay_t<decltype(v)>;
                // Flags become text here; texts and numbers keep their type.
                if constexpr (std::is_same_v<V, bool>) {
                    kept.emplace_back(parameter, std::string(v ? "true" : "false"));
                } else {
                    kept.emplace_back(parameter, std::move(v));
                }
            },
            *value);
    }
    // "lw_logo_tap" has no parameters, so it is sent with an absent list, not an empty one.
    std::optional<AnalyticsParameters> sent;
    if (!kept.empty()) {
        sent = std::move(kept);
    }
    co_await cloudPlatform()->logEvent(std::move(name), std::move(sent));
}

namespace {

// One slot shared by instance() and resetInstance(). As a local static it is built on first use,
// whatever the order in which other globals are initialised.
std::unique_ptr<UsageTracker>& trackerSlot() {
    static std::unique_ptr<UsageTracker> tracker;
    return tracker;
}

}  // namespace

UsageTracker& UsageTracker::instance() {
    auto& slot = trackerSlot();
    if (!slot) {
        slot = std::make_unique<UsageTracker>();
        slot->registerApplication(std::make_shared<UsageLogger>());
        slot->registerApplication(std::make_shared<UsageTrackerCloud>());
        // The callback asks instance() again instead of capturing the tracker, so it stays valid
        // after resetInstance().
        Util::setAppExitReporter([] { UsageTracker::instance().report(UsageEvent::AppExit); });
    }
    return *slot;
}

void UsageTracker::resetInstance() { trackerSlot().reset(); }

void UsageTracker::report(UsageEvent event, UsageData data) {
    // A sink must not register another one from its report(): push_back may move the vector under
    // this loop.
    for (const auto& application : m_applications) {
        application->report(event, data);
    }
}

void UsageTracker::registerApplication(std::shared_ptr<UsageApplicationBase> application) {
    // Shared pointers compare by address, so two separate UsageLogger objects would both be added
    // and each event logged twice.
    if (std::find(m_applications.begin(), m_applications.end(), application) == m_applications.end()) {
        m_applications.push_back(std::move(application));
    }
}

}  // namespace lw
