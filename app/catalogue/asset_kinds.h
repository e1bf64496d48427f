#pragma once

// The five playable asset kinds (ambience, location, music, sound effect, skin) as
// immutable values, and their descriptor readers. A reader takes the whole decoded
// ".lwasset" document: the "meta" block (which every kind requires) and the kind's body
// block. It leaves `assetName` absent (the installers set it from the file name) and takes
// `vornAssetVariantProductionCode` from the meta block's "productionCode"; only the skin
// reader takes a backend id, hash and asset name from its body. UUID texts are lower-cased.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/asset_enums.h"
#include "model/asset_variant.h"
#include "model/formula.h"
#include "services/json_readers.h"
#include "services/lw_exceptions.h"
#include "services/uuid_value.h"

namespace lw {

// A descriptor that is well-formed JSON but says something impossible (a location without
// one of the four situations, a density that names none); the text is the whole message.
class AssetDescriptorException : public TextException {
public:
    explicit AssetDescriptorException(std::string message) : m_message(std::move(message)) {}
    std::string toString() const override { return m_message; }

private:
    std::string m_message;
};

// The changes copyWith makes; an absent member keeps the field, so none can be cleared.
struct AssetVariantChanges {
    std::optional<std::string> assetName{};
    std::optional<UuidValue> id{};
    std::optional<std::string> vornAssetVariantHash{};
    std::optional<std::int64_t> vornAssetVariantId{};
};

struct LocalSituation {
    // "combat", "relaxed", "mystical", "sinister" and possibly others.
    std::string situation;
    UuidValue pageUuid;
    std::vector<Layer> layers;

    bool operator==(const LocalSituation& other) const = default;
};

struct SoundDensityLevel {
    SoundDensity density = SoundDensity::low;
    UuidValue pageUuid;

    bool operator==(const SoundDensityLevel& other) const = default;
};

struct SkinColors {
    std::string color1;
    std::string color2;
    std::optional<std::string> foregroundColor;

    bool operator==(const SkinColors& other) const = default;
};

namespace asset_kind_detail {
// What the five kinds share: the fields struct they are built from, the identity the
// catalogue reads through AssetVariant, and copyWith.
template <class Derived, class FieldsT, AssetVariantType Kind>
class AssetKind : public AssetVariant {
public:
    using Fields = FieldsT;

    explicit AssetKind(Fields fields) : m_fields(std::move(fields)) {}

    Derived copyWith(const AssetVariantChanges& changes = {}) const {
        Fields fields = m_fields;
        if (changes.assetName) {
            fields.assetName = changes.assetName;
        }
        if (changes.id) {
            fields.id = *changes.id;
        }
        if (changes.vornAssetVariantHash) {
            fields.vornAssetVariantHash = changes.vornAssetVariantHash;
        }
        if (changes.vornAssetVariantId) {
            fields.vornAssetVariantId = changes.vornAssetVariantId;
        }
        return Derived(std::move(fields));
    }

    std::optional<UuidValue> uuid() const override { return m_fields.id; }
    std::optional<std::int64_t> vornAssetVariantId() const override { return m_fields.vornAssetVariantId; }
    std::optional<std::string> vornAssetVariantHash() const override { return m_fields.vornAssetVariantHash; }
    std::optional<std::string> vornAssetVariantProductionCode() const override {
        return m_fields.vornAssetVariantProductionCode;
    }
    AssetVariantType getAssetVariantType() const override { return Kind; }

    const Fields& fields() const { return m_fields; }
    const UuidValue& id() const { return m_fields.id; }
    const std::optional<std::string>& assetName() const { return m_fields.assetName; }

protected:
    Fields m_fields;
};
}  // namespace asset_kind_detail

struct GlobalAssetFields {
    UuidValue id{};
    std::optional<std::int64_t> vornAssetVariantId{};
    std::optional<std::string> vornAssetVariantHash{};
    std::optional<std::string> vornAssetVariantProductionCode{};
    UuidValue pageUuid{};
    std::optional<std::string> assetName{};
    std::string defaultDisplayName{};
    std::vector<Layer> layers{};
};

class GlobalAsset final
    : public asset_kind_detail::AssetKind<GlobalAsset, GlobalAssetFields, AssetVariantType::global> {
public:
    using AssetKind::AssetKind;
    // Body block "global".
    static GlobalAsset fromJson(const OrderedJson& descriptor);

    const UuidValue& pageUuid() const { return m_fields.pageUuid; }
    const std::string& defaultDisplayName() const { return m_fields.defaultDisplayName; }
    const std::vector<Layer>& layers() const { return m_fields.layers; }
};

struct LocalAssetFields {
    UuidValue id{};
    std::optional<std::int64_t> vornAssetVariantId{};
    std::optional<std::string> vornAssetVariantHash{};
    std::optional<std::string> vornAssetVariantProductionCode{};
    std::optional<std::string> assetName{};
    std::string defaultDisplayName{};
    std::optional<std::string> description{};
    std::vector<LocalSituation> situations{};
};

class LocalAsset final : public asset_kind_detail::AssetKind<LocalAsset, LocalAssetFields, AssetVariantType::local> {
public:
    using AssetKind::AssetKind;
    // Body block "local"; the situations must name each of "combat", "relaxed", "mystical"
    // and "sinister" (others and repeats are kept, in order).
    static LocalAsset fromJson(const OrderedJson& descriptor);

