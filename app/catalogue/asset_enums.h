#pragma once

// The enumerations an asset descriptor names its document and asset kinds with. Their text
// form is the member's identifier; parsing compares it exactly, case included, so "Global"
// names no asset type.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lw {

// The order differs from AssetVariantType's; it is the descriptor's own.
enum class AssetType { unknown, global, music, local, sound, preset, skin, meta };
enum class DocumentType { asset };
enum class MetaSubType { lwconfig, lwmap, universe };
enum class SoundDensity { low, medium, high };

namespace AssetTypes {
inline constexpr std::array<AssetType, 8> values = {AssetType::unknown, AssetType::global, AssetType::music,
                                                    AssetType::local,   AssetType::sound,  AssetType::preset,
                                                    AssetType::skin,    AssetType::meta};
std::string name(AssetType type);
std::optional<AssetType> tryParse(std::string_view text);
}  // namespace AssetTypes

namespace DocumentTypes {
inline constexpr std::array<DocumentType, 1> values = {DocumentType::asset};
std::string name(DocumentType type);
std::optional<DocumentType> tryParse(std::string_view text);
}  // namespace DocumentTypes

namespace MetaSubTypes {
inline constexpr std::array<MetaSubType, 3> values = {MetaSubType::lwconfig, MetaSubType::lwmap, MetaSubType::universe};
std::string name(MetaSubType type);
std::optional<MetaSubType> tryParse(std::string_view text);
}  // namespace MetaSubTypes

namespace SoundDensities {
inline constexpr std::array<SoundDensity, 3> values = {SoundDensity::low, SoundDensity::medium, SoundDensity::high};
std::string name(SoundDensity density);
// The member whose name matches without regard to case ("HIGH" gives high).
std::optional<SoundDensity> fromNameIgnoringCase(std::string_view text);
}  // namespace SoundDensities

}  // namespace lw
