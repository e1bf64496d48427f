/*
 * Writes test zips straight to disk, lists a folder tree as sorted text, and offers an install
 * worker that keeps its last arguments instead of installing. Both zip writers only queue their
 * entries at first: libzip reads the data during zip_close, so whatever backs a source has to live
 * until that call returns. A close that fails discards the archive and throws. Workers can share
 * one journal, which then shows the order in which they were called.
 */
#pragma once

// Packages made on the spot for the content install tests: zips written with libzip
// (hostile ones included) and a worker that records what the install service hands it.

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/install_contracts.h"
#include "test_support.h"

namespace lw::test {

struct ContentZipEntry {
    std::string name;
    std::string data;
    bool symlink = false;
};

// Writes the entries in order; a symlink entry's data is its link target.
inline void contentWriteZip(const std::filesystem::path& path, const std::vector<ContentZipEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("cannot create " + path.string());
    }
    for (const ContentZipEntry& entry : entries) {
        // The final 0 tells libzip not to free the buffer. It isn't copied either, so `entries`
        // must stay unchanged until zip_close has read it.
        zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The archive takes over the source only when the add succeeds; after a failed add it
            // still belongs to the caller.
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("cannot add " + entry.name);
        }
        if (entry.symlink) {
            // Unix keeps the file mode in the upper 16 bits of the external attributes: S_IFLNK |
            // 0777 is 0xA1FF, stored as 0xA1FF0000. Without it the entry would be a plain file
            // holding the target's text.
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("cannot write " + path.string());
    }
}

// One entry of `size` zero bytes, produced while compressing, so the test never holds it.
inline void contentWriteZeroBomb(const std::filesystem::path& path, std::uint64_t size) {
    struct Zeros {
        std::uint64_t size = 0;
        std::uint64_t done = 0;
    };
    // Captures nothing, so the unary plus below can turn it into the plain function pointer libzip
    // expects; its state comes in through the void pointer.
    static auto callback = [](void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) -> zip_int64_t {
        auto* zeros = static_cast<Zeros*>(state);
        switch (command) {
            case ZIP_SOURCE_OPEN: zeros->done = 0; return 0;
            case ZIP_SOURCE_READ: {
                // Hands out at most what is left. With size 10000 and reads of 8192 it returns
                // 8192, then 1808, then 0, which libzip takes as the end of the data.
                const zip_uint64_t n = std::min<zip_uint64_t>(length, zeros->size - zeros->done);
                std::memset(data, 0, n);
                zeros->done += n;
                return static_cast<zip_int64_t>(n);
            }
            case ZIP_SOURCE_CLOSE: return 0;
            case ZIP_SOURCE_STAT: {
                auto* stat = static_cast<zip_stat_t*>(data);
                zip_stat_init(stat);
                stat->size = zeros->size;
                stat->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
            case ZIP_SOURCE_FREE: return 0;
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            default: return -1;
        }
    };
    // Lives on this stack frame, which is enough because zip_close below does all the reading;
    // this is also why ZIP_SOURCE_FREE has nothing to release.
    Zeros zeros{size, 0};
    int error = 0;
    zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_source_t* source = zip_source_function(archive, +callback, &zeros);
    zip_file_add(archive, "x.lwasset", source, 0);
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Every file and folder below `root`, relative, sorted.
inline std::vector<std::string> contentTreeOf(const std::filesystem::path& root) {
    std::vector<std::string> names;
    // A root that was never created gives an empty list, where the iterator would throw.
    if (!std::filesystem::exists(root)) {
        return names;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        names.push_back(std::filesystem::relative(entry.path(), root).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ContentRecordingWorker : public IInstallWorker {
public:
    // The journal is borrowed, not owned, and has to outlive the worker; null switches journalling
    // off.
    explicit ContentRecordingWorker(std::string name, std::vector<std::string>* journal = nullptr)
        : m_name(std::move(name)), m_journal(journal) {}
    Task<InstallResult> install(DownloadedInstallCandidate, std::string packageFileName,
                                std::filesystem::path descriptorFile,
                                std::vector<std::filesystem::path> packageFiles) override {
        // Recorded before the failure check, so a call that throws still leaves its count,
        // arguments and journal entry to inspect.
        ++calls;
        lastPackage = packageFileName;
        lastDescriptor = descriptorFile;
        lastFiles = packageFiles;
        if (m_journal != nullptr) {
            m_journal->push_back(m_name);
        }
        if (!failure.empty()) {
            throw std::runtime_error(failure);
        }
        co_return result;
    }

    InstallResult result = InstallResult::installed;
    std::string failure;
    int calls = 0;
    std::string lastPackage;
    std::filesystem::path lastDescriptor;
    std::vector<std::filesystem::path> lastFiles;

private:
    std::string m_name;
    std::vector<std::string>* m_journal;
};

}  // namespace lw::test
