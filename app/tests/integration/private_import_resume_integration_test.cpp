// A start that finds the journal of an import that did not end, through the root as the
// program builds it over a real encrypted database: the journal is followed only as far as
// it names what the private install folder's own scan takes and the program's own demo
// universe; anything else is logged with its reason, removed, and the folder imported
// afresh, without touching a file outside the folder and without a failed start.

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "catalogue/asset_stores.h"
#include "content/content_install_service_factory.h"
#include "content/file_extractor.h"
#include "content/private_import_journal.h"
#include "content_install_test_support.h"
#include "file_kinds_test_support.h"
#include "lorewell_app_fixture.h"
#include "shell/demo_content_installer.h"

namespace lw::test {
namespace {

namespace fs = std::filesystem;

// Every file below a folder with its size, links not followed: what must not change.
std::map<std::string, std::uintmax_t> treeOf(const fs::path& folder) {
    std::map<std::string, std::uintmax_t> tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), folder);
        tree[relative.string()] = it->is_regular_file() && !it->is_symlink() ? it->file_size() : 0;
    }
    return tree;
}

class PrivateImportResumeIntegration : public LorewellAppTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::is_directory(fs::path(LW_DEMO_UNIVERSE) / "import"));
        ::unsetenv(DemoContentInstaller::kUniverseVariable);
        LorewellAppTest::SetUp();
        privateFolder =
            ServiceLocator::instance().get<FileManagerFactory>()->createLocalInstallFileManager()->rootDirectory();
        fs::create_directories(privateFolder);
        outside = fs::path(home) / "outside";
        fs::create_directories(outside);
        ownUniverse = fs::path(home) / "own-universe";
        fs::create_directories(ownUniverse / "import");
    }

    void TearDown() override {
        LorewellAppTest::TearDown();
        ::unsetenv(DemoContentInstaller::kUniverseVariable);
    }

    static fs::path generated(const std::string& name) { return fs::path(LW_DEMO_UNIVERSE) / "import" / name; }
    static void copyInto(const std::string& name, const fs::path& folder, std::string as = {}) {
        fs::copy_file(generated(name), folder / (as.empty() ? name : as), fs::copy_options::overwrite_existing);
    }
    // The start as the program makes it: the root, its content preparation, the splash page.
    void startAndPrepare() {
        start();
        ASSERT_TRUE(settleUntil([&] { return app->contentReady(); }, std::chrono::seconds(120))) << lastLog();
    }

    std::vector<std::string> storedSounds() {
        auto factory = ServiceLocator::instance().get<FileManagerFactory>();
        const ContentInstallDependencies deps =
            vaultContentInstallDependencies(factory->createAssetFileManager(), nullptr);
        std::vector<std::string> names;
        for (const SoundAsset& sound : finish(deps.soundStore->getAllSoundAssets())) {
            names.push_back(sound.assetName().value_or(""));
        }
        return names;
    }
    std::size_t storedUniverses() {
        auto factory = ServiceLocator::instance().get<FileManagerFactory>();
        const ContentInstallDependencies deps =
            vaultContentInstallDependencies(factory->createAssetFileManager(), nullptr);
        return finish(deps.universeStore->listAll()).size();
    }

    fs::path privateFolder;
    fs::path outside;
    fs::path ownUniverse;
};

constexpr const char* kInside = "demo_sfx_thunderclap.zip";
constexpr const char* kOutside = "demo_sfx_sword_clash.zip";
constexpr const char* kUniverse = "demo_universe_demo.zip";

// The folders of one start.
struct ResumeLayout {
    fs::path privateFolder;
    fs::path outside;
    fs::path ownPackages;

    void writeJournal(const std::string& text) const {
        std::ofstream(PrivateImportJournal::fileIn(privateFolder), std::ios::binary) << text;
    }
    void writeCandidates(const std::vector<fs::path>& candidates) const {
        nlohmann::json list = nlohmann::json::array();
        for (const fs::path& candidate : candidates) list.push_back(candidate.string());
        writeJournal(R"({"candidates": )" + list.dump() + "}");
    }
    void writeCandidates(const fs::path& candidate) const { writeCandidates(std::vector<fs::path>{candidate}); }
    void writeDemoPackages(const fs::path& folder) const {
        writeJournal(R"({"demoPackages": )" + nlohmann::json(folder.string()).dump() + R"(, "candidates": []})");
    }
};

