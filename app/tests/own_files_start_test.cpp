// The program's own files as a synced folder, a restored backup or another program may leave
// them, met by the real start-up: the preferences step, then the root, its splash page and
// home, over a real encrypted database.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "content/file_manager_factory.h"
#include "lorewell_app_fixture.h"
#include "shell/home_screen.h"
#include "shell/startup_steps.h"

namespace lw::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Settings that no step of a start writes, besides the count of opens that home raises.
constexpr const char* kKeptSettings =
    R"({"migrationCompleted":true,"tosVersion":"1.0","deeplinkSceneName":"Night watch",)"
    R"("selectedAudioDeviceName":"USB Audio","appOpenCount":3})";

class OwnFilesStart : public LorewellAppTest {
protected:
    fs::path preferencesFile() const {
        return AppPaths::getApplicationSupportDirectory() / PreferencesFileStore::kFileName;
    }

    // Runs the root until home has shown and its start-up work has recorded this run's open
    // as the `openCount`th, accepting the terms when their dialog asks. Home may hand over to
    // the content update page after that: the update check it starts does so offline.
    bool reachHome(std::int64_t openCount, bool* termsAsked = nullptr) {
        start();
        bool homeShown = false;
        return settleUntil([&] {
            if (auto* accept = findText<GradientElevatedButton>(window, QStringLiteral("ACCEPT & CONTINUE"))) {
                if (termsAsked != nullptr) *termsAsked = true;
                click(accept);
            }
            homeShown = homeShown || page() == "home_page";
            return homeShown && preferences->appOpenCount() == openCount && preferences->firstAppOpenDate().has_value();
        });
    }

    // Lines of the log from line `from` on that hold `part`.
    std::size_t linesWith(const std::string& part, std::size_t from = 0) const {
        const std::vector<std::string> lines = logLines();
        std::size_t count = 0;
        for (std::size_t i = from; i < lines.size(); ++i) count += lines[i].find(part) != std::string::npos ? 1 : 0;
        return count;
    }

