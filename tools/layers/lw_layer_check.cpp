// Reads the includes of one deliverable and fails on any that points up its table of layers.
//
//   lw_layer_check <table> <root>
//
// The table lists the deliverable's folders, lowest layer first, one layer per line;
// '#' starts a comment. A file may include files of its own folder and of any folder
// on an earlier line. Folders that share a line are peers: neither may include the
// other. Includes whose first path part is not a folder of the table (system headers,
// other deliverables' public headers, generated files) are not the table's business.
// A folder with sources that the table does not name is an error, so that a new
// folder is placed in the map before it grows.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Table {
    std::map<std::string, int> rankOf;
    std::vector<std::string> errors;
};

Table readTable(const fs::path& path) {
    Table table;
    std::ifstream in(path);
    if (!in) {
        table.errors.push_back(path.string() + ": cannot read the layer table");
        return table;
    }
    std::string line;
    int lineNumber = 0;
    int rank = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string folder;
        bool any = false;
        while (words >> folder) {
            any = true;
            if (!table.rankOf.emplace(folder, rank).second)
                table.errors.push_back(path.string() + ":" + std::to_string(lineNumber) + ": folder '" + folder +
                                       "' is listed twice");
        }
        if (any) ++rank;
    }
    if (table.rankOf.empty()) table.errors.push_back(path.string() + ": the layer table lists no folder");
    return table;
}

bool isSource(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".c" || ext == ".h" || ext == ".cpp" || ext == ".hpp";
}

// The quoted or bracketed name of an include directive, or empty.
std::string includedName(const std::string& line) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') return {};
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) return {};
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || (line[i] != '"' && line[i] != '<')) return {};
    const char close = line[i] == '"' ? '"' : '>';
    const size_t end = line.find(close, i + 1);
    if (end == std::string::npos) return {};
    return line.substr(i + 1, end - i - 1);
}

std::string firstPart(const std::string& path) {
    const size_t slash = path.find('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lw_layer_check <table> <root>\n");
        return 2;
    }
    const fs::path tablePath = argv[1];
    const fs::path root = argv[2];
    const Table table = readTable(tablePath);
    if (!table.errors.empty()) {
        for (const std::string& error : table.errors) std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    std::error_code error;
    if (!fs::is_directory(root, error)) {
        std::fprintf(stderr, "%s: not a folder\n", root.string().c_str());
        return 2;
    }

    // Sorted, so that reports come in the same order on every machine.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && isSource(entry.path())) files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    std::vector<std::string> findings;
    std::set<std::string> unplacedFolders;
    for (const fs::path& file : files) {
        const std::string relative = file.lexically_relative(root).generic_string();
        const std::string folder = firstPart(relative);
        if (folder.empty()) continue;
        const auto own = table.rankOf.find(folder);
        if (own == table.rankOf.end()) {
            if (unplacedFolders.insert(folder).second)
                findings.push_back(file.string() + ": folder '" + folder + "' is not in the layer table " +
                                   tablePath.string());
            continue;
        }
        std::ifstream in(file);
        std::string line;
        int lineNumber = 0;
        while (std::getline(in, line)) {
            ++lineNumber;
            const std::string name = includedName(line);
            const std::string target = firstPart(name);
            if (target.empty() || target == folder) continue;
            const auto other = table.rankOf.find(target);
            if (other == table.rankOf.end()) continue;
            const std::string where = file.string() + ":" + std::to_string(lineNumber) + ": ";
            if (other->second > own->second)
                findings.push_back(where + "upward include: '" + folder + "' may not include \"" + name + "\" ('" +
                                   target + "' is a higher layer)");
            else if (other->second == own->second)
                findings.push_back(where + "include between peers: '" + folder + "' may not include \"" + name +
                                   "\" ('" + target + "' is on the same layer)");
        }
    }

    for (const std::string& finding : findings) std::fprintf(stderr, "%s\n", finding.c_str());
    if (!findings.empty()) {
        std::fprintf(stderr, "%zu layer violation(s) under %s\n", findings.size(), root.string().c_str());
        return 1;
    }
    std::printf("%zu files under %s: every include points down the layers\n", files.size(), root.string().c_str());
    return 0;
}
