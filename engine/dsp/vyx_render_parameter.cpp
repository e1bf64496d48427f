/*
 * Holds parameter values as atomics and converts them to and from text and normalised positions. A
 * setter first brings the value into the parameter's own form, then stores it, then calls the
 * listeners on the same thread, so a listener that reads the parameter back does not find the old
 * value. The ranged and choice kinds share this path through a range object, while the simple kind
 * stores what it is given. Text goes through the converters passed at construction, or through
 * plain number formatting and parsing when there are none.
 */
#include "dsp/vyx_render_parameter.h"

#include <charconv>
#include <cmath>

#include "foundation/vyx_math.h"

namespace Vyx::Cre {

namespace {

// The largest float with a sign and six decimals takes 47 characters, so 64 are enough for the
// precisions used here; a failed conversion gives an empty text.
std::string fixedText(float value, int precision) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, precision);
    if (result.ec != std::errc()) return {};
    return std::string(buffer, result.ptr);
}

// A maximum of zero or less means no limit. The cut is by bytes and does not round: "-12.50" cut
// to 4 becomes "-12.".
std::string cut(std::string text, int32_t maximumLength) {
    if (maximumLength > 0 && text.size() > static_cast<size_t>(maximumLength)) text.resize(maximumLength);
    return text;
}

// Locale-independent: the decimal point is always '.', whatever the host set.
float leadingNumber(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin != end && (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r')) ++begin;
    // std::from_chars accepts a minus sign but not a plus, so "+3" would otherwise read as 0.
    if (begin != end && *begin == '+') ++begin;
    float value = 0.0f;
    const auto result = std::from_chars(begin, end, value);
    // Text after the number is ignored, so "12.5 dB" gives 12.5. No number, or one too large for a
    // float, gives 0.
    return result.ec == std::errc() ? value : 0.0f;
}

// The choice list of a VyxRenderParameterChoise: the range conversions work on the
// index, which is rounded down when coming from a normalised position.
float choiceFromNormalised(float minimum, float maximum, float proportion) {
    // With four choices the range is 0..3: a proportion of 0.5 gives 1.5 and so index 1, and the
    // last choice is reached only at 1.0.
    return std::floor(range(minimum + (maximum - minimum) * proportion, minimum, maximum));
}

// The inverse mapping spreads the indices evenly: with four choices, index 1 becomes 1/3 and index
// 3 becomes 1.
float choiceToNormalised(float minimum, float maximum, float value) {
    return range((value - minimum) / (maximum - minimum), 0.0f, 1.0f);
}

float choiceLegalValue(float minimum, float maximum, float value) {
    return static_cast<float>(VyxRoundToInt(range(value, minimum, maximum)));
}

}  // namespace

std::string valueToString(float value, int32_t maximumLength) { return cut(fixedText(value, 2), maximumLength); }

float stringToValue(const std::string& text) { return leadingNumber(text); }

// --- VyxRenderParameter ---

VyxRenderParameter::VyxRenderParameter(int32_t id, std::string name, std::string suffix,
                                       VyxValueToTextFunction valueToText, VyxTextToValueFunction textToValue)
    : m_id(id),
      m_name(std::move(name)),
      m_suffix(std::move(suffix)),
      m_valueToText(std::move(valueToText)),
      m_textToValue(std::move(textToValue)) {}

std::string VyxRenderParameter::valueToString(float value, int32_t maximumLength) const {
    // Without a converter the text has six decimals, so 1.5 reads "1.500000", not the two decimals
    // of the free valueToString().
    std::string text = m_valueToText ? m_valueToText(value, maximumLength) : fixedText(value, 6);
    // Cut again here because a converter may ignore the limit, as the one for choices does.
    return cut(std::move(text), maximumLength);
}

float VyxRenderParameter::stringToValue(const std::string& text) const {
    return m_textToValue ? m_textToValue(text) : leadingNumber(text);
}

// Listeners get the value this setter stored, which can differ from getValue() if another thread
// has written since.
void VyxRenderParameter::notify(float value) {
    m_listeners.call([this, value](Listener* listener) { listener->parameterChanged(this, value); });
}

// --- VyxRenderParameterRanged ---