struct ResumeCase {
    const char* name;
    // The program's own demo universe is at hand (its packages: the inside sound).
    bool ownDemo;
    // Lays out what the case adds and writes the journal; gives the log line that says what
    // the start made of it.
    std::function<std::string(const ResumeLayout&)> prepare;
    // The inside sound is imported in the end.
    bool insideImported = true;
};

void PrintTo(const ResumeCase& c, std::ostream* out) { *out << c.name; }

const std::string kNotFollowed = "Private import journal not followed: ";
const std::string kAfresh = "; importing the private install folder afresh";
std::string notTaken(const fs::path& path) {
    return kNotFollowed + "it names " + path.string() + ", which a scan of the private install folder does not take" +
           kAfresh;
}

std::string setAside(const ResumeLayout& l) {
    return "; it was set aside as " + PrivateImportJournal::fileIn(l.privateFolder).string() + ".set-aside-1";
}

const ResumeCase kResumeCases[] = {
    {"OutsideFile", false,
     [](const ResumeLayout& l) {
         l.writeCandidates(l.outside / kOutside);
         return notTaken(l.outside / kOutside);
     }},
    {"FileThroughASymlinkedFolder", false,
     [](const ResumeLayout& l) {
         fs::create_directory_symlink(l.outside, l.privateFolder / "linked");
         l.writeCandidates(l.privateFolder / "linked" / kOutside);
         return notTaken(l.privateFolder / "linked" / kOutside);
     }},
    {"SymlinkToAnOutsideFile", false,
     [](const ResumeLayout& l) {
         fs::create_symlink(l.outside / kOutside, l.privateFolder / "looks_inside.zip");
         l.writeCandidates(l.privateFolder / "looks_inside.zip");
         return notTaken(l.privateFolder / "looks_inside.zip");
     }},
    {"UnpackedPackageFolder", false,
     [](const ResumeLayout& l) {
         FileExtractor().extractBlocking(l.outside / kOutside, l.outside / "unpacked");
         l.writeCandidates(l.outside / "unpacked");
         return notTaken(l.outside / "unpacked");
     }},
    {"ThePrivateFolderItself", false,
     [](const ResumeLayout& l) {
         l.writeCandidates(l.privateFolder);
         return notTaken(l.privateFolder);
     }},
    {"HiddenFile", false,
     [](const ResumeLayout& l) {
         fs::copy_file(l.outside / kOutside, l.privateFolder / ".hidden.zip");
         l.writeCandidates(l.privateFolder / ".hidden.zip");
         return notTaken(l.privateFolder / ".hidden.zip");
     }},
    {"DemoEntryNamingAnotherFolder", true,
     [](const ResumeLayout& l) {
         l.writeDemoPackages(l.outside);
         return kNotFollowed + "its demo universe folder " + l.outside.string() + " is not this program's (" +
                l.ownPackages.string() + ")" + kAfresh;
     }},
    {"DemoEntryNamingThePrivateFolder", true,
     [](const ResumeLayout& l) {
         l.writeDemoPackages(l.privateFolder);
         return kNotFollowed + "its demo universe folder " + l.privateFolder.string() + " is not this program's (" +
                l.ownPackages.string() + ")" + kAfresh;
     }},
    {"DemoEntryWithoutADemoUniverse", false,
     [](const ResumeLayout& l) {
         l.writeDemoPackages(l.ownPackages);
         return kNotFollowed + "its demo universe folder " + l.ownPackages.string() +
                " is not this program's, which has none" + kAfresh;
     }},
    {"GarbageJournal", false,
     [](const ResumeLayout& l) {
         l.writeJournal("{\"candidates\": [\"" + (l.outside / kOutside).string());
         return kNotFollowed + "it cannot be read: it is no JSON object" + kAfresh;
     }},
    {"CandidatesThatAreNoList", false,
     [](const ResumeLayout& l) {
         l.writeJournal(R"({"candidates": {"a": 1}})");
         return kNotFollowed + "it cannot be read: its \"candidates\" is no list" + kAfresh;
     }},
    // Refused unread and set aside, not deleted: the user may want to look at it.
    {"OversizedJournal", false,
     [](const ResumeLayout& l) {
         l.writeJournal(std::string(PrivateImportJournal::kMaxBytes, ' ') + R"({"candidates": []})");
         return kNotFollowed + "it cannot be read: it is larger than " +
                std::to_string(PrivateImportJournal::kMaxBytes) + " bytes" + setAside(l) + kAfresh;
     }},
    // Opening a named pipe for reading would wait for a writer for good.
    {"NamedPipeForAJournal", false,
     [](const ResumeLayout& l) {
         EXPECT_EQ(::mkfifo(PrivateImportJournal::fileIn(l.privateFolder).c_str(), 0600), 0);
         return kNotFollowed + "it cannot be read: it is not a regular file" + setAside(l) + kAfresh;
     }},
    {"FolderForAJournal", false,
     [](const ResumeLayout& l) {
         fs::create_directories(PrivateImportJournal::fileIn(l.privateFolder) / "inside");
         return kNotFollowed + "it cannot be read: it is not a regular file" + setAside(l) + kAfresh;
     }},
    // A link is not followed to what it leads to, a journal-like file outside among them.
    {"SymlinkToAnOutsideJournal", false,
     [](const ResumeLayout& l) {
         std::ofstream(l.outside / "journal.json", std::ios::binary)
             << R"({"candidates": [)" << nlohmann::json((l.outside / kOutside).string()).dump() << "]}";
         fs::create_symlink(l.outside / "journal.json", PrivateImportJournal::fileIn(l.privateFolder));
         return kNotFollowed + "it cannot be read: it is a symbolic link" + setAside(l) + kAfresh;
     }},
    {"TooManyCandidates", false,
     [](const ResumeLayout& l) {
         l.writeCandidates(std::vector<fs::path>(PrivateImportJournal::kMaxCandidates + 1, fs::path(kInside)));
         return kNotFollowed + "it cannot be read: it names more than " +
                std::to_string(PrivateImportJournal::kMaxCandidates) + " files" + kAfresh;
     }},
    // The own demo universe, with a folder where one of its packages goes: that package is
    // skipped, the rest imported.
    {"DemoImportWithAFolderInAPackagesPlace", true,
     [](const ResumeLayout& l) {
         fs::remove(l.privateFolder / kInside);
         fs::create_directories(l.privateFolder / kInside / "in the way");
         l.writeDemoPackages(l.ownPackages);
         return " to " + (l.privateFolder / kInside).string() + ": Is a directory";
     },
     false},
    // Followed: the folder's own file, named through a detour; the own demo universe.
    {"FolderFileThroughADetour", false,
     [](const ResumeLayout& l) {
         fs::create_directories(l.privateFolder / "sub");
         l.writeCandidates({l.privateFolder / kUniverse, l.privateFolder / "sub" / ".." / kInside});
         return std::string("Finishing an interrupted private import: 2 of 2 file(s) are still there");
     }},
    {"OwnDemoUniverse", true,
     [](const ResumeLayout& l) {
         l.writeDemoPackages(l.ownPackages);
         return "The demo universe import did not end: importing it again from " + l.ownPackages.string();
     }},
};

