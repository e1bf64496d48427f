// Writers of the program's own files, each over a folder that lies where it writes: at the
// file's own name (another program's, a restored backup's) or at a temporary name beside it
// (one the writes once used, one they could draw). A folder at the name makes the write fail
// naming the file; one at a temporary name is in nobody's way. No folder is removed and
// nothing of a failed write stays behind. (The settings file sets a folder at its name aside
// instead, as its own start-up tests show.)

#include <gtest/gtest.h>

#include <QDateTime>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "model/preset_data.h"
#include "presets/document_preset_data_data_provider.h"
#include "selection_fakes.h"
#include "services/local_cloud_platform.h"
#include "test_support.h"

namespace lw::test {
namespace {

namespace fs = std::filesystem;

// What lies below `root`: each entry's path and, for a regular file, its bytes.
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> tree;
    if (!fs::exists(root)) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string bytes = "<folder>";
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        tree[fs::relative(entry.path(), root).string()] = bytes;
    }
    return tree;
}

std::string textOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class OwnFileWritersTest : public AppTest {
protected:
    struct Writer {
        const char* name;
        // The file it writes, and the folder its temporary names go into.
        fs::path file;
        fs::path temporaryFolder;
        // Writes the file; the failure's text, or nothing.
        std::function<std::optional<std::string>()> write;
        // Whether what the file holds is the write's.
        std::function<bool(const std::string&)> written;
    };

    std::optional<std::string> failureOf(Task<void> task) {
        EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
        if (!task.hasError()) return std::nullopt;
        return Error(task.error()).text();
    }

    std::vector<Writer> writers() {
        std::vector<Writer> all;
        {
            // The crash report of an error.
            const fs::path root = fs::path(home) / "cloud-root";
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(time.wallNow().time_since_epoch()).count();
            const std::string stamp =
                QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString("yyyyMMdd-HHmmss-zzz").toStdString();
            auto platform = std::make_shared<LocalCloudPlatform>(root);
            all.push_back({"crash report", root / "crash_reports" / (stamp + "-1.json"), root / ".partial",
                           [this, platform] {
                               return failureOf(platform->recordError(Error(std::string("boom")),
                                                                      StackTrace("#0 main (app:0x10)"), {}));
                           },
                           [](const std::string& text) { return text.find("\"boom\"") != std::string::npos; }});
        }
        {
            // A user preset's document, as every change of the preset rewrites it.
            const fs::path folder = fs::path(home) / "Documents" / "Lorewell" / "presets";
            auto documents =
                std::make_shared<DocumentPresetDataDataProvider>(std::make_shared<UserPresetFileManager>(folder));
            const PresetData preset = testPreset(1, "Forest");
            all.push_back(
                {"preset document", folder / DocumentPresetDataDataProvider::fileName(preset.id().text()), folder,
                 [this, documents, preset] { return failureOf(documents->create(preset.id().text(), preset)); },
                 [preset](const std::string& text) { return text == PresetDocument::write(preset); }});
        }
        return all;
    }
};

TEST_F(OwnFileWritersTest, AFolderAtTheNameFailsTheWriteClearlyAndOneAtATemporaryNameIsInNobodysWay) {
    enum class Where { fileName, oldTemporaryName, ownTemporaryName };
    const std::pair<const char*, Where> places[] = {
        {"at the file's name", Where::fileName},
        {"at the name the writes once went through", Where::oldTemporaryName},
        {"at a temporary name of the file", Where::ownTemporaryName},
    };
    for (const auto& [placeName, where] : places) {
        for (const Writer& writer : writers()) {
            SCOPED_TRACE(std::string(writer.name) + ", a folder " + placeName);
            const fs::path folder =
                where == Where::fileName ? writer.file
                : where == Where::oldTemporaryName
                    ? fs::path(writer.file.string() + ".tmp")
                    : writer.temporaryFolder / ("." + writer.file.filename().string() + ".Ab12Cd.tmp");
            fs::create_directories(folder);
            fs::create_directories(writer.temporaryFolder);
            std::ofstream(folder / "kept", std::ios::binary) << "someone's";
            const auto temporariesBefore = treeOf(writer.temporaryFolder);

            const std::optional<std::string> failure = writer.write();

            EXPECT_EQ(textOf(folder / "kept"), "someone's");
            if (where == Where::fileName) {
                ASSERT_TRUE(failure.has_value());
                EXPECT_NE(failure->find(writer.file.string() + ": Is a directory"), std::string::npos) << *failure;
                EXPECT_EQ(treeOf(writer.temporaryFolder), temporariesBefore);
            } else {
                ASSERT_FALSE(failure.has_value()) << *failure;
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(writer.file)));
                EXPECT_TRUE(writer.written(textOf(writer.file))) << textOf(writer.file);
            }
            fs::remove_all(fs::path(home) / "cloud-root");
            fs::remove_all(fs::path(home) / "Documents");
        }
    }
}

}  // namespace
}  // namespace lw::test
