/*
 * Creates, reads, appends to, replaces and removes files, checking what kind of file really sits
 * under a name. Functions that return an OwnFileOpening pass their descriptor to checked(), which
 * inspects the opened file and hands it on in an OwnFile that closes it. Replacing goes through
 * replaceWith(): a temporary file is filled, synced, closed and renamed over the target, so the
 * target holds either the old content or the new. Errors come back as text, and an empty optional
 * from a writing step means success.
 */
#include "services/own_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>

namespace lw {

namespace fs = std::filesystem;

namespace {

std::string reason(const std::string& step, const fs::path& path, int error) {
    return step + " " + path.string() + ": " + std::strerror(error);
}

// Devices and sockets fall through to the general text. The link count is tested last because
// folders commonly have several links. A symbolic link shows up only in a status from lstat(),
// since fstat() describes the file that was opened.
std::optional<std::string> kindOf(const struct stat& status) {
    if (S_ISLNK(status.st_mode)) return std::string("it is a symbolic link");
    if (S_ISDIR(status.st_mode)) return std::string("it is a folder");
    if (S_ISFIFO(status.st_mode)) return std::string("it is a named pipe");
    if (!S_ISREG(status.st_mode)) return std::string("it is no regular file");
    if (status.st_nlink > 1) return std::string("it shares its data with another name (a hard link)");
    return std::nullopt;
}

// O_NOFOLLOW refuses a symbolic link as the last part of the path only; links among the folders
// above are still followed. O_NONBLOCK keeps the open from waiting for the other end of a named
// pipe. A created file gets mode 0644 less the umask.
int openNoFollow(const fs::path& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The descriptor is kept only when it names a regular file, with one link unless it is
// opened for `reading`.
OwnFileOpening checked(const fs::path& path, int fd, bool reading = false) {
    OwnFileOpening opening;
    // Takes over the descriptor at once, so the early returns below close it and callers must not.
    OwnFile file(path, fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        opening.error = reason("Cannot inspect", path, errno);
        return opening;
    }
    std::optional<std::string> wrong = kindOf(status);
    // Reading cannot change data shared with another name, so a hard link is accepted here, while
    // other kinds stay refused.
    if (reading && S_ISREG(status.st_mode)) wrong.reset();
    if (wrong) {
        opening.error = (reading ? "Not reading " : "Not writing ") + path.string() + ": " + *wrong;
        return opening;
    }
    // Reads and writes block as usual once the file is known to be a regular one.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    opening.file = std::move(file);
    return opening;
}

}  // namespace

OwnFile::~OwnFile() {
    if (m_fd >= 0) ::close(m_fd);
}

// The source is left with -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
OwnFile::OwnFile(OwnFile&& other) noexcept : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1)) {}

