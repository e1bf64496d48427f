// The user preset folder as the start-up finds it after a database re-keyed its aliases:
// every older preset document in it rewritten to the current format. The folder is a
// user's data, so its files are outside input (a synced folder, a restored backup). The
// input is a list of files (fuzz_install.h: "=== name" lines), written into the folder
// (names that are not one plain file name are left out; a link names a file of the folder); input without that form is
// one document.
//
// Besides the sanitizers, a finding is a file written, removed or left beside the folder's
// own (a temporary file included), a file other than a preset document changed, a document
// changed into anything but a JSON object at the current version, counts that do not add
// up to the documents, and a second pass that upgrades anything again.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_app.h"
#include "fuzz_install.h"
#include "presets/user_preset_file_upgrader.h"
#include "services/ascii_text.h"
#include "services/json_document.h"

namespace {

namespace fs = lw_fuzz::fs;

std::map<std::string, std::string> contentsOf(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& [path, size] : lw_fuzz::treeOf(folder)) {
        if (size < 0) {
            contents[path] = size == -1 ? "<folder>" : "<link>";
            continue;
        }
        std::ifstream in(folder / path, std::ios::binary);
        contents[path] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return contents;
}

bool isDocument(const fs::path& folder, const std::string& name) {
    std::error_code error;
    const fs::path path = folder / name;
    return path.parent_path() == folder && fs::is_regular_file(path, error) &&
           lw::asciiLowerCased(path.extension().string()) == ".lwpreset";
}

bool isCurrentDocument(const std::string& text) {
    try {
        const lw::OrderedJson document = lw::parseJsonDocument(text);
        const auto meta = document.find("meta");
        return document.is_object() && meta != document.end() && meta->is_object() && meta->contains("version") &&
               (*meta)["version"] == 2;
    } catch (const std::exception&) {
        return false;
    }
}

lw::UserPresetFileUpgradeResult pass(const fs::path& folder) {
    // Old alias ids of the kind the database re-keying hands over.
    std::map<std::int64_t, std::string> translation = {{1, "DLOC01-A1"}, {2, "DGLB01-A1"}, {3, "DSFX01-A1"},
                                                       {4, "DMUS01-A1"}, {5, "DSKN01-A1"}, {7, ""}};
    return lw_fuzz::finish(lw::UserPresetFileUpgrader::upgradeDirectory(folder, std::move(translation)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lw_fuzz::initAppOnce();
    static int argc = 1;
    static char program[] = "lw_fuzz_preset_folder";
    static char* argv[] = {program, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    const fs::path root = lw_fuzz::scratch().root() / "documents";
    const fs::path folder = root / "presets";
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(folder);
    std::vector<lw_fuzz::Entry> entries = lw_fuzz::entriesOf(data, size);
    if (entries.empty()) entries.push_back({"1.lwpreset", std::string(reinterpret_cast<const char*>(data), size)});
    for (const lw_fuzz::Entry& entry : entries) {
        const fs::path name(entry.name);
        if (entry.name.empty() || name.has_parent_path() || name == "." || name == ".." ||
            entry.name.find('\0') != std::string::npos) {
            continue;
        }
        if (entry.link) {
            // Links between the folder's own files only: a link to any file of the system
            // is not what a synced folder or a backup brings.
            if (entry.data.find('/') != std::string::npos) continue;
            fs::create_symlink(entry.data, folder / name, ignored);
        } else if (entry.data == "<folder>") {
            fs::create_directories(folder / name, ignored);
        } else {
            lw_fuzz::writeBytes(folder / name, entry.data.data(), entry.data.size());
        }
    }
    const std::map<std::string, std::string> before = contentsOf(folder);
    int documents = 0;
    for (const auto& [path, text] : before) documents += isDocument(folder, path) ? 1 : 0;

    const lw::UserPresetFileUpgradeResult first = pass(folder);

    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        if (entry.path() != folder) lw_fuzz::finding("written beside the preset folder: " + entry.path().string());
    }
    const std::map<std::string, std::string> after = contentsOf(folder);
    int changed = 0;
    for (const auto& [path, text] : after) {
        const auto was = before.find(path);
        if (was == before.end()) lw_fuzz::finding("left in the preset folder: " + path);
        if (was->second == text) continue;
        ++changed;
        if (!isDocument(folder, path)) lw_fuzz::finding("changed a file that is not a preset document: " + path);
        if (!isCurrentDocument(text)) lw_fuzz::finding("rewrote a document to something not current: " + path);
    }
    // The upgrade writes under temporary names of its own: "<document>.tmp" is anyone's.
    for (const auto& [path, text] : before) {
        if (!after.count(path)) lw_fuzz::finding("removed from the preset folder: " + path);
    }
    if (first.upgraded + first.skipped + first.failed != documents || changed > first.upgraded) {
        lw_fuzz::finding("counts do not add up: " + first.toString() + " over " + std::to_string(documents) +
                         " documents, " + std::to_string(changed) + " changed");
    }
    const lw::UserPresetFileUpgradeResult second = pass(folder);
    if (second.upgraded != 0) lw_fuzz::finding("a second pass upgraded again: " + second.toString());
    return 0;
}
