/*
 * Holds the asset records as plain values that know how to list their own fields. Each class pairs
 * its stored property names with its members once, in vaultFields, and offers schema() and toMap()
 * beside it. The stores read id, assetName, vornAssetVariantId and vornAssetVariantProductionCode
 * by these names from whichever top-level record they are built on, so all five kinds must keep
 * those members. Embedded records sit in vectors inside their owner and are copied and compared
 * with it.
 */
#pragma once

// The installed asset variants as the database stores them: one top-level record class
// per kind, keyed by the variant's id (a lower-case UUID text, "-p" appended for a private
// variant), with the embedded records of its situations, density levels, colours and
// layers. Class and property names are part of the stored file and must not change.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/formula.h"
#include "services/json_readers.h"
#include "storage/record_schema.h"

namespace lw {

// An embedded record: it has no id and no reference form, and lives by value in
// LocalAssetSchema::localSituations.
struct LocalSituationSchema {
    std::string situation;
    // Kept as text. VaultLocalAssetDataProvider::getPageLocations parses it for each situation,
    // and one text that is no UUID fails the whole call.
    std::string pageUuid;
    std::vector<LayerSchema> layers;

    static const RecordSchema& schema();
    // Self is deduced with its constness, so this one list serves both a const record and a
    // writable one. The quoted names are the stored ones and stay as they are even if a C++ member
    // is renamed. A member left out here never reaches the visitor, although operator== would
    // still compare it.
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("situation", self.situation);
        visit("pageUuid", self.pageUuid);
        visit("layers", self.layers);
    }
    OrderedJson toMap() const;
    // The defaulted comparison covers every member and goes through the layers in order, so the
    // same layers in another order make two situations unequal.
    bool operator==(const LocalSituationSchema& other) const = default;
};

// The music of a location's situation by alias production code; only the database
// migration fills it, from older records.
struct LocalSituationMusicSchema {
    std::string situation;
    std::vector<std::string> aliasProductionCodes;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("situation", self.situation);
        visit("aliasProductionCodes", self.aliasProductionCodes);
    }
    OrderedJson toMap() const;
    bool operator==(const LocalSituationMusicSchema& other) const = default;
};

// Has no page or layers of its own: each entry of localSituations brings both, while the model
// file they share is located from id and assetName.
struct LocalAssetSchema {
    std::string id;
    // Absent for a private variant, and the stores rely on that: modelPath puts such a record
    // under "private/", getByVornAssetVariantId never matches it and
    // getByVornAssetVariantProductionCode prefers it. Zero is a present value, so it counts as a
    // backend id.
    std::optional<std::int64_t> vornAssetVariantId;
    std::optional<std::string> vornAssetVariantHash;
    // Several records may share one code, for instance a private variant and a backend one; the
    // store's lookup by production code settles which of them is returned.
    std::optional<std::string> vornAssetVariantProductionCode;
    std::string assetName;
    std::string defaultDisplayName;
    std::optional<std::string> description;
    // May be empty; the asset then has no page locations, which is not an error.
    std::vector<LocalSituationSchema> localSituations;
    std::vector<LocalSituationMusicSchema> musicAliasIds;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("id", self.id);
        visit("vornAssetVariantId", self.vornAssetVariantId);
        visit("vornAssetVariantHash", self.vornAssetVariantHash);
        // The store's lookup by production code spells this property name in its query text, so
        // the two must stay the same.
        visit("vornAssetVariantProductionCode", self.vornAssetVariantProductionCode);
        visit("assetName", self.assetName);
        visit("defaultDisplayName", self.defaultDisplayName);
        visit("description", self.description);
        visit("localSituations", self.localSituations);
        visit("musicAliasIds", self.musicAliasIds);
    }
    OrderedJson toMap() const;
    // The form shown where another record links to it: {"id": id}.
    OrderedJson toReferenceMap() const { return OrderedJson{{"id", id}}; }
    bool operator==(const LocalAssetSchema& other) const = default;
};

// The whole asset is one page, so pageUuid and layers sit on the record itself instead of in an
// embedded record per situation.
struct GlobalAssetSchema {
    std::string id;
    std::optional<std::int64_t> vornAssetVariantId;
    std::optional<std::string> vornAssetVariantHash;
    std::optional<std::string> vornAssetVariantProductionCode;
    // This type accepts any text; the check comes when getPageLocation parses it.
    std::string pageUuid;
    std::string assetName;
    std::string defaultDisplayName;
    std::vector<LayerSchema> layers;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("id", self.id);
        visit("vornAssetVariantId", self.vornAssetVariantId);
        visit("vornAssetVariantHash", self.vornAssetVariantHash);
        visit("vornAssetVariantProductionCode", self.vornAssetVariantProductionCode);
        visit("pageUuid", self.pageUuid);
        visit("assetName", self.assetName);
        visit("defaultDisplayName", self.defaultDisplayName);
        visit("layers", self.layers);
    }
    OrderedJson toMap() const;
    // The single inner pair starts with a string, so the braces build an object and not an array:
    // id "ab-p" gives {"id": "ab-p"}.
    OrderedJson toReferenceMap() const { return OrderedJson{{"id", id}}; }
    bool operator==(const GlobalAssetSchema& other) const = default;
};

