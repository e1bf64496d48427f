/*
 * Gathers what a content update needs from the backend and the local store, has UpdatePlanner turn
 * it into a plan, and brings single packages into the download folder. A package is looked for in
 * the folder first; a copy of the right size, like a freshly transferred file, must then pass the
 * SHA-256 check in verify before its path is handed out. m_downloadedHashes collects the packages
 * transferred and checked since the last plan; a new plan or a cleared folder empties it. Ordinary
 * failures of a single package come back as error results, while TaskCancelled is passed on to the
 * caller.
 */
#include "update/download_service.h"

#include <QtConcurrent/QtConcurrent>

#include <algorithm>
#include <fstream>

#include <openssl/evp.h>

#include "content/content_install_service.h"
#include "services/ascii_text.h"
#include "services/global_data.h"
#include "services/logger.h"
#include "services/lw_exceptions.h"
#include "services/outside_input.h"
#include "services/own_files.h"
#include "update/lw_map_update_service.h"
#include "update/update_plan.h"

namespace lw {

namespace fs = std::filesystem;

namespace {

void downloadServiceInfo(const std::string& text) { Logger::instance().info(LogModule::download, text); }
void downloadServiceWarn(const std::string& text) { Logger::instance().warning(LogModule::download, text); }
void downloadServiceFail(const std::string& text) { Logger::instance().error(LogModule::download, text); }

}  // namespace

// Reads the file in blocks, so memory use does not grow with the package size. Both failures are
// std::runtime_error; verify catches them and treats the package as unreadable.
std::string sha256OfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // The smart pointer frees the digest context on each way out, including the throws below.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and sets the fail state, yet gcount still tells how
        // many bytes arrived. A file of 100000 bytes is hashed as 65536 and then 34464 bytes;
        // leaving out the short block would give a wrong digest.
        if (in.gcount() > 0) EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(in.gcount()));
    }
    // The loop ends on end of file and on a read error alike. Only bad() tells them apart, and
    // without this test the digest of a half-read file would be returned as if it were complete.
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, then the low half: the byte 0xA7 gives 10 and 7, written as "a7".
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// Fills in the two optional callbacks, so that the methods can call them without a test. The
// default for private assets asks GlobalData at each call, so a switch changed later counts for
// the next plan.
DownloadService::DownloadService(Dependencies dependencies) : m_deps(std::move(dependencies)) {
    if (!m_deps.preferPrivateAssets) {
        m_deps.preferPrivateAssets = [] { return GlobalData::instance().general.preferPrivateAssets(); };
    }
    if (!m_deps.freeMegabytes) m_deps.freeMegabytes = [] { return freeDiskSpaceMBForDownloads(); };
}

void DownloadService::dev(const std::string& text) {
    if (m_deps.devLog) m_deps.devLog->updateSync(text);
}

std::string DownloadService::packagePath(const std::string& hash) const {
    // The hash names the package file: anything but a digest could name a file elsewhere,
    // which would then be taken for a cached package, checked and deleted.
    if (!OutsideNames::isHexDigest(hash)) {
        throw LWException("Content hash is not a hexadecimal digest: " + quotedInput(hash));
    }
    return (m_deps.downloadFolder / hash).string();
}

bool DownloadService::isFileDownloaded(const std::string& hash) const {
    // packagePath throws for such a hash; this query answers no instead.
    if (!OutsideNames::isHexDigest(hash)) return false;
    std::error_code ignored;
    // A link, a folder or a shared file under the package's name is none of ours: it is
    // fetched again, and the fetch replaces it.
    const std::string path = packagePath(hash);
    return fs::exists(path, ignored) && !OwnFiles::wrongKind(path);
}

