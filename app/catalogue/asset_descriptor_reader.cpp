/*
 * Turns an asset descriptor into a typed asset, and a typed asset back into the map of its
 * database record. A file is opened, parsed and passed on with its base name; the descriptor's
 * meta block then picks the reader for the kind. Failures while interpreting the descriptor are
 * caught and returned as text in the reading, so a caller checks the error rather than catching
 * exceptions. The way back tests the asset's concrete class and goes through the mapper for that
 * kind.
 */
#include "catalogue/asset_descriptor_reader.h"

#include <fstream>
#include <sstream>

#include "catalogue/asset_kinds.h"
#include "catalogue/asset_mappers.h"
#include "catalogue/loc_sit_music_map_asset.h"
#include "services/json_document.h"
#include "services/lw_error.h"

namespace lw {

namespace {

template <class Kind>
std::shared_ptr<const AssetVariant> readKind(const OrderedJson& descriptor, const std::string& assetName) {
    Kind asset = Kind::fromJson(descriptor);
    if (!assetName.empty()) {
        // A given name replaces one the descriptor itself carried, as a skin's body can; an empty
        // name leaves the asset as it was read.
        asset = asset.copyWith({.assetName = assetName});
    }
    return std::make_shared<const Kind>(std::move(asset));
}

template <class Kind, class Mapper>
OrderedJson recordMapOf(const Kind& asset) {
    // The mapper gets an empty name in place of a missing one, and null is put back afterwards, so
    // the map still tells "no name" from an empty name.
    OrderedJson map = Mapper().mapToB(asset.assetName() ? asset : asset.copyWith({.assetName = ""})).toMap();
    if (!asset.assetName()) {
        map["assetName"] = nullptr;
    }
    return map;
}

}  // namespace

OrderedJson assetVariantMap(const AssetVariant& asset) {
    if (const auto* global = dynamic_cast<const GlobalAsset*>(&asset)) {
        return recordMapOf<GlobalAsset, GlobalAssetMapper>(*global);
    }
    if (const auto* local = dynamic_cast<const LocalAsset*>(&asset)) {
        return recordMapOf<LocalAsset, LocalAssetMapper>(*local);
    }
    if (const auto* music = dynamic_cast<const MusicAsset*>(&asset)) {
        return recordMapOf<MusicAsset, MusicAssetMapper>(*music);
    }
    if (const auto* sound = dynamic_cast<const SoundAsset*>(&asset)) {
        return recordMapOf<SoundAsset, SoundAssetMapper>(*sound);
    }
    if (const auto* skin = dynamic_cast<const SkinAsset*>(&asset)) {
        return recordMapOf<SkinAsset, SkinAssetMapper>(*skin);
    }
    if (const auto* map = dynamic_cast<const LocSitMusicMapAsset*>(&asset)) {
        return LocSitMusicMapAssetMapper().mapToB(*map).toMap();
    }
    // Kinds without a branch above give just their kind name and text form.
    return OrderedJson{{"kind", AssetVariantTypes::name(asset.getAssetVariantType())}, {"variant", asset.toString()}};
}

AssetDescriptorReading readAssetDescriptor(const OrderedJson& descriptor, const std::string& assetName) {
    AssetDescriptorReading reading;
    try {
        const OrderedJson* block = detail::findField(descriptor, "document");
        if (block == nullptr) {
            block = detail::findField(descriptor, "meta");
        }
        if (block == nullptr) {
            throw AssetDescriptorException("The descriptor has neither a \"document\" nor a \"meta\" block");
        }
        // Stored in the reading at once, so the block is still there when a later step fails: a
        // sound with an unknown density returns both its meta block and an error.
        reading.meta = AssetMetaBlock::fromJson(*block);
        if (const OrderedJson* metaType = detail::findField(descriptor, "metaType")) {
            reading.metaType = AssetSpecificMetaBlock::fromJson(*metaType);
        }
        if (!reading.meta->assetType()) {
            throw AssetDescriptorException("The descriptor names no known asset type");
        }
        // The block under "document" only decides the kind; the kind's own reader takes the
        // production code from "meta" again.
        switch (*reading.meta->assetType()) {
            case AssetType::global: reading.asset = readKind<GlobalAsset>(descriptor, assetName); break;
            case AssetType::local: reading.asset = readKind<LocalAsset>(descriptor, assetName); break;
            case AssetType::music: reading.asset = readKind<MusicAsset>(descriptor, assetName); break;
            case AssetType::sound: reading.asset = readKind<SoundAsset>(descriptor, assetName); break;
            case AssetType::skin: reading.asset = readKind<SkinAsset>(descriptor, assetName); break;
            // These kinds end without an asset and without an error, so an empty asset alone does
            // not mean failure.
            case AssetType::unknown:
            case AssetType::preset:
            case AssetType::meta: break;
        }
    } catch (...) {
        // Clears just the asset; the blocks read before the failure stay for the caller.
        reading.asset.reset();
        reading.error = Error(std::current_exception()).text();
    }
    return reading;
}

AssetDescriptorReading readAssetDescriptorFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        AssetDescriptorReading reading;
        reading.error = "Cannot open " + path.string();
        return reading;
    }
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    const std::optional<OrderedJson> descriptor = parseJsonDocumentIfValid(text);
    if (!descriptor) {
        AssetDescriptorReading reading;
        reading.error = "FormatException: " + path.filename().string() + " is not valid JSON";
        return reading;
    }
    // The stem drops the folder and the last extension: "sounds/rain.lwasset" gives "rain".
    return readAssetDescriptor(*descriptor, path.stem().string());
}

}  // namespace lw
