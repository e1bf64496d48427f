/*
 * Converts asset kinds to two sorts of text and back, and formats a variant as one line of text.
 * The parser has no table of its own: it walks the shared list of values and compares against what
 * the two naming functions return, so a new kind needs an entry in that list and a case in both
 * switches. The two range markers have an identifier but no backend text, and the parser has to
 * step around them.
 */
#include "model/asset_variant.h"
#include "services/ascii_text.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace lw {

namespace {
// Guards calls to displayName, which throws for these two values.
bool isMarker(AssetVariantType type) {
    return type == AssetVariantType::BEGIN_META_SUB_TYPES || type == AssetVariantType::END_META_SUB_TYPES;
}
}  // namespace

std::string AssetVariantTypes::name(AssetVariantType type) {
    switch (type) {
        case AssetVariantType::unknown: return "unknown";
        case AssetVariantType::local: return "local";
        case AssetVariantType::global: return "global";
        case AssetVariantType::music: return "music";
        case AssetVariantType::sound: return "sound";
        case AssetVariantType::preset: return "preset";
        case AssetVariantType::skin: return "skin";
        case AssetVariantType::meta: return "meta";
        case AssetVariantType::BEGIN_META_SUB_TYPES: return "BEGIN_META_SUB_TYPES";
        case AssetVariantType::lwmap: return "lwmap";
        case AssetVariantType::lwconfig: return "lwconfig";
        case AssetVariantType::universe: return "universe";
        case AssetVariantType::END_META_SUB_TYPES: return "END_META_SUB_TYPES";
    }
    // Reached only by a value cast from outside the enumeration.
    return "unknown";
}

std::string AssetVariantTypes::displayName(AssetVariantType type) {
    switch (type) {
        case AssetVariantType::unknown: return "Asset";
        case AssetVariantType::local: return "Location";
        case AssetVariantType::global: return "Global";
        case AssetVariantType::music: return "Music";
        case AssetVariantType::sound: return "Sound";
        case AssetVariantType::preset: return "Preset";
        case AssetVariantType::skin: return "Skin";
        case AssetVariantType::meta: return "Metadata";
        case AssetVariantType::lwmap: return "LWMap";
        case AssetVariantType::lwconfig: return "LWConfig";
        case AssetVariantType::universe: return "Universe";
        case AssetVariantType::BEGIN_META_SUB_TYPES:
        case AssetVariantType::END_META_SUB_TYPES: break;
    }
    throw std::invalid_argument("The asset kind " + name(type) + " has no backend text");
}

std::optional<AssetVariantType> AssetVariantTypes::tryParse(std::string_view text) {
    const std::string lower = asciiLowerCased(text);
    for (AssetVariantType type : values) {
        if (!isMarker(type) && asciiLowerCased(displayName(type)) == lower) {
            return type;
        }
    }
    // Identifiers come second and must match exactly. "LOCATION" already gave local above; "local"
    // equals no backend text and is found here; "Local" fails both passes. The markers are not
    // skipped, so their identifiers do parse.
    for (AssetVariantType type : values) {
        if (name(type) == text) {
            return type;
        }
    }
    return std::nullopt;
}

std::string AssetVariant::toString() const {
    // The branches are chosen at compile time because the accessors yield different types, and
    // each must compile only its own conversion to text.
    const auto orNull = [](const auto& value) -> std::string {
        if (!value) {
            return "null";
        }
        if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, std::int64_t>) {
            return std::to_string(*value);
        } else if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, UuidValue>) {
            return value->text();
        } else {
            return *value;
        }
    };
    return "{ AVId:" + orNull(vornAssetVariantId()) + ", PC:" + orNull(vornAssetVariantProductionCode()) +
           ", hash: " + orNull(vornAssetVariantHash()) + ", uuid: " + orNull(uuid()) + " }";
}

}  // namespace lw
