#pragma once

// The record of a private import that has not ended, and what a start makes of it. The
// journal lies in the user's data folder, which other programs, a synced folder or a
// restored backup can change: a start follows it only as far as it names what the import
// itself would take, and anything else is set aside for a fresh import of the folder.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/task.h"

namespace lw {

// The record of an import that has not ended: written, flushed to disk, before the first
// package of a pass is touched and removed once the pass has linked its aliases, so that a
// start after a crash or a kill finds what is to be done again. A demo import writes it
// before it copies its packages, naming the folder they come from.
struct PrivateImportJournal {
    static constexpr const char* kFileName = ".private-import-journal.json";
    // Far beyond what a pass over a private install folder writes.
    static constexpr std::size_t kMaxBytes = 8u << 20;
    static constexpr std::size_t kMaxCandidates = 100000;

    std::vector<std::filesystem::path> candidates;
    std::optional<std::filesystem::path> demoPackages;
    // Why the file could not be read as a journal; an import was interrupted, but what it
    // held is not known.
    std::optional<std::string> unreadable;

    // The journal of the private install folder `folder`.
    static std::filesystem::path fileIn(const std::filesystem::path& folder) { return folder / kFileName; }
    // The journal a file's text holds.
    static PrivateImportJournal parse(std::string_view text);
    // None when there is no journal. Blocking; `read` does it on a worker.
    static std::optional<PrivateImportJournal> readFile(const std::filesystem::path& file);
    static Task<std::optional<PrivateImportJournal>> read(std::filesystem::path file);
    static Task<void> write(std::filesystem::path file, PrivateImportJournal journal);
    static Task<void> remove(std::filesystem::path file);
};

// What a start does about a journal it found.
struct PrivateImportResume {
    enum class Action {
        // Every file it named is gone: nothing is left to finish.
        nothing,
        // Import `candidates` again: the files a scan of the folder takes, as the scan names
        // them.
        importCandidates,
        // Copy the packages of `demoPackages`, the program's own demo universe, again and
        // import the folder.
        importDemoPackages,
        // The journal is not followed (`reason`): import the folder afresh.
        importAfresh,
    };
    Action action = Action::nothing;
    std::vector<std::filesystem::path> candidates;
    std::filesystem::path demoPackages;
    std::string reason;
    // How many files the journal named.
    std::size_t named = 0;
};

// Decides by the journal, the private install folder as it is now and the program's own
// demo universe folder (none without one). Reads the folder and the named paths' metadata,
// never their contents, and writes nothing.
PrivateImportResume planPrivateImportResume(const PrivateImportJournal& journal,
                                            const std::filesystem::path& privateInstallFolder,
                                            const std::optional<std::filesystem::path>& ownDemoPackages);

}  // namespace lw