    const std::string& defaultDisplayName() const { return m_fields.defaultDisplayName; }
    const std::optional<std::string>& description() const { return m_fields.description; }
    const std::vector<LocalSituation>& situations() const { return m_fields.situations; }
    // The first situation of that name, or null.
    const LocalSituation* situation(std::string_view name) const;
};

struct MusicAssetFields {
    UuidValue id{};
    std::optional<std::int64_t> vornAssetVariantId{};
    std::optional<std::string> vornAssetVariantHash{};
    std::optional<std::string> vornAssetVariantProductionCode{};
    UuidValue pageUuid{};
    std::optional<std::string> assetName{};
    std::optional<std::string> description{};
    std::vector<Layer> layers{};
};

class MusicAsset final : public asset_kind_detail::AssetKind<MusicAsset, MusicAssetFields, AssetVariantType::music> {
public:
    using AssetKind::AssetKind;
    // Body block "music".
    static MusicAsset fromJson(const OrderedJson& descriptor);

    const UuidValue& pageUuid() const { return m_fields.pageUuid; }
    const std::optional<std::string>& description() const { return m_fields.description; }
    const std::vector<Layer>& layers() const { return m_fields.layers; }
};

struct SoundAssetFields {
    UuidValue id{};
    std::optional<std::int64_t> vornAssetVariantId{};
    std::optional<std::string> vornAssetVariantHash{};
    std::optional<std::string> vornAssetVariantProductionCode{};
    std::optional<std::string> assetName{};
    std::string defaultDisplayName{};
    std::optional<std::string> description{};
    std::vector<SoundDensityLevel> densityLevels{};
};

class SoundAsset final : public asset_kind_detail::AssetKind<SoundAsset, SoundAssetFields, AssetVariantType::sound> {
public:
    using AssetKind::AssetKind;
    // Body block "sound"; densities match their member names without regard to case.
    static SoundAsset fromJson(const OrderedJson& descriptor);

    const std::string& defaultDisplayName() const { return m_fields.defaultDisplayName; }
    const std::optional<std::string>& description() const { return m_fields.description; }
    const std::vector<SoundDensityLevel>& densityLevels() const { return m_fields.densityLevels; }
};

struct SkinAssetFields {
    UuidValue id{};
    std::optional<std::int64_t> vornAssetVariantId{};
    std::optional<std::string> vornAssetVariantHash{};
    std::optional<std::string> vornAssetVariantProductionCode{};
    std::optional<std::string> assetName{};
    std::string defaultDisplayName{};
    double backgroundOpacity = 1.0;
    // The readers always set both; only a value built in code can lack one.
    std::optional<std::string> backgroundImage{};
    std::optional<std::string> iconImage{};
    std::vector<SkinColors> colors{};
};

class SkinAsset final : public asset_kind_detail::AssetKind<SkinAsset, SkinAssetFields, AssetVariantType::skin> {
public:
    using AssetKind::AssetKind;
    // Body block "skin"; its one "colors" object becomes a list of one. Image names are
    // trimmed, and an absent or empty one becomes "background.png" or "icon.png".
    static SkinAsset fromJson(const OrderedJson& descriptor);

    const std::string& defaultDisplayName() const { return m_fields.defaultDisplayName; }
    double backgroundOpacity() const { return m_fields.backgroundOpacity; }
    const std::optional<std::string>& backgroundImage() const { return m_fields.backgroundImage; }
    const std::optional<std::string>& iconImage() const { return m_fields.iconImage; }
    const std::vector<SkinColors>& colors() const { return m_fields.colors; }
};

}  // namespace lw
