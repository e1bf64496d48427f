// The preferences file as the start-up reads it: the legacy keys carried over, the file
// read into the cache, every setting read the way the start-up and the screens read it,
// then one setting changed. The file is the user's own (a restored backup, another
// program, a half-written disk), so its bytes are outside input.
//
// Besides the sanitizers, a finding is: a JSON object that does not load, or anything else
// that loads; a failed load that did not delete the file and ask the application to end;
// any getter failing (a value of the wrong kind reads as unset); a start-up step that reads
// the settings on the way to home (the terms check, the record of the open, the session
// snapshot) failing or not ending within its bounded wait; a loaded file left with legacy
// keys, without its migration mark, or without a setting it held; a change that loses
// another setting; and any file beside the preferences file.

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "devtools/rate_prompt_service.h"
#include "fuzz_app.h"
#include "fuzz_install.h"
#include "presets/recover_snapshot.h"
#include "runtime/dispatcher.h"
#include "runtime/event_wait.h"
#include "runtime/time_source.h"
#include "services/json_document.h"
#include "services/shutdown.h"
#include "shell/startup_checks.h"
#include "storage/preferences.h"

namespace {

namespace fs = std::filesystem;

// The application's end, recorded instead of done.
class RecordedShutdown : public lw::IDesktopShutdown {
public:
    void stopAudioDevice() override { asked = true; }
    void exitApplication() override { asked = true; }
    void exitProcess(int) override { asked = true; }
    bool asked = false;
};

std::optional<nlohmann::ordered_json> objectIn(const std::string& text) {
    try {
        nlohmann::ordered_json json = lw::parseJsonDocument(text);
        if (json.is_object()) return json;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Every getter, as the start-up and the screens call them.
void readEverySetting(const lw::Preferences& preferences) {
    const std::vector<std::function<void()>> getters = {
        [&] { (void)preferences.hasInstalledOnce(); },
        [&] { (void)preferences.hasInstalledOnceExists(); },
        [&] { (void)preferences.tosAccepted(); },
        [&] { (void)preferences.tosVersion(); },
        [&] { (void)preferences.selectedVornEnvironment(); },
        [&] { (void)preferences.selectedSkin(); },
        [&] { (void)preferences.deeplinkSkinProductionCode(); },
        [&] { (void)preferences.deeplinkPresetProductionCode(); },
        [&] { (void)preferences.deeplinkSceneName(); },
        [&] { (void)preferences.deeplinkSceneIndex(); },
        [&] { (void)preferences.demoContentDownloaded(); },
        [&] { (void)preferences.snapshot(); },
        [&] { (void)preferences.hasSnapshot(); },
        [&] { (void)preferences.schemaVersion(); },
        [&] { (void)preferences.appOpenCount(); },
        [&] { (void)preferences.firstAppOpenDate(); },
        [&] { (void)preferences.isDefaultConfigUpdated(); },
        [&] { (void)preferences.selectedAudioDeviceIdBase64(); },
        [&] { (void)preferences.selectedAudioDeviceName(); },
    };
    for (const auto& get : getters) {
        try {
            get();
        } catch (const std::exception& error) {
            lw_fuzz::finding(std::string("a getter failed with: ") + error.what());
        }
    }
}

// The steps on the way to home that read the settings, each given the bound of virtual time
// within which the start-up waits for it: one that fails or is still waiting then would
// leave the splash page or home up for good.
template <class T>
void withinItsWait(const char* step, lw::Task<T> task, lw::VirtualTimeSource& clock) {
    // The file work runs on its own thread in real time; the start-up's own waits pass in
    // virtual time meanwhile.
    const QDeadlineTimer end(std::chrono::seconds(5));
    while (!task.isDone() && !end.hasExpired()) {
        lw::waitForEvents();
        lw::Dispatcher::instance().runPending();
        clock.advance(std::chrono::milliseconds(100));
    }
    if (!task.isDone()) lw_fuzz::finding(std::string(step) + " did not end within its wait");
    try {
        (void)task.result();
    } catch (const std::exception& error) {
        lw_fuzz::finding(std::string(step) + " failed with: " + error.what());
    }
}

void runTheStartUpSteps(lw::VirtualTimeSource& clock) {
    lw::LWStartupCheckTOS terms;
    withinItsWait("the terms check", terms.startupCheck(), clock);
    lw::RatePromptService::instance().resetForTesting();
    withinItsWait("the record of the open", lw::RatePromptService::instance().recordAppOpen(), clock);
    lw::RecoverService recover;
    withinItsWait("the session snapshot", recover.snapshot(), clock);
    withinItsWait("a slider record", recover.recordSlider("mainVolume", 0.5), clock);
}

nlohmann::ordered_json fileObject(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::optional<nlohmann::ordered_json> json =
        objectIn(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    if (!json) lw_fuzz::finding("the preferences file no longer holds a JSON object");
    return *json;
}

nlohmann::json unordered(const nlohmann::ordered_json& json) { return nlohmann::json::parse(json.dump()); }

void expectAlone(const fs::path& folder) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != lw::PreferencesFileStore::kFileName) {
            lw_fuzz::finding("beside the preferences file: " + entry.path().filename().string());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lw_fuzz::initAppOnce();
    static int argc = 1;
    static char name[] = "lw_fuzz_preferences";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    // The shutdown sequence waits a few seconds for the application to go; on a clock of
    // its own, the harness lets that wait pass at once and the sequence end.
    static lw::VirtualTimeSource* clock = new lw::VirtualTimeSource();
    static lw::ScopedTimeSource* clockScope = new lw::ScopedTimeSource(*clock);
    (void)clockScope;
    auto shutdown = std::make_shared<RecordedShutdown>();
    lw::Util::setDesktopShutdown(shutdown);

    const fs::path folder = lw_fuzz::scratch().root() / "support";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    const fs::path file = folder / lw::PreferencesFileStore::kFileName;
    lw_fuzz::writeBytes(file, data, size);
    const std::optional<nlohmann::ordered_json> original =
        objectIn(std::string(reinterpret_cast<const char*>(data), size));

    lw::Preferences::resetInstance();
    lw::Preferences preferences{lw::PreferencesFileStore(file)};
    lw_fuzz::finish(preferences.load());
    const bool loaded = lw::Preferences::hasInstance();
    clock->advance(std::chrono::seconds(10));

    if (!loaded) {
        if (original) lw_fuzz::finding("a JSON object did not load");
        if (!shutdown->asked) lw_fuzz::finding("a failed load did not end the application");
        if (fs::exists(file, ignored)) lw_fuzz::finding("a file that failed to load was kept");
    } else {
        if (!original) lw_fuzz::finding("a file that is not a JSON object loaded");
        if (shutdown->asked) lw_fuzz::finding("a loaded file ended the application");
        readEverySetting(preferences);
        nlohmann::ordered_json stored = fileObject(file);
        if (!original->contains(lw::PreferenceKeys::migrationCompleted) &&
            stored.value(lw::PreferenceKeys::migrationCompleted, nlohmann::ordered_json()) != true) {
            lw_fuzz::finding("loaded without its migration mark");
        }
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            if (it.key().starts_with(lw::LegacyPreferencesStore::kKeyPrefix)) {
                lw_fuzz::finding("a legacy key stayed: " + it.key());
            }
        }
        // A setting of the file's own, which no legacy key could have replaced, is kept.
        for (auto it = original->begin(); it != original->end(); ++it) {
            const std::string& key = it.key();
            if (key.starts_with(lw::LegacyPreferencesStore::kKeyPrefix) ||
                original->contains(lw::LegacyPreferencesStore::kKeyPrefix + key) ||
                key == lw::PreferenceKeys::migrationCompleted) {
                continue;
            }
            if (!stored.contains(key) || stored[key] != it.value()) lw_fuzz::finding("a setting was lost: " + key);
        }
        // The steps write what they record; the settings they leave alone stay as they were.
        runTheStartUpSteps(*clock);
        readEverySetting(preferences);
        for (const char* written :
             {lw::PreferenceKeys::appOpenCount, lw::PreferenceKeys::firstAppOpenDate, lw::PreferenceKeys::snapshot}) {
            nlohmann::ordered_json now = fileObject(file);
            if (now.contains(written)) {
                stored[written] = now[written];
            } else {
                stored.erase(written);
            }
        }
        lw_fuzz::finish(preferences.setSelectedSkin("fuzz-skin"));
        nlohmann::ordered_json changed = fileObject(file);
        stored[lw::PreferenceKeys::selectedSkin] = "fuzz-skin";
        // By key and value: the order of the keys is the order in which they were first
        // written, which the steps' own writes decide.
        if (unordered(changed) != unordered(stored)) lw_fuzz::finding("a change lost or altered another setting");
    }
    expectAlone(folder);
    lw::Preferences::resetInstance();
    return 0;
}
