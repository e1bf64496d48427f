// The private import's journal from outside, read and judged the way a start does before it
// imports anything. The input is the journal's text, in which "$P", "$O" and "$D" stand for
// the private install folder, a folder outside it and the program's own demo universe
// folder, so that the fuzzer can name real files. Besides the sanitizers, a finding is a
// resume that would import a file a scan of the private install folder does not take,
// would copy from any other folder than the program's own demo universe, or any file of
// the three folders written, removed or changed while the journal was read and judged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "content/local_service.h"
#include "content/private_import_journal.h"
#include "fuzz_app.h"
#include "fuzz_files.h"

namespace fs = std::filesystem;

namespace {

struct Layout {
    fs::path privateFolder;
    fs::path outside;
    fs::path demoPackages;
    std::vector<fs::path> scan;
    std::map<std::string, std::string> tree;
};

void put(const fs::path& file, const std::string& text) {
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    std::ofstream(file, std::ios::binary) << text;
}

// Every entry below the scratch folder but the journal: its kind, size and link target.
std::map<std::string, std::string> treeOf(const fs::path& root, const fs::path& journal) {
    std::map<std::string, std::string> tree;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const fs::path& path = it->path();
        if (path == journal || path.filename() == "xdg") {
            if (path.filename() == "xdg") it.disable_recursion_pending();
            continue;
        }
        std::string entry;
        std::error_code ignored;
        if (it->is_symlink(ignored)) {
            entry = "link:" + fs::read_symlink(path, ignored).string();
        } else if (it->is_directory(ignored)) {
            entry = "folder";
        } else {
            entry = "file:" + std::to_string(it->file_size(ignored));
        }
        tree[path.string()] = entry;
    }
    return tree;
}

// The private install folder with what a scan takes and what it does not (hidden files,
// other extensions, a folder named like a package, links into and out of the folder),
// beside a folder outside it and the demo universe.
const Layout& layout() {
    static const Layout made = [] {
        Layout l;
        const fs::path root = lw_fuzz::scratch().root() / "journal";
        l.privateFolder = root / "private";
        l.outside = root / "outside";
        l.demoPackages = root / "demo" / "import";
        put(l.privateFolder / "a.zip", "PK");
        put(l.privateFolder / "B.ZIP", "PK");
        put(l.privateFolder / "sub" / "c.zip", "PK");
        put(l.privateFolder / "x.lwalias", "{}");
        put(l.privateFolder / "y.LWALIAS", "{}");
        put(l.privateFolder / ".hidden.zip", "PK");
        put(l.privateFolder / "notes.txt", "text");
        std::error_code ignored;
        fs::create_directories(l.privateFolder / "folder.zip", ignored);
        put(l.outside / "o.zip", "PK");
        put(l.outside / "o.lwalias", "{}");
        put(l.outside / "inner" / "p.zip", "PK");
        put(l.demoPackages / "d.zip", "PK");
        fs::create_symlink(l.outside / "o.zip", l.privateFolder / "out.zip", ignored);
        fs::create_directory_symlink(l.outside, l.privateFolder / "linked", ignored);
        fs::create_symlink(l.privateFolder / "a.zip", l.privateFolder / "in.zip", ignored);
        fs::create_directory_symlink(l.privateFolder, l.outside / "back", ignored);
        l.scan = lw::LocalService::candidateFilesIn(l.privateFolder);
        l.tree = treeOf(root, lw::PrivateImportJournal::fileIn(l.privateFolder));
        return l;
    }();
    return made;
}

std::string substituted(const uint8_t* data, size_t size, const Layout& l) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '$' && i + 1 < input.size()) {
            const char key = input[i + 1];
            const fs::path* folder = key == 'P'   ? &l.privateFolder
                                     : key == 'O' ? &l.outside
                                     : key == 'D' ? &l.demoPackages
                                                  : nullptr;
            if (folder != nullptr) {
                text += folder->string();
                ++i;
                continue;
            }
        }
        text += input[i];
    }
    return text;
}

void expectConfined(const lw::PrivateImportResume& resume, const Layout& l, bool withDemo) {
    using Action = lw::PrivateImportResume::Action;
    const std::set<fs::path> scanned(l.scan.begin(), l.scan.end());
    for (const fs::path& candidate : resume.candidates) {
        if (resume.action != Action::importCandidates || scanned.count(candidate) == 0) std::abort();
    }
    if (resume.action == Action::importCandidates && resume.candidates.empty()) std::abort();
    if (resume.action == Action::importDemoPackages && (!withDemo || resume.demoPackages != l.demoPackages)) {
        std::abort();
    }
    if (resume.action != Action::importDemoPackages && !resume.demoPackages.empty()) std::abort();
    if (resume.action == Action::importAfresh && resume.reason.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lw_fuzz::initAppOnce();
    const Layout& l = layout();
    const fs::path journalFile = lw::PrivateImportJournal::fileIn(l.privateFolder);
    put(journalFile, substituted(data, size, l));

    const std::optional<lw::PrivateImportJournal> journal = lw::PrivateImportJournal::readFile(journalFile);
    if (!journal) std::abort();
    expectConfined(lw::planPrivateImportResume(*journal, l.privateFolder, l.demoPackages), l, true);
    expectConfined(lw::planPrivateImportResume(*journal, l.privateFolder, std::nullopt), l, false);

    if (treeOf(l.privateFolder.parent_path(), journalFile) != l.tree) std::abort();
    return 0;
}