// Starts a new round: the hashes of the previous one are dropped before any call goes out. The
// installed aliases are read only once all three backend calls have succeeded, so the planner is
// not given a partial picture.
Task<AssetSyncPlanResult> DownloadService::checkForChangesFiltered() {
    m_downloadedHashes.clear();
    dev("Fetching Vorn asset data ...");
    // The account's lists do not depend on the catalogue: all the calls are in flight at
    // once, and each is awaited to its end so that none fails unobserved; the first failure
    // in the order of the fetch is the one raised.
    Task<void> catalogue = m_deps.metadata->updateData();
    Task<std::vector<AliasModel>> ownedCall = m_deps.api->getOwnedAliases();
    Task<std::vector<AssetVariantDownloadLink>> linksCall = m_deps.api->getAvailableAssetVariantDownloadLinks();
    std::exception_ptr failure;
    // Must be called from inside a catch block, as std::current_exception is null elsewhere. If
    // both the catalogue and the links fail, the catalogue's exception is kept and the other one
    // dropped.
    auto keepFirstFailure = [&failure] {
        if (!failure) {
            failure = std::current_exception();
        }
    };
    try {
        co_await catalogue;
    } catch (const TaskCancelled&) {
        // Cancellation leaves at once and does not wait for the remaining calls. This handler has
        // to stand before the general one, which would otherwise store the cancellation like a
        // failure and go on waiting.
        throw;
    } catch (...) {
        keepFirstFailure();
    }
    std::vector<AliasModel> owned;
    std::vector<AssetVariantDownloadLink> links;
    try {
        owned = co_await ownedCall;
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        keepFirstFailure();
    }
    try {
        links = co_await linksCall;
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        keepFirstFailure();
    }
    // After a failure owned or links may still be empty, and planning with them would look like an
    // account that owns nothing. The rethrow keeps them from reaching the planner.
    if (failure) {
        std::rethrow_exception(failure);
    }
    // Fetched only after updateData has ended, so the plan rests on the refreshed catalogue. The
    // shared pointer keeps this query alive during the wait for the installed aliases.
    const std::shared_ptr<const VornAssetQuery> query = m_deps.metadata->query();
    dev("   - Aliases  : " + std::to_string(query->aliases().size()));
    dev("   - Variants : " + std::to_string(query->assetVariants().size()));
    dev("Fetching Vorn user assigned data ...");
    dev("   U: " + GlobalData::instance().user.name);
    dev("   E: " + GlobalData::instance().user.email);
    std::vector<Alias> installed = co_await m_deps.aliases->getAllAliases();
    UpdatePlanner planner(query, m_deps.preferPrivateAssets(), m_deps.devLog);
    co_return planner.plan(std::move(owned), links, std::move(installed));
}

// A shortage is reported through the result and a warning, not by an exception, so the caller must
// look at sufficient.
Task<DiskSpaceCheck> DownloadService::checkDiskSpace(AssetSyncPlan plan) {
    DiskSpaceCheck check;
    check.info.requiredStorage = requiredDiskMegabytes(plan.totalSize);
    check.info.availableStorage = m_deps.freeMegabytes();
    // An exact fit is enough: 500 MB required and 500 MB available passes.
    check.sufficient = check.info.availableStorage >= check.info.requiredStorage;
    const std::string text = std::to_string(plan.candidates.size()) + " downloads, " + std::to_string(plan.totalSize) +
                             " bytes -> required " + std::to_string(check.info.requiredStorage) + " MB, available " +
                             std::to_string(check.info.availableStorage) + " MB";
    if (check.sufficient) {
        downloadServiceInfo("Disk space check: " + text);
    } else {
        downloadServiceWarn("Insufficient disk space: " + text);
    }
    co_return check;
}

// A cheap first test by name and size only. It does not prove the content, so downloadAssetVariant
// runs verify on the file before it passes a skipped result on.
std::optional<DownloadResult> DownloadService::canSkipDownload(const DownloadCandidate& candidate) {
    // Throws for a hash that is no digest, before isFileDownloaded could answer no; in
    // downloadAssetVariant this ends as an error result.
    const std::string path = packagePath(candidate.contentHash());
    if (!isFileDownloaded(candidate.contentHash())) return std::nullopt;
    std::error_code error;
    // On failure file_size returns the largest unsigned value, which becomes -1 here. The error
    // code is therefore tested before the length, and the warning below shows -1.
    const auto length = static_cast<std::int64_t>(fs::file_size(path, error));
    if (!error && length == candidate.packageSize()) {
        downloadServiceInfo("Asset zip-package already exists in cache: " + candidate.downloadLink().toString());
        return DownloadResult{DownloadStatus::skipped, path, std::nullopt};
    }
    const auto& variant = candidate.vornAlias() ? candidate.vornAlias()->assetVariant() : nullptr;
    downloadServiceWarn("Local asset zip-package has different size than VORN one.\n - Vorn: " +
                        (variant ? variant->toString() : std::string("null")) +
                        "\n - Size of local package: " + std::to_string(length));
    return std::nullopt;
}

