/*
 * Classifies content files by extension, lists the plain files of a folder and puts them in
 * container order. The order comes from a small key computed for each path, which the comparator
 * evaluates anew on each call.
 */
#include "content/lw_file_utils.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "services/ascii_text.h"

namespace lw {

namespace fs = std::filesystem;

namespace TypeCheck {
// Only the last extension counts, so "a.lwalias.zip" is not an alias; nor is a file named just
// ".lwalias", which has no extension.
bool isLWalias(const fs::path& file) { return file.extension() == ".lwalias"; }
bool isLWaliases(const fs::path& file) { return file.extension() == ".lwaliases"; }
bool isLWasset(const fs::path& file) { return file.extension() == ".lwasset"; }
bool isCSV(const fs::path& file) { return file.extension() == ".csv"; }
bool isLWpreset(const fs::path& file) { return file.extension() == ".lwpreset"; }
bool isLWconfig(const fs::path& file) { return file.extension() == ".lwconfig"; }
bool isLWuniverse(const fs::path& file) { return file.extension() == ".lwuniverse"; }
}  // namespace TypeCheck

namespace DirectoryExtension {
std::vector<fs::path> getSubFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            files.push_back(entry.path());
        }
    }
    return files;
}
}  // namespace DirectoryExtension

namespace {

struct SortKey {
    bool descriptor = false;
    std::string part;
};

// The stem loses the last extension first, then all up to its last dot: "pack.12.bin" gives "12",
// while "song.bin" has no further dot and gives "song".
SortKey sortKeyOf(const fs::path& path) {
    const std::string extension = asciiLowerCased(path.extension().string());
    std::string base = path.stem().string();
    if (const auto dot = base.rfind('.'); dot != std::string::npos) {
        base = base.substr(dot + 1);
    }
    return {extension == ".lwasset", std::move(base)};
}

}  // namespace

int lwcontainerSubFolderSorter(const fs::path& a, const fs::path& b) {
    const SortKey left = sortKeyOf(a);
    const SortKey right = sortKeyOf(b);
    if (left.descriptor != right.descriptor) {
        return left.descriptor ? -1 : 1;
    }
    // Parts compare as text, not as numbers, so "10" sorts before "9".
    return left.part.compare(right.part);
}

std::vector<fs::path> containerFiles(const fs::path& folder) {
    std::vector<fs::path> files = DirectoryExtension::getSubFiles(folder);
    // Files with equal keys, such as "a.1.bin" and "b.1.bin", keep the order in which the folder
    // listed them.
    std::stable_sort(files.begin(), files.end(),
                     [](const fs::path& a, const fs::path& b) { return lwcontainerSubFolderSorter(a, b) < 0; });
    return files;
}

}  // namespace lw
