#pragma once

// The files the program keeps its own state in (its settings, its task lists, the user's
// preset documents) are read at start-up, but they lie in the user's folders, where a synced
// folder, a restored backup, another program or a full disk can leave anything: a file of a
// gigabyte, a named pipe, a folder, a link to a file elsewhere. Each reader gives its files a
// size bound and reads them through this one function, which never reads past the bound,
// never blocks on what is not a regular file, never follows a link at the file's name, and
// can set a file it refuses aside (renamed beside itself, never deleted),
// so that the user can still look at it and the next start does not meet it again.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace lw {

struct StateFileRead {
    enum class Outcome {
        // Nothing is there.
        missing,
        // `text` holds the whole file.
        read,
        // A file past the bound, a link, or not a regular file: not read; `reason` says why, and
        // `setAsideAs` names it when it was set aside.
        refused,
        // The file could not be opened or read; `reason` says why.
        failed,
    };

    Outcome outcome = Outcome::missing;
    std::string text;
    std::string reason;
    // The system's error number of a failed open or read.
    int error = 0;
    std::optional<std::filesystem::path> setAsideAs;
};

enum class RefusedStateFile { keep, setAside };

// Reads `file` whole when it is a regular file of at most `maxBytes`. Safe on any thread.
StateFileRead readStateFile(const std::filesystem::path& file, std::uintmax_t maxBytes,
                            RefusedStateFile refused = RefusedStateFile::setAside);

// Renames `file` to "<file>.set-aside-<n>" with the lowest n that is free, however many
// are taken; the new name, or none when the rename failed.
std::optional<std::filesystem::path> setStateFileAside(const std::filesystem::path& file);

}  // namespace lw