// The strings are taken by value because the coroutine still needs them after it has been
// suspended. Hashing runs on a Qt pool thread, so a large package does not block the calling
// thread.
Task<std::optional<std::string>> DownloadService::verify(std::string path, std::string expectedHash) {
    std::string actual;
    try {
        // Named before the wait: GCC 12 frees capturing lambda temporaries of a co_await
        // expression wrongly.
        QFuture<std::string> digest = QtConcurrent::run([path] { return sha256OfFile(path); });
        actual = co_await whenFinished(digest);
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        // An empty text marks a file that could not be hashed. It cannot be mistaken for a result,
        // since a SHA-256 digest has 64 hexadecimal characters.
        actual.clear();
    }
    // sha256OfFile writes lower case while the catalogue's hash may hold capitals, so that one is
    // lowered first: "AB12" and "ab12" have to match.
    if (!actual.empty() && actual == asciiLowerCased(expectedHash)) co_return std::nullopt;
    std::error_code ignored;
    // Removed for a mismatch and for an unreadable file alike, so the next attempt does not find
    // it as a cached copy. If the removal fails, the problem is still returned.
    fs::remove(path, ignored);
    co_return actual.empty() ? "the package could not be read for its check"
                             : "the package's SHA-256 " + actual + " differs from the catalogue's " + expectedHash;
}

Task<DownloadResult> DownloadService::downloadAssetVariant(DownloadCandidatePtr candidate,
                                                           std::function<void(double)> onProgress,
                                                           std::function<void()> onStarted) {
    // The coroutine holds candidate by value, which keeps this reference valid across the waits
    // below.
    const AssetVariantDownloadLink& link = candidate->downloadLink();
    try {
        // For an accepted cached copy neither callback is called and m_downloadedHashes stays as
        // it is. After a failed check verify has removed the file and control falls through to the
        // transfer.
        if (std::optional<DownloadResult> skipped = canSkipDownload(*candidate)) {
            // A copy left by an earlier run is used only when its digest still matches.
            const auto problem = co_await verify(*skipped->filePath, link.hash);
            if (!problem) co_return *skipped;
            downloadServiceWarn("Cached asset zip-package is damaged, downloading it again: " + link.toString() + " (" +
                                *problem + ")");
        }
        AssetDownloadRequest request{link.hash, link.link, packagePath(link.hash), candidate->aliasModel().name()};
        // The callbacks are moved away here; code after this line must not call them.
        Task<AssetDownloadResult> transfer =
            m_deps.downloader->download(request, std::move(onProgress), std::move(onStarted));
        const AssetDownloadResult outcome = co_await transfer;
        switch (outcome.status) {
            case AssetDownloadStatus::complete: {
                const std::string path = outcome.filePath.value_or(request.targetPath);
                // The check comes before the hash is recorded, so m_downloadedHashes holds only
                // packages whose digest matched.
                if (const auto problem = co_await verify(path, link.hash)) {
                    const std::string text = "Downloaded package failed its integrity check: " + *problem;
                    downloadServiceFail("Download failed: " + link.toString() + " error:" + text);
                    co_return DownloadResult{DownloadStatus::error, std::nullopt, text};
                }
                downloadServiceInfo("downloaded: " + link.toString() + " to file:" + path);
                m_downloadedHashes.insert(link.hash);
                co_return DownloadResult{DownloadStatus::success, path, std::nullopt};
            }
            case AssetDownloadStatus::canceled:
                downloadServiceInfo("Download canceled: " + link.toString());
                co_return DownloadResult{DownloadStatus::canceled, std::nullopt, std::nullopt};
            case AssetDownloadStatus::failed:
            case AssetDownloadStatus::notFound: {
                const std::string text = outcome.error.value_or(assetDownloadStatusName(outcome.status));
                downloadServiceFail("Download failed: " + link.toString() + " error:" + text);
                co_return DownloadResult{DownloadStatus::error, std::nullopt, text};
            }
        }
        // Reached only with a status that no case names; the default result is an error without a
        // text.
        co_return DownloadResult{};
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        // Turns whatever else was thrown, such as packagePath's LWException for a bad hash, into
        // an error result, so one package cannot end the caller's run by an exception.
        const std::string text = Error(std::current_exception()).text();
        downloadServiceFail("Download failed: " + link.toString() + " exception:" + text);
        co_return DownloadResult{DownloadStatus::error, std::nullopt, text};
    }
}

