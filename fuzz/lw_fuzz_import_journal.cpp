// The private import's journal from outside, read and judged the way a start does before it
// imports anything. The input is the journal's text, in which "$P", "$O" and "$D" stand for
// the private install folder, a folder outside it and the program's own demo universe
// folder, so that the fuzzer can name real files. Besides the sanitizers, a finding is a
// resume that would import a file a scan of the private install folder does not take,
// would copy from any other folder than the program's own demo universe, or any file of
// the three folders written, removed or changed while the journal was read and judged.
//
// A resume of a demo import copies the demo packages again, and the world decides what
// lies under their names in the private install folder: nothing, a stale copy, a link to a
// file or a folder outside, a link to nothing yet, a hard link to a file outside, a named
// pipe or a folder. The bytes after the input's first NUL byte choose it, one per package
// (without a NUL byte: a dangling link, a hard link and a pipe). The copy is a finding when
// anything outside or in the demo universe changes (bytes, inode, modification time), when
// a call would write there, write through a link, truncate a hard-linked file or block on a
// pipe (the write guard), or when a package's name ends up as anything but a regular file
// of one link with the package's bytes (a folder in the way stays, and is skipped).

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

#include <sys/stat.h>

#include "content/local_service.h"
#include "content/private_import.h"
#include "content/private_import_journal.h"
#include "fuzz_app.h"
#include "fuzz_files.h"
#include "fuzz_write_guard.h"

namespace fs = std::filesystem;

namespace {

struct Layout {
    fs::path privateFolder;
    fs::path outside;
    fs::path demoPackages;
};

// The demo packages, whose names the world fills in the private install folder.
const char* const kDemoNames[] = {"d.zip", "e.zip", "f.zip"};

enum class Entry : uint8_t {
    nothing,
    staleCopy,
    linkToFile,
    linkToFolder,
    danglingLink,
    hardLink,
    pipe,
    folder,
    count
};

void put(const fs::path& file, const std::string& text) {
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    std::ofstream(file, std::ios::binary) << text;
}

// Every entry below the scratch folder but the journal: its kind, size, inode, modification
// time and link target.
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
        struct stat status {};
        ::lstat(path.c_str(), &status);
        if (S_ISLNK(status.st_mode)) {
            entry = "link:" + fs::read_symlink(path, ignored).string();
        } else if (S_ISDIR(status.st_mode)) {
            entry = "folder";
        } else {
            entry = (S_ISFIFO(status.st_mode) ? "pipe:" : "file:") + std::to_string(status.st_size) + ":" +
                    std::to_string(status.st_ino) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
                    std::to_string(status.st_mtim.tv_nsec);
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
        for (const char* name : kDemoNames) put(l.demoPackages / name, std::string("PK demo ") + name);
        fs::create_symlink(l.outside / "o.zip", l.privateFolder / "out.zip", ignored);
        fs::create_directory_symlink(l.outside, l.privateFolder / "linked", ignored);
        fs::create_symlink(l.privateFolder / "a.zip", l.privateFolder / "in.zip", ignored);
        fs::create_directory_symlink(l.privateFolder, l.outside / "back", ignored);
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

// Lays out what lies under each demo package's name in the private install folder.
void placeEntries(const Layout& l, const std::string& world) {
    static const Entry kDefault[] = {Entry::danglingLink, Entry::hardLink, Entry::pipe};
    for (std::size_t i = 0; i < std::size(kDemoNames); ++i) {
        Entry entry = world.empty() ? kDefault[i] : Entry::nothing;
        if (i < world.size()) {
            entry = static_cast<Entry>(static_cast<uint8_t>(world[i]) % static_cast<uint8_t>(Entry::count));
        }
        const fs::path path = l.privateFolder / kDemoNames[i];
        std::error_code ignored;
        fs::remove_all(path, ignored);
        fs::remove(path.string() + ".tmp", ignored);
        switch (entry) {
            case Entry::nothing:
            case Entry::count: break;
            case Entry::staleCopy: put(path, "PK stale"); break;
            case Entry::linkToFile: fs::create_symlink(l.outside / "o.zip", path, ignored); break;
            case Entry::linkToFolder: fs::create_directory_symlink(l.outside / "inner", path, ignored); break;
            case Entry::danglingLink: fs::create_symlink(l.outside / "not-yet.zip", path, ignored); break;
            case Entry::hardLink: fs::create_hard_link(l.outside / "o.zip", path, ignored); break;
            case Entry::pipe:
                if (::mkfifo(path.c_str(), 0644) != 0) std::abort();
                break;
            case Entry::folder: fs::create_directories(path / "in the way", ignored); break;
        }
    }
}

// The copy of a resumed demo import into the world, under the write guard.
void copyAgain(const Layout& l) {
    const fs::path root = l.privateFolder.parent_path();
    const auto outsideBefore = treeOf(l.outside, {});
    const auto demoBefore = treeOf(root / "demo", {});
    std::vector<bool> folderInTheWay;
    for (const char* name : kDemoNames) {
        struct stat status {};
        folderInTheWay.push_back(::lstat((l.privateFolder / name).c_str(), &status) == 0 && S_ISDIR(status.st_mode));
    }
    lw_fuzz::guard::arm({l.outside, root / "demo"}, {l.privateFolder});
    lw::copyDemoPackages(l.demoPackages, l.privateFolder);
    lw_fuzz::guard::disarm();
    if (treeOf(l.outside, {}) != outsideBefore || treeOf(root / "demo", {}) != demoBefore) std::abort();
    if (fs::exists(fs::symlink_status(l.outside / "not-yet.zip"))) std::abort();
    for (std::size_t i = 0; i < std::size(kDemoNames); ++i) {
        const fs::path path = l.privateFolder / kDemoNames[i];
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) std::abort();
        if (folderInTheWay[i]) {
            if (!S_ISDIR(status.st_mode)) std::abort();
            continue;
        }
        if (!S_ISREG(status.st_mode) || status.st_nlink != 1) std::abort();
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes != std::string("PK demo ") + kDemoNames[i]) std::abort();
        if (fs::exists(fs::symlink_status(path.string() + ".tmp"))) std::abort();
    }
}

