#pragma once

// One entry for reading any ".lwasset" file the way the installers do, for tools that
// inspect content: the kind comes from the block under "document" when there is one, else
// from "meta"; the five playable kinds are read with their own reader and get the file's
// base name as `assetName`. A failure gives the exact text of the error the reader raised.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/asset_meta_blocks.h"
#include "model/asset_variant.h"
#include "services/json_readers.h"

namespace lw {

struct AssetDescriptorReading {
    // The block the kind was taken from, when it could be read.
    std::optional<AssetMetaBlock> meta;
    // The "metaType" block of a meta asset, when there is one.
    std::optional<AssetSpecificMetaBlock> metaType;
    // One of the five playable kinds; none for other kinds (preset, meta) and on failure.
    std::shared_ptr<const AssetVariant> asset;
    // The error text; none when the read succeeded.
    std::optional<std::string> error;
};

AssetDescriptorReading readAssetDescriptor(const OrderedJson& descriptor, const std::string& assetName = {});
// Reads and decodes the file first; an unreadable file or invalid JSON is an error too.
AssetDescriptorReading readAssetDescriptorFile(const std::filesystem::path& path);

}  // namespace lw
