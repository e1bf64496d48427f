#pragma once

// The readers under test take paths: each target writes its input into one file of a
// folder that lives as long as the process and is removed at its end.

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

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

// The names "<path>.set-aside-<n>" that earlier starts took, as the world's byte `choice`
// lays them out (none, a few with a gap, the first 999, the first 999 and the 1001st), made
// as empty files; gives the name the next set-aside must take, the lowest free one.
inline std::filesystem::path takeSetAsideNames(const std::filesystem::path& path, uint8_t choice) {
    std::vector<int> taken;
    switch (choice % 5) {
        case 0: break;
        case 1: taken = {1}; break;
        case 2: taken = {1, 2, 4}; break;
        case 3:
        case 4:
            for (int n = 1; n <= 999; ++n) taken.push_back(n);
            if (choice % 5 == 4) taken.push_back(1001);
            break;
    }
    for (const int n : taken) std::ofstream(path.string() + ".set-aside-" + std::to_string(n), std::ios::binary);
    int free = 1;
    while (std::find(taken.begin(), taken.end(), free) != taken.end()) ++free;
    return path.string() + ".set-aside-" + std::to_string(free);
}

// One folder per process, removed when the process ends normally.
inline const ScratchFolder& scratch() {
    static const ScratchFolder folder;
    return folder;
}

}  // namespace lw_fuzz
