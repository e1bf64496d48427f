#include "dsp/vyx_smooth_abs_value.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Vyx::Cre {

float VyxRenderSmoothAbsValue::getValueAt(uint64_t position) const {
    if (position <= m_changePosition) return m_start;
    if (m_rampLength > 0 && position < m_changePosition + static_cast<uint64_t>(m_rampLength)) {
        const float progress = static_cast<float>(position - m_changePosition) / static_cast<float>(m_rampLength);
        return m_start + (m_target - m_start) * progress;
    }
    return m_target;
}

void VyxRenderSmoothAbsValue::setValueAt(uint64_t position, float value, uint16_t ms) {
    if (position < m_changePosition)
        m_start = value;
    else if (position > m_changePosition)
        m_start = getValueAt(position);
    m_target = value;
    m_rampLength = static_cast<int32_t>(ms) * 48;
    m_changePosition = position;
}

bool VyxRenderSmoothAbsValue::changesIn(uint64_t position, int frames) const {
    const uint64_t later = position + static_cast<uint64_t>(frames > 0 ? frames : 0);
    return getValueAt(position) != getValueAt(later);
}

bool VyxRenderSmoothAbsValue::holdsOver(uint64_t position, int frames) const {
    if (frames <= 1) return true;
    const uint64_t last = position + static_cast<uint64_t>(frames - 1);
    // Wholly before the change: the start value.
    if (last <= m_changePosition) return true;
    // Wholly past the ramp: the target.
    if (position > m_changePosition && position >= m_changePosition + static_cast<uint64_t>(std::max(m_rampLength, 0)))
        return true;
    // A ramp between the same finite value reads the start value at every step: the same
    // bits, not merely equal values (a ramp from +0 ends on -0), and not from a negative
    // zero (plus the ramp's zero it reads a positive one).
    return std::bit_cast<uint32_t>(m_start) == std::bit_cast<uint32_t>(m_target) && std::isfinite(m_start) &&
           !(m_start == 0.0f && std::signbit(m_start));
}

}  // namespace Vyx::Cre