class PrivateImportResumeCases : public PrivateImportResumeIntegration,
                                 public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(PrivateImportResumeCases, TheStartFollowsOnlyWhatTheFolderWouldGiveAndNeverFailsOnTheJournal) {
    const ResumeCase& c = GetParam();
    // The folder as an interrupted import left it: a universe and a sound of its own.
    copyInto(kUniverse, privateFolder);
    copyInto(kInside, privateFolder);
    copyInto(kOutside, outside);
    copyInto(kInside, ownUniverse / "import");
    if (c.ownDemo) {
        ::setenv(DemoContentInstaller::kUniverseVariable, ownUniverse.c_str(), 1);
    }
    const ResumeLayout layout{privateFolder, outside, ownUniverse / "import"};
    const std::string expectedLine = c.prepare(layout);
    const auto outsideBefore = treeOf(outside);
    const auto ownBefore = treeOf(ownUniverse);

    startAndPrepare();

    EXPECT_TRUE(logged(expectedLine)) << expectedLine << "\n" << lastLog();
    const bool followed = !expectedLine.starts_with(kNotFollowed);
    EXPECT_EQ(logged(kNotFollowed), !followed) << lastLog();
    // A demo package that could not be put in place is a failure, and said as one.
    EXPECT_EQ(logged("Demo universe import failed"), c.ownDemo && !c.insideImported) << lastLog();
    EXPECT_FALSE(fs::exists(PrivateImportJournal::fileIn(privateFolder)));
    // Nothing outside the folder was imported, written or removed.
    const std::vector<std::string> sounds = storedSounds();
    for (const std::string& sound : sounds) {
        EXPECT_EQ(sound.find("sword"), std::string::npos) << sound;
    }
    EXPECT_EQ(treeOf(outside), outsideBefore);
    EXPECT_EQ(treeOf(ownUniverse), ownBefore);
    EXPECT_FALSE(fs::exists(privateFolder / kOutside));
    // The folder's own packages are in.
    EXPECT_EQ(storedUniverses(), 1u);
    ASSERT_EQ(sounds.size(), c.insideImported ? 1u : 0u) << lastLog();
    if (!sounds.empty()) {
        EXPECT_NE(sounds[0].find("thunderclap"), std::string::npos) << sounds[0];
    }
}

