/*
 * Works out the app's five working folders for an environment, creates them and hands their paths
 * to the file managers. init must have finished before a create method is called, because those
 * methods pass on whatever path is stored, which is empty until then. The content and download
 * paths are also published through GlobalData.
 */
#include "content/file_manager_factory.h"

#include <QtConcurrent/QtConcurrentRun>

#include "services/global_data.h"
#include "services/logger.h"

namespace lw {

namespace fs = std::filesystem;

// A folder query left empty falls back to the AppPaths function, so a caller can replace just one
// of the three roots.
FileManagerFactory::FileManagerFactory(std::shared_ptr<LWIAppPathProvider> pathProvider, FolderQuery documents,
                                       FolderQuery cache, FolderQuery state)
    : m_pathProvider(std::move(pathProvider)),
      m_documents(documents ? std::move(documents) : FolderQuery(AppPaths::getApplicationDocumentsDirectory)),
      m_cache(cache ? std::move(cache) : FolderQuery(AppPaths::getApplicationCacheDirectory)),
      m_state(state ? std::move(state) : FolderQuery(AppPaths::getApplicationStateDirectory)) {}

namespace {

// The disk work runs on a pool thread with its own copy of the path. A folder that already exists
// is no error, so init can run at each start.
Task<void> createFolder(fs::path folder) {
    auto work = whenFinished(QtConcurrent::run([folder] { fs::create_directories(folder); }));
    co_await work;
}

}  // namespace

Task<void> FileManagerFactory::init(EnvironmentKey environment) {
    const fs::path cache = m_cache();
    // Only the documents root goes through the path provider; cache and state are used as they
    // come.
    const fs::path documents = m_pathProvider->addLorewellToPath(m_documents());
    const fs::path state = m_state();
    // An empty part adds no path level.
    const fs::path env = environment == EnvironmentKey::staging ? fs::path("Staging") : fs::path();
    // For staging, "content" lands in <documents>/Staging/content, otherwise in
    // <documents>/content.
    auto under = [&env](const fs::path& base, const char* name) {
        return env.empty() ? base / name : base / env / name;
    };
    Logger& log = Logger::instance();

    _content = under(documents, "content");
    co_await createFolder(_content);
    // Published after the await, so the folder exists by the time the global path names it.
    GlobalData::instance().filePaths.contentPath = _content.string();
    log.info(LogModule::filemanager, "Content folder: " + _content.string());

    _feedback = under(state, "feedbacks");
    co_await createFolder(_feedback);
    log.info(LogModule::filemanager, "Feedback folder: " + _feedback.string());

    _install = under(documents, "install");
    co_await createFolder(_install);
    log.info(LogModule::filemanager, "Install folder: " + _install.string());

    _userPreset = under(documents, "presets");
    co_await createFolder(_userPreset);
    log.info(LogModule::filemanager, "User preset folder: " + _userPreset.string());

    _download = under(cache, "download");
    co_await createFolder(_download);
    GlobalData::instance().filePaths.downloadPath = _download.string();
    log.info(LogModule::filemanager, "Download folder: " + _download.string());
}

std::shared_ptr<AssetFileManager> FileManagerFactory::createAssetFileManager() const {
    return std::make_shared<AssetFileManager>(_content);
}
std::shared_ptr<FeedbackFileManager> FileManagerFactory::createFeedbackFileManager() const {
    return std::make_shared<FeedbackFileManager>(_feedback);
}
std::shared_ptr<LocalInstallFileManager> FileManagerFactory::createLocalInstallFileManager() const {
    return std::make_shared<LocalInstallFileManager>(_install);
}
std::shared_ptr<UserPresetFileManager> FileManagerFactory::createUserPresetFileManager() const {
    return std::make_shared<UserPresetFileManager>(_userPreset);
}
std::shared_ptr<DownloadFileManager> FileManagerFactory::createDownloadFileManager() const {
    return std::make_shared<DownloadFileManager>(_download);
}

}  // namespace lw
