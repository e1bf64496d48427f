#pragma once

// The common base of everything a catalogue alias can point to, and the enumeration that
// names the kinds of asset variants.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/uuid_value.h"

namespace lw {

enum class AssetVariantType {
    unknown,
    local,
    global,
    music,
    sound,
    preset,
    skin,
    meta,
    BEGIN_META_SUB_TYPES,
    lwmap,
    lwconfig,
    universe,
    END_META_SUB_TYPES,
};

namespace AssetVariantTypes {
inline constexpr std::array<AssetVariantType, 13> values = {AssetVariantType::unknown,
                                                            AssetVariantType::local,
                                                            AssetVariantType::global,
                                                            AssetVariantType::music,
                                                            AssetVariantType::sound,
                                                            AssetVariantType::preset,
                                                            AssetVariantType::skin,
                                                            AssetVariantType::meta,
                                                            AssetVariantType::BEGIN_META_SUB_TYPES,
                                                            AssetVariantType::lwmap,
                                                            AssetVariantType::lwconfig,
                                                            AssetVariantType::universe,
                                                            AssetVariantType::END_META_SUB_TYPES};

// The member's identifier ("local", "lwconfig", "BEGIN_META_SUB_TYPES").
std::string name(AssetVariantType type);
// The backend's text ("Location", "LWConfig"); the two markers have none and throw.
std::string displayName(AssetVariantType type);
// The member whose backend text matches without regard to case, else the member whose name
// equals the text exactly, else none.
std::optional<AssetVariantType> tryParse(std::string_view text);
}  // namespace AssetVariantTypes

class AssetVariant {
public:
    virtual ~AssetVariant() = default;

    virtual std::optional<UuidValue> uuid() const = 0;
    // Absent for a private (user-imported) variant.
    virtual std::optional<std::int64_t> vornAssetVariantId() const = 0;
    virtual std::optional<std::string> vornAssetVariantHash() const = 0;
    virtual std::optional<std::string> vornAssetVariantProductionCode() const = 0;
    virtual AssetVariantType getAssetVariantType() const = 0;

    // "{ AVId:<id>, PC:<code>, hash: <hash>, uuid: <uuid> }", absent values as "null".
    virtual std::string toString() const;

protected:
    AssetVariant() = default;
    AssetVariant(const AssetVariant&) = default;
    AssetVariant& operator=(const AssetVariant&) = default;
};

}  // namespace lw
