#pragma once

// The demo universe: every content package a person would receive for the universe
// "Demo", made from nothing but synthesised audio, drawn images and written documents.
//
// Output layout below the chosen folder:
//   import/<assetName>.zip        one content package per asset, ready for the private
//                                 import folder; each carries its alias descriptor
//   user-presets/<id>.lwpreset    the user preset document
//   catalogue.json                the index of what was generated
//   backend-catalogue.json        the same packages as the backend lists them: aliases,
//                                 asset variants and assets with numeric backend ids,
//                                 and each package's file and content hash
//
// The same seed writes byte-identical packages: identifiers derive from the seed and
// the asset names, documents carry a fixed creation time, and zip entries a fixed
// time and order.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace LwContent {

struct AliasEntry {
    std::int64_t aliasId = 0;  // the backend's id
    std::string name;
    std::string aliasProductionCode;
    std::vector<std::string> tags;
};

struct PackageEntry {
    std::string kind;  // the backend's asset type text: "Location", "Global", "Music", ...
    std::string assetName;
    std::string assetId;
    std::int64_t backendAssetId = 0;
    std::string variantName;
    std::string productionCode;
    std::int64_t assetVariantId = 0;
    std::string file;  // relative to the output folder
    std::string sha256;
    std::uint64_t size = 0;
    std::vector<std::string> pageUuids;
    std::vector<AliasEntry> aliases;
};

struct Options {
    std::filesystem::path output;
    std::uint64_t seed = 1;
    int threads = 3;
};

struct Result {
    std::vector<PackageEntry> packages;
    std::vector<std::string> userPresets;  // relative to the output folder
    std::uint64_t totalBytes = 0;
    double seconds = 0.0;
};

inline constexpr const char* kUniverseName = "Demo";
// The universe's configuration: the decisive transition time (the built-in default is
// 4000 ms) and the location target curve's level (the default curve is 1.0).
inline constexpr long long kDemoDecisiveTransitionMs = 6000;
inline constexpr double kDemoLocationTarget = 0.8;
// The one music title that the backend's accounts do not own: the music map names it for
// every location, so a first installation fetches it as referenced music from the asset
// host, with a link the App makes itself.
inline constexpr const char* kReferencedMusicName = "Tavern Jig";
inline constexpr const char* kCatalogueFile = "catalogue.json";
inline constexpr const char* kBackendCatalogueFile = "backend-catalogue.json";
inline constexpr const char* kImportFolder = "import";
inline constexpr const char* kUserPresetFolder = "user-presets";

// Writes the universe; throws std::runtime_error naming what could not be made. The
// folders import/ and user-presets/ below the output are replaced; nothing else there
// is touched.
Result generate(const Options& options);

}  // namespace LwContent
