/*
 * Turns the private install folder into an ordered list of import candidates. The folder is
 * created first, then listed and sorted, and the sorted files are filtered by type and wrapped as
 * candidates. File system work runs through QtConcurrent, so the awaiting coroutine does not block
 * on it.
 */
#include "content/local_service.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cctype>

#include "content/lw_file_utils.h"
#include "services/ascii_text.h"

namespace lw {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> plainFilesBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // The link test is separate because is_regular_file follows links. Only the file's own
        // name is checked for a leading dot, not the folders above it.
        if (entry.is_regular_file() && !entry.is_symlink() && entry.path().filename().string().rfind('.', 0) != 0) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

Task<fs::path> LocalService::getPrivateInstallFolderPath() {
    const fs::path folder = m_fileManager->getDirectory("");
    auto creation = whenFinished(QtConcurrent::run([folder] { fs::create_directories(folder); }));
    co_await creation;
    co_return folder;
}

std::vector<fs::path> LocalService::candidateFilesIn(const fs::path& folder) {
    const std::vector<fs::path> files = plainFilesBelow(folder);
    std::vector<fs::path> candidates;
    for (const fs::path& file : files) {
        if (asciiLowerCased(file.extension().string()) == ".zip") {
            candidates.push_back(file);
        }
    }
    for (const fs::path& file : files) {
        if (TypeCheck::isLWalias(file)) {
            candidates.push_back(file);
        }
    }
    return candidates;
}

Task<std::vector<LocalCandidatePtr>> LocalService::collectPrivateInstallCandidates() {
    // Must come before the listing, since the directory iterator throws on a missing folder.
    const fs::path folder = co_await getPrivateInstallFolderPath();
    auto listing = whenFinished(QtConcurrent::run([folder] { return candidateFilesIn(folder); }));
    const std::vector<fs::path> files = co_await listing;
    std::vector<LocalCandidatePtr> candidates;
    for (const fs::path& file : files) {
        candidates.push_back(std::make_shared<const LocalCandidate>(LocalCandidate{file}));
    }
    co_return candidates;
}

}  // namespace lw