VyxRenderParameterRanged::VyxRenderParameterRanged(std::string name, int32_t id, float minimum, float maximum,
                                                   float defaultValue, std::string suffix,
                                                   VyxValueToTextFunction valueToText,
                                                   VyxTextToValueFunction textToValue)
    : VyxRenderParameterRanged(std::move(name), id, VyxNormalisableRange<float>(minimum, maximum), defaultValue,
                               std::move(suffix), std::move(valueToText), std::move(textToValue)) {}

VyxRenderParameterRanged::VyxRenderParameterRanged(std::string name, int32_t id,
                                                   const VyxNormalisableRange<float>& valueRange, float defaultValue,
                                                   std::string suffix, VyxValueToTextFunction valueToText,
                                                   VyxTextToValueFunction textToValue)
    : VyxRenderParameter(id, std::move(name), std::move(suffix), std::move(valueToText), std::move(textToValue)),
      m_range(valueRange),
      m_value(range(defaultValue, valueRange.minimum, valueRange.maximum)),
      m_default(range(defaultValue, valueRange.minimum, valueRange.maximum)) {}

// The comparison is made after clamping, so pushing further past a limit already reached does not
// notify again.
void VyxRenderParameterRanged::setValue(float value) {
    const float clamped = range(value, m_range.minimum, m_range.maximum);
    const float current = m_value.load();
    if (clamped == current && !std::isnan(clamped) && !std::isnan(current)) return;
    m_value.exchange(clamped);
    notify(clamped);
}

// Unlike setValue(), this has no test for an unchanged value: listeners are called on each call.
void VyxRenderParameterRanged::setNormalized(float proportion) {
    const float value = m_range.convertFrom0to1(proportion);
    m_value.exchange(value);
    notify(value);
}

// --- VyxRenderParameterChoise ---

VyxRenderParameterChoise::VyxRenderParameterChoise(std::string name, int32_t id, const VyxStringArray& choices,
                                                   int32_t defaultIndex, std::string suffix)
    : VyxRenderParameter(
          id, std::move(name), std::move(suffix),
          [choices](float value, int32_t) -> std::string {
              // Setters keep the value inside the list; anything else has no name.
              const float index = std::floor(value);
              // The negated comparison also catches a NaN, which must not reach the cast to an
              // index.
              if (!(index >= 0.0f) || index >= static_cast<float>(choices.size())) return {};
              return choices[static_cast<size_t>(index)];
          },
          [choices](const std::string& text) -> float {
              // When two choices have the same text, the first one wins.
              for (size_t i = 0; i < choices.size(); ++i)
                  if (choices[i] == text) return static_cast<float>(i);
              // An unknown text selects the first choice and is not reported as an error.
              return 0.0f;
          }),
      m_choices(choices),
      m_range(0.0f, static_cast<float>(choices.size()) - 1.0f, choiceFromNormalised, choiceToNormalised,
              choiceLegalValue),
      m_value(static_cast<float>(defaultIndex)),
      m_default(static_cast<float>(defaultIndex)) {
    m_range.interval = 1.0f;
}

// Only the limits are enforced: 1.4 in a list of four is stored as 1.4, and the name lookup floors
// it to choice 1.
void VyxRenderParameterChoise::setValue(float value) {
    const float clamped = range(value, m_range.minimum, m_range.maximum);
    const float current = m_value.load();
    if (clamped == current && !std::isnan(clamped) && !std::isnan(current)) return;
    m_value.exchange(clamped);
    notify(clamped);
}

void VyxRenderParameterChoise::setNormalized(float proportion) {
    const float value = m_range.convertFrom0to1(proportion);
    m_value.exchange(value);
    notify(value);
}

// --- VyxRenderParameterSimple ---

VyxRenderParameterSimple::VyxRenderParameterSimple(int32_t id, float value)
    : VyxRenderParameter(id, {}, {}, {}, {}), m_value(value), m_default(value) {}

// Nothing is clamped here. A NaN never compares equal, so setting it always stores and notifies.
void VyxRenderParameterSimple::setValue(float value) {
    const float current = m_value.load();
    if (value == current) return;
    m_value.exchange(value);
    notify(value);
}

// There is no range to convert through: 3.0 is stored as 3.0. Listeners are called even when the
// value stays the same.
void VyxRenderParameterSimple::setNormalized(float proportion) {
    m_value.exchange(proportion);
    notify(proportion);
}

}  // namespace Vyx::Cre
