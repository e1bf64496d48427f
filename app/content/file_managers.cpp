/*
 * Turns relative names into paths confined to one root folder and does the creating, deleting and
 * copying below it on the worker pool. An operation resolves its name first, so a refused name
 * throws before the disk is changed, then hands the pool a lambda with its own copies of what it
 * needs and awaits it. Installing a variant fills a hidden staging folder and swaps it in by a
 * rename. The clean-up of leftovers recognises that folder by its name and contents, so a change
 * to what a store writes there must be matched in the clean-up.
 */
#include "content/file_managers.h"

#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "content/lw_file_utils.h"
#include "services/lw_exceptions.h"
#include "services/outside_input.h"
#include "services/own_files.h"

namespace lw {

namespace fs = std::filesystem;

namespace {

// Runs blocking file work on the worker pool and resumes on the event thread.
template <class F>
auto onWorkerPool(F work) {
    return whenFinished(QtConcurrent::run(std::move(work)));
}

// The status is that of the entry itself, not of what a link points to: a dangling link counts as
// existing, and a link to a folder is deleted as a link while its target stays.
void removePath(const fs::path& path, bool isRecursive) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // fs::remove and fs::remove_all both treat a missing path as success, so deleting nothing has
    // to be turned into an error here.
    if (error || !fs::exists(status)) {
        throw fs::filesystem_error("Cannot delete: nothing exists there", path,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    }
    if (isRecursive) {
        fs::remove_all(path);
        return;
    }
    // fs::remove would delete an empty folder without complaint; refusing here makes the outcome
    // depend on the flag and not on whether the folder happens to be empty.
    if (fs::is_directory(status)) {
        throw fs::filesystem_error("Cannot delete a folder without isRecursive", path,
                                   std::make_error_code(std::errc::is_a_directory));
    }
    fs::remove(path);
}

}  // namespace

fs::path BaseFileManager::resolve(const std::string& relativePath) const {
    // Relative paths are made of names read from packages and records: whatever they hold,
    // no file operation may reach outside the folder.
    std::optional<fs::path> path = OutsideNames::confinedPath(m_root, relativePath);
    if (!path) {
        throw fs::filesystem_error("Path leaves its folder: " + quotedInput(relativePath), m_root,
                                   std::make_error_code(std::errc::permission_denied));
    }
    return *path;
}

Task<fs::path> BaseFileManager::getFile(std::string relativePath) { co_return resolve(relativePath); }

fs::path BaseFileManager::getDirectory(std::string relativePath) const { return resolve(relativePath); }

// A failed lookup, such as a parent folder that may not be read, gives false through the error
// code, whereas a name that leaves the root still throws from resolve.
Task<bool> BaseFileManager::existsFile(std::string relativePath) {
    std::error_code error;
    co_return fs::exists(resolve(relativePath), error);
}

Task<fs::path> BaseFileManager::createFile(std::string relativePath) {
    const fs::path path = resolve(relativePath);
    // The lambda holds a copy of the path and not the manager, so the work does not depend on the
    // manager staying alive while it runs.
    auto work = onWorkerPool([path] {
        fs::create_directories(path.parent_path());
        if (const std::optional<std::string> error = OwnFiles::createIfMissing(path)) {
            throw fs::filesystem_error("Cannot create file: " + *error, path,
                                       std::make_error_code(std::errc::permission_denied));
        }
    });
    co_await work;
    co_return path;
}

Task<void> BaseFileManager::createDirectory(std::string relativePath) {
    const fs::path path = resolve(relativePath);
    auto work = onWorkerPool([path] { fs::create_directories(path); });
    co_await work;
}

Task<void> BaseFileManager::remove(std::string relativePath, bool isRecursive) {
    const fs::path path = resolve(relativePath);
    auto work = onWorkerPool([path, isRecursive] { removePath(path, isRecursive); });
    co_await work;
}

namespace {

constexpr std::string_view kStagingEnd = ".staging";

// For the target "private/abc" this gives "private/.abc.staging". The leading dot and the ending
// are what removeLeftoverStaging looks for.
fs::path stagingFolderOf(const fs::path& target) {
    return target.parent_path() / ("." + target.filename().string() + std::string(kStagingEnd));
}

// Whether `folder` is a folder (no link) that holds regular files of one link only.
bool holdsOnlyOwnCopies(const fs::path& folder) {
    // lstat does not follow links, so a link to a folder is rejected here and a link among the
    // entries is rejected in the loop. A subfolder or a file with a second hard link also makes
    // the answer false.
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); it != fs::directory_iterator(); it.increment(error)) {
        if (error) return false;
        if (::lstat(it->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
            return false;
        }
    }
    // An increment that fails turns the iterator into the end iterator, which leaves the loop
    // before the test inside it can run; the error is caught here. An empty folder gives true.
    return !error;
}

}  // namespace

