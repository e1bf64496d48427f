// The download engine's task file at start-up, through the root as the program builds it,
// against the stand-in backend on loopback. The file lies in the user's cache folder, so it
// is outside input: a task whose file or part would lie outside the download folder is
// dropped before anything is fetched, written or deleted; a task inside it still resumes.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "file_kinds_test_support.h"
#include "services/global_data.h"
#include "stand_in_root_fixture.h"
#include "update/qt_download_engine.h"

namespace lw::test {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every file below `folder` (links not followed) with its bytes, or its link target.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink()) {
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            files[name] = readFile(entry.path());
        } else {
            files[name] = "<folder>";
        }
    }
    return files;
}

std::string packageBody(char seed, std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>(seed + static_cast<char>(i % 23));
    return body;
}

class DownloadTaskFileIntegration : public StandInRootTest {};

TEST_F(DownloadTaskFileIntegration, TasksOutsideTheDownloadFolderAreDroppedAndAValidOneStillResumes) {
    finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
    const fs::path downloads = GlobalData::instance().filePaths.downloadPath;
    ASSERT_FALSE(downloads.empty());
    const fs::path outside = fs::path(home) / "outside";

    // Two packages the stand-in serves; every other hash is answered with 404.
    const std::string valid(64, 'a'), climbed(64, 'b');
    const std::string validBody = packageBody('A', 96 * 1024);
    nlohmann::json packages = nlohmann::json::array();
    int variant = 500;
    for (const auto& [hash, body] :
         std::map<std::string, std::string>{{valid, validBody}, {climbed, packageBody('B', 4096)}}) {
        packages.push_back({{"assetVariantId", ++variant},
                            {"productionCode", "AV-" + hash.substr(0, 4)},
                            {"hash", hash},
                            {"content", body}});
    }
    standIn->loadCatalogue({{"aliases", nlohmann::json::array()},
                            {"assetVariants", nlohmann::json::array()},
                            {"assets", nlohmann::json::array()},
                            {"packages", packages}});
    const auto link = [&](const std::string& hash) { return standIn->httpBase() + "/" + hash; };

    // What a hostile task file aims at: files outside the download folder that a resume
    // would delete (a part after a 404) or write (a fetched file, a part appended to).
    writeFile(outside / "absolute.part", "an outside part a 404 would delete");
    writeFile(outside / "through-link.part", "an outside part reached through a linked folder");
    fs::create_directories(downloads);
    fs::create_directory_symlink(outside, downloads / "linked");
    // The valid task's part, as a killed run leaves it.
    const std::size_t kept = 20000;
    writeFile(downloads / QtDownloadEngine::partPath(valid), validBody.substr(0, kept));

    struct Row {
        std::string name;
        std::string baseDirectory;
        std::string directory;
        std::string filename;
        std::string url;
        std::string resolvesTo;  // empty: the task resumes
    };
    const std::string canonicalOutside = fs::canonical(outside).string();
    const std::vector<Row> rows = {
        {"absolute-elsewhere", outside.string(), "", "absolute", link(std::string(64, 'e')),
         canonicalOutside + "/absolute"},
        {"dot-dot-escape", downloads.string(), "../../outside", "climbed", link(climbed),
         canonicalOutside + "/climbed"},
        {"linked-subfolder", downloads.string(), "linked", "through-link", link(std::string(64, 'f')),
         canonicalOutside + "/through-link"},
        {"valid", downloads.string(), "", valid, link(valid), ""},
    };
    OrderedJson tasks = OrderedJson::array();
    for (const Row& row : rows) {
        DownloadEngineTask task;
        task.taskId = row.name;
        task.url = row.url;
        task.baseDirectory = row.baseDirectory;
        task.directory = row.directory;
        task.filename = row.filename;
        task.group = "lw_assets";
        task.displayName = row.name;
        tasks.push_back(task.toJson());
    }
    OrderedJson state;
    state["tasks"] = tasks;
    writeFile(downloads / "download_tasks.json", state.dump(2));
    const std::map<std::string, std::string> before = snapshot(outside);
    standIn->clearRequests();

    start();
    const fs::path validTarget = downloads / valid;
    ASSERT_TRUE(settleUntil([&] { return fs::exists(validTarget); }, std::chrono::seconds(60))) << lastLog();
    // The engine persists what is left: nothing, once the valid task has finished.
    ASSERT_TRUE(settleUntil([&] {
        const nlohmann::json state = nlohmann::json::parse(readFile(downloads / "download_tasks.json"), nullptr, false);
        return state.is_object() && state["tasks"].empty();
    })) << readFile(downloads / "download_tasks.json");

    const BackendStandInLog log = standIn->requests();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = row.url.substr(standIn->httpBase().size());
        if (row.resolvesTo.empty()) {
            EXPECT_FALSE(logged("Dropping the task " + row.name + " of the task file"));
            continue;
        }
        EXPECT_TRUE(logged("Dropping the task " + row.name + " of the task file: ")) << lastLog();
        EXPECT_TRUE(logged("resolves to " + row.resolvesTo + ", outside the download folder " +
                           fs::canonical(downloads).string()))
            << lastLog();
        EXPECT_TRUE(log.to(path).empty()) << "a dropped task was fetched";
    }
    EXPECT_EQ(snapshot(outside), before);

    // The valid task continued its part with a Range request.
    EXPECT_EQ(readFile(validTarget), validBody);
    EXPECT_FALSE(fs::exists(downloads / QtDownloadEngine::partPath(valid)));
    const auto served = log.to("/" + valid);
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].header("Range"), "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(served[0].status, 206);
}

