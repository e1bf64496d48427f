// A database file from outside, as the Vault opens it, in a folder where anything may lie
// under the database's names. The input is the SQL that builds the file's content: a fuzzer
// cannot get past the encryption of raw bytes, so the target builds an encrypted file with
// the right key from the statements and hands it to the Vault (the inventory, an open for
// use and the open that may discard the file, as the start-up's fall-back runs them).
//
// The bytes after the input's first NUL byte choose what lies under each of the database's
// names (the file, its journals, the temporary name of a copy): nothing, the built file, a
// link to a file or a folder outside, a link to nothing yet, a hard link to a file outside,
// a named pipe, a socket, a folder, a link loop, a link to /dev/zero. Without a NUL byte the
// built file lies at the database's name and nothing else anywhere. Besides the sanitizers,
// a finding is: anything outside the database's folder written, removed or changed (the
// write guard, and the folder's entries before and after); an open that would write
// through a link or block on a pipe (the write guard); a database name left holding
// anything but nothing or a regular file of one link; an entry that is not kept, set aside
// as it was under the lowest free "<name>.set-aside-<n>" (the byte after the names' bytes
// lays out which of those names earlier starts took: none, a few with a gap, the first 999,
// those and the 1001st, at one name, and fewer at the others), or a taken one changed; a set-aside the opens do not
// report, once each; or a failed open that discards when no file with the input's content lay at the name, since then
// the start-up must come up on a new one.

#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_app.h"
#include "fuzz_files.h"
#include "fuzz_write_guard.h"
#include "storage/vault.h"

namespace fs = std::filesystem;

namespace {

const std::vector<int> kKey = {7, 7, 7, 7};

const lw::RecordSchema& itemSchema() {
    static const lw::RecordSchema schema{
        "Item", lw::RecordKind::embedded, {{"text", lw::PropertyType::text}, {"at", lw::PropertyType::timestamp}}};
    return schema;
}

const lw::RecordSchema& noteSchema() {
    static const lw::RecordSchema schema{"Note",
                                         lw::RecordKind::topLevel,
                                         {{"id", lw::PropertyType::text, false, false, {}, true},
                                          {"weight", lw::PropertyType::real},
                                          {"tags", lw::PropertyType::text, false, true},
                                          {"items", lw::PropertyType::embeddedObject, false, true, "Item"},
                                          {"cover", lw::PropertyType::embeddedObject, true, false, "Item"}}};
    return schema;
}

lw::VaultConfiguration configuration(const std::string& path, bool discard) {
    lw::VaultConfiguration config;
    config.schemas = {&noteSchema(), &itemSchema()};
    config.path = path;
    config.schemaVersion = 2;
    config.encryptionKey = kKey;
    config.shouldDeleteIfMigrationNeeded = discard;
    config.migrationCallback = [](lw::VaultMigration&, std::int64_t) {};
    return config;
}

// Statements may only build the one file: no other files, no endless queries.
int onlyThisFile(void*, int action, const char*, const char*, const char*, const char*) {
    return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}
int stopLongRuns(void* steps) { return ++*static_cast<int*>(steps) > 10000 ? 1 : 0; }

bool buildFile(const std::string& path, const std::string& sql) {
    lw::Vault::deleteFiles(path);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    std::vector<unsigned char> bytes(kKey.begin(), kKey.end());
    EVP_Digest(bytes.data(), bytes.size(), digest, &digestSize, EVP_sha256(), nullptr);
    std::string key = "PRAGMA key = \"x'";
    for (unsigned int i = 0; i < digestSize; ++i) {
        static const char* hex = "0123456789abcdef";
        key += hex[digest[i] >> 4];
        key += hex[digest[i] & 15];
    }
    key += "'\"";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_exec(db, key.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA cipher_page_size = 4096", nullptr, nullptr, nullptr);
    sqlite3_set_authorizer(db, onlyThisFile, nullptr);
    int steps = 0;
    sqlite3_progress_handler(db, 1000, stopLongRuns, &steps);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    return true;
}

// ---------------------------------------------------------------------------------------
// The world around the database

struct Layout {
    fs::path built;    // where the input's file is built
    fs::path own;      // the database's folder
    fs::path outside;  // a folder beside it
    fs::path database() const { return own / "input.vault"; }
};

const Layout& layout() {
    static const Layout made = [] {
        Layout l;
        const fs::path root = lw_fuzz::scratch().root() / "vault";
        l.built = root / "built" / "input.vault";
        l.own = root / "own";
        l.outside = root / "outside";
        std::error_code ignored;
        fs::create_directories(l.built.parent_path(), ignored);
        return l;
    }();
    return made;
}

// The database's names: the file, the journals SQLite keeps beside it, and the temporary
// name a copy of the file is written under.
const char* const kSuffixes[] = {"", "-journal", "-wal", "-shm", ".tmp"};

enum class Entry : uint8_t {
    nothing,
    builtFile,
    linkToFile,
    linkToFolder,
    danglingLink,
    hardLink,
    pipe,
    socket,
    folder,
    linkLoop,
    linkToDevZero,
    count
};

void makeSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.string().size() >= sizeof(address.sun_path)) std::abort();
    std::strcpy(address.sun_path, path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) std::abort();
    ::close(fd);
}

