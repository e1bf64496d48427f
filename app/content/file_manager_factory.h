#pragma once

// Works out the application's five folders once at start-up, for the backend environment
// selected then, creates them and hands out one file manager per folder:
//   content          {documents}/Lorewell/{env}/content
//   feedback         {state}/{env}/feedbacks
//   private install  {documents}/Lorewell/{env}/install
//   user presets     {documents}/Lorewell/{env}/presets
//   download         {cache}/{env}/download
// {env} is empty for production and "Staging" for staging; {state} is the program's own state
// folder, as the screenshots sent with a feedback are the program's files, not the user's.
// Existing folders keep their content. The create operations may only be called after init has completed.

#include <filesystem>
#include <functional>
#include <memory>

#include "backend/selected_environment_key_data_provider.h"
#include "content/file_managers.h"
#include "presets/user_preset_file_manager.h"
#include "runtime/task.h"
#include "services/app_paths.h"

namespace lw {

class FileManagerFactory {
public:
    using FolderQuery = std::function<std::filesystem::path()>;

    // The platform's documents, cache and state folders by default.
    explicit FileManagerFactory(std::shared_ptr<LWIAppPathProvider> pathProvider, FolderQuery documents = {},
                                FolderQuery cache = {}, FolderQuery state = {});

    // Fails when a folder query or a folder creation fails.
    Task<void> init(EnvironmentKey environment);

    std::shared_ptr<AssetFileManager> createAssetFileManager() const;
    std::shared_ptr<FeedbackFileManager> createFeedbackFileManager() const;
    std::shared_ptr<LocalInstallFileManager> createLocalInstallFileManager() const;
    std::shared_ptr<UserPresetFileManager> createUserPresetFileManager() const;
    std::shared_ptr<DownloadFileManager> createDownloadFileManager() const;

private:
    std::shared_ptr<LWIAppPathProvider> m_pathProvider;
    FolderQuery m_documents;
    FolderQuery m_cache;
    FolderQuery m_state;
    std::filesystem::path _content;
    std::filesystem::path _feedback;
    std::filesystem::path _install;
    std::filesystem::path _userPreset;
    std::filesystem::path _download;
};

}  // namespace lw