// Shaped like the global record, but with a description and without a defaultDisplayName. Code
// shared between the kinds therefore cannot read defaultDisplayName unconditionally;
// VaultAssetStore::logLine does so only in its skin branch.
struct MusicAssetSchema {
    std::string id;
    std::optional<std::int64_t> vornAssetVariantId;
    std::optional<std::string> vornAssetVariantHash;
    std::optional<std::string> vornAssetVariantProductionCode;
    std::string pageUuid;
    std::string assetName;
    std::optional<std::string> description;
    std::vector<LayerSchema> layers;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("id", self.id);
        visit("vornAssetVariantId", self.vornAssetVariantId);
        visit("vornAssetVariantHash", self.vornAssetVariantHash);
        visit("vornAssetVariantProductionCode", self.vornAssetVariantProductionCode);
        visit("pageUuid", self.pageUuid);
        visit("assetName", self.assetName);
        visit("description", self.description);
        visit("layers", self.layers);
    }
    OrderedJson toMap() const;
    OrderedJson toReferenceMap() const { return OrderedJson{{"id", id}}; }
    bool operator==(const MusicAssetSchema& other) const = default;
};

// Ties one density to a page of its own, so a sound with "low" and "high" has two page entries
// inside one model file.
struct SoundDensityLevelSchema {
    // The member name: "low", "medium" or "high".
    std::string density;
    std::string pageUuid;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("density", self.density);
        visit("pageUuid", self.pageUuid);
    }
    OrderedJson toMap() const;
    bool operator==(const SoundDensityLevelSchema& other) const = default;
};

// Pages hang on the density levels and not on the sound itself, and this kind stores no layers.
struct SoundAssetSchema {
    std::string id;
    std::optional<std::int64_t> vornAssetVariantId;
    std::optional<std::string> vornAssetVariantHash;
    std::optional<std::string> vornAssetVariantProductionCode;
    std::string assetName;
    std::string defaultDisplayName;
    std::optional<std::string> description;
    // Nothing in the type stops two entries from naming the same density or page; getPageLocations
    // then returns one location per entry without merging them.
    std::vector<SoundDensityLevelSchema> densityLevels;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("id", self.id);
        visit("vornAssetVariantId", self.vornAssetVariantId);
        visit("vornAssetVariantHash", self.vornAssetVariantHash);
        visit("vornAssetVariantProductionCode", self.vornAssetVariantProductionCode);
        visit("assetName", self.assetName);
        visit("defaultDisplayName", self.defaultDisplayName);
        visit("description", self.description);
        visit("densityLevels", self.densityLevels);
    }
    OrderedJson toMap() const;
    OrderedJson toReferenceMap() const { return OrderedJson{{"id", id}}; }
    bool operator==(const SoundAssetSchema& other) const = default;
};

// The colours are plain text and compare character by character, so two spellings of one colour
// are unequal.
struct ColorSchema {
    std::string color1;
    std::string color2;
    // None is a state of its own: it differs from an empty text when records are compared.
    std::optional<std::string> foregroundColor;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("color1", self.color1);
        visit("color2", self.color2);
        visit("foregroundColor", self.foregroundColor);
    }
    OrderedJson toMap() const;
    bool operator==(const ColorSchema& other) const = default;
};

// Neither this record nor its embedded colours hold a page UUID, so there is nothing to form a
// page location from.
struct SkinAssetSchema {
    std::string id;
    std::optional<std::int64_t> vornAssetVariantId;
    std::optional<std::string> vornAssetVariantHash;
    std::optional<std::string> vornAssetVariantProductionCode;
    std::string assetName;
    std::string defaultDisplayName;
    // Without the initialiser a default-constructed record would hold an indeterminate value. A
    // NaN here would make a record unequal even to itself, since the comparison is member by
    // member.
    double backgroundOpacity = 0.0;
    std::optional<std::string> backgroundImage;
    std::optional<std::string> iconImage;
    std::vector<ColorSchema> colors;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("id", self.id);
        visit("vornAssetVariantId", self.vornAssetVariantId);
        visit("vornAssetVariantHash", self.vornAssetVariantHash);
        visit("vornAssetVariantProductionCode", self.vornAssetVariantProductionCode);
        visit("assetName", self.assetName);
        visit("defaultDisplayName", self.defaultDisplayName);
        visit("backgroundOpacity", self.backgroundOpacity);
        visit("backgroundImage", self.backgroundImage);
        visit("iconImage", self.iconImage);
        visit("colors", self.colors);
    }
    OrderedJson toMap() const;
    OrderedJson toReferenceMap() const { return OrderedJson{{"id", id}}; }
    bool operator==(const SkinAssetSchema& other) const = default;
};

// The record classes each kind adds to the database's class list.
namespace AssetSchemaConfig {
// The lists are lent by reference and point at schemas that callers do not own. A new embedded
// record class needs a place in its kind's list as well as in its owner's vaultFields.
const std::vector<const RecordSchema*>& global();
const std::vector<const RecordSchema*>& local();
const std::vector<const RecordSchema*>& music();
const std::vector<const RecordSchema*>& sound();
const std::vector<const RecordSchema*>& skin();
}  // namespace AssetSchemaConfig

}  // namespace lw
