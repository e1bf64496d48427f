#include "dsp/vyx_smooth_abs_value.h"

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

}  // namespace Vyx::Cre
