/*
 * Packs the log files, and on request the database file, into one zip, uploads it and deletes it
 * again. EngineLogSender::send drives the run: it tries a package with the database, then one
 * without it if the first attempt threw, and otherwise falls back to uploading the current log
 * file alone. LWZipPackageCreator does the disk work and returns a result whose optional fields
 * fill up as the build proceeds. Errors inside an attempt are caught and logged there and reach
 * send as an empty optional.
 */
#include "devtools/log_package.h"

#include <zip.h>

#include <sys/stat.h>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "services/cloud_uploads.h"
#include "services/global_data.h"
#include "services/logger.h"
#include "services/stack_trace.h"
#include "services/util.h"

namespace lw {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogPackagePrefix = "ZipUpload";

// Rethrows the captured exception to read its text. The pointer must not be null, since rethrowing
// a null one is undefined; the callers pass one that a catch block has filled.
std::string logPackageErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string logPackageReadWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("Cannot read " + file.string());
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Deleter for an archive that was not closed successfully: zip_discard frees the handle and drops
// the pending changes without writing them.
struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Call it while the archive is still open, because zip_strerror reads the text kept in the handle.
std::runtime_error zipError(zip_t* archive, const std::string& what) {
    return std::runtime_error(what + ": " + zip_strerror(archive));
}

// Adds one entry holding `bytes` (kept alive by the caller until the archive is closed),
// deflated, with the permission bits 0644.
void addEntry(zip_t* archive, const std::string& name, const std::string& bytes) {
    // The final 0 tells libzip not to free the buffer, which still belongs to the caller's string.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (source == nullptr) {
        throw zipError(archive, "Cannot add " + name);
    }
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // A failed add leaves the source with the caller. After a successful one the archive owns
        // it, so the error path below must not free it.
        zip_source_free(source);
        throw zipError(archive, "Cannot add " + name);
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    // The Unix mode sits in the upper 16 bits of the attributes: S_IFREG | 0644 is 0x81A4, which
    // becomes 0x81A40000.
    if (zip_set_file_compression(archive, entry, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_external_attributes(archive, entry, 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(S_IFREG | 0644) << 16) != 0) {
        throw zipError(archive, "Cannot set the attributes of " + name);
    }
}

}  // namespace

// An empty logs folder ends the build before the zip fields are set, so the first test fails.
// Because `deleted` is tested before the disk, a result stays valid after cleanUp has removed its
// zip, and send relies on that.
bool LWZipPackageCreatorResult::isValid() const {
    if (logFiles.empty() || !zipFile || !zipFullPath) {
        return false;
    }
    return deleted || fs::exists(*zipFile);
}

std::string LWZipPackageCreatorResult::toString() const {
    if (!isValid()) {
        return "_LWZipPackageCreatorResult not valid";
    }
    std::ostringstream out;
    out << "Zip upload data:\n";
    out << "Current log filename : " << (newestLogFile ? newestLogFile->string() : std::string()) << "\n";
    out << "Upload zip\n";
    out << " - Filename : " << *zipFullPath << "\n";
    std::error_code error;
    // This overload reports failure through `error` and returns a huge number instead of throwing,
    // hence the check that prints 0 below.
    const std::uintmax_t size = deleted ? 0 : fs::file_size(*zipFile, error);
    out << " - Size     : " << (error ? 0 : size) << " bytes\n";
    out << "Log files : \n";
    for (const fs::path& file : logFiles) {
        out << " - " << file.filename().string() << "\n";
    }
    return out.str();
}

LWZipPackageCreator::Places LWZipPackageCreator::Places::current() {
    return Places{Logger::getLogFolder(), GlobalData::instance().filePaths.databasePath};
}

LWZipPackageCreator::LWZipPackageCreator(bool includeDatabase, std::optional<Places> places)
    : m_includeDatabase(includeDatabase), m_places(places ? std::move(*places) : Places::current()) {}

// For example "/data/app.db" gives "data/app.db". An empty path or one made of slashes gives an
// empty name, which createZipArchive refuses.
std::string LWZipPackageCreator::databaseEntryName(const std::string& databasePath) {
    std::size_t start = 0;
    while (start < databasePath.size() && databasePath[start] == '/') {
        ++start;
    }
    return databasePath.substr(start);
}

fs::path LWZipPackageCreator::getLogsDirectory() const {
    fs::create_directories(m_places.logsFolder);
    return m_places.logsFolder;
}

std::vector<fs::path> LWZipPackageCreator::collectLogFiles(const fs::path& folder) {
    if (!fs::is_directory(folder)) {
        return {};
    }
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        // is_regular_file follows links, so a link to a file would pass without the second test.
        if (entry.is_regular_file() && !entry.is_symlink()) {
            files.emplace_back(entry.last_write_time(), entry.path());
        }
    }
    // Equal times keep a fixed order by name.
    std::sort(files.begin(), files.end());
    std::vector<fs::path> paths;
    for (auto& [time, path] : files) {
        paths.push_back(std::move(path));
    }
    return paths;
}

