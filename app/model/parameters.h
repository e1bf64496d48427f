#pragma once

// The soundboard state that a scene stores: the location slot, situation, mood and
// intensity, the global ambiences with their intensity, the triangle mixer's position and
// the chosen music. Its JSON object lives inside the scenes of preset documents.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/json_readers.h"

namespace lw {

class Parameters {
public:
    Parameters(std::int64_t buttonIndex, std::string situation, std::string mood, double intensity,
               std::vector<std::string> globalsProductionCodes, double globalsIntensity,
               std::vector<double> trianglePosition,
               std::optional<std::string> musicAliasProductionCode = std::nullopt);

    // A scene's "parameters" object, read in section "scenes". "intensity",
    // "globalsIntensity" and every element of "trianglePosition" must be real literals (an
    // integer literal is rejected); "globalsProductionCodes" absent or null is empty. Field
    // errors are the JSON readers' own, not wrapped.
    static Parameters fromJson(const OrderedJson& json);
    // "buttonIndex", "situation", "mood", "intensity", "globalsProductionCodes",
    // "globalsIntensity", "trianglePosition", "musicAliasProductionCode"; reals always with a
    // decimal point or an exponent.
    OrderedJson toJson() const;

    // "Parameters(buttonIndex: 3, situation: relaxed, ..., musicAliasProductionCode: null)":
    // every field with its value, in the order of the JSON keys; reals in their shortest
    // exact form with at least one decimal ("1.0", "0.25").
    std::string toString() const;

    // A deep copy (both lists copied).
    Parameters copyWith() const { return *this; }

    std::int64_t buttonIndex() const { return m_buttonIndex; }
    const std::string& situation() const { return m_situation; }
    const std::string& mood() const { return m_mood; }
    double intensity() const { return m_intensity; }
    const std::vector<std::string>& globalsProductionCodes() const { return m_globalsProductionCodes; }
    double globalsIntensity() const { return m_globalsIntensity; }
    const std::vector<double>& trianglePosition() const { return m_trianglePosition; }
    const std::optional<std::string>& musicAliasProductionCode() const { return m_musicAliasProductionCode; }

private:
    std::int64_t m_buttonIndex;
    std::string m_situation;
    std::string m_mood;
    double m_intensity;
    std::vector<std::string> m_globalsProductionCodes;
    double m_globalsIntensity;
    std::vector<double> m_trianglePosition;
    std::optional<std::string> m_musicAliasProductionCode;
};

}  // namespace lw
