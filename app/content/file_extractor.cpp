/*
 * Unpacks a zip package in two stages: it plans the entries from the archive's directory, then
 * writes them. extract copies what the work needs and runs extractBlocking on a pool thread;
 * extractBlocking builds the plan, holds it against the size, space and ratio limits and the
 * caller's check, and only then opens target files. The order matters, because a refusal during
 * planning leaves no extracted file behind. Failures are reported by exception, and the closers
 * release the zip handles on those paths too.
 */
#include "content/file_extractor.h"

#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

#include "services/logger.h"
#include "services/outside_input.h"
#include "services/own_files.h"

namespace lw {

namespace fs = std::filesystem;

namespace {

// zip_discard closes without writing anything back, which fits an archive opened read-only. Unlike
// zip_close it cannot fail and leave the handle open.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// A failed query counts as 0 free bytes, so the space check then refuses the package.
std::uint64_t systemFreeSpace(const fs::path& path) {
    std::error_code error;
    const fs::space_info info = fs::space(path, error);
    return error ? 0 : info.available;
}

bool isSymlinkEntry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
        return false;
    }
    // For Unix archives the upper 16 bits hold the file mode: 0xA1FF0000 shifted is 0xA1FF, and
    // its type bits 0xA000 mean a symbolic link.
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// The entry's place below `root`, or empty when the name would leave it.
fs::path confinedPath(const fs::path& root, const std::string& name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find('\0') != std::string::npos) {
        return {};
    }
    // Normalising first lets harmless detours pass: "a/../b" becomes "b", while "a/../../x"
    // becomes "../x" and is refused by the loop below.
    const fs::path relative = fs::path(name).lexically_normal();
    if (relative.is_absolute() || relative.has_root_name()) {
        return {};
    }
    for (const fs::path& part : relative) {
        if (part == "..") {
            return {};
        }
    }
    return root / relative;
}

// What the later passes need of an entry, kept so that the limits, the caller's check and the
// writing all work from the same values.
struct PlannedEntry {
    zip_uint64_t index = 0;
    fs::path target;
    bool folder = false;
    zip_uint64_t size = 0;
    zip_uint64_t compressed = 0;
    std::string name;
};

}  // namespace

FileExtractor::FileExtractor(std::uint64_t maxExtractedBytes, FreeSpaceQuery freeSpace)
    : m_maxExtractedBytes(maxExtractedBytes), m_freeSpace(freeSpace ? std::move(freeSpace) : systemFreeSpace) {}

