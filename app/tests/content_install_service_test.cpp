/*
 * Tests the content file managers, the package extractor and the install service, with recording
 * workers in place of real ones. A typical test builds a container folder or a zip below root,
 * runs the operation through done or failureOf, and then checks the files on disk, the error text
 * or the journal. The recording workers share that journal and add their label when they run, so
 * it shows which worker an asset type chose and whether extra followed it. Further tests cover
 * descriptor order, stale variants, user preset documents and the folders that the file manager
 * factory picks per environment.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "content/content_install_service.h"
#include "content/file_extractor.h"
#include "content/file_manager_factory.h"
#include "content/file_managers.h"
#include "content/install_workers.h"
#include "content/lw_file_utils.h"
#include "content/meta_asset_handler.h"
#include "content_install_test_support.h"
#include "selection_fakes.h"
#include "services/contracts.h"
#include "services/outside_input.h"
#include "test_support.h"
#include "traced_run.h"

namespace lw::test {
namespace {

namespace fs = std::filesystem;

// Enough of a descriptor to reach the global worker: the service chooses by the asset type in this
// block, and the recording worker needs no further content.
const char* const kGlobalDescriptor = R"({"meta": {"documentType": "asset", "assetType": "global"}})";

// Wires the install service with recording workers, so that tests can check the choice of worker
// and the handling of files without a database.
class ContentInstallServiceTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        Contracts::setFailureCallback([this](const std::string& message) { contractFailures.push_back(message); });
        root = fs::path(home) / "work";
        fs::create_directories(root);
        // The folder is not created here, because the tests check that an extraction creates it
        // with the right permissions and that reset removes it.
        extractionRoot = fs::path(home) / "cache" / "lw_temp";
        // Fills the slots with unlabelled workers first, so that none stays null. The ones whose
        // runs the tests read back are replaced by labelled workers below, while local, sound,
        // music and skin keep the empty label.
        for (auto* worker : {&preset, &local, &sound, &global, &music, &skin, &extra, &configuration, &universe}) {
            *worker = std::make_shared<ContentRecordingWorker>("", &journal);
        }
        preset = std::make_shared<ContentRecordingWorker>("preset", &journal);
        global = std::make_shared<ContentRecordingWorker>("global", &journal);
        extra = std::make_shared<ContentRecordingWorker>("extra", &journal);
        configuration = std::make_shared<ContentRecordingWorker>("lwconfig", &journal);
        universe = std::make_shared<ContentRecordingWorker>("universe", &journal);
        map = std::make_shared<RecordingMapWorker>(&journal);
        // Comes last because the service takes copies of the worker pointers; a worker assigned to
        // the fixture after this call would not reach the service.
        makeService();
    }

    // The map slot needs its own recorder because it also has a finalising step. The two journal
    // entries, lwmap and finalize, keep an install and a finalisation apart.
    class RecordingMapWorker : public IFinalizableInstallWorker {
    public:
        explicit RecordingMapWorker(std::vector<std::string>* journal) : m_journal(journal) {}
        Task<InstallResult> install(DownloadedInstallCandidate, std::string, fs::path, std::vector<fs::path>) override {
            m_journal->push_back("lwmap");
            co_return InstallResult::installed;
        }
        Task<void> finalizeInstall() override {
            m_journal->push_back("finalize");
            co_return;
        }

    private:
        // Not owned. It points at the fixture's journal, which is declared before the map worker
        // and the service and is therefore destroyed after them.
        std::vector<std::string>* m_journal;
    };

    // The workers are shared with the fixture, so a test can still set result or failure on them
    // after the service has been made.
    void makeService(FileExtractor extractor = FileExtractor()) {
        ContentInstallWorkers workers;
        workers.preset = preset;
        workers.local = local;
        workers.sound = sound;
        workers.global = global;
        workers.music = music;
        workers.skin = skin;
        workers.map = map;
        workers.extra = extra;
        workers.configuration = configuration;
        workers.universe = universe;
        // The second argument is the preset store. It is null here, so the tests that install user
        // preset documents build an installer of their own with a store.
        service = std::make_shared<ContentInstallService>(std::move(workers), nullptr, extractor, extractionRoot);
    }

    template <class T>
    T done(Task<T> task) {
        EXPECT_TRUE(pumpUntil([&] {
            time.flush();
            return task.isDone();
        }));
        return task.result();
    }
    // Turns the outcome of a task into text: an empty string means that it finished without an
    // exception. Tests compare with the empty string to demand either success or a failure of any
    // wording.
    template <class T>
    std::string failureOf(Task<T> task) {
        try {
            done(std::move(task));
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }

    // A container folder with the given files (name to content).
    fs::path container(const std::string& name, const std::map<std::string, std::string>& files) {
        const fs::path folder = root / name;
        for (const auto& [file, text] : files) {
            // File names may contain folders, as in sub/a.lwasset, and an ofstream does not create
            // missing folders itself.
            fs::create_directories((folder / file).parent_path());
            std::ofstream(folder / file, std::ios::binary) << text;
        }
        // Matters when the file map is empty: the loop then creates nothing, yet the caller still
        // needs an existing folder.
        fs::create_directories(folder);
        return folder;
    }

    std::string logText() const {
        std::ifstream in(Logger::logPath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root;
    fs::path extractionRoot;
    std::vector<std::string> journal;
    std::vector<std::string> contractFailures;
    std::shared_ptr<ContentRecordingWorker> preset, local, sound, global, music, skin, extra, configuration, universe;
    std::shared_ptr<RecordingMapWorker> map;
    std::shared_ptr<ContentInstallService> service;
};

TEST(ContainerOrder, ComparesDescriptorsFirstThenTheLastPartOfTheBaseName) {
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        int sign;
    };
    // The part compared is the last dotted piece before the extension. For a.x.lwasset and
    // b.lwasset that is x against b, so the first sorts later although a comes before b. For
    // p.a.csv and a.csv it is a on both sides, which gives 0.
    const Case cases[] = {
        {"descriptor before any file", "z.lwasset", "a.vyxb", -1},
        {"upper-case descriptor counts as one", "X.LWASSET", "a.vyxb", -1},
        {"other file after descriptor", "a.vyxb", "z.lwasset", 1},
        {"two descriptors by last dotted part", "a.x.lwasset", "b.lwasset", 1},
        {"two files by base name", "b.ogg", "a.vyxb", 1},
        {"equal parts", "p.a.csv", "a.csv", 0},
    };
    for (const Case& c : cases) {
        // The size of the result is not part of the contract, only its sign, so it is reduced to
        // -1, 0 or 1 before the comparison.
        const int result = lwcontainerSubFolderSorter(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.name;
    }
}

// The checks are stricter than the sorter, which ranks X.LWASSET as a descriptor. Here upper case
// does not match, and neither does a longer extension such as .lwaliases for .lwalias.
TEST(ContainerOrder, TypeChecksCompareTheExtensionExactly) {
    EXPECT_TRUE(TypeCheck::isLWasset("a/x.lwasset"));
    EXPECT_FALSE(TypeCheck::isLWasset("a/x.LWASSET"));
    EXPECT_TRUE(TypeCheck::isLWalias("x.lwalias"));
    EXPECT_FALSE(TypeCheck::isLWalias("x.lwaliases"));
    EXPECT_TRUE(TypeCheck::isCSV("t.csv"));
    EXPECT_TRUE(TypeCheck::isLWpreset("p.lwpreset"));
    EXPECT_TRUE(TypeCheck::isLWconfig("c.lwconfig"));
    EXPECT_TRUE(TypeCheck::isLWuniverse("u.lwuniverse"));
}

TEST_F(ContentInstallServiceTest, GetSubFilesListsOnlyThePlainFilesOfTheFolder) {
    const fs::path folder = container("sub", {{"a.txt", "a"}, {"b.txt", "b"}, {"inner/c.txt", "c"}});
    // The link points to a regular file, so a listing that follows links would report it. Its
    // absence from the expected names shows that the link itself is judged.
    fs::create_symlink(folder / "a.txt", folder / "link.txt");
    std::vector<std::string> names;
    for (const fs::path& file : DirectoryExtension::getSubFiles(folder)) {
        names.push_back(file.filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(ContentInstallServiceTest, FileManagerOperationsWorkRelativeToTheRoot) {
    BaseFileManager files(root / "managed");
    // An empty relative path means the root folder itself, which the constructor does not create.
    EXPECT_FALSE(done(files.existsFile("")));
    done(files.createDirectory(""));
    EXPECT_TRUE(done(files.existsFile("")));
    const fs::path created = done(files.createFile("a/b/c.txt"));
    EXPECT_EQ(created, root / "managed" / "a/b/c.txt");
    std::ofstream(created) << "kept";
    // Another name of the same file (a backup made by linking) keeps it as it is too.
    fs::create_hard_link(created, root / "backup.txt");
    done(files.createFile("a/b/c.txt"));
    std::ifstream in(created);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "kept");
    // Text and link count guard against two different mistakes. Truncating the existing file would
    // lose the text, and putting a new file in its place would drop the count from 2 to 1.
    EXPECT_EQ(fs::hard_link_count(created), 2u);
    EXPECT_TRUE(done(files.existsFile("a")));
    // Folder a still holds b/c.txt, so removing it without the recursive flag has to fail instead
    // of deleting the content.
    EXPECT_NE(failureOf(files.remove("a", false)), "");
    // A missing path is an error even with the recursive flag, unlike std::filesystem::remove_all,
    // which just reports that it removed nothing.
    EXPECT_NE(failureOf(files.remove("missing", true)), "");
    done(files.remove("a/b/c.txt", false));
    EXPECT_FALSE(done(files.existsFile("a/b/c.txt")));
    done(files.remove("a", true));
    EXPECT_FALSE(done(files.existsFile("a")));
}

TEST_F(ContentInstallServiceTest, StoreReplacesTheVariantFolderAndLeavesDescriptorsBehind) {
    AssetFileManager content(root / "content");
    const fs::path first = container("v1", {{"a.lwasset", "{}"}, {"old.ogg", "1"}});
    done(content.store({first / "a.lwasset", first / "old.ogg"}, "uuid", false));
    // The descriptor was in the list handed to store, but only old.ogg arrives in the variant
    // folder.
    EXPECT_EQ(contentTreeOf(root / "content"), (std::vector<std::string>{"uuid", "uuid/old.ogg"}));

    const fs::path second = container(
        "v2", {{"a.lwasset", "{}"}, {"a.lwalias", "{}"}, {"a.lwaliases", "{}"}, {"m.vyxmodel", "m"}, {"b.vyxb", "b"}});
    std::vector<fs::path> files;
    for (const char* name : {"a.lwasset", "a.lwalias", "a.lwaliases", "m.vyxmodel", "b.vyxb"}) {
        files.push_back(second / name);
    }
    done(content.store(files, "uuid", false));
    // The third argument puts the variant below private, next to the public ones. The tree below
    // also shows that old.ogg is gone: a second store replaces the folder and does not merge into
    // it.
    done(content.store(files, "mine", true));
    EXPECT_EQ(contentTreeOf(root / "content"),
              (std::vector<std::string>{"private", "private/mine", "private/mine/b.vyxb", "private/mine/m.vyxmodel",
                                        "uuid", "uuid/b.vyxb", "uuid/m.vyxmodel"}));
}

TEST_F(ContentInstallServiceTest, StoreThatFailsHalfWayKeepsThePreviousVariantWhole) {
    AssetFileManager content(root / "content");
    const fs::path first = container("v1", {{"old.ogg", "1"}});
    done(content.store({first / "old.ogg"}, "uuid", false));
    // The missing file comes second, so the failure strikes after a valid file has already been
    // taken up. The tree must then match exactly, which also rules out a half-filled folder left
    // beside the old variant.
    EXPECT_NE(failureOf(content.store({first / "old.ogg", first / "missing.ogg"}, "uuid", false)), "");
    EXPECT_EQ(contentTreeOf(root / "content"), (std::vector<std::string>{"uuid", "uuid/old.ogg"}));
}

// The variant's records are written once the store has answered: the rename that puts its
// folder in place must be on disk by then, or a power cut leaves records without files.
TEST_F(ContentInstallServiceTest, StoreSyncsTheContentFolderAfterTheVariantFolderIsInPlace) {
    // This body runs in two processes. The child started further down finds the variable set, does
    // a single store into the folder it names and returns; the parent then examines the trace of
    // that run.
    if (const char* folder = std::getenv("LW_STORE_ONCE")) {
        AssetFileManager content(folder);
        const fs::path package = container("v1", {{"a.lwasset", "{}"}, {"m.vyxmodel", "m"}});
        done(content.store({package / "a.lwasset", package / "m.vyxmodel"}, "uuid", false));
        return;
    }
    if (!straceInstalled()) GTEST_SKIP() << "strace is not installed";
    const fs::path folder = root / "content";
    fs::create_directories(folder);
    const fs::path trace = root / "trace.txt";
    ASSERT_EQ(runTracedChild("LW_STORE_ONCE", folder.string(), trace), "");
    EXPECT_EQ(contentTreeOf(folder), (std::vector<std::string>{"uuid", "uuid/m.vyxmodel"}));
    // A rename changes the entries of the parent directory, so it is the content folder that has
    // to be synced, and after the rename. Syncing the variant folder alone would not make its new
    // name durable.
    EXPECT_TRUE(folderSyncedAfterRenameOnto(trace, folder / "uuid", folder));
}

TEST_F(ContentInstallServiceTest, ScreenshotsGoBelowTheFeedbackFolder) {
    FeedbackFileManager feedback(root / "feedbacks");
    // The name is given without an extension and the manager adds .png; the three bytes are stored
    // as they come, without a check that they form an image.
    const fs::path file = done(feedback.storeScreenshot("N", {1, 2, 3}));
    EXPECT_EQ(file, root / "feedbacks" / "Lorewell/feedbacks/N.png");
    EXPECT_EQ(fs::file_size(file), 3u);
}

TEST_F(ContentInstallServiceTest, HostilePackagesAreRefusedWithoutWritingAnything) {
    struct Case {
        const char* name;
        std::vector<ContentZipEntry> entries;
        const char* error;
    };
    // In three of the cases an ordinary entry comes first, and the target must still end up empty,
    // so one bad entry refuses the whole package. The name a/../../escape goes one level down and
    // two up, which lands one level above the target.
    const std::vector<Case> cases = {
        {"parent escape",
         {{"x.lwasset", "{}"}, {"../escape", "owned"}},
         "Entry leaves the extraction folder: ../escape"},
        {"nested parent escape", {{"a/../../escape", "owned"}}, "Entry leaves the extraction folder"},
        {"absolute name", {{"x.lwasset", "{}"}, {"/tmp/escape", "owned"}}, "Entry leaves the extraction folder: /tmp"},
        {"symlink entry", {{"x.lwasset", "{}"}, {"link", "/etc/passwd", true}}, "Entry is a symbolic link: link"},
    };
    FileExtractor extractor;
    for (const Case& c : cases) {
        const fs::path zip = root / (std::string(c.name) + ".zip");
        contentWriteZip(zip, c.entries);
        const fs::path target = root / "out" / c.name;
        try {
            extractor.extractBlocking(zip, target);
            ADD_FAILURE() << c.name << " was extracted";
        } catch (const PackageRejectedException& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << c.name << ": " << error.what();
        }
        EXPECT_EQ(contentTreeOf(target), std::vector<std::string>{}) << c.name;
    }
    // From root/out/<case name> both relative names would land in root/out/escape. The other two
    // places cover a name resolved one level higher and the absolute one.
    EXPECT_FALSE(fs::exists(root / "out" / "escape"));
    EXPECT_FALSE(fs::exists(root / "escape"));
    EXPECT_FALSE(fs::exists("/tmp/escape"));
}

TEST_F(ContentInstallServiceTest, TruncatedArchiveFailsToOpen) {
    const fs::path zip = root / "cut.zip";
    contentWriteZip(zip, {{"x.lwasset", std::string(4096, 'a')}, {"y.ogg", std::string(4096, 'b')}});
    // A zip keeps its directory at the end of the file, so cutting off the second half loses it
    // and the archive fails on opening, before any entry is looked at.
    fs::resize_file(zip, fs::file_size(zip) / 2);
    const std::string error = failureOf(FileExtractor().extract(zip, root / "cut"));
    EXPECT_NE(error.find("Cannot open the package"), std::string::npos) << error;
    EXPECT_EQ(contentTreeOf(root / "cut"), std::vector<std::string>{});
}

TEST_F(ContentInstallServiceTest, EmptyArchiveIsNotAValidContainer) {
    const fs::path zip = root / "empty.zip";
    // The archive holds a folder entry and no file, so it can be opened but has no descriptor.
    contentWriteZip(zip, {{"folder/", ""}});
    DownloadedInstallCandidate candidate;
    candidate.filePath = zip;
    const std::string error = failureOf(service->extractAndMovingWorker(candidate));
    // The path in the message ends in empty, not empty.zip: the extraction folder takes the
    // package's name without the extension.
    EXPECT_EQ(error, "ContentInstallException: Sub-folder is not a valid LWContainer.; Path=[" +
                         (extractionRoot / "empty").string() + "]");
    EXPECT_TRUE(journal.empty());
}

TEST_F(ContentInstallServiceTest, GigabyteBombIsStoppedByTheSizeCapAndByTheFreeSpaceRule) {
    const fs::path zip = root / "bomb.zip";
    // The content is 1 GiB of zeros, 1073741824 bytes, while the archive stays below 16 MiB. The
    // size on disk therefore says nothing about the room needed, and the limits have to work on
    // the declared size.
    contentWriteZeroBomb(zip, 1ull << 30);
    ASSERT_LT(fs::file_size(zip), 16u << 20);

    // The cap is 256 MiB, or 268435456 bytes, a quarter of what the archive declares.
    const FileExtractor capped(256ull << 20);
    std::string error;
    try {
        capped.extractBlocking(zip, root / "capped");
    } catch (const PackageRejectedException& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("Package exceeds the size limit of 268435456 bytes"), std::string::npos) << error;
    EXPECT_EQ(contentTreeOf(root / "capped"), std::vector<std::string>{});

    // With the default cap the archive gets past the size check, so the free-space rule must stop
    // it. The probe reports 512 MiB, while 1 GiB plus the 64 MiB to be kept free would be needed.
    const FileExtractor crowded(FileExtractor::kDefaultMaxExtractedBytes, [](const fs::path&) { return 512ull << 20; });
    error.clear();
    try {
        crowded.extractBlocking(zip, root / "crowded");
    } catch (const PackageRejectedException& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("Not enough free space to extract 1073741824 bytes and keep 67108864 bytes free "
                         "(536870912 available)"),
              std::string::npos)
        << error;
    EXPECT_EQ(contentTreeOf(root / "crowded"), std::vector<std::string>{});
}

TEST_F(ContentInstallServiceTest, EntryThatInflatesBeyondItsDeclaredSizeIsStopped) {
    const fs::path zip = root / "liar.zip";
    // Zeros are used because 4 MiB of them are far more than the 1000 bytes that the headers will
    // claim.
    contentWriteZip(zip, {{"x.lwasset", std::string(4u << 20, '\0')}});
    // Both headers claim 1000 bytes, so the size cap and the free-space rule let it pass.
    std::string bytes;
    {
        std::ifstream in(zip, std::ios::binary);
        std::stringstream data;
        data << in.rdbuf();
        bytes = data.str();
    }
    // Overwrites four bytes in the machine's own byte order. Zip fields are little-endian, so the
    // patch depends on a little-endian host.
    auto patch = [&bytes](std::size_t at) {
        const std::uint32_t declared = 1000;
        std::memcpy(bytes.data() + at, &declared, sizeof declared);
    };
    // The uncompressed size sits 22 bytes into a local file header and 24 bytes into a central
    // directory header. Both are changed so that the two agree and the lie cannot be found by
    // comparing them.
    patch(bytes.find(std::string("PK\x03\x04", 4)) + 22);
    patch(bytes.find(std::string("PK\x01\x02", 4)) + 24);
    std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;

    EXPECT_NE(failureOf(FileExtractor().extract(zip, root / "liar")), "");
    const fs::path written = root / "liar" / "x.lwasset";
    // A partial file may or may not remain after the failure. In either case no more than the
    // declared 1000 bytes may have reached the disk.
    EXPECT_LE(fs::exists(written) ? fs::file_size(written) : 0u, 1000u);
}

TEST_F(ContentInstallServiceTest, ExtractedPackageIsInstalledAndItsTemporaryFolderRemoved) {
    const fs::path zip = root / "abc123";
    // The bank is written before the descriptor and a folder entry is added, so the checks below
    // show that the service orders the files itself and does not count folders.
    contentWriteZip(zip, {{"b.vyxb", "bank"}, {"amb.lwasset", kGlobalDescriptor}, {"folder/", ""}});
    DownloadedInstallCandidate candidate;
    candidate.filePath = zip;
    EXPECT_EQ(done(service->extractAndMovingWorker(candidate)), InstallResult::installed);
    EXPECT_EQ(global->lastPackage, "abc123");
    EXPECT_EQ(global->lastDescriptor.filename(), "amb.lwasset");
    ASSERT_EQ(global->lastFiles.size(), 2u);
    // The descriptor sorts first, which leaves the bank at index 1 although it comes first in the
    // zip.
    EXPECT_EQ(global->lastFiles[1].filename(), "b.vyxb");
    EXPECT_EQ(journal, (std::vector<std::string>{"global", "extra"}));
    // An install removes only its own package folder. The extraction root stays for the next
    // install until reset deletes it.
    EXPECT_FALSE(fs::exists(extractionRoot / "abc123"));
    EXPECT_TRUE(fs::exists(extractionRoot));
    // Only the owner may enter the extraction root, so other users of the machine cannot read or
    // swap files while a package is unpacked.
    EXPECT_EQ(fs::status(extractionRoot).permissions() & fs::perms::all, fs::perms::owner_all);
    const std::string log = logText();
    EXPECT_NE(log.find("Extractor: Start extracting: " + zip.string()), std::string::npos);
    EXPECT_NE(log.find("Extractor: Done extracting. Files:2, from " + zip.string()), std::string::npos);
    EXPECT_NE(log.find("Installing asset type: global, AssetZipFile: abc123, lwassetFile: "), std::string::npos);

    done(service->reset());
    EXPECT_FALSE(fs::exists(extractionRoot));
    // The folder is already gone at this point, and a second reset must still succeed; done would
    // pass on an exception and fail the test.
    done(service->reset());
}

TEST_F(ContentInstallServiceTest, PackageThatIsNoContainerIsRefusedBeforeAnyByteIsWritten) {
    struct Case {
        const char* name;
        std::vector<ContentZipEntry> entries;
    };
    // The payload of 1 MiB follows the descriptor or stands alone, so a service that extracts
    // first and checks later would write it and log the end of the extraction.
    const std::vector<Case> cases = {
        {"descriptor in a sub-folder",
         {{"sub/a.lwasset", kGlobalDescriptor}, {"big.vyxb", std::string(1u << 20, 'b')}}},
        {"upper-case descriptor", {{"A.LWASSET", kGlobalDescriptor}, {"big.vyxb", std::string(1u << 20, 'b')}}},
        {"no descriptor", {{"big.vyxb", std::string(1u << 20, 'b')}}},
    };
    for (const Case& c : cases) {
        const fs::path zip = root / "nocontainer";
        contentWriteZip(zip, c.entries);
        DownloadedInstallCandidate candidate;
        candidate.filePath = zip;
        const std::string error = failureOf(service->extractAndMovingWorker(candidate));
        EXPECT_NE(error.find("Sub-folder is not a valid LWContainer."), std::string::npos) << c.name << ": " << error;
        // The log grows over the cases and is searched from its start, so a completed extraction
        // in an earlier case would show up here too.
        EXPECT_EQ(logText().find("Extractor: Done extracting"), std::string::npos) << c.name;
        EXPECT_FALSE(fs::exists(extractionRoot / "nocontainer")) << c.name;
    }
    EXPECT_TRUE(journal.empty());
}

TEST_F(ContentInstallServiceTest, FailedInstallLeavesNoExtractionFolderBehind) {
    struct Case {
        const char* name;
        std::string descriptor;
    };
    // The cases fail at successive stages: reading the descriptor, choosing a worker and running
    // that worker. The cleanup has to cover all three.
    const std::vector<Case> cases = {
        {"unreadable descriptor", "not json"},
        {"unsupported asset type", R"({"meta": {"documentType": "asset", "assetType": "bogus"}})"},
        {"worker fails", R"({"meta": {"documentType": "asset", "assetType": "global"}})"},
    };
    // Affects just the last case, because the first two fail before the global worker is called.
    global->failure = "the worker broke";
    for (const Case& c : cases) {
        const fs::path zip = root / "failing";
        contentWriteZip(zip, {{"a.lwasset", c.descriptor}, {"payload.vyxb", std::string(4096, 'p')}});
        DownloadedInstallCandidate candidate;
        candidate.filePath = zip;
        EXPECT_NE(failureOf(service->extractAndMovingWorker(candidate)), "") << c.name;
        EXPECT_FALSE(fs::exists(extractionRoot / "failing")) << c.name;
    }
}

TEST_F(ContentInstallServiceTest, CompressionBombIsRefusedByTheArchiveDirectory) {
    const fs::path zip = root / "bomb";
    contentWriteZeroBomb(zip, 64ull << 20);
    ASSERT_LT(fs::file_size(zip), 1u << 20);
    // Offers 1 TiB of free space and the default cap, so that neither of those limits can refuse
    // the 64 MiB of zeros and the compression rule is the one being tested.
    const FileExtractor roomy(FileExtractor::kDefaultMaxExtractedBytes, [](const fs::path&) { return 1ull << 40; });
    std::string error;
    try {
        roomy.extractBlocking(zip, root / "bomb_out");
    } catch (const PackageRejectedException& e) {
        error = e.what();
    }
    // The test with the 1 GiB archive gets a size or a space error for similar content, so those
    // limits are reported ahead of this one.
    EXPECT_NE(error.find("Entry is compressed beyond any real content: x.lwasset"), std::string::npos) << error;
    EXPECT_EQ(contentTreeOf(root / "bomb_out"), std::vector<std::string>{});
}

TEST_F(ContentInstallServiceTest, ErrorTextsQuoteHostileDescriptorsBoundedAndEscaped) {
    // A meta block that is a list thousands of entries long (one too deep is refused before
    // it is read), and an asset type with a NUL and a line break in it.
    std::string wide = R"({"meta": [)";
    // Adds about 9000 bytes of valid JSON. Quoted in full it would break the limit of 2500 bytes
    // checked below, so the message has to cut it and state how much is left out.
    for (int i = 0; i < 3000; ++i) wide += "[],";
    wide += "[]]}";
    const fs::path wideFolder = container("wide", {{"a.lwasset", wide}});
    const std::string wideError = failureOf(service->movingWorker({}, wideFolder));
    EXPECT_NE(wideError, "");
    EXPECT_LT(wideError.size(), 2500u) << wideError.size();
    EXPECT_NE(wideError.find("more bytes)"), std::string::npos) << wideError.substr(0, 400);

    const std::string named = R"({"meta": {"documentType": "asset", "assetType": "glo\u0000bal\nforged line"}})";
    const fs::path hostile = container("named", {{"a.lwasset", named}});
    const std::string namedError = failureOf(service->movingWorker({}, hostile));
    // The message must show the two characters as a backslash with 0 and a backslash with n. Left
    // raw, the line break would let a package write what looks like a log line of its own.
    EXPECT_NE(namedError.find("Unsupported asset type: glo\\0bal\\nforged line"), std::string::npos) << namedError;
    EXPECT_EQ(namedError.find('\0'), std::string::npos);
    EXPECT_EQ(namedError.find('\n'), std::string::npos);
    EXPECT_TRUE(journal.empty());
}

TEST_F(ContentInstallServiceTest, StoreRefusesNamesThatLeaveTheContentFolder) {
    const fs::path content = root / "content";
    // The private folder is created up front so that a path leading through it and up again could
    // really be resolved.
    fs::create_directories(content / "private");
    const fs::path outside = root / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "keep.txt") << "keep";
    const fs::path file = container("pkg", {{"b.vyxb", "bank"}}) / "b.vyxb";
    AssetFileManager manager(content);
    // From content, ../outside reaches the outside folder; from content/private it takes
    // ../../outside, hence both forms. An absolute code would replace the base path when joined.
    // The last code needs its explicit length, since a plain literal would end at the NUL and
    // become the valid name a.
    const std::vector<std::string> codes = {
        "../outside", "../../" + outside.filename().string(), outside.string(), "", "..", std::string("a\0b", 3)};
    for (const std::string& code : codes) {
        // The flag changes the folder that the code is joined to, so each code is tried from both
        // starting points.
        for (const bool isPrivate : {false, true}) {
            EXPECT_NE(failureOf(manager.store({file}, code, isPrivate)), "") << quotedInput(code) << isPrivate;
        }
    }
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_EQ(contentTreeOf(outside), std::vector<std::string>{"keep.txt"});
    // Removal needs the same check as store: with the recursive flag, this path would otherwise
    // delete the whole outside folder.
    EXPECT_NE(failureOf(manager.remove("../outside", true)), "");
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST_F(ContentInstallServiceTest, ContainerShapesDecideWhatIsInstalled) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        const char* error;  // empty: installs
        const char* descriptor;
    };
    // In the last case the descriptors compare as x and b, so b.lwasset sorts first and is the one
    // read. Picking a.x.lwasset would fail, because its text is not JSON.
    const std::vector<Case> cases = {
        {"descriptor in a sub-folder",
         {{"sub/a.lwasset", kGlobalDescriptor}, {"b.vyxb", "b"}},
         "Sub-folder is not a valid LWContainer.",
         ""},
        {"upper-case descriptor",
         {{"X.LWASSET", kGlobalDescriptor}, {"b.vyxb", "b"}},
         "Sub-folder is not a valid LWContainer.",
         ""},
        {"empty", {}, "Sub-folder is not a valid LWContainer.", ""},
        {"dotted descriptors", {{"a.x.lwasset", "not json"}, {"b.lwasset", kGlobalDescriptor}}, "", "b.lwasset"},
    };
    for (const Case& c : cases) {
        // The workers live for the whole test, so entries of an earlier case would otherwise count
        // for this one.
        journal.clear();
        const fs::path folder = container(c.name, c.files);
        const std::string error = failureOf(service->movingWorker({}, folder));
        if (std::string(c.error).empty()) {
            EXPECT_EQ(error, "") << c.name;
            EXPECT_EQ(global->lastDescriptor.filename(), c.descriptor) << c.name;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
            EXPECT_TRUE(journal.empty()) << c.name;
        }
    }
}

TEST_F(ContentInstallServiceTest, AssetTypeDecidesTheWorker) {
    struct Case {
        const char* name;
        const char* descriptor;
        std::vector<std::string> journal;
        InstallResult result;
        const char* error;
    };
    // The type named unknown is recognised and ends with the result unknown, without a worker and
    // without an error, whereas banana throws. When both blocks are present, document decides, so
    // preset runs and global does not. The result column is not checked for cases that expect an
    // error.
    const std::vector<Case> cases = {
        {"unknown runs no worker",
         R"({"meta": {"documentType": "asset", "assetType": "unknown"}})",
         {},
         InstallResult::unknown,
         ""},
        {"unrecognised fails",
         R"({"meta": {"documentType": "asset", "assetType": "banana"}})",
         {},
         InstallResult::unknown,
         "Unsupported asset type: banana"},
        {"document wins over meta",
         R"({"meta": {"documentType": "asset", "assetType": "global"},
             "document": {"documentType": "asset", "assetType": "preset"}})",
         {"preset", "extra"},
         InstallResult::installed,
         ""},
        {"no meta block", R"({"global": {}})", {}, InstallResult::unknown, "neither"},
    };
    int n = 0;
    for (const Case& c : cases) {
        journal.clear();
        // The helper does not empty an existing folder, so the counter gives each case one of its
        // own, such as type1 and type2.
        const fs::path folder = container("type" + std::to_string(++n), {{"a.lwasset", c.descriptor}});
        if (std::string(c.error).empty()) {
            EXPECT_EQ(done(service->movingWorker({}, folder)), c.result) << c.name;
        } else {
            const std::string error = failureOf(service->movingWorker({}, folder));
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        }
        EXPECT_EQ(journal, c.journal) << c.name;
    }
}

TEST_F(ContentInstallServiceTest, ExtraWorkerRunsAfterAFailedWorkerWithoutChangingTheResult) {
    // The two results differ on purpose of the check: if the service returned the extra worker's
    // result, the test would see installed.
    global->result = InstallResult::failed;
    extra->result = InstallResult::installed;
    const fs::path folder = container("failing", {{"a.lwasset", kGlobalDescriptor}});
    EXPECT_EQ(done(service->movingWorker({}, folder)), InstallResult::failed);
    EXPECT_EQ(journal, (std::vector<std::string>{"global", "extra"}));
}

TEST_F(ContentInstallServiceTest, StandaloneAliasNeedsTheAliasInstallWorker) {
    // The path does not exist, yet the error is about the worker and not about a missing file, so
    // the kind of worker is checked first.
    EXPECT_EQ(failureOf(service->installStandaloneAlias("/x/a.lwalias")),
              "The alias install worker cannot install a standalone .lwalias (/x/a.lwalias)");
}

TEST_F(ContentInstallServiceTest, MetaPackagesGoToTheHandlerOfTheirVersionAndType) {
    struct Case {
        const char* name;
        const char* descriptor;
        std::vector<std::string> journal;
        InstallResult result;
        const char* error;
    };
    // Version 1 leads to the map worker without a metaType, while version 2 takes the worker from
    // metaType.type. A configuration is the one installing case in which extra does not follow. An
    // absent version is reported as null and refused like version 3.
    const std::vector<Case> cases = {
        {"version 1 is a music map",
         R"({"meta": {"documentType": "asset", "assetType": "meta", "documentFormatVersion": 1}})",
         {"lwmap", "extra"},
         InstallResult::installed,
         ""},
        {"version 2 universe",
         R"({"meta": {"documentType": "asset", "assetType": "meta", "documentFormatVersion": 2},
             "metaType": {"type": "universe", "version": 1}})",
         {"universe", "extra"},
         InstallResult::installed,
         ""},
        {"version 2 configuration runs alone",
         R"({"meta": {"documentType": "asset", "assetType": "meta", "documentFormatVersion": 2},
             "metaType": {"type": "lwconfig"}})",
         {"lwconfig"},
         InstallResult::installed,
         ""},
        {"document block only",
         R"({"document": {"documentType": "asset", "assetType": "meta", "documentFormatVersion": 2},
             "metaType": {"type": "lwmap"}})",
         {"lwmap", "extra"},
         InstallResult::installed,
         ""},
        {"version 2 without metaType",
         R"({"meta": {"documentType": "asset", "assetType": "meta", "documentFormatVersion": 2}})",
         {},
         InstallResult::unknown,
         ""},
        {"version 3",
         R"({"meta": {"documentType": "asset", "assetType": "meta", "documentFormatVersion": 3}})",
         {},
         InstallResult::unknown,
         "Unknown meta asset version: 3"},
        {"no version",
         R"({"meta": {"documentType": "asset", "assetType": "meta"}})",
         {},
         InstallResult::unknown,
         "Unknown meta asset version: null"},
    };
    int n = 0;
    for (const Case& c : cases) {
        journal.clear();
        const fs::path folder = container("meta" + std::to_string(++n), {{"a.lwasset", c.descriptor}});
        if (std::string(c.error).empty()) {
            EXPECT_EQ(done(service->movingWorker({}, folder)), c.result) << c.name;
        } else {
            // Compares the whole text, not a part of it, so these two errors carry no prefix or
            // path.
            EXPECT_EQ(failureOf(service->movingWorker({}, folder)), c.error) << c.name;
        }
        EXPECT_EQ(journal, c.journal) << c.name;
    }
    EXPECT_NE(logText().find("Unsupported metaType null for meta asset version 2."), std::string::npos);
    // Version 2 without a metaType does not throw: it returns unknown and reports a broken
    // contract. The count of 1 shows that the other six cases report none, not even the two that
    // fail.
    EXPECT_EQ(contractFailures.size(), 1u);
}

TEST_F(ContentInstallServiceTest, FinalizeRunsTheMapWorkersFinalisation) {
    done(service->finalizeMapInstall());
    // The exact match also shows that finalising does not install a map or call the extra worker.
    EXPECT_EQ(journal, (std::vector<std::string>{"finalize"}));
}

TEST(StaleVariantCleaner, FindsVariantsOfTheSameAssetFromTheBackendUnderAnotherUuid) {
    auto music = [](const char* uuid, std::optional<std::int64_t> id, std::optional<std::string> pc) {
        MusicAssetFields fields;
        fields.id = UuidValue(uuid);
        fields.vornAssetVariantId = id;
        fields.vornAssetVariantProductionCode = std::move(pc);
        return std::make_shared<const MusicAsset>(std::move(fields));
    };
    const char* a = "00000000-0000-0000-0000-00000000000a";
    const char* b = "00000000-0000-0000-0000-00000000000b";
    const char* c = "00000000-0000-0000-0000-00000000000c";
    // The second variant shares its production code with the first but has no backend id. It
    // therefore counts as local and must not turn up in any result.
    const std::vector<std::shared_ptr<const AssetVariant>> stored = {music(a, 1, "PC1"), music(b, std::nullopt, "PC1"),
                                                                     music(c, 7, "PC2")};
    struct Case {
        const char* name;
        std::shared_ptr<const MusicAsset> newVariant;
        std::vector<std::string> stale;
    };
    // With id 99 and PC1 the match comes from the production code, with id 7 and PCX from the id,
    // so either is enough. The third case matches the stored record with its own uuid, which is
    // not stale. In the last, an absent id and an empty code match nothing, not even the variant
    // whose id is absent too.
    const std::vector<Case> cases = {
        {"same production code", music("00000000-0000-0000-0000-0000000000ff", 99, "PC1"), {a}},
        {"same backend id", music("00000000-0000-0000-0000-0000000000ff", 7, "PCX"), {c}},
        {"same uuid is no stale", music(a, 1, "PC1"), {}},
        {"nothing to compare", music("00000000-0000-0000-0000-0000000000ff", std::nullopt, ""), {}},
    };
    for (const Case& k : cases) {
        std::vector<std::string> found;
        for (const auto& variant : StaleVariantCleaner::findStale(stored, *k.newVariant)) {
            found.push_back(variant->uuid()->text());
        }
        EXPECT_EQ(found, k.stale) << k.name;
    }
}

}  // namespace
}  // namespace lw::test

namespace lw::test {
namespace {

// The documents of the user preset folder installed again (as the update page does while the
// database holds no configuration) replace their records; what a document does not carry,
// the catalogue identity of a factory preset's copy, must not be lost on the way, or the next
// start finds the record and its document apart and rewrites the document again.
TEST_F(ContentInstallServiceTest, AUserPresetDocumentReplacingItsRecordKeepsTheRecordsCatalogueIdentity) {
    auto store = std::make_shared<FakePresetStore>();
    // Installing a user preset document works on the store alone, so the installer gets an empty
    // set of workers.
    ContentInstallService installer(ContentInstallWorkers{}, store, FileExtractor(), extractionRoot);
    PresetData::Fields fields;
    fields.id = UuidValue("d81d7786-fa78-11f1-b415-02fc00000001");
    fields.aliasProductionCode = "DPRE01-AL";
    fields.assetVariantId = 41;
    fields.vornAssetVariantHash = "hash-41";
    fields.vornAssetVariantProductionCode = "DPRE01-A1";
    fields.defaultDisplayName = "Demo Adventure #1";
    fields.tags = {"category=User", "universe=Demo"};
    const PresetData record(fields);
    store->put(record);
    // The document says more than the record now (a scene saved into it), and its reader
    // leaves the catalogue identity out.
    const PresetData edited = record.copyWith({.defaultDisplayName = std::string("Ruins at dusk")});
    const fs::path document = root / (record.id().text() + ".lwpreset");
    std::ofstream(document, std::ios::binary) << PresetDocument::write(edited);
    // Checks the premise of the test: the document really loses the production code on the way
    // through write and read, so its presence later can only come from the stored record.
    ASSERT_EQ(PresetDocument::read(PresetDocument::write(edited)).vornAssetVariantProductionCode(), std::nullopt);

    done(installer.installUserPresetFromDocument(document));
    const std::optional<PresetData> replaced = store->find(record.id().text());
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->defaultDisplayName(), "Ruins at dusk");
    // Compares the complete preset: the new name comes from the document, the catalogue identity
    // from the old record, and the remaining fields have to survive too.
    EXPECT_EQ(*replaced, edited) << "the record and its document stay in line";

    // A document without a record is installed as it reads.
    PresetData::Fields other = fields;
    // The store has no record under this id, so there is nothing to take the catalogue identity
    // from, and both production codes stay empty although the fields had them when the document
    // was written.
    other.id = UuidValue("d81d7786-fa78-11f1-b415-02fc00000002");
    const fs::path newDocument = root / "new.lwpreset";
    std::ofstream(newDocument, std::ios::binary) << PresetDocument::write(PresetData(other));
    done(installer.installUserPresetFromDocument(newDocument));
    const std::optional<PresetData> added = store->find(other.id.text());
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->vornAssetVariantProductionCode(), std::nullopt);
    EXPECT_EQ(added->aliasProductionCode(), std::nullopt);
}

// A placed document past the documents' bound (the page checks the shared file, but the
// folder's own documents reach the install unchecked) is refused by its size, unread, and
// so is anything that is not a regular file.
TEST_F(ContentInstallServiceTest, AUserPresetDocumentPastTheBoundOrNoFileIsRefusedBeforeItIsRead) {
    auto store = std::make_shared<FakePresetStore>();
    ContentInstallService installer(ContentInstallWorkers{}, store, FileExtractor(), extractionRoot);
    const fs::path oversized = root / "big.lwpreset";
    // A lone brace is not valid JSON, so an install that read the file would fail with a parser
    // error and not with the size message expected below.
    std::ofstream(oversized, std::ios::binary) << "{";
    // 80 MB, sparse: it costs the test no disk, and reading it would cost the install 80 MB.
    fs::resize_file(oversized, 80u * 1024 * 1024);
    const fs::path folder = root / "folder.lwpreset";
    fs::create_directories(folder);
    struct Case {
        const char* name;
        fs::path document;
        std::string reason;
    };
    // The bound of 16777216 bytes is 16 MiB, and the sparse file is five times as large. The
    // folder carries the right extension, so a check of the name alone would let it through.
    const std::vector<Case> cases = {
        {"oversized", oversized, "is not read: it is larger than 16777216 bytes"},
        {"folder", folder, "is not read: it is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string failure;
        try {
            done(installer.installUserPresetFromDocument(c.document));
        } catch (const std::exception& error) {
            failure = error.what();
        }
        EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
    }
    // The refused document stays as it was; it is neither deleted nor shortened.
    EXPECT_EQ(fs::file_size(oversized), 80u * 1024 * 1024);
}

// Takes over the other fixture for its root folder, the task helpers and the log, and adds the
// means to build a factory over chosen base folders.
class FileManagerFactoryTest : public ContentInstallServiceTest {
protected:
    // The factory gets its base folders as functions. The documents path is captured by value
    // because the functions can be called after the argument is gone; the other two read root
    // through the fixture, so the factory must not outlive the test.
    std::shared_ptr<FileManagerFactory> factoryOver(const fs::path& documents) {
        return std::make_shared<FileManagerFactory>(
            paths, [documents] { return documents; }, [this] { return root / "cache"; },
            [this] { return root / "state"; });
    }
    std::shared_ptr<LWAppPathProvider> paths = std::make_shared<LWAppPathProvider>();
};

TEST_F(FileManagerFactoryTest, FoldersFollowTheEnvironment) {
    struct Case {
        const char* name;
        EnvironmentKey environment;
        const char* documents;
        const char* content;
        const char* download;
        const char* feedback;
    };
    // Staging gets a folder of its own, below Lorewell for the content and directly below the base
    // for cache and state. A documents folder already named Lorewell is used as it is, so the name
    // is not added a second time.
    const Case cases[] = {
        {"production", EnvironmentKey::production, "docs", "docs/Lorewell/content", "cache/download",
         "state/feedbacks"},
        {"staging", EnvironmentKey::staging, "docs", "docs/Lorewell/Staging/content", "cache/Staging/download",
         "state/Staging/feedbacks"},
        {"documents already Lorewell", EnvironmentKey::production, "docs/Lorewell", "docs/Lorewell/content",
         "cache/download", "state/feedbacks"},
    };
    for (const Case& c : cases) {
        auto factory = factoryOver(root / c.documents);
        done(factory->init(c.environment));
        EXPECT_EQ(factory->createAssetFileManager()->rootDirectory(), root / c.content) << c.name;
        EXPECT_EQ(factory->createDownloadFileManager()->rootDirectory(), root / c.download) << c.name;
        EXPECT_EQ(factory->createFeedbackFileManager()->rootDirectory(), root / c.feedback) << c.name;
        // The paths are also published in the global data, which init sets anew, so they are
        // checked inside the loop before the next case replaces them.
        EXPECT_EQ(GlobalData::instance().filePaths.contentPath, (root / c.content).string()) << c.name;
        EXPECT_EQ(GlobalData::instance().filePaths.downloadPath, (root / c.download).string()) << c.name;
        EXPECT_TRUE(fs::is_directory(root / c.content)) << c.name;
        EXPECT_TRUE(fs::is_directory(root / c.download)) << c.name;
    }
    // Would exist if the third case had added the name again to docs/Lorewell.
    EXPECT_FALSE(fs::exists(root / "docs/Lorewell/Lorewell"));
}

TEST_F(FileManagerFactoryTest, SecondStartKeepsTheFoldersContent) {
    auto factory = factoryOver(root / "docs");
    done(factory->init(EnvironmentKey::production));
    const char* folders[] = {"docs/Lorewell/content", "state/feedbacks", "docs/Lorewell/install",
                             "docs/Lorewell/presets", "cache/download"};
    for (const char* folder : folders) {
        // An ofstream does not create folders, so this also tests the first start: had init left
        // one of the five folders out, its marker would be missing below.
        std::ofstream(root / folder / "kept") << "x";
    }
    // A second factory object over the same folders plays the next start of the application. The
    // markers must survive it, so init may create what is missing but must not empty what exists.
    done(factoryOver(root / "docs")->init(EnvironmentKey::production));
    for (const char* folder : folders) {
        EXPECT_TRUE(fs::exists(root / folder / "kept")) << folder;
    }
    EXPECT_EQ(factory->createFeedbackFileManager()->rootDirectory(), root / "state/feedbacks");
    EXPECT_EQ(factory->createLocalInstallFileManager()->rootDirectory(), root / "docs/Lorewell/install");
    EXPECT_EQ(factory->createUserPresetFileManager()->rootDirectory(), root / "docs/Lorewell/presets");
    const std::string log = logText();
    EXPECT_NE(log.find("Content folder: " + (root / "docs/Lorewell/content").string()), std::string::npos);
    EXPECT_NE(log.find("Download folder: " + (root / "cache/download").string()), std::string::npos);
}

}  // namespace
}  // namespace lw::test
