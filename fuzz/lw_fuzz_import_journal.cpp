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
//
// The next bytes of the world lay out the same kinds of entries beside the files, under the
// names the writes once took ("<name>.tmp") and under one of the program's own temporary
// names (where a stale copy is the leftover of a write cut off before its rename), and
// decide what the journal itself is (a regular file, or a link, a pipe, a folder... in its
// place, which is set aside unread), and which of the names the journal is set aside under
// earlier starts took (none, a few with a gap, the first 999, those and the 1001st): it
// goes to the lowest free one. A finding: an entry beside a file that is changed or
// removed, but for the journal's own leftover, which must go; a journal read through a
// link; anything left in the private install folder by the copy but the packages; a write
// of the journal that fails or leaves anything beside it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
#include "presets/atomic_text_file.h"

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

// The names the writes of `file` once took, and one of those they now draw.
fs::path oldTemporaryOf(const fs::path& file) { return file.string() + ".tmp"; }
fs::path ownTemporaryOf(const fs::path& file) {
    return file.parent_path() / ("." + file.filename().string() + ".Fz0000.tmp");
}

Entry entryOf(const std::string& world, std::size_t i, Entry otherwise) {
    if (i >= world.size()) return otherwise;
    return static_cast<Entry>(static_cast<uint8_t>(world[i]) % static_cast<uint8_t>(Entry::count));
}

