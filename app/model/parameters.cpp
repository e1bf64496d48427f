/*
 * Converts the parameters of a scene between JSON, a value object and one line of display text.
 * fromJson pulls each field through the shared JSON readers and passes the results to the
 * constructor, which stores them without any check, so validation happens on the reading path
 * alone. toJson and toString work from the stored members, and toString relies on the two text
 * helpers here for its reals and lists.
 */
#include "model/parameters.h"

#include <charconv>

namespace lw {

namespace {
constexpr const char* kParametersBlock = "scenes";

// Every element a real literal; checked while reading, so a bad list never reaches a store.
std::vector<double> realList(const OrderedJson& json, std::string_view key) {
    // A list such as [0.5, 1] fails at its second element with "element 1 is ...", since the index
    // counts from zero. The explicit kind test is needed because get<double>() would quietly turn
    // the integer 1 into 1.0.
    std::vector<double> values;
    std::size_t index = 0;
    for (const OrderedJson& element : getJsonListField(json, key, kParametersBlock)) {
        if (!element.is_number_float()) {
            throw DataConvertFailedException(
                key, "list of real numbers",
                "element " + std::to_string(index) + " is " + jsonKindName(element) + ", not real number");
        }
        values.push_back(element.get<double>());
        ++index;
    }
    return values;
}
// The shortest text that reads back as the same real, with a decimal part as a real
// prints in the documents ("1.0", not "1").
std::string realText(double value) {
    // The shortest form of a double takes at most 24 characters, as in "-2.2250738585072014e-308",
    // so 32 are enough. to_chars writes no terminating zero, hence the text is built from the
    // range up to end.
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // 1.0 arrives as "1" and becomes "1.0", while "0.25" and "1e+22" already show that they are
    // reals. The "n" in the set keeps "inf" and "nan" from getting a decimal part.
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0";
    }
    return text;
}

// The separator goes before every element but the first, so an empty list gives "[]" and two
// elements give "[a, b]".
template <class T, class Text>
std::string listText(const std::vector<T>& values, Text text) {
    std::string joined = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        joined += (i == 0 ? "" : ", ") + text(values[i]);
    }
    return joined + "]";
}
}  // namespace

Parameters::Parameters(std::int64_t buttonIndex, std::string situation, std::string mood, double intensity,
                       std::vector<std::string> globalsProductionCodes, double globalsIntensity,
                       std::vector<double> trianglePosition, std::optional<std::string> musicAliasProductionCode)
    : m_buttonIndex(buttonIndex),
      m_situation(std::move(situation)),
      m_mood(std::move(mood)),
      m_intensity(intensity),
      m_globalsProductionCodes(std::move(globalsProductionCodes)),
      m_globalsIntensity(globalsIntensity),
      m_trianglePosition(std::move(trianglePosition)),
      m_musicAliasProductionCode(std::move(musicAliasProductionCode)) {}

Parameters Parameters::fromJson(const OrderedJson& json) {
    const auto buttonIndex = getJsonField<std::int64_t>(json, "buttonIndex", kParametersBlock);
    std::string situation = getJsonField<std::string>(json, "situation", kParametersBlock);
    std::string mood = getJsonField<std::string>(json, "mood", kParametersBlock);
    const auto intensity = getJsonField<double>(json, "intensity", kParametersBlock);
    std::vector<std::string> globals;
    // This lookup only tests for presence; its result is dropped, and the list reader then does
    // the actual reading.
    if (getJsonOptionalField<OrderedJson>(json, "globalsProductionCodes", kParametersBlock)) {
        globals = getJsonStringListField(json, "globalsProductionCodes", kParametersBlock);
    }
    const auto globalsIntensity = getJsonField<double>(json, "globalsIntensity", kParametersBlock);
    std::vector<double> trianglePosition = realList(json, "trianglePosition");
    std::optional<std::string> music =
        getJsonOptionalField<std::string>(json, "musicAliasProductionCode", kParametersBlock);
    return Parameters(buttonIndex, std::move(situation), std::move(mood), intensity, std::move(globals),
                      globalsIntensity, std::move(trianglePosition), std::move(music));
}

OrderedJson Parameters::toJson() const {
    // Created as an array up front, so that an empty position is written as [] and not as null.
    OrderedJson triangle = OrderedJson::array();
    for (double value : m_trianglePosition) {
        triangle.push_back(value);
    }
    OrderedJson json = OrderedJson::object();
    json["buttonIndex"] = m_buttonIndex;
    json["situation"] = m_situation;
    json["mood"] = m_mood;
    json["intensity"] = m_intensity;
    json["globalsProductionCodes"] = m_globalsProductionCodes;
    json["globalsIntensity"] = m_globalsIntensity;
    json["trianglePosition"] = std::move(triangle);
    json["musicAliasProductionCode"] =
        m_musicAliasProductionCode ? OrderedJson(*m_musicAliasProductionCode) : OrderedJson();
    return json;
}

std::string Parameters::toString() const {
    return "Parameters(buttonIndex: " + std::to_string(m_buttonIndex) + ", situation: " + m_situation +
           ", mood: " + m_mood + ", intensity: " + realText(m_intensity) + ", globalsProductionCodes: " +
           listText(m_globalsProductionCodes, [](const std::string& code) { return code; }) +
           ", globalsIntensity: " + realText(m_globalsIntensity) +
           ", trianglePosition: " + listText(m_trianglePosition, realText) +
           ", musicAliasProductionCode: " + m_musicAliasProductionCode.value_or("null") + ")";
}

}  // namespace lw