void expectConfined(const lw::PrivateImportResume& resume, const Layout& l, bool withDemo,
                    const std::vector<fs::path>& scan) {
    using Action = lw::PrivateImportResume::Action;
    const std::set<fs::path> scanned(scan.begin(), scan.end());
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
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string journalText = input.substr(0, nul);
    placeEntries(l, nul == std::string::npos ? std::string() : input.substr(nul + 1));
    const fs::path journalFile = lw::PrivateImportJournal::fileIn(l.privateFolder);
    put(journalFile, substituted(reinterpret_cast<const uint8_t*>(journalText.data()), journalText.size(), l));
    const std::vector<fs::path> scan = lw::LocalService::candidateFilesIn(l.privateFolder);
    const auto tree = treeOf(l.privateFolder.parent_path(), journalFile);

    lw_fuzz::guard::arm({l.outside, l.demoPackages.parent_path()}, {l.privateFolder});
    const std::optional<lw::PrivateImportJournal> journal = lw::PrivateImportJournal::readFile(journalFile);
    if (!journal) std::abort();
    const lw::PrivateImportResume withDemo = lw::planPrivateImportResume(*journal, l.privateFolder, l.demoPackages);
    expectConfined(withDemo, l, true, scan);
    expectConfined(lw::planPrivateImportResume(*journal, l.privateFolder, std::nullopt), l, false, scan);
    lw_fuzz::guard::disarm();

    if (treeOf(l.privateFolder.parent_path(), journalFile) != tree) std::abort();
    if (withDemo.action == lw::PrivateImportResume::Action::importDemoPackages) copyAgain(l);
    return 0;
}