// An entry left under a task's part or file name that is not the engine's own: never
// continued, written through or blocked on. A link there, wherever it leads, is replaced
// like any other entry (only the folders above the name are judged for leading outside),
// and a folder is set aside before the fetch, so the package is fetched afresh, once, and
// arrives.
TEST_F(DownloadTaskFileIntegration, AnEntryOfAnotherKindAtAPartOrFileIsReplacedByAFreshFetch) {
    finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
    const fs::path downloads = GlobalData::instance().filePaths.downloadPath;
    ASSERT_FALSE(downloads.empty());
    const fs::path outside = fs::path(home) / "outside";

    struct Row {
        FileKind kind;
        const char* name;
        std::string hash;
        std::string body;
        bool atPart;  // else at the file's own name
    };
    std::vector<Row> rows = {
        {FileKind::linkToOutsideFile, "part-link-to-file", std::string(64, '1'), packageBody('L', 8192), true},
        {FileKind::linkToOutsideFolder, "part-link-to-folder", std::string(64, '2'), packageBody('M', 8192), true},
        {FileKind::danglingLink, "dangling-link", std::string(64, 'a'), packageBody('D', 8192), true},
        {FileKind::hardLink, "hard-link", std::string(64, 'b'), packageBody('H', 8192), true},
        {FileKind::namedPipe, "named-pipe", std::string(64, 'c'), packageBody('P', 8192), true},
        {FileKind::folder, "folder", std::string(64, 'd'), packageBody('F', 8192), true},
        {FileKind::linkToOutsideFile, "file-link-to-file", std::string(64, '3'), packageBody('N', 8192), false},
        {FileKind::linkToOutsideFolder, "file-link-to-folder", std::string(64, '4'), packageBody('O', 8192), false},
        {FileKind::hardLink, "file-hard-link", std::string(64, '5'), packageBody('Q', 8192), false},
        {FileKind::folder, "file-folder", std::string(64, 'e'), packageBody('G', 8192), false},
    };
    nlohmann::json packages = nlohmann::json::array();
    int variant = 600;
    OrderedJson tasks = OrderedJson::array();
    fs::create_directories(downloads);
    for (const Row& row : rows) {
        packages.push_back(
            {{"assetVariantId", ++variant}, {"productionCode", row.name}, {"hash", row.hash}, {"content", row.body}});
        const fs::path file = downloads / row.hash;
        placeFileKind(row.kind, row.atPart ? fs::path(QtDownloadEngine::partPath(file)) : file, outside);
        DownloadEngineTask task;
        task.taskId = row.name;
        task.url = standIn->httpBase() + "/" + row.hash;
        task.baseDirectory = downloads.string();
        task.filename = row.hash;
        task.group = "lw_assets";
        task.displayName = row.name;
        tasks.push_back(task.toJson());
    }
    standIn->loadCatalogue({{"aliases", nlohmann::json::array()},
                            {"assetVariants", nlohmann::json::array()},
                            {"assets", nlohmann::json::array()},
                            {"packages", packages}});
    OrderedJson state;
    state["tasks"] = tasks;
    writeFile(downloads / "download_tasks.json", state.dump(2));
    const OutsideMarker marker(outside);
    const std::map<std::string, std::string> before = fineTreeOf(outside);
    standIn->clearRequests();

    start();
    ASSERT_TRUE(settleUntil(
        [&] {
            const nlohmann::json state =
                nlohmann::json::parse(readFile(downloads / "download_tasks.json"), nullptr, false);
            return state.is_object() && state["tasks"].empty();
        },
        std::chrono::seconds(60)))
        << readFile(downloads / "download_tasks.json") << lastLog();

    EXPECT_EQ(fineTreeOf(outside), before);
    EXPECT_EQ(marker.newerEntries(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(outside / "not-yet"));
    const BackendStandInLog log = standIn->requests();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path part = downloads / QtDownloadEngine::partPath(row.hash);
        EXPECT_FALSE(logged("Dropping the task " + std::string(row.name))) << lastLog();
        const fs::path entry = row.atPart ? part : downloads / row.hash;
        if (row.kind == FileKind::folder) {
            // The user's to look at, out of the fetch's way.
            const fs::path aside = entry.string() + ".set-aside-1";
            EXPECT_TRUE(fs::is_directory(aside / "in the way"));
            EXPECT_TRUE(
                logged("Set the folder at " + entry.string() + " aside as " + aside.string() + " before fetching"))
                << lastLog();
        } else if (row.atPart) {
            EXPECT_TRUE(logged("Not continuing " + part.string() + ": ")) << lastLog();
        }
        const auto served = log.to("/" + row.hash);
        for (const auto& request : served) {
            EXPECT_FALSE(request.header("Range").has_value()) << "a part not of our own was continued";
        }
        ASSERT_EQ(served.size(), 1u);
        struct stat status {};
        ASSERT_EQ(::lstat((downloads / row.hash).c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode) && status.st_nlink == 1);
        EXPECT_EQ(readFile(downloads / row.hash), row.body);
        EXPECT_FALSE(fs::exists(fs::symlink_status(part)));
    }
}