OwnFile& OwnFile::operator=(OwnFile&& other) noexcept {
    // Without this test a self-assignment would close the descriptor and then go on holding its
    // number.
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

std::optional<std::string> OwnFile::writeAll(std::string_view bytes) {
    std::size_t written = 0;
    // write() may take fewer bytes than offered, so the loop resumes after those already taken. A
    // failure midway leaves the earlier bytes in the file.
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 sets no errno and would repeat forever, so it is reported as EIO.
        if (n <= 0) return reason("Cannot write", m_path, n < 0 ? errno : EIO);
        written += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

std::optional<std::string> OwnFile::sync() {
    if (::fsync(m_fd) != 0) return reason("Cannot flush", m_path, errno);
    return std::nullopt;
}

std::optional<std::string> OwnFile::close() {
    // Cleared before closing, so the destructor does not close the same number again after a
    // failure, when it may already belong to another file. A second close() does nothing and
    // succeeds.
    const int fd = std::exchange(m_fd, -1);
    if (fd >= 0 && ::close(fd) != 0) return reason("Cannot close", m_path, errno);
    return std::nullopt;
}

// From here on the caller has to close the descriptor.
int OwnFile::release() { return std::exchange(m_fd, -1); }

namespace OwnFiles {

std::optional<std::string> wrongKind(const fs::path& path) {
    struct stat status {};
    // lstat() looks at the name itself, so a link is seen as a link. No answer means an acceptable
    // file or one that could not be inspected, such as a missing one, so it does not prove that
    // the file exists.
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return kindOf(status);
}

std::optional<std::string> removeEntry(const fs::path& path) {
    // An entry already gone counts as removed. A symbolic link is removed itself, and what it
    // points to stays.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return std::nullopt;
    return reason("Cannot remove", path, errno);
}

OwnFileOpening createFresh(const fs::path& path) {
    // O_EXCL fails when the name exists in whatever form, so success means a new, empty file. An
    // existing entry is removed and the creation tried once more; if the name is taken again in
    // between, the caller gets the error.
    int fd = openNoFollow(path, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0 && errno == EEXIST) {
        if (std::optional<std::string> error = removeEntry(path)) return OwnFileOpening{{}, *error};
        fd = openNoFollow(path, O_WRONLY | O_CREAT | O_EXCL);
    }
    if (fd < 0) return OwnFileOpening{{}, reason("Cannot create", path, errno)};
    return checked(path, fd);
}

namespace {

constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr std::size_t kRandomLetters = 6;
// Room for the rest of a temporary name below the usual limit of 255 bytes a name.
constexpr std::size_t kKeptNameBytes = 200;
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Far more draws than taken names a folder could hold by chance.
constexpr int kDraws = 100;

// "a.json" gives ".a.json.", and with letters and ending the name becomes, say,
// ".a.json.Ab3xZ9.tmp". The longest possible name is 1 + 200 + 1 + 6 + 4 = 212 bytes.
// targetOfTemporaryName() takes this form apart again, so both must change together.
std::string temporaryStem(const fs::path& target) {
    return "." + target.filename().string().substr(0, kKeptNameBytes) + ".";
}

std::string randomLetters() {
    // Each thread seeds its own generator, so no lock is needed. A repeated draw does no harm,
    // because the caller creates with O_EXCL and draws again.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    std::string letters(kRandomLetters, ' ');
    for (char& letter : letters) letter = kLetters[pick(generator)];
    return letters;
}

}  // namespace

OwnFileOpening createTemporaryFor(const fs::path& target, const fs::path& folder) {
    // By default the temporary lies beside the target. Another folder must be on the same file
    // system, since replaceWith() ends in a rename and has no copy to fall back on.
    const fs::path where = folder.empty() ? target.parent_path() : folder;
    const std::string stem = temporaryStem(target);
    fs::path path;
    for (int draw = 0; draw < kDraws; ++draw) {
        path = where / (stem + randomLetters() + std::string(kTemporaryEnd));
        const int fd = openNoFollow(path, O_WRONLY | O_CREAT | O_EXCL);
        if (fd >= 0) {
            OwnFileOpening opening = checked(path, fd);
            // The entry was created just above, so it is removed again when checked() refuses it.
            if (!opening.file.isOpen()) ::unlink(path.c_str());
            return opening;
        }
        // Only a taken name is worth another draw; a missing folder or a denied permission would
        // fail the same way again.
        if (errno != EEXIST) return OwnFileOpening{{}, reason("Cannot create", path, errno)};
    }
    return OwnFileOpening{{}, "Cannot create a temporary file for " + target.string() + ": every name drawn was taken"};
}

std::optional<std::string> targetOfTemporaryName(const std::string& name) {
    // The fixed tail is 1 + 6 + 4 = 11 bytes. In ".a.json.Ab3xZ9.tmp", 18 bytes long, the
    // separating dot is therefore at index 7 and the answer is "a.json". Counting from the end
    // lets the target's own name contain dots. At least 13 bytes are needed, for the leading dot
    // and one byte of target name.
    const std::size_t tail = 1 + kRandomLetters + kTemporaryEnd.size();
    if (name.size() < 2 + tail || name.front() != '.' || !name.ends_with(kTemporaryEnd)) return std::nullopt;
    const std::size_t dot = name.size() - tail;
    if (name[dot] != '.') return std::nullopt;
    for (std::size_t i = dot + 1; i < dot + 1 + kRandomLetters; ++i) {
        if (kLetters.find(name[i]) == std::string_view::npos) return std::nullopt;
    }
    return name.substr(1, dot - 1);
}

namespace {

// The regular files of one link in `folder` under a temporary name whose target `wanted`
// accepts, removed.
template <class Wanted>
std::vector<fs::path> removeTemporariesIn(const fs::path& folder, Wanted wanted) {
    std::vector<fs::path> removed;
    std::error_code error;
    // The error-code forms do not throw: a folder that is missing or unreadable ends the loop, and
    // what was removed so far is returned.
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const std::optional<std::string> of = targetOfTemporaryName(it->path().filename().string());
        if (!of || !wanted(*of)) continue;
        struct stat status {};
        // The program's own are regular files of one name; another name of the same data
        // was put there by someone else.
        if (::lstat(it->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) continue;
        // An entry that cannot be removed is passed over, so the list names only files that are
        // really gone.
        if (::unlink(it->path().c_str()) == 0) removed.push_back(it->path());
    }
    return removed;
}

}  // namespace

std::vector<fs::path> removeLeftoverTemporaries(const fs::path& target) {
    // Cut exactly as temporaryStem() cuts it, or a target with a longer name would never match its
    // own temporaries.
    const std::string targetName = target.filename().string().substr(0, kKeptNameBytes);
    return removeTemporariesIn(target.parent_path(), [&targetName](const std::string& of) { return of == targetName; });
}

// Accepts the temporaries of every target. Call it, like the function above, only while no
// replacement is running there: one in progress would lose its temporary file and fail at the
// rename.
std::vector<fs::path> removeLeftoverTemporariesIn(const fs::path& folder) {
    return removeTemporariesIn(folder, [](const std::string&) { return true; });
}

OwnFileOpening openToContinue(const fs::path& path) {
    // Testing the name first gives a plain explanation where the open would report only an error
    // number. The entry can change before the open, so checked() tests the opened file again.
    if (std::optional<std::string> wrong = wrongKind(path)) {
        return OwnFileOpening{{}, "Not continuing " + path.string() + ": " + *wrong};
    }
    // Without O_CREAT a missing file is an error, unlike in openToAppend(). O_APPEND puts each
    // write at the current end of the file.
    const int fd = openNoFollow(path, O_WRONLY | O_APPEND);
    if (fd < 0) return OwnFileOpening{{}, reason("Cannot open", path, errno)};
    return checked(path, fd);
}

OwnFileOpening openToAppend(const fs::path& path) {
    const int fd = openNoFollow(path, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0) {
        // Saved because the lstat() inside wrongKind() may overwrite errno.
        const int error = errno;
        if (std::optional<std::string> wrong = wrongKind(path)) {
            return OwnFileOpening{{}, "Not writing " + path.string() + ": " + *wrong};
        }
        return OwnFileOpening{{}, reason("Cannot open", path, error)};
    }
    return checked(path, fd);
}

// The rename lives in the folder's own data: until that is on disk, a power cut can bring
// the previous file back under the name. As SQLite does for its journal, a folder that
// cannot be opened or synced (some file systems refuse it) does not fail the write, whose
// file is in place by then.
void syncFolderOf(const fs::path& entry) {
    // A bare file name has an empty parent path, which cannot be opened, so the current folder
    // stands in for it.
    const fs::path folder = entry.parent_path().empty() ? fs::path(".") : entry.parent_path();
    int fd;
    do {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

namespace {

// Writes what `fill` gives into a fresh temporary file and renames it over `target`.
template <class Fill>
std::optional<std::string> replaceWith(const fs::path& target, const fs::path& temporaryFolder, Fill fill) {
    OwnFileOpening opening = createTemporaryFor(target, temporaryFolder);
    if (!opening.file.isOpen()) return opening.error;
    const fs::path temporary = opening.file.path();
    std::optional<std::string> error;
    try {
        error = fill(opening.file);
    } catch (...) {
        // The exception goes on to the caller, but neither the descriptor nor the temporary file
        // outlives it, and the target is still untouched.
        opening.file.close();
        ::unlink(temporary.c_str());
        throw;
    }
    // The data must be on disk before the rename, or a power cut could leave the target's name on
    // incomplete content. The close is checked too, because some file systems report a failed
    // write only then.
    if (!error) error = opening.file.sync();
    if (!error) error = opening.file.close();
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = reason("Cannot rename " + temporary.string() + " to", target, errno);
    }
    // An error here means that the rename did not happen, so the previous target is still in place
    // and only the temporary file has to go.
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    syncFolderOf(target);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> replace(const fs::path& file, std::string_view bytes, const fs::path& temporaryFolder,
                                   const std::function<void()>& halfWritten) {
    return replaceWith(file, temporaryFolder, [bytes, &halfWritten](OwnFile& out) {
        // Splitting the write lets halfWritten, when given, run while the temporary file is partly
        // filled and the target still old: 5 bytes are written as 2 and then 3. If it throws,
        // replaceWith() cleans up.
        const std::size_t half = bytes.size() / 2;
        std::optional<std::string> error = out.writeAll(bytes.substr(0, half));
        if (!error && halfWritten) halfWritten();
        if (!error) error = out.writeAll(bytes.substr(half));
        return error;
    });
}

std::optional<std::string> copyOver(const fs::path& source, const fs::path& target) {
    int fd;
    do {
        // A symbolic link as source is followed. O_NONBLOCK keeps a named pipe from stalling the
        // open before the kind test below refuses it.
        fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return reason("Cannot open", source, errno);
    OwnFile in(source, fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) return reason("Cannot inspect", source, errno);
    if (!S_ISREG(status.st_mode)) return "Not copying " + source.string() + ": it is no regular file";
    // Only the bytes are copied: the target becomes a new file with the mode openNoFollow() gives,
    // not the source's permissions.
    return replaceWith(target, {}, [&in](OwnFile& out) -> std::optional<std::string> {
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(in.fd(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return reason("Cannot read", in.path(), errno);
            if (n == 0) return std::nullopt;
            if (std::optional<std::string> error =
                    out.writeAll(std::string_view(buffer, static_cast<std::size_t>(n)))) {
                return error;
            }
        }
    });
}

std::optional<std::string> moveOver(const fs::path& source, const fs::path& target) {
    if (::rename(source.c_str(), target.c_str()) == 0) return std::nullopt;
    // EXDEV means that the two paths lie on different file systems, which a rename cannot cross.
    // The source is removed only after the copy is in place, so a failed copy loses nothing; if
    // the removal fails, both files exist and the error is returned.
    if (errno != EXDEV) return reason("Cannot rename " + source.string() + " to", target, errno);
    if (std::optional<std::string> error = copyOver(source, target)) return error;
    return removeEntry(source);
}

}  // namespace OwnFiles

namespace OwnFiles {

OwnFileOpening openToRead(const fs::path& path, FinalLink finalLink) {
    const int noFollow = finalLink == FinalLink::refuse ? O_NOFOLLOW : 0;
    int fd;
    do {
        // O_NOCTTY keeps a terminal device opened by this name from becoming the process's
        // controlling terminal.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | noFollow);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        // ELOOP can also come from too long a chain of links, so it is explained as a refused link
        // only when following was turned off and the name itself shows a wrong kind.
        if (error == ELOOP && noFollow) {
            if (std::optional<std::string> wrong = wrongKind(path)) {
                return OwnFileOpening{{}, "Not reading " + path.string() + ": " + *wrong};
            }
        }
        return OwnFileOpening{{}, reason("Cannot open", path, error)};
    }
    return checked(path, fd, true);
}

OwnFileBytes readAtMost(OwnFile& file, std::size_t limit) {
    std::string bytes;
    char buffer[64 * 1024];
    // Reads on from the file's current position until the limit or the end, since one read() may
    // give less than asked. Reaching the limit does not tell whether more follows, and an error
    // discards the bytes already read.
    while (bytes.size() < limit) {
        const ssize_t n = ::read(file.fd(), buffer, std::min(sizeof buffer, limit - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return OwnFileBytes{std::nullopt, reason("Cannot read", file.path(), errno)};
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return OwnFileBytes{std::move(bytes), {}};
}

OwnFileBytes readWhole(const fs::path& path, std::size_t maxBytes) {
    OwnFileOpening opening = openToRead(path);
    if (!opening.file.isOpen()) return OwnFileBytes{std::nullopt, opening.error};
    const OwnFileBytes tooLarge{
        std::nullopt, "Not reading " + path.string() + ": it is larger than " + std::to_string(maxBytes) + " bytes"};
    struct stat status {};
    // Refuses a large file before any of it is read. The size is only a first test, as the file
    // may still grow.
    if (::fstat(opening.file.fd(), &status) == 0 && static_cast<std::uintmax_t>(status.st_size) > maxBytes) {
        return tooLarge;
    }
    // One byte beyond the bound tells a file that grew since apart.
    OwnFileBytes read = readAtMost(opening.file, std::max(maxBytes + 1, maxBytes));
    // With a bound of 10 up to 11 bytes are read: 10 are returned, 11 mean too large. For the
    // largest std::size_t the added one wraps to 0, and std::max keeps the bound itself.
    if (read.bytes && read.bytes->size() > maxBytes) return tooLarge;
    return read;
}

std::optional<std::string> createIfMissing(const fs::path& path) {
    struct stat status {};
    // A regular file stays as it is, whatever its content. A symbolic link does not count as one,
    // even if it points to one: createFresh() removes the link and puts an empty file in its
    // place.
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return std::nullopt;
    OwnFileOpening opening = createFresh(path);
    if (!opening.file.isOpen()) return opening.error;
    return opening.file.close();
}

}  // namespace OwnFiles

}  // namespace lw
