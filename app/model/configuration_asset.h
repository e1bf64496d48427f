#pragma once

// The application configuration: the playback timing and target curves, the music
// history and playlist lengths, and the catalogue identity of the package it came from.
// An immutable value; a content asset of the kind lwconfig.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/app_playback_config.h"
#include "model/asset_variant.h"
#include "model/i_mapper.h"
#include "model/target_curves.h"
#include "services/json_readers.h"
#include "services/uuid_value.h"
#include "storage/record_schema.h"

namespace lw {

// How many recently played music titles a playlist refuses to repeat, and the most titles
// a playlist holds. Process-wide; only a loaded configuration changes them, and only to
// values above 0.
extern std::int64_t appMusicHistoryLength;
extern std::int64_t appPlaylistLength;

class ConfigurationAsset final : public AssetVariant {
public:
    struct Fields {
        UuidValue id{};
        AppPlaybackConfig playback = AppPlaybackConfig::defaults();
        TargetCurves targetCurves = TargetCurves::defaults();
        std::optional<std::int64_t> musicHistoryLength{};
        std::optional<std::int64_t> playlistLength{};
        std::optional<std::string> vornAssetVariantHash{};
        std::optional<std::int64_t> vornAssetVariantId{};
        std::optional<std::string> vornAssetVariantProductionCode{};
        std::optional<AssetVariantType> kind{};
    };

    explicit ConfigurationAsset(Fields fields);

    // The document {"config": {...}}: "id" and "targetCurves" required, "playback" defaults
    // when absent, the two lengths as texts holding whole numbers (a text that does not
    // parse leaves the length unset; a JSON number is a TypeError). A missing "config"
    // object or a document that is no object is a TypeError.
    static ConfigurationAsset fromJson(const OrderedJson& document);
    // "id", "playback", "targetCurves", "musicHistoryLength", "playlistLength".
    OrderedJson toJson() const;
    // A new time-based id, default timing and curves, the application-wide lengths.
    static ConfigurationAsset defaults();
    // Replaces the given backend identity values and sets the kind to lwconfig.
    ConfigurationAsset copyWith(std::optional<std::string> vornAssetVariantHash = std::nullopt,
                                std::optional<std::int64_t> vornAssetVariantId = std::nullopt,
                                std::optional<std::string> vornAssetVariantProductionCode = std::nullopt) const;
    // Four lines: identity and lengths, backend identity, playback parts, target curves.
    std::string toString() const override;

    // A length text: trimmed, an optional sign, decimal digits or "0x" and hexadecimal
    // digits; none when it does not parse.
    static std::optional<std::int64_t> parseLength(const std::string& text);

    // AssetVariant
    std::optional<UuidValue> uuid() const override { return m_fields.id; }
    std::optional<std::int64_t> vornAssetVariantId() const override { return m_fields.vornAssetVariantId; }
    std::optional<std::string> vornAssetVariantHash() const override { return m_fields.vornAssetVariantHash; }
    std::optional<std::string> vornAssetVariantProductionCode() const override {
        return m_fields.vornAssetVariantProductionCode;
    }
    AssetVariantType getAssetVariantType() const override { return AssetVariantType::lwconfig; }

    const UuidValue& id() const { return m_fields.id; }
    const AppPlaybackConfig& playback() const { return m_fields.playback; }
    const TargetCurves& targetCurves() const { return m_fields.targetCurves; }
    const std::optional<std::int64_t>& musicHistoryLength() const { return m_fields.musicHistoryLength; }
    const std::optional<std::int64_t>& playlistLength() const { return m_fields.playlistLength; }
    const std::optional<AssetVariantType>& kind() const { return m_fields.kind; }
    const Fields& fields() const { return m_fields; }

private:
    Fields m_fields;
};

// The configuration record: a top-level class of its own, primary key "id".
struct ConfigurationSchema {
    std::string id;
    std::optional<AppPlaybackConfigSchema> playback;
    std::optional<TargetCurvesSchema> targetCurves;
    std::optional<std::int64_t> musicHistoryLength;
    std::optional<std::int64_t> playlistLength;
    std::optional<std::string> vornAssetVariantHash;
    std::optional<std::int64_t> vornAssetVariantId;
    std::optional<std::string> vornAssetVariantProductionCode;
    // The kind's backend text ("LWConfig").
    std::optional<std::string> vornAssetVariantType;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("id", self.id);
        visit("playback", self.playback);
        visit("targetCurves", self.targetCurves);
        visit("musicHistoryLength", self.musicHistoryLength);
        visit("playlistLength", self.playlistLength);
        visit("vornAssetVariantHash", self.vornAssetVariantHash);
        visit("vornAssetVariantId", self.vornAssetVariantId);
        visit("vornAssetVariantProductionCode", self.vornAssetVariantProductionCode);
        visit("vornAssetVariantType", self.vornAssetVariantType);
    }
    // The form shown where an alias links to it: {"id": id}.
    OrderedJson toReferenceMap() const { return OrderedJson{{"id", id}}; }
    bool operator==(const ConfigurationSchema& other) const = default;
};

// ConfigurationSchema, the six playback parts with their block, TargetCurvesSchema,
// FormulaSchema.
const std::vector<const RecordSchema*>& configurationSchemaConfig();

class ConfigurationMapper : public IMapper<ConfigurationAsset, ConfigurationSchema> {
public:
    // Fails when the playback or target-curve record is missing.
    ConfigurationAsset mapToA(const ConfigurationSchema& record) const override;
    ConfigurationSchema mapToB(const ConfigurationAsset& model) const override;

private:
    AppPlaybackConfigMapper m_playbackMapper;
    TargetCurvesMapper m_targetCurvesMapper;
};

}  // namespace lw