std::string FileExtractor::extractBlocking(const fs::path& fromPath, const fs::path& toPath,
                                           const TopLevelCheck& check) const {
    const std::string zipText = fromPath.string();
    int openError = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(zipText.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ContentInstallException(zipText, "Cannot open the package: " + reason);
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);

    // Every entry is judged before the first byte is written.
    std::vector<PlannedEntry> plan;
    std::uint64_t declared = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
            throw PackageRejectedException(zipText, "Unreadable entry " + std::to_string(i));
        }
        const std::string name = stat.name;
        const fs::path target = confinedPath(toPath, name);
        if (target.empty()) {
            throw PackageRejectedException(zipText, "Entry leaves the extraction folder: " + quotedInput(name));
        }
        if (isSymlinkEntry(archive.get(), index)) {
            throw PackageRejectedException(zipText, "Entry is a symbolic link: " + quotedInput(name));
        }
        // back() needs a non-empty name, which confinedPath has already ensured. A trailing slash
        // is how zip marks a folder.
        const bool folder = name.back() == '/';
        // An entry without a stated size counts as 0 bytes, so the first byte read from it later
        // exceeds the declaration and refuses the package. A missing compressed size is taken as
        // the full size, a ratio of 1.
        const zip_uint64_t size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
        const zip_uint64_t compressed = (stat.valid & ZIP_STAT_COMP_SIZE) != 0 ? stat.comp_size : size;
        // Sizes come from the archive: compared so that no sum can wrap.
        if (size > m_maxExtractedBytes || declared > m_maxExtractedBytes - size) {
            throw PackageRejectedException(
                zipText, "Package exceeds the size limit of " + std::to_string(m_maxExtractedBytes) + " bytes");
        }
        // Keeps declared within the cap. With a cap of 100 and 70 declared, an entry of 40 is
        // refused above because 70 > 60, while one of 30 brings the sum to exactly 100.
        declared += size;
        plan.push_back({index, target, folder, size, compressed, name});
    }
    // The folder must exist before the query, since fs::space fails on a missing path and the
    // answer would be 0.
    fs::create_directories(toPath);
    const std::uint64_t available = m_freeSpace(toPath);
    if (declared + kFreeSpaceReserve > available) {
        throw PackageRejectedException(zipText, "Not enough free space to extract " + std::to_string(declared) +
                                                    " bytes and keep " + std::to_string(kFreeSpaceReserve) +
                                                    " bytes free (" + std::to_string(available) + " available)");
    }
    for (const PlannedEntry& entry : plan) {
        // Dividing the size avoids an overflow that multiplying the compressed size could cause,
        // and a compressed size of 0 needs no special case. A 32 MiB entry gives 167772, so fewer
        // compressed bytes than that are refused.
        if (entry.size >= kRatioCheckedFromBytes && entry.size / kMaxCompressionRatio > entry.compressed) {
            throw PackageRejectedException(zipText,
                                           "Entry is compressed beyond any real content: " + quotedInput(entry.name));
        }
    }
    // Only files directly in the target are passed on: "a.txt" is, "fx/a.txt" is not. The check is
    // called even when there are none.
    if (check) {
        std::vector<std::string> topLevel;
        for (const PlannedEntry& entry : plan) {
            if (!entry.folder && entry.target.parent_path() == toPath) {
                topLevel.push_back(entry.target.filename().string());
            }
        }
        check(topLevel);
    }

    std::vector<char> buffer(kBufferSize);
    int files = 0;
    for (const PlannedEntry& entry : plan) {
        if (entry.folder) {
            continue;
        }
        // Folder entries are skipped above, so folders come into being here, as parents of files.
        // An empty folder in the package is not created.
        fs::create_directories(entry.target.parent_path());
        std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), entry.index, 0));
        if (!file) {
            throw ContentInstallException(zipText, std::string("Cannot read entry: ") + zip_strerror(archive.get()));
        }
        // A fresh file under the entry's name: nothing there is followed or written through.
        OwnFileOpening out = OwnFiles::createFresh(entry.target);
        if (!out.file.isOpen()) {
            throw ContentInstallException(entry.target.string(), "Cannot write extracted file: " + out.error);
        }
        std::uint64_t written = 0;
        for (;;) {
            const zip_int64_t read = zip_fread(file.get(), buffer.data(), buffer.size());
            if (read < 0) {
                throw ContentInstallException(zipText, std::string("Corrupt entry: ") + zip_file_strerror(file.get()));
            }
            if (read == 0) {
                break;
            }
            written += static_cast<std::uint64_t>(read);
            // Tested before the write, so bytes beyond the declared size never reach the disk.
            if (written > entry.size) {
                throw PackageRejectedException(
                    zipText, "Entry is larger than it declares: " + quotedInput(entry.target.filename().string()));
            }
            if (const std::optional<std::string> error =
                    out.file.writeAll(std::string_view(buffer.data(), static_cast<std::size_t>(read)))) {
                throw ContentInstallException(entry.target.string(), "Cannot write extracted file: " + *error);
            }
        }
        ++files;
    }
    archive.reset();
    return "Done extracting. Files:" + std::to_string(files) + ", from " + zipText;
}

Task<void> FileExtractor::extract(fs::path fromPath, fs::path toPath, TopLevelCheck check) {
    Logger::instance().info(LogModule::installer, "Start extracting: " + fromPath.string(), "Extractor");
    // The lambda holds copies of the extractor, paths and check, so the worker does not depend on
    // this object's lifetime. The check and the free-space query run on the worker thread and must
    // be fit for that.
    const FileExtractor worker = *this;
    QFuture<std::string> future = QtConcurrent::run(
        [worker, fromPath, toPath, check] { return worker.extractBlocking(fromPath, toPath, check); });
    const std::string summary = co_await whenFinished(std::move(future));
    Logger::instance().info(LogModule::installer, summary, "Extractor");
}

}  // namespace lw