void LWZipPackageCreator::createZipArchive(const std::vector<fs::path>& files, const fs::path& zipPath) const {
    // Everything is read before the archive is opened, so a read error leaves no zip.
    std::vector<std::pair<std::string, std::string>> entries;
    for (const fs::path& file : files) {
        entries.emplace_back(file.filename().string(), logPackageReadWhole(file));
    }
    if (m_includeDatabase) {
        const std::string name = databaseEntryName(m_places.databasePath);
        if (name.empty()) {
            throw std::runtime_error("No database file to add");
        }
        // An unreadable database throws out of the whole build; send then tries again with the
        // database left out.
        entries.emplace_back(name, logPackageReadWhole(m_places.databasePath));
    }
    int error = 0;
    // ZIP_TRUNCATE discards the content of a zip that already has this name, as a repeated attempt
    // on the same newest log file can meet. `entries` is declared before the archive and so
    // outlives it, as the unowned buffers require.
    std::unique_ptr<zip_t, ZipDiscard> archive(zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) {
        // There is no handle to ask after a failed open, so the bare code is turned into text,
        // which is copied before zip_error_fini.
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        const std::string text = zip_error_strerror(&details);
        zip_error_fini(&details);
        throw std::runtime_error("Cannot write " + zipPath.string() + ": " + text);
    }
    for (const auto& [name, bytes] : entries) {
        addEntry(archive.get(), name, bytes);
    }
    // The entry buffers are read and compressed here. On failure the handle stays open, so its
    // error can be read and the deleter discards it.
    if (zip_close(archive.get()) != 0) {
        throw zipError(archive.get(), "Cannot write " + zipPath.string());
    }
    // A successful zip_close has already freed the handle; without the release the deleter would
    // free it a second time.
    archive.release();
}

Task<LWZipPackageCreatorResult> LWZipPackageCreator::getZipArchive() {
    LWZipPackageCreatorResult result;
    const fs::path folder = getLogsDirectory();
    result.logFiles = collectLogFiles(folder);
    if (!result.logFiles.empty()) {
        // The list is sorted oldest first, so the last one is the newest. A newest file
        // "run-2.log" names the package "run-2.zip".
        result.newestLogFile = result.logFiles.back();
        result.zipFileName = result.newestLogFile->stem().string() + ".zip";
        // Next to the logs folder, so a zip left behind never lands in a later package.
        const fs::path zipPath = folder.parent_path() / *result.zipFileName;
        result.zipFullPath = zipPath.string();
        createZipArchive(result.logFiles, zipPath);
        // Set after the write has succeeded, so a filled zipFile means a finished archive.
        result.zipFile = zipPath;
    }
    co_return result;
}

void LWZipPackageCreator::cleanUp(LWZipPackageCreatorResult& result) {
    if (!result.isValid()) {
        return;
    }
    if (!result.deleted) {
        fs::remove(*result.zipFile);
    }
    result.deleted = true;
}

EngineLogSender::EngineLogSender(Hooks hooks) : m_hooks(std::move(hooks)) {
    if (!m_hooks.hasInternet) {
        m_hooks.hasInternet = [] { return Util::hasInternetConnection(); };
    }
    if (!m_hooks.upload) {
        m_hooks.upload = [](std::string path) { return Storage::instance().uploadEngineLog(std::move(path)); };
    }
    if (!m_hooks.currentLogPath) {
        m_hooks.currentLogPath = [] { return Logger::logPath(); };
    }
}

// An empty optional means that something threw. An invalid result means that there were no log
// files to pack, and it is returned without an upload.
Task<std::optional<LWZipPackageCreatorResult>> EngineLogSender::createAndSend(bool includeDatabase) {
    std::exception_ptr failure;
    try {
        LWZipPackageCreator creator(includeDatabase, m_hooks.places);
        LWZipPackageCreatorResult result = co_await creator.getZipArchive();
        if (!result.isValid()) {
            co_return result;
        }
        const std::string address = co_await m_hooks.upload(*result.zipFullPath);
        Logger::instance().info(LogModule::global, "Download url:" + address, kLogPackagePrefix);
        // Logged before cleanUp, while the size can still be read from the zip.
        Logger::instance().info(LogModule::global, result.toString(), kLogPackagePrefix);
        LWZipPackageCreator::cleanUp(result);
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    Logger::instance().error(LogModule::global, "Zip creation failed. Exception:" + logPackageErrorText(failure),
                             kLogPackagePrefix);
    Logger::instance().error(LogModule::global, "Stack: " + StackTrace::current().text(), kLogPackagePrefix);
    co_return std::nullopt;
}

Task<std::string> EngineLogSender::sendFallbackLog() {
    try {
        const std::string path = m_hooks.currentLogPath();
        co_await m_hooks.upload(path);
        co_return fs::path(path).filename().string();
    } catch (...) {
        // Replaces any earlier status, since now not even the single log file got through.
        m_status = kFallbackFailed;
    }
    co_return std::string();
}

Task<std::string> EngineLogSender::send() {
    m_status.clear();
    std::string result;
    std::exception_ptr failure;
    try {
        if (!co_await m_hooks.hasInternet()) {
            m_status = kNoInternet;
        } else {
            std::optional<LWZipPackageCreatorResult> attempt = co_await createAndSend(true);
            // Retries after a thrown error only. An invalid result is not retried, because leaving
            // out the database would not produce log files.
            if (!attempt) {
                attempt = co_await createAndSend(false);
            }
            if (!attempt) {
                result = co_await sendFallbackLog();
            } else if (attempt->isValid()) {
                result = attempt->zipFileName.value_or(std::string());
            } else {
                m_status = kNotValid;
                result = co_await sendFallbackLog();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Handled after the try block because co_await is not allowed inside a catch handler.
    if (failure) {
        m_status = kException;
        Logger::instance().error(
            LogModule::global,
            m_status + "\nException: " + logPackageErrorText(failure) + "\nStack: " + StackTrace::current().text(),
            kLogPackagePrefix);
        result = co_await sendFallbackLog();
    }
    Logger::instance().info(LogModule::global,
                            "Uploaded zip package. Status: " + (m_status.empty() ? std::string("Success") : m_status),
                            kLogPackagePrefix);
    co_return result;
}

}  // namespace lw