std::vector<fs::path> AssetFileManager::removeLeftoverStaging(const fs::path& folder) {
    std::vector<fs::path> removed;
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The ending has 8 characters and the dot 1, so a name needs at least 10: ".staging" alone
        // has no code and is skipped, while ".a.staging" gives the code "a".
        if (name.size() <= 1 + kStagingEnd.size() || name.front() != '.' || !name.ends_with(kStagingEnd)) continue;
        const std::string code = name.substr(1, name.size() - 1 - kStagingEnd.size());
        if (!OutsideNames::isSingleFolderName(code) || !holdsOnlyOwnCopies(it->path())) continue;
        bool emptied = true;
        std::error_code listing;
        for (auto file = fs::directory_iterator(it->path(), listing); !listing && file != fs::directory_iterator();
             file.increment(listing)) {
            // The removal stands before the && so that it is tried for each file even after an
            // earlier one has failed.
            emptied = !OwnFiles::removeEntry(file->path()) && emptied;
        }
        // rmdir deletes only an empty folder, so an entry that appeared after the check above
        // keeps the folder in place and out of the returned list.
        if (emptied && !listing && ::rmdir(it->path().c_str()) == 0) removed.push_back(it->path());
    }
    return removed;
}

Task<std::vector<fs::path>> AssetFileManager::removeLeftoverStaging() {
    const fs::path root = rootDirectory();
    auto work = onWorkerPool([root] {
        std::vector<fs::path> removed = removeLeftoverStaging(root);
        // Without a "private" folder the listing fails at once and this part is simply empty.
        const std::vector<fs::path> inPrivate = removeLeftoverStaging(root / "private");
        removed.insert(removed.end(), inPrivate.begin(), inPrivate.end());
        return removed;
    });
    co_return co_await work;
}

Task<void> AssetFileManager::store(std::vector<fs::path> packageFiles, std::string code, bool isPrivate) {
    // The variant folder is emptied and replaced: its name must be exactly one folder below
    // the content folder (or its "private" folder).
    if (!OutsideNames::isSingleFolderName(code)) {
        throw ContentInstallException(rootDirectory().string(),
                                      "Variant folder name is not a single folder name: " + quotedInput(code));
    }
    const fs::path target = resolve(isPrivate ? "private/" + code : code);
    auto work = onWorkerPool([target, files = std::move(packageFiles)] {
        // Same folder as the target, so the final rename stays on one file system.
        const fs::path staging = stagingFolderOf(target);
        // A store of the same code that was cut off may have left files here, which the rename
        // would otherwise carry into the new variant folder.
        fs::remove_all(staging);
        fs::create_directories(staging);
        try {
            for (const fs::path& file : files) {
                if (TypeCheck::isLWasset(file) || TypeCheck::isLWalias(file) || TypeCheck::isLWaliases(file)) {
                    continue;
                }
                // Only the last part of each source path is kept, so the variant folder is flat
                // whatever folders the package files came from.
                if (const std::optional<std::string> error = OwnFiles::copyOver(file, staging / file.filename())) {
                    throw ContentInstallException(file.string(), *error);
                }
            }
            // A rename cannot take the place of a folder that still has entries, so the old one
            // goes first. Up to this step a failure leaves the old variant untouched.
            fs::remove_all(target);
            fs::rename(staging, target);
            // The variant's records are written once this returns: its folder must not come
            // back as the staging folder, or as nothing, after a power cut.
            OwnFiles::syncFolderOf(target);
        } catch (...) {
            // With an error code the clean-up cannot throw, so the caller gets the exception that
            // stopped the store.
            std::error_code ignored;
            fs::remove_all(staging, ignored);
            throw;
        }
    });
    co_await work;
}

Task<fs::path> FeedbackFileManager::storeScreenshot(std::string name, std::vector<std::uint8_t> bytes) {
    const fs::path path = resolve("Lorewell/feedbacks/" + name + ".png");
    auto work = onWorkerPool([path, bytes = std::move(bytes)] {
        fs::create_directories(path.parent_path());
        // The view copies nothing; it stays valid because the lambda owns the bytes until the
        // write is done.
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (const std::optional<std::string> error = OwnFiles::replace(path, text)) {
            throw fs::filesystem_error("Cannot write screenshot: " + *error, path,
                                       std::make_error_code(std::errc::io_error));
        }
    });
    co_await work;
    co_return path;
}

}  // namespace lw
