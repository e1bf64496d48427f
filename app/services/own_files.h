#pragma once

// Every write of the program into its own folders goes through here. Those folders are
// outside input as much as any document (a synced folder, a restored backup, another
// program): an entry where the program expects its own file may be a symbolic link (to a
// file elsewhere, or to a path that does not exist yet), a hard link shared with a file
// elsewhere, a named pipe or a folder. One rule holds for all of them:
//
// - never write through a link: files are opened with O_NOFOLLOW, a new file is made with
//   O_CREAT | O_EXCL (which never follows a link either) and put in place by a rename, which
//   replaces a link rather than writing where it leads;
// - never open anything but a regular file: what is opened is checked with fstat, and a
//   file that shares its data with another name (more than one link) is not written into;
// - never block on open: O_NONBLOCK, so a named pipe without a reader cannot stall a thread.
//
// Removing an entry (unlink) never follows a link, and a folder is never removed here.
//
// The links and ".." of the folders above the file are the caller's to judge (see
// `OutsideNames::isBelow`); these functions judge the last name.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lw {

// An open descriptor of one of the program's own files, closed with the object.
class OwnFile {
public:
    OwnFile() = default;
    OwnFile(std::filesystem::path path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    ~OwnFile();
    OwnFile(OwnFile&& other) noexcept;
    OwnFile& operator=(OwnFile&& other) noexcept;
    OwnFile(const OwnFile&) = delete;
    OwnFile& operator=(const OwnFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const std::filesystem::path& path() const { return m_path; }

    // Each returns the reason of a failure, or nothing.
    std::optional<std::string> writeAll(std::string_view bytes);
    std::optional<std::string> sync();
    std::optional<std::string> close();
    // Hands the descriptor over to the caller, who closes it.
    int release();

private:
    std::filesystem::path m_path;
    int m_fd = -1;
};

// An open file, or why there is none.
struct OwnFileOpening {
    OwnFile file;
    std::string error;
};

namespace OwnFiles {

// Why the entry at `path` cannot be the program's regular file (a link, a pipe, a folder,
// a file with more than one link...), or nothing when it is one or does not exist.
std::optional<std::string> wrongKind(const std::filesystem::path& path);

// A new, empty regular file at `path`, opened for writing. The name is the program's own
// (a part, an extracted file): what lies there already and is no folder is removed first,
// so a stale file, a link or a pipe is replaced and never followed.
OwnFileOpening createFresh(const std::filesystem::path& path);

// A new, empty regular file under a name no entry had, for the content that is to replace
// `target`: "." + the target's name + "." + six random letters or digits + ".tmp", in
// `folder` (by default the target's own). It is made with O_CREAT | O_EXCL | O_NOFOLLOW and
// another name is drawn while one is taken, so that nothing lying under any name, a folder
// included, can block the write or be written through. The opened file's `path()` names it.
OwnFileOpening createTemporaryFor(const std::filesystem::path& target, const std::filesystem::path& folder = {});

// The name of the file whose temporary name (`createTemporaryFor`) `name` is, or none when
// `name` is no such name. A long target name is shortened in its temporary names, so the
// name given may be the start of the target's.
std::optional<std::string> targetOfTemporaryName(const std::string& name);

// Removes what writes of `target` cut off before their rename (a crash, a kill) left beside
// it: regular files of one link under its temporary names. Anything else under such a name
// (a folder, a link, a pipe, a hard link) is not the program's and stays. Gives the names removed. Call it where
// no write of `target` can be under way (its store's first read).
std::vector<std::filesystem::path> removeLeftoverTemporaries(const std::filesystem::path& target);

// The same for every file of `folder` at once: the regular files of one link under the
// temporary name of any file go, whatever else lies there stays. Call it where no write into
// the folder can be under way.
std::vector<std::filesystem::path> removeLeftoverTemporariesIn(const std::filesystem::path& folder);

// The regular file at `path`, opened to append to it, when it is one with a single link;
// otherwise none (and why), and the caller starts afresh.
OwnFileOpening openToContinue(const std::filesystem::path& path);

// The file at `path` opened to append to it, made when missing: a log or a record that
// grows. Fails on a link, a pipe or a file with more than one link.
OwnFileOpening openToAppend(const std::filesystem::path& path);

// Replaces `file` by one holding `bytes`: written to a temporary file of its own
// (`createTemporaryFor`, in `temporaryFolder`, by default the file's folder), flushed to
// disk, then renamed over `file`. A failure leaves `file` as it was and removes the
// temporary file; the result is its reason. `halfWritten` (tests) is called once half of the
// bytes are in the temporary file; what it throws is passed on the same way.
std::optional<std::string> replace(const std::filesystem::path& file, std::string_view bytes,
                                   const std::filesystem::path& temporaryFolder = {},
                                   const std::function<void()>& halfWritten = {});

// Puts a rename onto `entry` (a file or a folder) on disk: syncs the folder that holds it.
// A folder that cannot be opened or synced is let be.
void syncFolderOf(const std::filesystem::path& entry);

// Replaces `target` by a copy of the regular file `source` in the same way.
std::optional<std::string> copyOver(const std::filesystem::path& source, const std::filesystem::path& target);

// Moves `source` to `target` by a rename (which replaces a link or a file at `target`);
// across file systems by a copy and the removal of `source`.
std::optional<std::string> moveOver(const std::filesystem::path& source, const std::filesystem::path& target);

// Removes the entry at `path` unless it is a folder, never following a link. Nothing when
// it is gone (or never was), else why not.
std::optional<std::string> removeEntry(const std::filesystem::path& path);

}  // namespace OwnFiles

// Reading follows the same rule but for the link count: a read changes nothing, so a file
// that shares its data with another name is read like any other.
namespace OwnFiles {

// Whether a link at the last name is followed: never for the program's own files; for a
// document the user picked (which may well be a link the user made), yes.
enum class FinalLink { refuse, follow };

// The regular file at `path` opened for reading, or why not. A named pipe, a device or a
// folder is refused without blocking: the open does not wait, and fstat judges what opened.
OwnFileOpening openToRead(const std::filesystem::path& path, FinalLink finalLink = FinalLink::refuse);

// The bytes read, or why there are none.
struct OwnFileBytes {
    std::optional<std::string> bytes;
    std::string error;
};

// At most `limit` bytes of `file`, from where it stands.
OwnFileBytes readAtMost(OwnFile& file, std::size_t limit);

// The whole regular file at `path`, its last name no link, when it holds at most `maxBytes`.
OwnFileBytes readWhole(const std::filesystem::path& path, std::size_t maxBytes);

// An empty file at `path` unless a regular file is there already, which is kept as it is
// (one that shares its data with another name too: later writes rename over the name and
// never write into it). A link or a pipe at the name is replaced; a folder is not.
std::optional<std::string> createIfMissing(const std::filesystem::path& path);

}  // namespace OwnFiles

}  // namespace lw
