#pragma once

// A saved soundboard state inside a preset: its identity, name, place in the preset's scene
// list, the stored Parameters and when it was last changed. Scenes have no equality of
// their own; a preset holds them shared and compares them by identity.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/i_mapper.h"
#include "model/parameters.h"
#include "services/date_time.h"
#include "services/json_readers.h"
#include "services/uuid_value.h"
#include "storage/record_schema.h"

namespace lw {

class SceneConfig {
public:
    SceneConfig(UuidValue id, std::string name, std::int64_t listPosition, Parameters parameters, DateTime updatedTime);

    // A scene object: "id" optional (absent or null gives a new time-based identifier),
    // "name", "listPosition", "parameters" and "updatedTime" (ISO-8601) required. Every
    // failure leaves as an LWWrappedException with the scene object's text as data.
    static SceneConfig fromJson(const OrderedJson& json);
    OrderedJson toJson() const;

    // A new scene with the same id, the given or current name and list position, the given
    // parameters or a deep copy of the current ones, stamped with the current local time.
    struct Changes {
        std::optional<std::int64_t> listPosition{};
        std::optional<std::string> name{};
        std::optional<Parameters> parameters{};
    };
    SceneConfig copyWith(Changes changes) const;
    SceneConfig copyWith() const { return copyWith(Changes{}); }

    // "scene: id:<id> name:<name> listPosition:<position>".
    std::string toString() const;

    const UuidValue& id() const { return m_id; }
    const std::string& name() const { return m_name; }
    std::int64_t listPosition() const { return m_listPosition; }
    const Parameters& parameters() const { return m_parameters; }
    const DateTime& updatedTime() const { return m_updatedTime; }

private:
    UuidValue m_id;
    std::string m_name;
    std::int64_t m_listPosition;
    Parameters m_parameters;
    DateTime m_updatedTime;
};

using SceneConfigRef = std::shared_ptr<const SceneConfig>;

// Embedded database records, only inside a preset record.
struct ParametersSchema {
    std::int64_t buttonIndex = 0;
    std::string situation;
    std::string mood;
    double intensity = 0.0;
    std::vector<std::string> globalsProductionCodes;
    double globalsIntensity = 0.0;
    std::vector<double> trianglePosition;
    std::optional<std::string> musicAliasProductionCode;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("buttonIndex", self.buttonIndex);
        visit("situation", self.situation);
        visit("mood", self.mood);
        visit("intensity", self.intensity);
        visit("globalsProductionCodes", self.globalsProductionCodes);
        visit("globalsIntensity", self.globalsIntensity);
        visit("trianglePosition", self.trianglePosition);
        visit("musicAliasProductionCode", self.musicAliasProductionCode);
    }
    OrderedJson toMap() const;
    bool operator==(const ParametersSchema& other) const = default;
};

struct SceneConfigSchema {
    std::string id;
    std::string name;
    std::int64_t listPosition = 0;
    std::optional<ParametersSchema> parameters;
    DateTime updatedTime;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("id", self.id);
        visit("name", self.name);
        visit("listPosition", self.listPosition);
        visit("parameters", self.parameters);
        visit("updatedTime", self.updatedTime);
    }
    // The developer view: "id", "name", "listPosition", "updateTime" (the updatedTime
    // property under that key) and "parameters" (null without a parameters record).
    OrderedJson toMap() const;
    bool operator==(const SceneConfigSchema& other) const = default;
};

class SceneConfigMapper : public IMapper<SceneConfig, SceneConfigSchema> {
public:
    // Fails on a record without its parameters record.
    SceneConfig mapToA(const SceneConfigSchema& record) const override;
    SceneConfigSchema mapToB(const SceneConfig& model) const override;
};

}  // namespace lw
