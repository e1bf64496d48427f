#pragma once

// Unpacks a content package (zip) into a folder on a worker thread, never on the event
// thread. The archive is read as a stream, one entry at a time through a 1 MiB buffer,
// so memory does not grow with the package.
//
// Packages come from outside and are checked before anything is written: an entry whose
// path would leave the target folder ("../x", "/etc/x"), a symbolic-link entry, declared
// sizes beyond the size cap or the free space at the target, or an entry compressed far
// beyond what real content allows (a zip bomb) refuse the whole package; so does the
// caller's own check of the top-level files. While writing, an entry that yields more
// bytes than it declared is stopped.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/task.h"
#include "services/lw_exceptions.h"

namespace lw {

// A package the extractor refuses; nothing of it was written.
class PackageRejectedException : public ContentInstallException {
public:
    using ContentInstallException::ContentInstallException;
};

class FileExtractor {
public:
    static constexpr std::size_t kBufferSize = 1048576;
    // Content packages are a few hundred megabytes at most.
    static constexpr std::uint64_t kDefaultMaxExtractedBytes = 8ull << 30;
    // Kept free beside the extracted package so the disk never fills up.
    static constexpr std::uint64_t kFreeSpaceReserve = 64ull << 20;

    // Deflate reaches about 1000:1 on runs of one byte; audio, banks and models stay far
    // below 100:1. Small entries are let through whatever their ratio.
    static constexpr std::uint64_t kMaxCompressionRatio = 200;
    static constexpr std::uint64_t kRatioCheckedFromBytes = 16ull << 20;

    // Free bytes at a path; injectable for tests.
    using FreeSpaceQuery = std::function<std::uint64_t(const std::filesystem::path&)>;
    // Judges the names of the plain files that land directly in the target folder, from
    // the archive's directory, before anything is written; throws to refuse the package.
    using TopLevelCheck = std::function<void(const std::vector<std::string>&)>;

    explicit FileExtractor(std::uint64_t maxExtractedBytes = kDefaultMaxExtractedBytes, FreeSpaceQuery freeSpace = {});

    // Logs "Start extracting: <zip>" and, when done, the worker's summary line.
    Task<void> extract(std::filesystem::path fromPath, std::filesystem::path toPath, TopLevelCheck check = {});

    // The same work on the calling thread; the summary line is returned.
    std::string extractBlocking(const std::filesystem::path& fromPath, const std::filesystem::path& toPath,
                                const TopLevelCheck& check = {}) const;

private:
    std::uint64_t m_maxExtractedBytes;
    FreeSpaceQuery m_freeSpace;
};

}  // namespace lw
