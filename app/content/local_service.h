#pragma once

// Finds what a private import takes from the private install folder: every zip file
// (".zip" in any case), then every loose alias descriptor (exactly ".lwalias"), at any
// depth, hidden files left out. Folders are never candidates.

#include <filesystem>
#include <memory>
#include <vector>

#include "content/file_managers.h"
#include "content/install_bloc.h"

namespace lw {

struct LocalCandidate {
    std::filesystem::path path;
    InstallReason reason = InstallReason::install;
};

// Candidates are told apart by identity.
using LocalCandidatePtr = std::shared_ptr<const LocalCandidate>;

class LocalService {
public:
    explicit LocalService(std::shared_ptr<ILocalInstallFileManager> fileManager)
        : m_fileManager(std::move(fileManager)) {}

    // Created with its parents when missing.
    Task<std::filesystem::path> getPrivateInstallFolderPath();
    // Each group in listing order; the listing is sorted by path, so the order does not
    // depend on the file system.
    Task<std::vector<LocalCandidatePtr>> collectPrivateInstallCandidates();
    // The files of `folder` that the collection takes, in its order; blocking.
    static std::vector<std::filesystem::path> candidateFilesIn(const std::filesystem::path& folder);

private:
    std::shared_ptr<ILocalInstallFileManager> m_fileManager;
};

}  // namespace lw
