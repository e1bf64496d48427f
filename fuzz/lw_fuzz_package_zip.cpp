// A content package (zip) from outside, unpacked the way an install does. Besides the
// sanitizers, a finding is any file the extraction leaves outside its target folder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "content/file_extractor.h"
#include "fuzz_app.h"
#include "fuzz_files.h"

namespace fs = std::filesystem;

namespace {

// Small enough that a bomb is refused quickly, large enough for the generated packages.
constexpr std::uint64_t kMaxExtractedBytes = 64ull << 20;

// Everything in `root` (the package's own folder) but the package and the extraction
// folder is an escape.
void expectNothingOutside(const fs::path& root, const fs::path& package, const fs::path& target) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) {
        if (entry.path() != package && entry.path() != target) std::abort();
    }
    for (auto it = fs::recursive_directory_iterator(target, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_symlink()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lw_fuzz::initAppOnce();
    const lw_fuzz::ScratchFolder& scratch = lw_fuzz::scratch();
    const fs::path package = scratch.write("zip/package.zip", data, size);
    const fs::path root = package.parent_path();
    const fs::path target = root / "unpacked";
    std::error_code ignored;
    fs::remove_all(target, ignored);
    const lw::FileExtractor extractor(kMaxExtractedBytes, [](const fs::path&) { return std::uint64_t{1} << 40; });
    try {
        (void)extractor.extractBlocking(package, target);
    } catch (const std::exception&) {
        // Refused: the extractor's own error names the package and the reason.
    }
    expectNothingOutside(root, package, target);
    fs::remove_all(target, ignored);
    return 0;
}
