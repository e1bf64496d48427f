// A content package (zip) from outside, unpacked and read the way an install does: the
// container is judged on the archive's directory, the package unpacked, its descriptor
// read. Besides the sanitizers, a finding is any file the extraction leaves outside its
// target folder, a container refused by its directory that was written anyway, or a
// descriptor whose variant folder would lie outside the content folder.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "catalogue/asset_descriptor_reader.h"
#include "catalogue/asset_stores.h"
#include "content/file_extractor.h"
#include "content/lw_file_utils.h"
#include "fuzz_app.h"
#include "fuzz_files.h"
#include "services/outside_input.h"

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

// Whether the package passed every check of its directory, after which the extractor
// writes: data found corrupt while it is written (a bad checksum, an entry longer than it
// declared) stops it half-way, and the install removes the folder.
bool g_packageWritingBegan = false;

// The install's own rule: the first file in container order must be the descriptor.
void judgeContainer(const std::vector<std::string>& topLevel) {
    std::vector<fs::path> files(topLevel.begin(), topLevel.end());
    std::stable_sort(files.begin(), files.end(),
                     [](const fs::path& a, const fs::path& b) { return lw::lwcontainerSubFolderSorter(a, b) < 0; });
    if (files.empty() || files.front().extension() != ".lwasset") throw std::runtime_error("not a container");
    g_packageWritingBegan = true;
}

// The folder the asset's files would be stored in, as the install workers name it.
void expectVariantFolderInside(const fs::path& target) {
    const std::vector<fs::path> files = lw::containerFiles(target);
    if (files.empty() || files.front().extension() != ".lwasset") return;
    const lw::AssetDescriptorReading reading = lw::readAssetDescriptorFile(files.front());
    if (!reading.asset || !reading.asset->uuid()) return;
    const fs::path content = "/content";
    for (const bool isPrivate : {false, true}) {
        const lw::UuidValue uuid = *reading.asset->uuid();
        const std::string id = isPrivate ? lw::PrivateAssets::privateAssetUuid(uuid).text() : uuid.text();
        if (!lw::OutsideNames::isSingleFolderName(id)) std::abort();
        const auto folder = lw::OutsideNames::confinedPath(content, lw::PrivateAssets::assetDirectory(id, isPrivate));
        if (!folder || folder->parent_path() != (isPrivate ? content / "private" : content)) std::abort();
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
    bool refused = false;
    g_packageWritingBegan = false;
    try {
        (void)extractor.extractBlocking(package, target, judgeContainer);
    } catch (const std::exception&) {
        // Refused: the extractor's own error names the package and the reason.
        refused = true;
    }
    expectNothingOutside(root, package, target);
    if (refused) {
        // Refused by its directory: before a byte was written. Refused while written: what
        // was written is the install's to remove.
        if (!g_packageWritingBegan && fs::exists(target, ignored) && !fs::is_empty(target, ignored)) std::abort();
    } else {
        try {
            expectVariantFolderInside(target);
        } catch (const std::exception&) {
            // An unreadable descriptor fails the install with the reader's error.
        }
    }
    fs::remove_all(target, ignored);
    return 0;
}
