#pragma once

// Usage events: what the user does, reported by screens, state holders and services.
//
// UsageTracker hands every event to its sinks in order: UsageLogger writes the log line
// before report() returns; UsageTrackerCloud turns the events of its table into
// analytics events and sends them on tasks that nobody waits for, so a later event may
// be sent before an earlier one. A failure of such a task reaches the guarded zone.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/task.h"
#include "services/cloud_platform.h"

namespace lw {

// One line per group of events reads better than the formatter's packing.
// clang-format off
#define LW_USAGE_EVENTS(X)                                                                                              \
    X(AppStart) X(AppExit)                                                                                              \
    X(StartPlay) X(StopPlay) X(PreviousMusicButton) X(NextMusicButton) X(FavoriteButton) X(RepeatModeChanged)          \
    X(WinLooseButtonPressed) X(AudioServiceStarted) X(AudioServiceStopped)                                              \
    X(LogoButton) X(DrawerMenu) X(LocationSelected) X(LocSitSelected) X(LocSitIntensityChanged) X(LocSitMoodChanged)    \
    X(GlobalSelected) X(GlobalUnselected) X(GlobalIntensityChanged) X(SoundSelected) X(ScenesList) X(SceneSelected)     \
    X(SceneCreated) X(VolumeControl) X(TriangleVolumeOpened) X(TriangleVolumeChanged) X(SoundVolumeChanged)             \
    X(MainVolumeChanged)                                                                                                \
    X(LocationScreenLocationSelected) X(SoundScreenSoundSelected)                                                       \
    X(UniverseSelected) X(PresetLoad) X(PresetCreate) X(PresetCreateEmpty) X(PresetDeleted) X(PresetRenamed)           \
    X(PresetOverwritten) X(PresetSceneEdited) X(SkinSelected)                                                           \
    X(AboutMenu) X(AdvancedMenu) X(CheckDownloadButton) X(ContentLibrary) X(LoginButton) X(SecretLoginEntered)          \
    X(SkinsButton) X(PresetButton) X(UniverseButton) X(CloseButton) X(DeveloperMenuButton) X(FeedbackButton)            \
    X(SendLog) X(ResetDatabase)                                                                                         \
    X(ContentUpdate_Later) X(ContentUpdate_Update)                                                                      \
    X(LoggedIn) X(BannerShown)                                                                                          \
    X(test1)
// clang-format on

enum class UsageEvent {
#define LW_USAGE_EVENT_ENUMERATOR(name) name,
    LW_USAGE_EVENTS(LW_USAGE_EVENT_ENUMERATOR)
#undef LW_USAGE_EVENT_ENUMERATOR
};

// The value's name alone, e.g. "LocSitMoodChanged".
std::string_view usageEventName(UsageEvent event);
const std::vector<UsageEvent>& allUsageEvents();

// An event's detail.
class UsageTrackerData {
public:
    explicit UsageTrackerData(std::string text) : m_text(std::move(text)) {}
    virtual ~UsageTrackerData() = default;
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

using UsageData = std::shared_ptr<const UsageTrackerData>;

// Requires "asset_report_info" or "windows_info".
class UsageTrackerBanner : public UsageTrackerData {
public:
    explicit UsageTrackerBanner(std::string bannerType);
};

// "location - situation"; both texts are required not to be empty.
class UsageTrackerLocSitChanged : public UsageTrackerData {
public:
    UsageTrackerLocSitChanged(std::string location, std::string situation);
    const std::string& location() const { return m_location; }
    const std::string& situation() const { return m_situation; }

private:
    std::string m_location;
    std::string m_situation;
};

// The mood's name: 0 "Dark", 1 "Medium", 2 "Bright". Another index fails its
// precondition and then the construction (std::out_of_range).
class UsageTrackerDataMoodChanged : public UsageTrackerData {
public:
    explicit UsageTrackerDataMoodChanged(int moodIndex);
};

class UsageApplicationBase {
public:
    virtual ~UsageApplicationBase() = default;
    virtual void report(UsageEvent event, const UsageData& data) = 0;
};

// One info line per event: "App event: <name>" and ", <text>" when there is data.
class UsageLogger : public UsageApplicationBase {
public:
    void report(UsageEvent event, const UsageData& data) override;
};

// An analytics parameter as given: a text, a number or a flag (sent as its text).
using AnalyticsInput = std::variant<std::string, std::int64_t, double, bool>;
using AnalyticsInputParameters = std::vector<std::pair<std::string, std::optional<AnalyticsInput>>>;

class UsageTrackerCloud : public UsageApplicationBase {
public:
    using Handler = std::function<Task<void>(UsageData)>;

    UsageTrackerCloud();

    // Starts the event's handler, if it has one, and returns.
    void report(UsageEvent event, const UsageData& data) override;
    // With the analytics switch on: sends the event with the parameters whose name is not
    // empty and whose value is present, or without parameters when none is left.
    Task<void> send(std::string name, AnalyticsInputParameters parameters);

    bool hasHandler(UsageEvent event) const { return m_handlers.count(event) != 0; }

private:
    std::map<UsageEvent, Handler> m_handlers;
};

class UsageTracker {
public:
    // Created on first use with UsageLogger and UsageTrackerCloud, in this order; it also
    // reports AppExit for the application's kill path.
    static UsageTracker& instance();
    // Tests: the next use creates a fresh tracker.
    static void resetInstance();

    void report(UsageEvent event, UsageData data = nullptr);
    // A sink that is in the list already is not added again.
    void registerApplication(std::shared_ptr<UsageApplicationBase> application);
    const std::vector<std::shared_ptr<UsageApplicationBase>>& applications() const { return m_applications; }

private:
    std::vector<std::shared_ptr<UsageApplicationBase>> m_applications;
};

}  // namespace lw