// Puts `entry` at `path`, after whatever lay there; a stale copy holds `stale`.
void placeEntry(const Layout& l, const fs::path& path, Entry entry, const std::string& stale) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
    switch (entry) {
        case Entry::nothing:
        case Entry::count: break;
        case Entry::staleCopy: put(path, stale); break;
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

// The world's bytes: one per package for its name, then one per package for its old
// temporary name and one for its own, then the journal's old and own temporary names, then
// the journal itself.
constexpr std::size_t kJournalBeside = 3 * std::size(kDemoNames);
constexpr std::size_t kJournalItself = kJournalBeside + 2;
constexpr std::size_t kJournalTakenNames = kJournalItself + 1;

// Lays out what lies under each demo package's name in the private install folder and
// beside it.
void placeEntries(const Layout& l, const std::string& world) {
    static const Entry kDefault[] = {Entry::danglingLink, Entry::hardLink, Entry::pipe};
    const std::size_t n = std::size(kDemoNames);
    for (std::size_t i = 0; i < n; ++i) {
        const fs::path path = l.privateFolder / kDemoNames[i];
        placeEntry(l, path, entryOf(world, i, world.empty() ? kDefault[i] : Entry::nothing), "PK stale");
        placeEntry(l, oldTemporaryOf(path), entryOf(world, n + i, Entry::nothing), "PK old temporary");
        placeEntry(l, ownTemporaryOf(path), entryOf(world, 2 * n + i, Entry::nothing), "PK half a copy");
    }
    const fs::path journal = lw::PrivateImportJournal::fileIn(l.privateFolder);
    placeEntry(l, oldTemporaryOf(journal), entryOf(world, kJournalBeside, Entry::nothing), "{\"candidates\": [");
    placeEntry(l, ownTemporaryOf(journal), entryOf(world, kJournalBeside + 1, Entry::nothing), "{\"candidates\": [");
    // What earlier inputs set aside.
    std::error_code error;
    for (auto it = fs::directory_iterator(l.privateFolder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        if (it->path().filename().string().starts_with(journal.filename().string() + ".set-aside-")) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

// Puts the journal's text in place: the journal itself, or what the world puts at its name
// (a link to a file outside leads to the text).
void placeJournal(const Layout& l, const fs::path& file, const std::string& text, Entry entry) {
    std::error_code ignored;
    fs::remove_all(file, ignored);
    put(l.outside / "journal.json", text);
    switch (entry) {
        case Entry::nothing:
        case Entry::staleCopy:
        case Entry::count: put(file, text); break;
        case Entry::linkToFile: fs::create_symlink(l.outside / "journal.json", file, ignored); break;
        default: placeEntry(l, file, entry, text); break;
    }
}

// The private install folder but the packages' names (and what lies in a folder there).
std::map<std::string, std::string> besidePackages(const Layout& l) {
    std::map<std::string, std::string> tree = treeOf(l.privateFolder, {});
    std::erase_if(tree, [&l](const auto& entry) {
        for (const char* name : kDemoNames) {
            const std::string path = (l.privateFolder / name).string();
            if (entry.first == path || entry.first.starts_with(path + "/")) return true;
        }
        return false;
    });
    return tree;
}

// The copy of a resumed demo import into the world, under the write guard.
void copyAgain(const Layout& l) {
    const fs::path root = l.privateFolder.parent_path();
    const auto outsideBefore = treeOf(l.outside, {});
    const auto demoBefore = treeOf(root / "demo", {});
    const auto besideBefore = besidePackages(l);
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
    // Nothing beside the packages changed, and no temporary file is left.
    if (besidePackages(l) != besideBefore) std::abort();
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
    const std::string world = nul == std::string::npos ? std::string() : input.substr(nul + 1);
    placeEntries(l, world);
    const fs::path journalFile = lw::PrivateImportJournal::fileIn(l.privateFolder);
    const Entry journalEntry = entryOf(world, kJournalItself, Entry::nothing);
    placeJournal(l, journalFile,
                 substituted(reinterpret_cast<const uint8_t*>(journalText.data()), journalText.size(), l),
                 journalEntry);
    struct stat journalStatus {};
    const bool journalIsAFile = ::lstat(journalFile.c_str(), &journalStatus) == 0 && S_ISREG(journalStatus.st_mode);
    const fs::path setAside = lw_fuzz::takeSetAsideNames(
        journalFile, kJournalTakenNames < world.size() ? static_cast<uint8_t>(world[kJournalTakenNames]) : 0);
    const std::vector<fs::path> scan = lw::LocalService::candidateFilesIn(l.privateFolder);
    // The journal's own leftover goes; everything else stays as it is.
    const fs::path ownLeftover = ownTemporaryOf(journalFile);
    const bool leftoverGoes = entryOf(world, kJournalBeside + 1, Entry::nothing) == Entry::staleCopy;
    auto tree = treeOf(l.privateFolder.parent_path(), journalFile);
    if (leftoverGoes) tree.erase(ownLeftover.string());
    for (auto it = tree.begin(); it != tree.end();) {
        it = it->first.starts_with(journalFile.string() + "/") ? tree.erase(it) : std::next(it);
    }

    lw_fuzz::guard::arm({l.outside, l.demoPackages.parent_path()}, {l.privateFolder});
    const std::optional<lw::PrivateImportJournal> journal = lw::PrivateImportJournal::readFile(journalFile);
    if (!journal) std::abort();
    const lw::PrivateImportResume withDemo = lw::planPrivateImportResume(*journal, l.privateFolder, l.demoPackages);
    expectConfined(withDemo, l, true, scan);
    expectConfined(lw::planPrivateImportResume(*journal, l.privateFolder, std::nullopt), l, false, scan);
    lw_fuzz::guard::disarm();

    // What is no regular file at the journal's name is not read but set aside.
    if (!journalIsAFile && (!journal->unreadable || !fs::exists(fs::symlink_status(setAside)))) std::abort();
    auto after = treeOf(l.privateFolder.parent_path(), journalFile);
    for (auto it = after.begin(); it != after.end();) {
        const bool asidePart = it->first == setAside.string() || it->first.starts_with(setAside.string() + "/");
        it = asidePart ? after.erase(it) : std::next(it);
    }
    if (after != tree) std::abort();
    if (withDemo.action == lw::PrivateImportResume::Action::importDemoPackages) copyAgain(l);

    // The next write of the journal goes through whatever lies beside it.
    const auto besideBefore = besidePackages(l);
    lw_fuzz::guard::arm({l.outside, l.demoPackages.parent_path()}, {l.privateFolder});
    try {
        lw::AtomicTextFile::write(journalFile, R"({"candidates": []})").waitForFinished();
    } catch (...) {
        std::abort();
    }
    lw_fuzz::guard::disarm();
    struct stat written {};
    if (::lstat(journalFile.c_str(), &written) != 0 || !S_ISREG(written.st_mode) || written.st_nlink != 1) std::abort();
    auto besideAfter = besidePackages(l);
    besideAfter.erase(journalFile.string());
    auto expected = besideBefore;
    expected.erase(journalFile.string());
    if (besideAfter != expected) std::abort();
    return 0;
}
