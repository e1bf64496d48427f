#pragma once

// The readers under test take paths: each target writes its input into one file of a
// folder that lives as long as the process and is removed at its end.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace lw_fuzz {

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lw-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) m_root = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!m_root.empty()) std::filesystem::remove_all(m_root, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& root() const { return m_root; }

    // Writes the bytes to `relative` below the folder, its folders created.
    std::filesystem::path write(const std::string& relative, const uint8_t* data, size_t size) const {
        const std::filesystem::path path = m_root / relative;
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return path;
    }

private:
    std::filesystem::path m_root;
};

// One folder per process, removed when the process ends normally.
inline const ScratchFolder& scratch() {
    static const ScratchFolder folder;
    return folder;
}

}  // namespace lw_fuzz