class DemoCopyOverEntries : public PrivateImportResumeIntegration,
                            public ::testing::WithParamInterface<FileKindCase> {};

// A first start copies the demo universe into the private install folder, where a synced or
// restored folder may hold anything under a package's name.
TEST_P(DemoCopyOverEntries, TheCopyReplacesWhatLiesUnderAPackagesNameAndNeverWritesThroughIt) {
    const FileKindCase& c = GetParam();
    copyInto(kUniverse, ownUniverse / "import");
    copyInto(kInside, ownUniverse / "import");
    ::setenv(DemoContentInstaller::kUniverseVariable, ownUniverse.c_str(), 1);
    placeFileKind(c.kind, privateFolder / kInside, outside);
    const auto outsideBefore = fineTreeOf(outside);
    const auto ownBefore = fineTreeOf(ownUniverse);

    startAndPrepare();

    EXPECT_EQ(fineTreeOf(outside), outsideBefore);
    EXPECT_FALSE(fs::exists(outside / "not-yet"));
    EXPECT_EQ(fineTreeOf(ownUniverse), ownBefore);
    EXPECT_EQ(logged("Demo universe import failed"), c.kind == FileKind::folder) << lastLog();
    EXPECT_FALSE(fs::exists(PrivateImportJournal::fileIn(privateFolder)));
    EXPECT_EQ(storedUniverses(), 1u) << lastLog();
    const std::vector<std::string> sounds = storedSounds();
    struct stat status {};
    ASSERT_EQ(::lstat((privateFolder / kInside).c_str(), &status), 0);
    if (c.kind == FileKind::folder) {
        EXPECT_TRUE(logged("Demo package not copied: ")) << lastLog();
        EXPECT_TRUE(logged("1 of 2 demo packages were not installed")) << lastLog();
        EXPECT_TRUE(fs::is_directory(privateFolder / kInside / "in the way"));
        EXPECT_TRUE(sounds.empty());
    } else {
        EXPECT_TRUE(S_ISREG(status.st_mode) && status.st_nlink == 1);
        EXPECT_EQ(fs::file_size(privateFolder / kInside), fs::file_size(generated(kInside)));
        ASSERT_EQ(sounds.size(), 1u) << lastLog();
        EXPECT_NE(sounds[0].find("thunderclap"), std::string::npos) << sounds[0];
    }
}

// What a start writes through its temporary names: the preferences, the import journal, the
// demo packages' copies.
struct TemporaryNameCase {
    const char* name;
    // Where the entry goes, given the preferences file and the private install folder.
    std::function<fs::path(const fs::path& preferences, const fs::path& privateFolder)> at;
    FileKind kind;
    // A regular file under the program's own temporary name of a file, as a start killed
    // before its rename leaves it: removed. Anything else stays as it is.
    bool ownLeftover = false;
};