    Json fileJson() const {
        std::ifstream in(preferencesFile(), std::ios::binary);
        return Json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
};

struct WrongKind {
    const char* name;
    // Merged over kKeptSettings.
    const char* settings;
    const char* key;
    bool termsAsked;
    // What the key reads as once home shows.
    std::function<void(const Preferences&)> readsAsUnset;
};

void PrintTo(const WrongKind& row, std::ostream* out) { *out << row.name; }

class WrongKindStart : public OwnFilesStart, public ::testing::WithParamInterface<WrongKind> {};

// Each of these left the splash page or home waiting for good: the getter's failure ended
// the step that every later one waited on.
TEST_P(WrongKindStart, AValueOfTheWrongKindReadsAsUnsetWithOneLineAndTheStartGoesOnToHome) {
    const WrongKind& row = GetParam();
    Json settings = Json::parse(kKeptSettings);
    settings.update(Json::parse(row.settings));
    std::ofstream(preferencesFile(), std::ios::binary | std::ios::trunc) << settings.dump();
    runPreferencesStep();

    const bool countUnset = std::string(row.key) == "appOpenCount";
    bool termsAsked = false;
    ASSERT_TRUE(reachHome(countUnset ? 1 : 4, &termsAsked)) << "shown: " << page() << "\n" << lastLog();

    EXPECT_EQ(termsAsked, row.termsAsked);
    EXPECT_EQ(linesWith(std::string("Preference \"") + row.key + "\" holds"), 1u) << lastLog();
    row.readsAsUnset(*preferences);
    // Every other setting is read and kept as it was.
    EXPECT_EQ(preferences->tosVersion(), std::optional<std::string>("1.0"));
    EXPECT_EQ(preferences->deeplinkSceneName(), std::optional<std::string>("Night watch"));
    EXPECT_EQ(preferences->selectedAudioDeviceName(), std::optional<std::string>("USB Audio"));
    const Json stored = fileJson();
    EXPECT_EQ(stored["deeplinkSceneName"], "Night watch");
    EXPECT_EQ(stored["selectedAudioDeviceName"], "USB Audio");
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, WrongKindStart,
    ::testing::Values(
        // Booleans.
        WrongKind{"text_for_the_terms", R"({"tosAccepted":"yes"})", "tosAccepted", false,
                  [](const Preferences& p) { EXPECT_FALSE(p.tosAccepted()); }},
        // Installed once, so the unset acceptance asks for the terms again.
        WrongKind{"text_for_the_terms_installed", R"({"hasInstalledOnce":true,"tosAccepted":"yes"})", "tosAccepted",
                  true, [](const Preferences& p) { EXPECT_TRUE(p.tosAccepted()); }},
        // Unset, so the start-up state stores it from the (empty) database.
        WrongKind{"null_for_installed_once", R"({"hasInstalledOnce":null})", "hasInstalledOnce", false,
                  [](const Preferences& p) {
                      EXPECT_TRUE(p.hasInstalledOnceExists());
                      EXPECT_FALSE(p.hasInstalledOnce());
                  }},
        WrongKind{"text_for_demo_downloaded", R"({"demoDownloaded":"true"})", "demoDownloaded", false,
                  [](const Preferences& p) { EXPECT_EQ(p.demoContentDownloaded(), std::nullopt); }},
        // Integers.
        WrongKind{"text_for_the_open_count", R"({"appOpenCount":"lots"})", "appOpenCount", false,
                  [](const Preferences& p) { EXPECT_EQ(p.appOpenCount(), 1); }},
        WrongKind{"real_for_the_schema_version", R"({"schemaVersion":14.5})", "schemaVersion", false,
                  [](const Preferences& p) { EXPECT_EQ(p.schemaVersion(), std::nullopt); }},
        WrongKind{"beyond_64_bits", R"({"deeplinkSceneIndex":18446744073709551615})", "deeplinkSceneIndex", false,
                  [](const Preferences& p) { EXPECT_EQ(p.deeplinkSceneIndex(), std::nullopt); }},
        // Date texts: home records the first open afresh.
        WrongKind{"number_for_the_first_open", R"({"firstAppOpenDate":5})", "firstAppOpenDate", false,
                  [](const Preferences& p) { EXPECT_TRUE(p.firstAppOpenDate().value_or("").ends_with("Z")); }},
        WrongKind{"no_date_for_the_first_open", R"({"firstAppOpenDate":"last Tuesday"})", "firstAppOpenDate", false,
                  [](const Preferences& p) { EXPECT_TRUE(p.firstAppOpenDate().value_or("").ends_with("Z")); }},
        // Texts, given a number, a list and a nested object.
        WrongKind{"real_for_the_update_marker", R"({"defaultConfigUpdated":1.4})", "defaultConfigUpdated", false,
                  [](const Preferences& p) {
                      // Unset, so the once-per-version update ran and stored the marker.
                      EXPECT_EQ(p.isDefaultConfigUpdated(), std::optional<std::string>("1.40.0.152703"));
                  }},
        WrongKind{"list_for_a_production_code", R"({"deeplinkPresetProductionCode":["DPRS01-A1"]})",
                  "deeplinkPresetProductionCode", false,
                  [](const Preferences& p) { EXPECT_EQ(p.deeplinkPresetProductionCode(), std::nullopt); }},
        WrongKind{"object_for_the_environment", R"({"selectedVornEnvironment":{"name":"Staging"}})",
                  "selectedVornEnvironment", false,
                  [](const Preferences& p) {
                      EXPECT_NE(p.selectedVornEnvironment(), std::optional<std::string>("Staging"));
                  }},
        WrongKind{"object_for_the_snapshot", R"({"snapshot":{"presetId":"0c6f1e2a-1f0b-11ef-9a3c-000000000001"}})",
                  "snapshot", false,
                  [](const Preferences& p) {
                      EXPECT_EQ(p.snapshot().value_or("").find("0c6f1e2a-1f0b-11ef-9a3c-000000000001"),
                                std::string::npos);
                  }}),
    [](const ::testing::TestParamInfo<WrongKind>& info) { return std::string(info.param.name); });

// A preferences file past its bound, or something that is no file at all, is not read: it is
// set aside (renamed, its bytes kept) and the program starts with the default settings.
TEST_F(OwnFilesStart, APreferencesFilePastItsBoundOrNoFileIsSetAsideAndTheStartUsesDefaults) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"oversized",
         [](const fs::path& file) {
             Json settings = Json::parse(kKeptSettings);
             settings["tosAccepted"] = true;
             settings["padding"] = std::string(PreferencesFileStore::kMaxFileBytes, 'x');
             std::ofstream(file, std::ios::binary | std::ios::trunc) << settings.dump();
         },
         "it is larger than 1048576 bytes"},
        // Opening a named pipe for reading would wait for a writer for good.
        {"named pipe",
         [](const fs::path& file) {
             fs::remove(file);
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         },
         "it is not a regular file"},
        {"folder",
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_directories(file / "inside");
         },
         "it is not a regular file"},
    };
    // The cases share the fixture's HOME one after another; the first runs the whole start,
    // the others the preferences step that reads the file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = preferencesFile();
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            if (entry.path().filename().string().starts_with("preferences.json.")) fs::remove_all(entry.path());
        }
        c.make(file);
        const fs::file_type kind = fs::symlink_status(file).type();
        const std::uintmax_t size = kind == fs::file_type::regular ? fs::file_size(file) : 0;
        const std::size_t logged = logLines().size();
        runPreferencesStep();
        if (&c == &cases.front()) {
            // Defaults: the count of the set-aside file is not read.
            ASSERT_TRUE(reachHome(1)) << "shown: " << page() << "\n" << lastLog();
        }
        const fs::path aside = file.string() + ".set-aside-1";
        EXPECT_EQ(fs::symlink_status(aside).type(), kind);
        if (kind == fs::file_type::regular) {
            EXPECT_EQ(fs::file_size(aside), size);
        }
        EXPECT_FALSE(preferences->tosAccepted());
        EXPECT_EQ(
            linesWith("was set aside as " + aside.string() + " (" + c.reason + "); starting with default settings",
                      logged),
            1u)
            << lastLog();
        // The new file holds what this start stored, and reads again.
        EXPECT_TRUE(fs::is_regular_file(file));
        EXPECT_EQ(fileJson()["migrationCompleted"], true);
    }
}

// A user preset document past the documents' bound is refused by its size at the start's pass
// over the user preset folder; the start goes on and the document stays as it was.
TEST_F(OwnFilesStart, APresetDocumentPastTheBoundIsRefusedByItsSizeAtTheStart) {
    const fs::path folder =
        ServiceLocator::instance().get<FileManagerFactory>()->createUserPresetFileManager()->rootDirectory();
    fs::create_directories(folder);
    const fs::path document = folder / "0c6f1e2a-1f0b-11ef-9a3c-0000000000aa.lwpreset";
    std::ofstream(document, std::ios::binary) << "{";
    // 80 MB, sparse: refused before a byte is read, it costs the test no disk.
    fs::resize_file(document, 80u * 1024 * 1024);

    ASSERT_TRUE(reachHome(1)) << "shown: " << page() << "\n" << lastLog();
    EXPECT_EQ(linesWith("The preset document " + document.string() + " is not read: it is larger than 16777216 bytes"),
              1u)
        << lastLog();
    EXPECT_EQ(fs::file_size(document), 80u * 1024 * 1024);
}

}  // namespace
}  // namespace lw::test
