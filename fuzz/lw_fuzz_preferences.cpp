// The preferences file as the start-up reads it: the legacy keys carried over, the file
// read into the cache, every setting read the way the start-up and the screens read it,
// then one setting changed. The file is the user's own (a restored backup, another
// program, a half-written disk), so its bytes are outside input, and so is what lies at its
// name and at the names its writes pass through.
//
// The input's bytes up to its first NUL byte are the file's text. Each byte after it
// chooses what lies at one name of kNames, in order: the file's own name (by default the
// text as a regular file) and its temporary names (by default nothing). A link leads to a
// file, a folder or a name outside the folder; a hard link shares a file outside. The next
// byte chooses how many of the names a file is set aside under are taken already
// ("preferences.json.set-aside-1" on, by default none), and the one after it what lies at
// each of them (by default a regular file).
//
// Besides the sanitizers, a finding is: a load that does not end with the settings in place
// or that asks the application to end; a file that was read (a regular file holding a JSON
// object) that loses a setting, keeps a legacy key or lacks its migration mark; a file that
// was not read and is not set aside, with its kind and bytes, under
// the first set-aside name that is free while the start goes on with the default settings
// (unless no name could be found for it: then it stays as it was and the start goes on
// with the defaults all the same); a taken set-aside name changed; any getter failing (a
// value of the wrong kind reads as unset); a start-up step that reads or writes the
// settings on the way to home (the terms check, the record of the open, the session
// snapshot) failing or not ending within its bounded wait; a value stored that does not read
// back, whether its write went through or not; a change that loses another setting, or one
// that fits within the bound and is not written; anything outside the folder changed or
// created; a folder at a temporary name removed or changed; and any other entry beside the
// preferences file.

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
#include "services/state_file.h"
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

// What the world puts at a name.
enum class Kind : uint8_t {
    nothing,
    file,
    linkToFile,
    linkToFolder,
    danglingLink,
    linkToItself,
    hardLink,
    pipe,
    emptyFolder,
    folder,
    socket,
    count
};

struct Name {
    const char* name;
    Kind byDefault;
};

// The file's own name, then every name its writes pass through: the fixed temporary name
// and names of the form of a write's fresh temporary ("." + the name + "." + six letters or
// digits + ".tmp"). Extend the list as writes take other names.
constexpr Name kNames[] = {
    {lw::PreferencesFileStore::kFileName, Kind::file},
    {"preferences.json.tmp", Kind::nothing},
    {".preferences.json.a1B2c3.tmp", Kind::nothing},
    {".preferences.json.ZZZZZZ.tmp", Kind::nothing},
};

bool isFolder(Kind kind) { return kind == Kind::emptyFolder || kind == Kind::folder; }

// How many set-aside names are taken: a few, many, and as many as a search of the names one
// by one meets.
constexpr int kTakenCounts[] = {0, 1, 2, 3, 9, 120, 998, 999, 1000, 1001};

std::string setAsideName(int n) {
    return std::string(lw::PreferencesFileStore::kFileName) + ".set-aside-" + std::to_string(n);
}

// Puts an entry of `kind` at `at`. A regular file or what a link leads to holds `bytes`; what
// links lead to lies in `outside`, which "not-yet" never exists in.
void place(Kind kind, const fs::path& at, const fs::path& outside, const std::string& bytes) {
    const fs::path target = outside / ("for" + at.filename().string());
    std::error_code failed;
    if (kind == Kind::linkToFile || kind == Kind::hardLink) lw_fuzz::writeBytes(target, bytes.data(), bytes.size());
    switch (kind) {
        case Kind::nothing:
        case Kind::count: break;
        case Kind::file: lw_fuzz::writeBytes(at, bytes.data(), bytes.size()); break;
        case Kind::linkToFile: fs::create_symlink(target, at, failed); break;
        case Kind::linkToFolder: fs::create_directory_symlink(outside / "inner", at, failed); break;
        case Kind::danglingLink: fs::create_symlink(outside / "not-yet", at, failed); break;
        case Kind::linkToItself: fs::create_symlink(at.filename(), at, failed); break;
        case Kind::hardLink: fs::create_hard_link(target, at, failed); break;
        case Kind::pipe:
            if (::mkfifo(at.c_str(), 0644) != 0) failed = std::error_code(errno, std::generic_category());
            break;
        case Kind::emptyFolder: fs::create_directory(at, failed); break;
        case Kind::folder:
            fs::create_directory(at, failed);
            lw_fuzz::writeBytes(at / "in the way", "kept", 4);
            break;
        case Kind::socket: {
            // Bound, then closed: the socket stays in the folder as an entry that no open takes.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (fd < 0 || at.string().size() >= sizeof address.sun_path) std::abort();
            std::strncpy(address.sun_path, at.c_str(), sizeof address.sun_path - 1);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) std::abort();
            ::close(fd);
            break;
        }
    }
    if (failed) std::abort();
}