void PrintTo(const TemporaryNameCase& c, std::ostream* out) { *out << c.name; }

// The name the program's temporary files of `file` take, with letters of its own choice.
fs::path ownTemporaryOf(const fs::path& file) {
    return file.parent_path() / ("." + file.filename().string() + ".Ab12Cd.tmp");
}

fs::path oldTemporaryOf(const fs::path& file) { return file.string() + ".tmp"; }

const TemporaryNameCase kTemporaryNameCases[] = {
    {"FolderAtPreferencesTmp", [](const fs::path& preferences, const fs::path&) { return oldTemporaryOf(preferences); },
     FileKind::folder},
    {"PipeAtPreferencesTmp", [](const fs::path& preferences, const fs::path&) { return oldTemporaryOf(preferences); },
     FileKind::namedPipe},
    {"FolderAtTheJournalsTmp",
     [](const fs::path&, const fs::path& folder) { return oldTemporaryOf(PrivateImportJournal::fileIn(folder)); },
     FileKind::folder},
    {"LinkAtTheJournalsTmp",
     [](const fs::path&, const fs::path& folder) { return oldTemporaryOf(PrivateImportJournal::fileIn(folder)); },
     FileKind::linkToOutsideFile},
    {"FolderAtADemoPackagesTmp",
     [](const fs::path&, const fs::path& folder) { return oldTemporaryOf(folder / kInside); }, FileKind::folder},
    {"DanglingLinkAtADemoPackagesTmp",
     [](const fs::path&, const fs::path& folder) { return oldTemporaryOf(folder / kUniverse); },
     FileKind::danglingLink},
    {"FolderUnderTheOwnNameOfPreferences",
     [](const fs::path& preferences, const fs::path&) { return ownTemporaryOf(preferences); }, FileKind::folder},
    {"LinkUnderTheOwnNameOfTheJournal",
     [](const fs::path&, const fs::path& folder) { return ownTemporaryOf(PrivateImportJournal::fileIn(folder)); },
     FileKind::linkToOutsideFile},
    {"LeftoverOfPreferences", [](const fs::path& preferences, const fs::path&) { return ownTemporaryOf(preferences); },
     FileKind::folder, true},
    {"LeftoverOfTheJournal",
     [](const fs::path&, const fs::path& folder) { return ownTemporaryOf(PrivateImportJournal::fileIn(folder)); },
     FileKind::folder, true},
};

class TemporaryNamesAtTheStart : public PrivateImportResumeIntegration,
                                 public ::testing::WithParamInterface<TemporaryNameCase> {};

