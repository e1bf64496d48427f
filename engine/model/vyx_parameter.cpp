/*
 * Holds the arithmetic and the checks behind model parameters: converters turn one value into
 * another, defaults are limited when set, and a parameter list refuses entries that would make its
 * ids ambiguous.
 */
#include "model/vyx_parameter.h"

#include <cmath>

#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

float VyxValueConverterMapping::convert(float value) const {
    // Fewer than two points span no segment, so the value passes through unchanged.
    if (m_points.size() < 2) return value;
    const auto first = m_points.begin();
    const auto last = std::prev(m_points.end());
    // The negated comparison sends a NaN to the first output.
    if (!(value > first->first)) return first->second;
    if (value > last->first) return last->second;
    // The checks above leave only values above the first input and up to the last, so this finds a
    // point and that point has a predecessor.
    auto upper = m_points.lower_bound(value);
    if (upper->first == value) return upper->second;
    auto lower = std::prev(upper);
    const float span = upper->first - lower->first;
    if (!(span > 0.0f)) return lower->second;
    // Between the points (0, 0) and (0.5, 1), an input of 0.25 gives 0 + 0.25 / 0.5 * 1 = 0.5.
    return lower->second + (value - lower->first) / span * (upper->second - lower->second);
}

float VyxValueConverterInverter::convert(float value) const {
    // A NaN would fail both range checks below and be returned; it is treated like an input of 0
    // instead.
    if (std::isnan(value)) return 1.0f;
    const float inverted = 1.0f - value;
    if (inverted < 0.0f) return 0.0f;
    if (inverted > 1.0f) return 1.0f;
    return inverted;
}

std::string VyxParameterDestinationPluginParameterPath::toString() const {
    return "VyxParameterDestinationPluginParameter:{Plugin reference combined Id:" + m_pluginPath +
           ", Plugin Parameter Id:" + std::to_string(m_pluginParameterId) + "}";
}

void VyxParameter::setDefault(float value) {
    // The "no default" marker cannot be restored through this setter: -1 is stored as 0, which
    // then counts as a declared default.
    if (value < 0.0f) value = 0.0f;
    if (value > 1.0f) value = 1.0f;
    m_default = value;
}

std::string VyxValueParameter::toString() const {
    return "VyxValueParameter:{Id:" + getId() + ", Default:" + std::to_string(getDefault()) + "}";
}

std::string VyxReferenceParameter::toString() const {
    return "VyxReferenceParameter:{Id::" + getId() + ", Destinations:" + std::to_string(m_destinations.size()) + "}";
}

bool VyxParameters::add(const std::shared_ptr<VyxParameter>& parameter) {
    if (!parameter) {
        VYX_MODELclient->traces(VyxSeverity::Error, std::string("Parameter error add not possible!"));
        return false;
    }
    for (const auto& existing : m_parameters) {
        if (existing->getId() == parameter->getId()) {
            VYX_MODELclient->traces(VyxSeverity::Error,
                                    "Parameter existing with Id:" + parameter->getId() + " add not possible!");
            return false;
        }
    }
    m_parameters.push_back(parameter);
    return true;
}

}  // namespace Vyx::Cre