// An entry as it can be told apart: its kind, inode, size, modification time, bytes, link
// target or the names in it; empty when there is none.
std::string described(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::string();
    std::string entry = std::to_string(status.st_mode & S_IFMT) + " ino " + std::to_string(status.st_ino) + " size " +
                        std::to_string(status.st_size) + " mtime " + std::to_string(status.st_mtim.tv_sec) + "." +
                        std::to_string(status.st_mtim.tv_nsec);
    std::error_code ignored;
    if (S_ISLNK(status.st_mode)) {
        entry += " -> " + fs::read_symlink(path, ignored).string();
    } else if (S_ISREG(status.st_mode)) {
        std::ifstream in(path, std::ios::binary);
        entry += " " + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else if (S_ISDIR(status.st_mode)) {
        for (const fs::directory_entry& inside : fs::directory_iterator(path, ignored)) {
            entry += " [" + inside.path().filename().string() + "]";
        }
    }
    return entry;
}

// Every entry below `folder`, links not followed.
std::map<std::string, std::string> treeOf(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        tree[it->path().lexically_relative(folder).string()] = described(it->path());
    }
    return tree;
}

// The object as the load's carry-over leaves it: until the mark is set, each legacy value
// of a kind the store keeps goes to its key without the prefix and the mark is set; then
// every legacy key goes.
nlohmann::ordered_json carriedOver(nlohmann::ordered_json json) {
    const std::string prefix = lw::LegacyPreferencesStore::kKeyPrefix;
    if (!json.contains(lw::PreferenceKeys::migrationCompleted)) {
        std::map<std::string, nlohmann::ordered_json> legacy;
        for (auto it = json.begin(); it != json.end(); ++it) {
            if (it.key().starts_with(prefix)) legacy[it.key().substr(prefix.size())] = it.value();
        }
        for (const auto& [key, value] : legacy) {
            bool texts = value.is_array();
            for (const auto& element : value) texts = texts && element.is_string();
            if (value.is_boolean() || value.is_number() || value.is_string() || texts) json[key] = value;
        }
        json[lw::PreferenceKeys::migrationCompleted] = true;
    }
    for (auto it = json.begin(); it != json.end();) {
        it = it.key().starts_with(prefix) ? json.erase(it) : std::next(it);
    }
    return json;
}

bool fits(const nlohmann::ordered_json& json) { return json.dump().size() <= lw::PreferencesFileStore::kMaxFileBytes; }

// Whether the entry at the file's name could be used as the settings: a regular file (or one
// a link leads to, which the program does not follow) that holds a JSON object the program
// can write back as its load leaves it.
bool usable(Kind kind, const std::optional<nlohmann::ordered_json>& original) {
    return (kind == Kind::file || kind == Kind::hardLink || kind == Kind::linkToFile) && original &&
           fits(carriedOver(*original));
}

