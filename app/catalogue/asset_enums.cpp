/*
 * Gives each descriptor enumeration its text form and the way back from it. Parsing passes the
 * values array from the header and the matching name function to one shared parser, so a new
 * member needs both an entry in values and a case in name.
 */
#include "catalogue/asset_enums.h"

#include <algorithm>
#include <cctype>

#include "services/ascii_text.h"
#include "services/json_readers.h"

namespace lw {

std::string AssetTypes::name(AssetType type) {
    switch (type) {
        case AssetType::unknown: return "unknown";
        case AssetType::global: return "global";
        case AssetType::music: return "music";
        case AssetType::local: return "local";
        case AssetType::sound: return "sound";
        case AssetType::preset: return "preset";
        case AssetType::skin: return "skin";
        case AssetType::meta: return "meta";
    }
    // Reached just for a value that matches no case, such as an integer cast to the enumeration;
    // the other name functions likewise fall back to their first member.
    return "unknown";
}

std::optional<AssetType> AssetTypes::tryParse(std::string_view text) {
    return EnumParsing::tryParse(std::span<const AssetType>(values), text, &AssetTypes::name);
}

std::string DocumentTypes::name(DocumentType type) {
    switch (type) {
        case DocumentType::asset: return "asset";
    }
    return "asset";
}

std::optional<DocumentType> DocumentTypes::tryParse(std::string_view text) {
    return EnumParsing::tryParse(std::span<const DocumentType>(values), text, &DocumentTypes::name);
}

std::string MetaSubTypes::name(MetaSubType type) {
    switch (type) {
        case MetaSubType::lwconfig: return "lwconfig";
        case MetaSubType::lwmap: return "lwmap";
        case MetaSubType::universe: return "universe";
    }
    return "lwconfig";
}

std::optional<MetaSubType> MetaSubTypes::tryParse(std::string_view text) {
    return EnumParsing::tryParse(std::span<const MetaSubType>(values), text, &MetaSubTypes::name);
}

std::string SoundDensities::name(SoundDensity density) {
    switch (density) {
        case SoundDensity::low: return "low";
        case SoundDensity::medium: return "medium";
        case SoundDensity::high: return "high";
    }
    return "low";
}

std::optional<SoundDensity> SoundDensities::fromNameIgnoringCase(std::string_view text) {
    // Lowering the input is enough because the density names are all lower case: "Medium" becomes
    // "medium" and matches, while "loud" still gives none.
    const std::string lower = asciiLowerCased(text);
    return EnumParsing::tryParse(std::span<const SoundDensity>(values), lower, &SoundDensities::name);
}

}  // namespace lw
