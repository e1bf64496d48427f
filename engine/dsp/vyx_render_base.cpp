#include "dsp/vyx_render_base.h"

namespace Vyx::Cre {

bool VyxRenderBase::hasToRender(uint64_t t, int32_t n) const {
    const uint64_t blockEnd = static_cast<uint64_t>(static_cast<int64_t>(t) + n);
    return m_start <= t && blockEnd <= m_end;
}

int64_t VyxRenderBase::getRelativeSampleTime(uint64_t t) const {
    const uint64_t difference = t - m_start;
    // Callers ask for offsets within one play-through, which fit 32 bits; before the
    // start the wrapped 64-bit difference reads as the negative distance.
    if (t > m_start) return static_cast<int64_t>(static_cast<int32_t>(difference));
    return static_cast<int64_t>(difference);
}

void VyxRenderBase::reset() {
    m_start = kVyxUndefinedPosition;
    m_end = kVyxUndefinedPosition;
}

namespace {
std::string positionText(uint64_t position) {
    return position == kVyxUndefinedPosition ? std::string("undefined") : std::to_string(position);
}
}  // namespace

std::string VyxRenderBase::toString() const {
    return "{Render:" + getId() + " Start:" + positionText(m_start) + " End:" + positionText(m_end);
}

}  // namespace Vyx::Cre