// Every getter answers its absent value.
void expectDefaults(const lw::Preferences& p) {
    if (!p.hasInstalledOnce() || p.hasInstalledOnceExists() || p.tosAccepted() || p.appOpenCount() != 0 ||
        p.hasSnapshot() || p.tosVersion() || p.selectedVornEnvironment() || p.selectedSkin() ||
        p.deeplinkSkinProductionCode() || p.deeplinkPresetProductionCode() || p.deeplinkSceneName() ||
        p.deeplinkSceneIndex() || p.demoContentDownloaded() || p.snapshot() || p.schemaVersion() ||
        p.firstAppOpenDate() || p.isDefaultConfigUpdated() || p.selectedAudioDeviceIdBase64() ||
        p.selectedAudioDeviceName()) {
        lw_fuzz::finding("a file that was not read left a setting other than its default");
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
    // A shutdown sequence waits a few seconds for the application to go; on a clock of its
    // own, the harness lets such waits pass at once.
    static lw::VirtualTimeSource* clock = new lw::VirtualTimeSource();
    static lw::ScopedTimeSource* clockScope = new lw::ScopedTimeSource(*clock);
    (void)clockScope;
    auto shutdown = std::make_shared<RecordedShutdown>();
    lw::Util::setDesktopShutdown(shutdown);

    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string text = input.substr(0, nul);
    const std::string world = nul == std::string::npos ? std::string() : input.substr(nul + 1);

    const fs::path root = lw_fuzz::scratch().root();
    const fs::path folder = root / "support";
    const fs::path outside = root / "outside";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::remove_all(outside, ignored);
    fs::create_directories(folder);
    fs::create_directories(outside / "inner");
    lw_fuzz::writeBytes(outside / "inner" / "kept", "kept", 4);
    std::vector<Kind> kinds;
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        Kind kind = kNames[i].byDefault;
        if (i < world.size()) {
            kind = static_cast<Kind>(static_cast<uint8_t>(world[i]) % static_cast<uint8_t>(Kind::count));
        }
        kinds.push_back(kind);
        place(kind, folder / kNames[i].name, outside, i == 0 ? text : std::string("stale bytes"));
    }
    const std::size_t layout = std::size(kNames);
    const int taken =
        layout < world.size() ? kTakenCounts[static_cast<uint8_t>(world[layout]) % std::size(kTakenCounts)] : 0;
    const Kind takenKind =
        layout + 1 < world.size()
            ? static_cast<Kind>(static_cast<uint8_t>(world[layout + 1]) % static_cast<uint8_t>(Kind::count))
            : Kind::file;
    std::map<std::string, std::string> takenBefore;
    for (int n = 1; n <= taken; ++n) {
        const fs::path at = folder / setAsideName(n);
        // Nothing at a name is no name taken.
        place(takenKind == Kind::nothing ? Kind::file : takenKind, at, outside,
              "set aside before " + std::to_string(n));
        takenBefore[at.filename().string()] = described(at);
    }
    const fs::path file = folder / lw::PreferencesFileStore::kFileName;
    // The first name that is free.
    const fs::path aside = folder / setAsideName(taken + 1);
    std::vector<std::string> before;
    for (const Name& at : kNames) before.push_back(described(folder / at.name));
    const auto outsideBefore = treeOf(outside);
    const std::optional<nlohmann::ordered_json> original = objectIn(text);

    lw::Preferences::resetInstance();
    lw::Preferences preferences{lw::PreferencesFileStore(file)};
    lw_fuzz::finish(preferences.load());
    clock->advance(std::chrono::seconds(10));
    if (!lw::Preferences::hasInstance()) lw_fuzz::finding("the load ended without the settings in place");
    if (shutdown->asked) lw_fuzz::finding("the load asked the application to end");

    // Set aside whole, or read: a regular file that holds a usable object is read; a link is
    // never followed; what cannot be used is set aside under the first free name.
    const bool setAside = !described(aside).empty();
    const Kind at = kinds.front();
    const bool readable = usable(at, original) && at != Kind::linkToFile;
    // Unusable and not set aside: no name was found for it, which the end judges.
    bool keptInPlace = false;
    if (setAside) {
        if (described(aside) != before.front()) lw_fuzz::finding("the entry set aside is not the one found");
        if (at == Kind::nothing) lw_fuzz::finding("a missing file was set aside");
        if (readable) lw_fuzz::finding("a file that could be read was set aside");
    } else if (at != Kind::nothing && !readable) {
        if (described(file) != before.front()) {
            lw_fuzz::finding("a file that could not be used was neither read nor set aside");
        }
        keptInPlace = true;
    }
    const bool read = !setAside && !keptInPlace && readable;
    readEverySetting(preferences);
    if (!read) expectDefaults(preferences);

    nlohmann::ordered_json stored = keptInPlace ? nlohmann::ordered_json::object() : fileObject(file);
    if (read) {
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
    } else if (!keptInPlace &&
               unordered(stored) != unordered(nlohmann::ordered_json{{lw::PreferenceKeys::migrationCompleted, true}})) {
        lw_fuzz::finding("a file that was not read left more than the migration mark");
    }
    // The steps write what they record; the settings they leave alone stay as they were.
    // What they store reads back whether its write went through or not.
    const std::int64_t countBefore = preferences.appOpenCount();
    runTheStartUpSteps(*clock);
    readEverySetting(preferences);
    if (preferences.appOpenCount() !=
            (countBefore == std::numeric_limits<std::int64_t>::max() ? countBefore : countBefore + 1) ||
        !preferences.firstAppOpenDate() || !preferences.hasSnapshot()) {
        lw_fuzz::finding("what the start stored does not read back");
    }
    if (!keptInPlace) {
        for (const char* written :
             {lw::PreferenceKeys::appOpenCount, lw::PreferenceKeys::firstAppOpenDate, lw::PreferenceKeys::snapshot}) {
            nlohmann::ordered_json now = fileObject(file);
            if (now.contains(written)) {
                stored[written] = now[written];
            } else {
                stored.erase(written);
            }
        }
    }
    lw_fuzz::finish(preferences.setSelectedSkin("fuzz-skin"));
    if (preferences.selectedSkin() != std::optional<std::string>("fuzz-skin")) {
        lw_fuzz::finding("a value stored does not read back");
    }
    if (keptInPlace) {
        if (described(file) != before.front()) lw_fuzz::finding("a file kept in place was changed");
    } else {
        nlohmann::ordered_json changed = fileObject(file);
        nlohmann::ordered_json withSkin = stored;
        withSkin[lw::PreferenceKeys::selectedSkin] = "fuzz-skin";
        // By key and value: the order of the keys is the order in which they were first
        // written, which the steps' own writes decide. A change that would take the file past
        // the bound is not written.
        if (unordered(changed) != unordered(fits(withSkin) ? withSkin : stored)) {
            lw_fuzz::finding("a change lost or altered another setting, or was not written");
        }
    }
    if (shutdown->asked) lw_fuzz::finding("the start asked the application to end");

    // Nothing outside is written, created or removed; a folder at a temporary name stays as
    // it was; any other entry there stays or is replaced, never followed; what was set aside
    // before stays as it was.
    if (treeOf(outside) != outsideBefore) lw_fuzz::finding("an entry outside the folder changed");
    std::set<std::string> expected = {kNames[0].name};
    if (setAside) expected.insert(aside.filename().string());
    for (std::size_t i = 1; i < std::size(kNames); ++i) {
        const std::string now = described(folder / kNames[i].name);
        if (now.empty()) {
            if (isFolder(kinds[i])) lw_fuzz::finding(std::string("a folder was removed: ") + kNames[i].name);
            continue;
        }
        if (now != before[i]) lw_fuzz::finding(std::string("an entry at a temporary name changed: ") + kNames[i].name);
        expected.insert(kNames[i].name);
    }
    for (const auto& [name, entry] : takenBefore) {
        if (described(folder / name) != entry) lw_fuzz::finding("an entry set aside before changed: " + name);
        expected.insert(name);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (expected.count(entry.path().filename().string()) == 0) {
            lw_fuzz::finding("beside the preferences file: " + entry.path().filename().string());
        }
    }
    // Kept in place only where the set-aside finds no name for it either.
    if (keptInPlace && lw::setStateFileAside(file)) {
        lw_fuzz::finding("a file that could not be used was kept though it could be set aside");
    }
    lw::Preferences::resetInstance();
    return 0;
}
