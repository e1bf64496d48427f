#pragma once

// The slots a preset fills with catalogue entries, each named by its alias production code:
// location slots on the control wheel, global ambience slots, sound slots and the two combat
// music slots; plus the preset's own names for the three situations. Immutable values with
// their JSON objects inside preset documents and their embedded database records.
//
// Location, sound and ambience slots compare by value. Combat music slots and situation
// names have no equality of their own: presets hold them shared and compare them by
// identity.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/i_mapper.h"
#include "services/json_readers.h"
#include "storage/record_schema.h"

namespace lw {

// The common base of the slots that name an alias.
class AliasConfig {
public:
    const std::string& aliasProductionCode() const { return m_aliasProductionCode; }

protected:
    explicit AliasConfig(std::string aliasProductionCode) : m_aliasProductionCode(std::move(aliasProductionCode)) {}
    ~AliasConfig() = default;
    AliasConfig(const AliasConfig&) = default;
    AliasConfig& operator=(const AliasConfig&) = default;

    std::string m_aliasProductionCode;
};

class LocalConfig : public AliasConfig {
public:
    LocalConfig(std::string aliasProductionCode, std::int64_t buttonIndex,
                std::optional<std::string> displayName = std::nullopt);

    // Section "locals": "buttonIndex" a required integer from 0 to 8; "aliasProductionCode"
    // text, absent or null giving ""; "displayName" optional. Failures are passed on as they
    // are (the preset reader wraps them).
    static LocalConfig fromJson(const OrderedJson& json);
    OrderedJson toJson() const;

    // A slot for a catalogue alias (anything with model.aliasProductionCode and model.name).
    template <class LinkedAlias>
    static LocalConfig fromLinkedAlias(std::int64_t buttonIndex, const LinkedAlias& alias) {
        return LocalConfig(alias.model.aliasProductionCode, buttonIndex, alias.model.name);
    }

    std::int64_t buttonIndex() const { return m_buttonIndex; }
    const std::optional<std::string>& displayName() const { return m_displayName; }

    bool operator==(const LocalConfig& other) const;
    std::size_t hashCode() const;

private:
    std::int64_t m_buttonIndex;
    std::optional<std::string> m_displayName;
};

class SoundConfig : public AliasConfig {
public:
    SoundConfig(std::string aliasProductionCode, std::int64_t buttonIndex,
                std::optional<std::string> displayName = std::nullopt);

    // Section "sounds": no range check on "buttonIndex". Failures are wrapped into an
    // LWWrappedException with the slot object's text as data.
    static SoundConfig fromJson(const OrderedJson& json);
    OrderedJson toJson() const;

    template <class LinkedAlias>
    static SoundConfig fromLinkedAlias(std::int64_t buttonIndex, const LinkedAlias& alias) {
        return SoundConfig(alias.model.aliasProductionCode, buttonIndex, alias.model.name);
    }

    std::int64_t buttonIndex() const { return m_buttonIndex; }
    const std::optional<std::string>& displayName() const { return m_displayName; }

    bool operator==(const SoundConfig& other) const;
    std::size_t hashCode() const;

private:
    std::int64_t m_buttonIndex;
    std::optional<std::string> m_displayName;
};

class GlobalConfig : public AliasConfig {
public:
    explicit GlobalConfig(std::string aliasProductionCode, std::optional<std::string> displayName = std::nullopt);

    // Section "globals"; failures wrapped like the sound slot's.
    static GlobalConfig fromJson(const OrderedJson& json);
    OrderedJson toJson() const;

    const std::optional<std::string>& displayName() const { return m_displayName; }

    bool operator==(const GlobalConfig& other) const;
    std::size_t hashCode() const;

private:
    std::optional<std::string> m_displayName;
};

enum class SpecialType { winCombat, loseCombat };

namespace SpecialTypes {
inline constexpr std::array<SpecialType, 2> values = {SpecialType::winCombat, SpecialType::loseCombat};
// "winCombat", "loseCombat": the JSON and record text.
std::string name(SpecialType type);
// "SpecialType." followed by the name.
std::string toString(SpecialType type);
}  // namespace SpecialTypes

class SpecialConfig : public AliasConfig {
public:
    SpecialConfig(std::string aliasProductionCode, SpecialType type);

    // Section "special": "type" exactly "winCombat" or "loseCombat" (case matters), else an
    // std::invalid_argument naming the value and the supported ones. Failures are wrapped
    // like the sound slot's.
    static SpecialConfig fromJson(const OrderedJson& json);
    OrderedJson toJson() const;

