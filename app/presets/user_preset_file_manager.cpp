/*
 * Runs the file operations as Qt futures, so that the calling coroutine can wait for the disk
 * without blocking its thread. Each operation first turns the name into a path with getFile(), and
 * the work items copy that path, so they hold no reference into the coroutine.
 */
#include "presets/user_preset_file_manager.h"

#include <QtConcurrent/QtConcurrentRun>

#include <fstream>
#include <stdexcept>

#include "presets/atomic_text_file.h"
#include "services/own_files.h"

namespace lw {

// Every future is made in a statement of its own: g++ 12 destroys temporaries built inside
// a co_await expression twice.
namespace {

void createParents(const std::filesystem::path& file) { std::filesystem::create_directories(file.parent_path()); }

}  // namespace

UserPresetFileManager::UserPresetFileManager(std::filesystem::path folder) : m_folder(std::move(folder)) {}

std::filesystem::path UserPresetFileManager::getFile(const std::string& name) const { return m_folder / name; }

Task<std::filesystem::path> UserPresetFileManager::createFile(std::string name) {
    std::filesystem::path file = getFile(name);
    QFuture<void> creating = QtConcurrent::run([file] {
        createParents(file);
        // createIfMissing() gives its error as a text, which is thrown here so that the future
        // carries it to the waiting coroutine.
        if (const std::optional<std::string> error = OwnFiles::createIfMissing(file)) {
            throw std::runtime_error(*error);
        }
    });
    co_await whenFinished(creating);
    co_return file;
}

Task<bool> UserPresetFileManager::existsFile(std::string name) {
    const std::filesystem::path file = getFile(name);
    QFuture<bool> looking = QtConcurrent::run([file] { return std::filesystem::exists(file); });
    co_return co_await whenFinished(looking);
}

Task<void> UserPresetFileManager::deleteFile(std::string name) {
    const std::filesystem::path file = getFile(name);
    QFuture<void> deleting = QtConcurrent::run([file] {
        // remove() gives false, not an error, when nothing exists at the path; the throw makes
        // deleting a missing file a failure for the caller.
        if (!std::filesystem::remove(file)) {
            throw std::filesystem::filesystem_error("Cannot delete", file,
                                                    std::make_error_code(std::errc::no_such_file_or_directory));
        }
    });
    co_await whenFinished(deleting);
}

Task<void> UserPresetFileManager::writeFile(std::string name, std::string text) {
    const std::filesystem::path file = getFile(name);
    // The folders are awaited before the write starts, since a file cannot be written into a
    // folder that does not exist yet.
    QFuture<void> folderReady = QtConcurrent::run([file] { createParents(file); });
    co_await whenFinished(folderReady);
    QFuture<void> writing = AtomicTextFile::write(file, text);
    co_await whenFinished(writing);
}

}  // namespace lw