// Nothing lying under any name can block a write of the start: each writes under a fresh
// name of its own, leaves what it did not make, and removes only its own leftovers.
TEST_P(TemporaryNamesAtTheStart, EveryWriteOfTheFirstStartGoesThroughWhateverLiesBesideItsFile) {
    const TemporaryNameCase& c = GetParam();
    copyInto(kUniverse, ownUniverse / "import");
    copyInto(kInside, ownUniverse / "import");
    ::setenv(DemoContentInstaller::kUniverseVariable, ownUniverse.c_str(), 1);
    const fs::path preferencesFile = AppPaths::getApplicationSupportDirectory() / PreferencesFileStore::kFileName;
    std::ofstream(preferencesFile, std::ios::binary | std::ios::trunc)
        << R"({"deeplinkSceneName":"Night watch","selectedAudioDeviceName":"USB Audio"})";
    const fs::path entry = c.at(preferencesFile, privateFolder);
    if (c.ownLeftover) {
        std::ofstream(entry, std::ios::binary) << "half a file";
    } else {
        placeFileKind(c.kind, entry, outside);
    }
    const auto outsideBefore = fineTreeOf(outside);
    const auto entryBefore = fineTreeOf(entry.parent_path());

    runPreferencesStep();
    startAndPrepare();

    EXPECT_FALSE(logged("Demo universe import failed")) << lastLog();
    EXPECT_EQ(storedUniverses(), 1u) << lastLog();
    const std::vector<std::string> sounds = storedSounds();
    ASSERT_EQ(sounds.size(), 1u) << lastLog();
    EXPECT_NE(sounds[0].find("thunderclap"), std::string::npos) << sounds[0];
    EXPECT_FALSE(fs::exists(PrivateImportJournal::fileIn(privateFolder)));
    // The preferences were written at this start, and kept what they held.
    EXPECT_EQ(preferences->deeplinkSceneName(), std::optional<std::string>("Night watch"));
    std::ifstream stored(preferencesFile, std::ios::binary);
    const nlohmann::json settings = nlohmann::json::parse(stored, nullptr, false);
    EXPECT_EQ(settings.value("migrationCompleted", false), true) << settings.dump();
    EXPECT_EQ(settings.value("selectedAudioDeviceName", ""), "USB Audio");
    // The entry is as it was, or gone when it was the program's own leftover; nothing
    // outside changed.
    if (c.ownLeftover) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));
    } else {
        const auto entryAfter = fineTreeOf(entry.parent_path());
        for (const auto& [name, was] : entryBefore) {
            const fs::path path = entry.parent_path() / name;
            if (path != entry && path.parent_path() != entry) continue;
            const auto now = entryAfter.find(name);
            EXPECT_EQ(now == entryAfter.end() ? std::string("(gone)") : now->second, was) << name;
        }
    }
    EXPECT_EQ(fineTreeOf(outside), outsideBefore);
    EXPECT_FALSE(fs::exists(outside / "not-yet"));
}

// A package's files are copied into the content folder each under a temporary name of its
// own: a file whose name is another's with ".tmp" after it is one of them, not a leftover.
TEST_F(PrivateImportResumeIntegration, APackageFileNamedLikeAnothersTemporaryFileIsInstalledWithIt) {
    const fs::path unpacked = fs::path(home) / "unpacked";
    FileExtractor().extractBlocking(generated(kInside), unpacked);
    std::vector<ContentZipEntry> entries;
    const auto bytesOf = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Copied in the order of the container's files, in which "notes.txt.tmp" comes first: the
    // copy of "notes.txt" after it took its name.
    const std::string notes = "zz_notes.txt";
    entries.push_back({notes, "the notes"});
    entries.push_back({notes + ".tmp", "the notes' own .tmp file"});
    for (const auto& file : fs::directory_iterator(unpacked)) {
        entries.push_back({file.path().filename().string(), bytesOf(file.path())});
    }
    contentWriteZip(ownUniverse / "import" / kInside, entries);
    copyInto(kUniverse, ownUniverse / "import");
    ::setenv(DemoContentInstaller::kUniverseVariable, ownUniverse.c_str(), 1);

    startAndPrepare();

    ASSERT_EQ(storedSounds().size(), 1u) << lastLog();
    const fs::path content =
        ServiceLocator::instance().get<FileManagerFactory>()->createAssetFileManager()->rootDirectory();
    std::map<std::string, std::string> installed;
    for (const auto& file : fs::recursive_directory_iterator(content)) {
        if (file.path().filename().string().starts_with(notes)) {
            installed[file.path().filename().string()] = bytesOf(file.path());
        }
    }
    EXPECT_EQ(installed, (std::map<std::string, std::string>{
                             {notes, "the notes"},
                             {notes + ".tmp", "the notes' own .tmp file"},
                         }));
}

// A folder at the journal's name after many starts that each set one aside: the next name is
// found however many are taken, and the first start's import writes its journal as ever.
TEST_F(PrivateImportResumeIntegration, AFolderAtTheJournalsNameIsSetAsideHoweverManyNamesAreTaken) {
    copyInto(kUniverse, ownUniverse / "import");
    copyInto(kInside, ownUniverse / "import");
    ::setenv(DemoContentInstaller::kUniverseVariable, ownUniverse.c_str(), 1);
    const fs::path journal = PrivateImportJournal::fileIn(privateFolder);
    takeSetAsideNames(journal, 999);
    placeFileKind(FileKind::folder, journal, outside);

    startAndPrepare();

    EXPECT_FALSE(logged("Demo universe import failed")) << lastLog();
    EXPECT_EQ(storedUniverses(), 1u) << lastLog();
    EXPECT_EQ(storedSounds().size(), 1u) << lastLog();
    EXPECT_TRUE(fs::exists(journal.string() + ".set-aside-1000/in the way"));
    EXPECT_TRUE(fs::is_empty(journal.string() + ".set-aside-999"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(journal)));
}