    SpecialType type() const { return m_type; }

private:
    SpecialType m_type;
};

class SituationMappingConfig {
public:
    SituationMappingConfig(std::string relaxed, std::string mystical, std::string combat);

    // Section "situationMapping": all three names required. Failures are passed on as they are.
    static SituationMappingConfig fromJson(const OrderedJson& json);
    OrderedJson toJson() const;

    const std::string& relaxed() const { return m_relaxed; }
    const std::string& mystical() const { return m_mystical; }
    const std::string& combat() const { return m_combat; }

private:
    std::string m_relaxed;
    std::string m_mystical;
    std::string m_combat;
};

using SpecialConfigRef = std::shared_ptr<const SpecialConfig>;
using SituationMappingConfigRef = std::shared_ptr<const SituationMappingConfig>;

namespace ConstantsGlobal {
// The combat music slots of a new preset: won "OTQU06-A1", lost "DPFP07-A1". Each call
// makes new slot objects.
std::vector<SpecialConfigRef> defaultSpecial();
}  // namespace ConstantsGlobal

// Embedded database records, only inside a preset record.
struct LocalConfigSchema {
    std::string aliasProductionCode;
    std::int64_t buttonIndex = 0;
    std::optional<std::string> displayName;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("aliasProductionCode", self.aliasProductionCode);
        visit("buttonIndex", self.buttonIndex);
        visit("displayName", self.displayName);
    }
    OrderedJson toMap() const;
    bool operator==(const LocalConfigSchema& other) const = default;
};

struct SoundConfigSchema {
    std::string aliasProductionCode;
    std::int64_t buttonIndex = 0;
    std::optional<std::string> displayName;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("aliasProductionCode", self.aliasProductionCode);
        visit("buttonIndex", self.buttonIndex);
        visit("displayName", self.displayName);
    }
    OrderedJson toMap() const;
    bool operator==(const SoundConfigSchema& other) const = default;
};

struct GlobalConfigSchema {
    std::string aliasProductionCode;
    std::optional<std::string> displayName;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("aliasProductionCode", self.aliasProductionCode);
        visit("displayName", self.displayName);
    }
    OrderedJson toMap() const;
    bool operator==(const GlobalConfigSchema& other) const = default;
};

struct SpecialConfigSchema {
    std::string aliasProductionCode;
    std::string type;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("aliasProductionCode", self.aliasProductionCode);
        visit("type", self.type);
    }
    OrderedJson toMap() const;
    bool operator==(const SpecialConfigSchema& other) const = default;
};

struct SituationMappingConfigSchema {
    std::string relaxed;
    std::string mystical;
    std::string combat;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("relaxed", self.relaxed);
        visit("mystical", self.mystical);
        visit("combat", self.combat);
    }
    OrderedJson toMap() const;
    bool operator==(const SituationMappingConfigSchema& other) const = default;
};

class LocalConfigMapper : public IMapper<LocalConfig, LocalConfigSchema> {
public:
    LocalConfig mapToA(const LocalConfigSchema& record) const override;
    LocalConfigSchema mapToB(const LocalConfig& model) const override;
};

class SoundConfigMapper : public IMapper<SoundConfig, SoundConfigSchema> {
public:
    SoundConfig mapToA(const SoundConfigSchema& record) const override;
    SoundConfigSchema mapToB(const SoundConfig& model) const override;
};

class GlobalConfigMapper : public IMapper<GlobalConfig, GlobalConfigSchema> {
public:
    GlobalConfig mapToA(const GlobalConfigSchema& record) const override;
    GlobalConfigSchema mapToB(const GlobalConfig& model) const override;
};

class SpecialConfigMapper : public IMapper<SpecialConfig, SpecialConfigSchema> {
public:
    // The stored type text is matched without regard to letter case; no match fails.
    SpecialConfig mapToA(const SpecialConfigSchema& record) const override;
    SpecialConfigSchema mapToB(const SpecialConfig& model) const override;
};

class SituationMappingConfigMapper : public IMapper<SituationMappingConfig, SituationMappingConfigSchema> {
public:
    SituationMappingConfig mapToA(const SituationMappingConfigSchema& record) const override;
    SituationMappingConfigSchema mapToB(const SituationMappingConfig& model) const override;
};

}  // namespace lw

template <>
struct std::hash<lw::LocalConfig> {
    std::size_t operator()(const lw::LocalConfig& value) const { return value.hashCode(); }
};
template <>
struct std::hash<lw::SoundConfig> {
    std::size_t operator()(const lw::SoundConfig& value) const { return value.hashCode(); }
};
template <>
struct std::hash<lw::GlobalConfig> {
    std::size_t operator()(const lw::GlobalConfig& value) const { return value.hashCode(); }
};
