// The program's own files as a synced folder, a restored backup or another program may leave
// them, met by the real start-up: the preferences step, then the root, its splash page and
// home, over a real encrypted database.

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "content/file_manager_factory.h"
#include "file_kinds_test_support.h"
#include "lorewell_app_fixture.h"
#include "menus/universe_screen.h"
#include "services/shutdown.h"
#include "shell/home_screen.h"
#include "shell/startup_steps.h"
#include "unprivileged_run.h"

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

// The settings of a user who has used the program, and the session the chooser offers back.
Json usedSettings() {
    Json settings = Json::parse(kKeptSettings);
    settings["tosAccepted"] = true;
    settings["selectedSkin"] = "d5298fa3-af7b-4eca-9662-b24af8b198c2";
    settings["snapshot"] = R"({"presetId":"0c6f1e2a-1f0b-11ef-9a3c-000000000001"})";
    return settings;
}

// The application's end, recorded instead of done.
class StartRecordingShutdown : public IDesktopShutdown {
public:
    void stopAudioDevice() override { asked = true; }
    void exitApplication() override { asked = true; }
    void exitProcess(int) override { asked = true; }
    bool asked = false;
};

class OwnFilesChooserStart : public OwnFilesStart {
protected:
    void SetUp() override {
        OwnFilesStart::SetUp();
        Util::setDesktopShutdown(shutdown);
    }
    void TearDown() override {
        OwnFilesStart::TearDown();
        Util::setDesktopShutdown(nullptr);
    }

    // Runs the preferences step over the file as it is, then the root until home has
    // recorded the open and shows the universe chooser (which the offline update check
    // may close again later). Before the logger, as the program orders its steps, the step
    // runs while the log file is not open yet.
    enum class Step { afterTheLogger, beforeTheLogger };
    QPointer<UniverseScreenStartupScreen> startToTheChooser(std::int64_t openCount, Step step = Step::afterTheLogger) {
        if (step == Step::beforeTheLogger) Logger::resetInstance();
        runPreferencesStep();
        if (step == Step::beforeTheLogger) initLogger();
        if (!reachHome(openCount)) return nullptr;
        QPointer<UniverseScreenStartupScreen> chooser;
        settleUntil([&] {
            chooser = window->findChild<UniverseScreenStartupScreen*>();
            return chooser != nullptr && chooser->isShown();
        });
        return chooser;
    }

    // A file of the user's beside the preferences, which no start touches.
    fs::path neighbour() const { return preferencesFile().parent_path() / "notes.txt"; }

    std::shared_ptr<StartRecordingShutdown> shutdown = std::make_shared<StartRecordingShutdown>();
};

struct SetAside {
    const char* name;
    std::function<void(const fs::path&)> make;
    // The reason the log gives.
    const char* reason;
};

void PrintTo(const SetAside& row, std::ostream* out) { *out << row.name; }

class SetAsideStart : public OwnFilesChooserStart, public ::testing::WithParamInterface<SetAside> {
protected:
    void TearDown() override {
        if (boundSocket >= 0) ::close(boundSocket);
        OwnFilesChooserStart::TearDown();
    }
    int boundSocket = -1;
};