// A start after a demo copy or a store that a kill cut off before its rename: the temporary
// file in the private install folder and the staging folders in the content folder are the
// program's own and go; whatever else lies under such names stays as it is.
TEST_F(PrivateImportResumeIntegration, WhatCutOffCopiesAndStoresLeftIsRemovedAtTheStartAndNothingElse) {
    const fs::path content =
        ServiceLocator::instance().get<FileManagerFactory>()->createAssetFileManager()->rootDirectory();
    const auto write = [](const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    };
    // The program's own.
    const std::vector<fs::path> own = {
        privateFolder / ("." + std::string(kInside) + ".Ab12Cd.tmp"),
        content / ".AV-1.staging",
        content / "private" / ".AV-2.staging",
    };
    write(own[0], "half a copy");
    write(own[1] / "loop.ogg", "a copied file");
    write(own[1] / ".rain.ogg.Zz09aa.tmp", "half a copied file");
    write(own[2] / "music.ogg", "a copied file");
    // Not the program's own: other kinds under the same names, other names.
    placeFileKind(FileKind::linkToOutsideFile, privateFolder / ".a.zip.Link01.tmp", outside);
    placeFileKind(FileKind::hardLink, privateFolder / ".b.zip.Hard01.tmp", outside);
    placeFileKind(FileKind::folder, privateFolder / ".c.zip.Fold01.tmp", outside);
    write(privateFolder / "notes.zip.Ab12Cd.tmp", "the user's");
    placeFileKind(FileKind::folder, content / ".AV-3.staging" / "sub", outside);
    placeFileKind(FileKind::linkToOutsideFile, content / ".AV-4.staging" / "loop.ogg", outside);
    placeFileKind(FileKind::linkToOutsideFolder, content / ".AV-5.staging", outside);
    write(content / ".AV-6.staging", "a file under a staging name");
    placeFileKind(FileKind::hardLink, content / ".AV-7.staging" / "loop.ogg", outside);
    write(content / "AV-8" / "loop.ogg", "an installed variant");
    const auto outsideBefore = fineTreeOf(outside);
    auto expectedInstall = fineTreeOf(privateFolder);
    expectedInstall.erase(own[0].filename().string());
    // The entries the test laid out in the content folder.
    const auto laidOut = [&content] {
        auto tree = fineTreeOf(content);
        std::erase_if(tree, [](const auto& entry) {
            return !entry.first.starts_with(".AV-") && !entry.first.starts_with("private/.AV-") &&
                   !entry.first.starts_with("AV-8");
        });
        return tree;
    };
    auto expectedContent = laidOut();
    std::erase_if(expectedContent, [](const auto& entry) {
        return entry.first.starts_with(".AV-1.staging") || entry.first.starts_with("private/.AV-2.staging");
    });

    startAndPrepare();

    for (const fs::path& path : own) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
        EXPECT_TRUE(logged("Removed the leftover of a write cut off: " + path.string())) << lastLog();
    }
    auto install = fineTreeOf(privateFolder);
    install.erase(PrivateImportJournal::fileIn(privateFolder).filename().string());
    EXPECT_EQ(install, expectedInstall);
    EXPECT_EQ(laidOut(), expectedContent);
    EXPECT_EQ(fineTreeOf(outside), outsideBefore);
}

INSTANTIATE_TEST_SUITE_P(Names, TemporaryNamesAtTheStart, ::testing::ValuesIn(kTemporaryNameCases),
                         [](const ::testing::TestParamInfo<TemporaryNameCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Kinds, DemoCopyOverEntries, ::testing::ValuesIn(kFileKindCases),
                         [](const ::testing::TestParamInfo<FileKindCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Journals, PrivateImportResumeCases, ::testing::ValuesIn(kResumeCases),
                         [](const ::testing::TestParamInfo<ResumeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace lw::test