// Puts `entry` at `path`. What a link or a hard link at the database's name leads to holds
// the input's file, elsewhere a file of other bytes.
void place(Entry entry, const fs::path& path, bool isDatabase, const Layout& l) {
    std::error_code ignored;
    const fs::path target = l.outside / (isDatabase ? "real.vault" : "victim");
    switch (entry) {
        case Entry::nothing:
        case Entry::count: break;
        case Entry::builtFile:
            if (isDatabase) {
                fs::copy_file(l.built, path, fs::copy_options::overwrite_existing, ignored);
            } else {
                std::ofstream(path, std::ios::binary) << "stale bytes under a journal's name";
            }
            break;
        case Entry::linkToFile: fs::create_symlink(target, path, ignored); break;
        case Entry::linkToFolder: fs::create_directory_symlink(l.outside / "inner", path, ignored); break;
        case Entry::danglingLink: fs::create_symlink(l.outside / "not-yet", path, ignored); break;
        case Entry::hardLink: fs::create_hard_link(target, path, ignored); break;
        case Entry::pipe:
            if (::mkfifo(path.c_str(), 0644) != 0) std::abort();
            break;
        case Entry::socket: makeSocket(path); break;
        case Entry::folder: fs::create_directories(path / "in the way", ignored); break;
        case Entry::linkLoop:
            fs::create_symlink(path.filename().string() + ".loop", path, ignored);
            fs::create_symlink(path.filename(), path.string() + ".loop", ignored);
            break;
        case Entry::linkToDevZero: fs::create_symlink("/dev/zero", path, ignored); break;
    }
}

// Every entry below `root`: its kind, size, inode, modification time and link target (not
// its link count, which a hard link's copy of its own changes).
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> tree;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        struct stat status {};
        ::lstat(it->path().c_str(), &status);
        std::string entry = std::to_string(status.st_mode & S_IFMT);
        if (S_ISLNK(status.st_mode)) {
            std::error_code ignored;
            entry += " -> " + fs::read_symlink(it->path(), ignored).string();
        } else if (!S_ISDIR(status.st_mode)) {
            entry += " " + std::to_string(status.st_size) + " " + std::to_string(status.st_ino) + " " +
                     std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
        }
        tree[it->path().string()] = entry;
    }
    return tree;
}

// An entry's kind and, for a link, where it leads.
std::string kindAt(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return "nothing";
    std::string kind = std::to_string(status.st_mode & S_IFMT);
    std::error_code ignored;
    if (S_ISLNK(status.st_mode)) kind += " -> " + fs::read_symlink(path, ignored).string();
    return kind;
}

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "finding: %s\n", what.c_str());
    std::abort();
}