void writeTextAt(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Each of these ended the program at once (exit 0, no window, nothing said) and deleted the
// preferences file: the next start came up without the session to restore and with the
// default skin. Past the bound, a pipe or a folder were set aside already.
TEST_P(SetAsideStart, AFileThatCannotBeUsedIsSetAsideAndTheProgramStartsToTheChooserWithDefaults) {
    const SetAside& row = GetParam();
    const fs::path file = preferencesFile();
    writeTextAt(neighbour(), "the user's own notes");
    fs::remove(file);
    if (std::string(row.name) == "bound_socket") {
        boundSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(boundSocket, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(file.string().size(), sizeof address.sun_path);
        std::strncpy(address.sun_path, file.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(boundSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(boundSocket, 1), 0);
    } else {
        row.make(file);
    }
    const fs::file_type kind = fs::symlink_status(file).type();
    std::string bytes;
    if (kind == fs::file_type::regular) {
        std::ifstream original(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(original), {});
    }

    QPointer<UniverseScreenStartupScreen> chooser = startToTheChooser(1);
    ASSERT_FALSE(chooser.isNull()) << "shown: " << page() << "\n" << lastLog();

    // Defaults: no session to restore, no skin, the terms not taken as accepted.
    EXPECT_EQ(preferences->snapshot().value_or("").find("0c6f1e2a-1f0b-11ef-9a3c-000000000001"), std::string::npos);
    EXPECT_EQ(preferences->selectedSkin(), std::nullopt);
    EXPECT_FALSE(preferences->tosAccepted());
    const fs::path aside = file.string() + ".set-aside-1";
    EXPECT_EQ(fs::symlink_status(aside).type(), kind);
    if (kind == fs::file_type::regular) {
        std::ifstream in(aside, std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == bytes);
    }
    EXPECT_EQ(
        linesWith("The preferences file " + file.string() + " was set aside as " + aside.string() + " (" + row.reason),
        1u)
        << lastLog();
    // The new file holds what this start stored, and reads again.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(fileJson()["migrationCompleted"], true);
    std::ifstream notes(neighbour(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), "the user's own notes");
    EXPECT_FALSE(shutdown->asked);
    EXPECT_TRUE(shutDowns.empty());
}

std::string numbersWrittenLonger() {
    // "1e14" is written "100000000000000.0": half a megabyte read, almost two written.
    std::string text = usedSettings().dump();
    text.pop_back();
    text += R"(,"x":[)";
    while (text.size() < PreferencesFileStore::kMaxFileBytes / 2) text += "1e14,";
    return text + "1e14]}";
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, SetAsideStart,
    ::testing::Values(
        SetAside{"cut_short",
                 [](const fs::path& file) {
                     const std::string text = usedSettings().dump();
                     writeTextAt(file, text.substr(0, text.size() / 2));
                 },
                 "it is not valid JSON"},
        SetAside{"garbage_after_a_key",
                 [](const fs::path& file) {
                     std::string text = usedSettings().dump();
                     text.insert(text.find(R"("tosVersion")") + 12, " #garbage# ");
                     writeTextAt(file, text);
                 },
                 "it is not valid JSON"},
        SetAside{"a_list", [](const fs::path& file) { writeTextAt(file, "[" + usedSettings().dump() + "]"); },
                 "it does not hold a JSON object"},
        SetAside{"bound_socket", {}, "it cannot be opened"},
        SetAside{"link_to_itself", [](const fs::path& file) { fs::create_symlink(file.filename(), file); },
                 "it is a symbolic link"},
        SetAside{"numbers_written_longer", [](const fs::path& file) { writeTextAt(file, numbersWrittenLonger()); },
                 "written again it would be larger than 1048576 bytes"},
        SetAside{"oversized",
                 [](const fs::path& file) {
                     Json settings = usedSettings();
                     settings["padding"] = std::string(PreferencesFileStore::kMaxFileBytes, 'x');
                     writeTextAt(file, settings.dump());
                 },
                 "it is larger than 1048576 bytes"},
        // Opening a named pipe for reading would wait for a writer for good.
        SetAside{"named_pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
                 "it is not a regular file"},
        SetAside{"folder", [](const fs::path& file) { fs::create_directories(file / "inside"); },
                 "it is not a regular file"}),
    [](const ::testing::TestParamInfo<SetAside>& info) { return std::string(info.param.name); });

struct ReadBack {
    const char* name;
    // Merged over usedSettings().
    std::function<Json()> extra;
};

void PrintTo(const ReadBack& row, std::ostream* out) { *out << row.name; }

class ReadBackStart : public OwnFilesChooserStart, public ::testing::WithParamInterface<ReadBack> {};

// Every load writes the file back (the legacy keys' removal). Pretty-printed, these files
// well within the bound grew past it, the write-back failed, and the load deleted the file.
TEST_P(ReadBackStart, AFileThatWasReadLosesNothingAndTheProgramStartsToTheChooserWithIt) {
    Json settings = usedSettings();
    settings.update(GetParam().extra());
    const std::string text = settings.dump();
    ASSERT_LE(text.size(), PreferencesFileStore::kMaxFileBytes);
    writeTextAt(preferencesFile(), text);
    writeTextAt(neighbour(), "the user's own notes");

    ASSERT_FALSE(startToTheChooser(4).isNull()) << "shown: " << page() << "\n" << lastLog();

    EXPECT_EQ(preferences->selectedSkin(), std::optional<std::string>("d5298fa3-af7b-4eca-9662-b24af8b198c2"));
    EXPECT_EQ(preferences->tosVersion(), std::optional<std::string>("1.0"));
    // The count of this open is written after it is read back.
    EXPECT_TRUE(settleUntil([&] { return fileJson()["appOpenCount"] == 4; }));
    const Json stored = fileJson();
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (it.key() == "appOpenCount" || it.key() == "snapshot") continue;
        EXPECT_EQ(stored.contains(it.key()) ? stored.at(it.key()) : Json(), it.value()) << it.key();
    }
    EXPECT_LE(fs::file_size(preferencesFile()), text.size() + 1024);
    EXPECT_EQ(linesWith("set aside"), 0u) << lastLog();
    for (const auto& entry : fs::directory_iterator(preferencesFile().parent_path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("preferences.json.")) << entry.path();
    }
    EXPECT_FALSE(shutdown->asked);
}

INSTANTIATE_TEST_SUITE_P(Growing, ReadBackStart,
                         ::testing::Values(ReadBack{"two_lists_511_deep",
                                                    [] {
                                                        const Json deep =
                                                            Json::parse(std::string(511, '[') + std::string(511, ']'));
                                                        return Json{{"a", deep}, {"b", deep}};
                                                    }},
                                           ReadBack{"a_list_of_150000_ones",
                                                    [] {
                                                        Json ones = Json::array();
                                                        for (int i = 0; i < 150000; ++i) ones.push_back(1);
                                                        return Json{{"x", ones}};
                                                    }}),
                         [](const ::testing::TestParamInfo<ReadBack>& info) { return std::string(info.param.name); });

// What lies in `folder`, by name.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct Unwritable {
    const char* name;
    // The used settings in place before the folder is filled or made read-only.
    bool withFile;
    bool readOnly;
    // What the system says of a write.
    const char* error;
};

void PrintTo(const Unwritable& row, std::ostream* out) { *out << row.name; }

// The settings' folder on a small file system of its own, which the test fills or makes
// read-only after the file is in place.
class UnwritableStart : public OwnFilesChooserStart, public ::testing::WithParamInterface<Unwritable> {
protected:
    void TearDown() override {
        OwnFilesChooserStart::TearDown();
        if (mounted) ::umount2(folder().c_str(), MNT_DETACH);
    }
    fs::path folder() const { return preferencesFile().parent_path(); }
    bool mount() {
        fs::create_directories(folder());
        mounted = ::mount("tmpfs", folder().c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
        return mounted;
    }
    bool mounted = false;
};

// Each of these ended home's start-up work at its first setter: the user was left on the
// board with no chooser, no update page, nothing loaded.
TEST_P(UnwritableStart, AWriteThatFailsIsReportedTheValueHoldsAndTheProgramStartsToTheChooser) {
    const Unwritable& row = GetParam();
    ASSERT_TRUE(mount()) << "tmpfs: " << std::strerror(errno);
    const std::string bytes = usedSettings().dump();
    if (row.withFile) writeTextAt(preferencesFile(), bytes);
    if (row.readOnly) {
        ASSERT_EQ(::mount("tmpfs", folder().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k,mode=0700"), 0)
            << std::strerror(errno);
    } else {
        // Blocks until the file system has none left; a new file gets no room at all.
        std::ofstream filler(folder() / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), block.size()).flush();
        ASSERT_FALSE(filler);
    }
    const std::vector<std::string> before = namesIn(folder());

    QPointer<UniverseScreenStartupScreen> chooser = startToTheChooser(row.withFile ? 4 : 1);
    ASSERT_FALSE(chooser.isNull()) << "shown: " << page() << "\n" << lastLog();

    // What the file held is read; what the start stored holds until the program ends.
    if (row.withFile) {
        EXPECT_TRUE(preferences->tosAccepted());
        EXPECT_EQ(preferences->selectedSkin(), std::optional<std::string>("d5298fa3-af7b-4eca-9662-b24af8b198c2"));
    }
    EXPECT_EQ(preferences->isDefaultConfigUpdated(), std::optional<std::string>("1.40.0.152703"));
    EXPECT_TRUE(preferences->firstAppOpenDate().has_value());
    // Reported, with what the system said, and the file as it was, with nothing beside it.
    EXPECT_GE(linesWith("could not be written; it keeps its value until the program ends"), 1u) << lastLog();
    EXPECT_GE(linesWith(row.error), 1u) << lastLog();
    // A write still on its worker when the chooser shows has its temporary file out for that
    // moment, and the start goes on writing; what must never be there is one left behind once
    // the writes have failed, so the folder must come back to what it held at some moment.
    // (Looking again after it did would catch the next write with its file out.)
    std::vector<std::string> names;
    bool cameBack = false;
    pumpUntil(
        [&] {
            names = namesIn(folder());
            cameBack = cameBack || names == before;
            return cameBack;
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(cameBack) << ::testing::PrintToString(names);
    if (row.withFile) {
        std::ifstream in(preferencesFile(), std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == bytes);
    }
    EXPECT_FALSE(shutdown->asked);
}

INSTANTIATE_TEST_SUITE_P(Folders, UnwritableStart,
                         ::testing::Values(Unwritable{"full", true, false, "No space left on device"},
                                           Unwritable{"read_only", true, true, "Read-only file system"},
                                           Unwritable{"read_only_without_a_file", false, true,
                                                      "Read-only file system"}),
                         [](const ::testing::TestParamInfo<Unwritable>& info) { return std::string(info.param.name); });

struct Unreadable {
    const char* name;
    // The folder closed to changes too, so the file cannot be set aside.
    bool folderLocked;
};

void PrintTo(const Unreadable& row, std::ostream* out) { *out << row.name; }

class UnreadableStart : public OwnFilesChooserStart, public ::testing::WithParamInterface<Unreadable> {
protected:
    void TearDown() override {
        // The folder opened again, so that the test's HOME can be removed.
        std::error_code ignored;
        fs::permissions(preferencesFile().parent_path(), fs::perms::owner_all, ignored);
        OwnFilesChooserStart::TearDown();
    }
};

// A settings file of mode 000, as one start with another user's rights leaves it, met by the
// program as its user. It was kept and every setter failed on it: home's start-up work ended
// at its first setter, with no chooser, and the load's report never reached the log.
TEST_P(UnreadableStart, AFileThatCannotBeReadIsSetAsideWhereItCanBeAndTheProgramStartsToTheChooser) {
    if (ranAsAnUnprivilegedUser()) return;
    const Unreadable& row = GetParam();
    const fs::path file = preferencesFile();
    const fs::path folder = file.parent_path();
    const std::string bytes = usedSettings().dump();
    writeTextAt(file, bytes);
    fs::permissions(file, fs::perms::none);
    ASSERT_FALSE(std::ifstream(file).is_open()) << "the file still reads";
    if (row.folderLocked) fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);

    QPointer<UniverseScreenStartupScreen> chooser = startToTheChooser(1, Step::beforeTheLogger);
    ASSERT_FALSE(chooser.isNull()) << "shown: " << page() << "\n" << lastLog();

    // Defaults: no session to restore, no skin, the terms not taken as accepted.
    EXPECT_EQ(preferences->selectedSkin(), std::nullopt);
    EXPECT_FALSE(preferences->tosAccepted());
    EXPECT_TRUE(preferences->isDefaultConfigUpdated().has_value());
    const fs::path aside = file.string() + ".set-aside-1";
    const fs::path kept = row.folderLocked ? file : aside;
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::none);
    EXPECT_EQ(fs::file_size(kept), bytes.size());
    if (row.folderLocked) {
        EXPECT_FALSE(fs::exists(aside));
        // Logged before the log file opened, and written once it did.
        EXPECT_EQ(linesWith("The preferences could not be read; starting with default settings: The preferences file " +
                            file.string() + " could not be set aside (it cannot be opened: Permission denied)"),
                  1u)
            << lastLog();
        EXPECT_GE(linesWith("could not be written; it keeps its value until the program ends"), 1u) << lastLog();
    } else {
        EXPECT_EQ(linesWith("The preferences file " + file.string() + " was set aside as " + aside.string() +
                            " (it cannot be opened: Permission denied); starting with default settings"),
                  1u)
            << lastLog();
        // The new file holds what this start stored.
        EXPECT_EQ(fileJson()["migrationCompleted"], true);
        EXPECT_TRUE(settleUntil([&] { return fileJson()["appOpenCount"] == 1; }));
    }
    EXPECT_FALSE(shutdown->asked);
}

INSTANTIATE_TEST_SUITE_P(Folders, UnreadableStart,
                         ::testing::Values(Unreadable{"mode_000", false},
                                           Unreadable{"mode_000_in_a_folder_that_cannot_change", true}),
                         [](const ::testing::TestParamInfo<Unreadable>& info) { return std::string(info.param.name); });

// A folder at the settings' name after many starts that each set one aside: the next name
// is found however many are taken, and this start's settings are written and kept.
TEST_F(OwnFilesChooserStart, AFolderAtTheSettingsNameIsSetAsideHoweverManyNamesAreTaken) {
    const fs::path file = preferencesFile();
    fs::remove(file);
    takeSetAsideNames(file, 999);
    fs::create_directories(file / "inside");

    QPointer<UniverseScreenStartupScreen> chooser = startToTheChooser(1);
    ASSERT_FALSE(chooser.isNull()) << "shown: " << page() << "\n" << lastLog();

    const fs::path aside = file.string() + ".set-aside-1000";
    EXPECT_TRUE(fs::is_directory(aside / "inside"));
    EXPECT_TRUE(fs::is_empty(file.string() + ".set-aside-999"));
    EXPECT_EQ(linesWith("The preferences file " + file.string() + " was set aside as " + aside.string()), 1u)
        << lastLog();
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(fileJson()["migrationCompleted"], true);
    EXPECT_FALSE(shutdown->asked);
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