// The task file is written under a temporary name of its own: what lies under the name it
// once took or under one it could draw blocks no persist and stays, but for the engine's own
// leftover of a persist cut off before its rename.
TEST_F(DownloadTaskFileIntegration, EntriesBesideTheTaskFileBlockNoPersistAndOnlyTheOwnLeftoverGoes) {
    finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
    const fs::path downloads = GlobalData::instance().filePaths.downloadPath;
    ASSERT_FALSE(downloads.empty());
    const fs::path outside = fs::path(home) / "outside";
    const fs::path taskFile = downloads / "download_tasks.json";
    const std::string hash(64, 'a');
    const std::string body = packageBody('T', 8192);
    standIn->loadCatalogue(
        {{"aliases", nlohmann::json::array()},
         {"assetVariants", nlohmann::json::array()},
         {"assets", nlohmann::json::array()},
         {"packages",
          nlohmann::json::array(
              {{{"assetVariantId", 700}, {"productionCode", "AV-T"}, {"hash", hash}, {"content", body}}})}});
    struct Row {
        std::string name;
        std::optional<FileKind> kind;  // none: a leftover of the engine's own
    };
    const std::vector<Row> rows = {
        {"download_tasks.json.tmp", FileKind::folder},
        {".download_tasks.json.Ab12Cd.tmp", FileKind::folder},
        {".download_tasks.json.Ef34Gh.tmp", FileKind::linkToOutsideFile},
        {".download_tasks.json.Ij56Kl.tmp", FileKind::namedPipe},
        {".download_tasks.json.Mn78Op.tmp", std::nullopt},
    };
    for (const Row& row : rows) {
        if (row.kind) {
            placeFileKind(*row.kind, downloads / row.name, outside);
        } else {
            writeFile(downloads / row.name, R"({"tasks": [)");
        }
    }
    DownloadEngineTask task;
    task.taskId = "beside";
    task.url = standIn->httpBase() + "/" + hash;
    task.baseDirectory = downloads.string();
    task.filename = hash;
    task.group = "lw_assets";
    task.displayName = "beside";
    OrderedJson state;
    state["tasks"] = OrderedJson::array({task.toJson()});
    writeFile(taskFile, state.dump(2));
    const auto outsideBefore = fineTreeOf(outside);
    auto downloadsBefore = fineTreeOf(downloads);

    start();
    ASSERT_TRUE(settleUntil(
        [&] {
            const nlohmann::json now = nlohmann::json::parse(readFile(taskFile), nullptr, false);
            return now.is_object() && now["tasks"].empty();
        },
        std::chrono::seconds(60)))
        << readFile(taskFile) << lastLog();

    EXPECT_EQ(readFile(downloads / hash), body);
    struct stat status {};
    ASSERT_EQ(::lstat(taskFile.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode) && status.st_nlink == 1);
    const auto downloadsAfter = fineTreeOf(downloads);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto after = downloadsAfter.find(row.name);
        if (row.kind) {
            ASSERT_NE(after, downloadsAfter.end());
            EXPECT_EQ(after->second, downloadsBefore.at(row.name));
        } else {
            EXPECT_EQ(after, downloadsAfter.end());
        }
    }
    EXPECT_EQ(fineTreeOf(outside), outsideBefore);
}

}  // namespace
}  // namespace lw::test