// A download engine that fails to start is only logged; the permission request and the clean-up
// still follow.
Task<void> DownloadService::prepareDownloads(bool askForNotifications) {
    try {
        co_await m_deps.downloader->initialize();
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        downloadServiceFail("Download engine initialization failed: " + Error(std::current_exception()).text());
    }
    if (askForNotifications) {
        const bool allowed = co_await m_deps.downloader->requestNotificationPermission();
        downloadServiceInfo(std::string("Download notifications allowed: ") + (allowed ? "true" : "false"));
    }
    std::error_code error;
    if (!fs::is_directory(m_deps.downloadFolder, error)) co_return;
    for (fs::directory_iterator it(m_deps.downloadFolder, error), end; !error && it != end; it.increment(error)) {
        const fs::path path = it->path();
        // rfind with position 0 tests for a prefix: "_chunk_3" matches, "a_chunk_3" does not.
        // Packages named by a hash cannot match, as an underscore is no hexadecimal digit. Links
        // are tested separately because is_regular_file follows them.
        if (!it->is_regular_file(error) || it->is_symlink(error) || path.filename().string().rfind("_chunk_", 0) != 0) {
            continue;
        }
        // Has its own error code, since the loop stops when the outer one is set; one file that
        // cannot be deleted must not end the clean-up.
        std::error_code removeError;
        if (fs::remove(path, removeError)) {
            downloadServiceInfo("Deleted legacy partial download: " + path.string());
        } else {
            downloadServiceWarn("Could not delete legacy partial download " + path.string() + ": " +
                                removeError.message());
        }
    }
    if (error) {
        downloadServiceWarn("Could not clean up legacy partial downloads in " + m_deps.downloadFolder.string() + ": " +
                            error.message());
    }
}

// Transfers are cancelled before the folder goes, so that they do not write into it meanwhile. If
// cancelling throws, files and hashes stay untouched. The folder is created again, empty, for
// later downloads.
Task<void> DownloadService::clearAllDownloads() {
    co_await m_deps.downloader->cancelAll();
    m_downloadedHashes.clear();
    std::error_code ignored;
    fs::remove_all(m_deps.downloadFolder, ignored);
    fs::create_directories(m_deps.downloadFolder, ignored);
}

// Unlike clearAllDownloads this keeps the files and the recorded hashes, and a failed cancel is
// only logged.
Task<void> DownloadService::cancelActiveDownloads() {
    try {
        co_await m_deps.downloader->cancelAll();
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        downloadServiceWarn("Cancel of the active downloads failed: " + Error(std::current_exception()).text());
    }
}

Task<AssetSyncPlan> DownloadService::executeLWMapDownload(Bloc<DownloadStatePtr>& downloads,
                                                          Bloc<InstallStatePtr>& installs, AssetSyncPlan plan) {
    // Tested up front because the pass uses the table only as its last step, when the maps are
    // already installed.
    if (!m_deps.musicTable) throw LWException("The music map pass needs the music table");
    LWMapDownloader downloader(m_deps.musicTable, LWMapDownloader::Limits());
    // Awaited here rather than returning the inner task: the downloader is a local object and has
    // to live until its coroutine has ended.
    co_return co_await downloader.download(downloads, installs, std::move(plan));
}

}  // namespace lw