bool isOwnFileOrNothing(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT;
    return S_ISREG(status.st_mode) && status.st_nlink == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lw_fuzz::initAppOnce();
    const Layout& l = layout();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string world = nul == std::string::npos ? std::string() : input.substr(nul + 1);
    if (!buildFile(l.built.string(), input.substr(0, nul))) return 0;

    std::error_code ignored;
    fs::remove_all(l.own, ignored);
    fs::remove_all(l.outside, ignored);
    fs::create_directories(l.own, ignored);
    fs::create_directories(l.outside / "inner", ignored);
    std::ofstream(l.outside / "victim", std::ios::binary) << "the bytes of a file outside";
    fs::copy_file(l.built, l.outside / "real.vault", ignored);

    const std::string database = l.database().string();
    std::vector<Entry> entries;
    std::vector<std::string> placed;
    for (std::size_t i = 0; i < std::size(kSuffixes); ++i) {
        Entry entry = i == 0 ? Entry::builtFile : Entry::nothing;
        if (!world.empty()) {
            entry = i < world.size()
                        ? static_cast<Entry>(static_cast<uint8_t>(world[i]) % static_cast<uint8_t>(Entry::count))
                        : Entry::nothing;
        }
        const fs::path name = database + kSuffixes[i];
        place(entry, name, i == 0, l);
        entries.push_back(entry);
        placed.push_back(kindAt(name));
    }
    // What earlier starts set aside at each of the database's names: the byte's layout at one
    // name it chooses, a small one (none, one, a few with a gap) at the others, so that a
    // thousand taken names cost one name's worth of files.
    const uint8_t takenChoice =
        world.size() > std::size(kSuffixes) ? static_cast<uint8_t>(world[std::size(kSuffixes)]) : 0;
    const std::size_t fullLayoutAt = (takenChoice / 5) % (std::size(kSuffixes) - 1);
    std::vector<fs::path> nextAside;
    for (std::size_t i = 0; i + 1 < std::size(kSuffixes); ++i) {
        const uint8_t choice = i == fullLayoutAt ? takenChoice : static_cast<uint8_t>((takenChoice + i) % 3);
        nextAside.push_back(lw_fuzz::takeSetAsideNames(database + kSuffixes[i], choice));
    }
    const auto ownBefore = treeOf(l.own);
    const auto outsideBefore = treeOf(l.outside);
    (void)lw::Vault::takeSetAsideEntries();

    bool discardingOpened = false;
    lw_fuzz::guard::arm({l.outside, "/dev"}, {l.own});
    try {
        (void)lw::Vault::inventory(database, kKey);
    } catch (const std::exception&) {
    }
    try {
        auto vault = lw::Vault::open(configuration(database, false));
        for (const lw::VaultObject& note : vault->objects("Note")) (void)note;
    } catch (const lw::VaultException&) {
    } catch (const std::exception&) {
        // The records themselves may hold text that is not JSON: the read refuses it.
    }
    try {
        auto vault = lw::Vault::open(configuration(database, true));
        (void)vault->count("Note");
        discardingOpened = true;
    } catch (const lw::VaultException&) {
    }
    lw_fuzz::guard::disarm();

    const std::vector<std::string> reported = lw::Vault::takeSetAsideEntries();
    if (treeOf(l.outside) != outsideBefore) finding("the folder outside changed");
    const auto ownAfter = treeOf(l.own);
    for (const auto& [path, entry] : ownBefore) {
        if (path.find(".set-aside-") == std::string::npos) continue;
        const auto now = ownAfter.find(path);
        if (now == ownAfter.end() || now->second != entry) finding(path + ", taken before, changed");
    }
    std::size_t setAside = 0;
    if (fs::exists(fs::symlink_status(l.outside / "not-yet"))) finding("a file was made outside");
    for (std::size_t i = 0; i < std::size(kSuffixes); ++i) {
        const fs::path name = database + kSuffixes[i];
        const Entry entry = entries[i];
        const bool kept = entry == Entry::nothing || entry == Entry::builtFile || entry == Entry::hardLink;
        // The temporary name is no database name: only a copy of the file ever uses it.
        if (i + 1 < std::size(kSuffixes) && !isOwnFileOrNothing(name))
            finding(name.string() + " is no file of its own");
        if (i + 1 < std::size(kSuffixes) && !kept) {
            if (kindAt(nextAside[i]) != placed[i]) finding(name.string() + " was not set aside as it was");
            ++setAside;
            const std::string said = "The entry at " + name.string() + " was set aside as " + nextAside[i].string();
            if (std::count_if(reported.begin(), reported.end(),
                              [&](const std::string& text) { return text.starts_with(said); }) != 1) {
                finding(name.string() + " was set aside without its one report");
            }
        }
    }
    if (reported.size() != setAside) finding("the opens reported another number of entries set aside");
    // No file with the input's bytes at the name: the discarding open makes a new one.
    if (entries[0] != Entry::builtFile && entries[0] != Entry::hardLink && !discardingOpened) {
        finding("the discarding open failed on a new file");
    }
    return 0;
}
