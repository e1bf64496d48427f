#pragma once

// A value that moves linearly from its old to a new value over a time measured in
// absolute samples. Page nodes keep their layer volumes in such values; channel
// strips read them per sample.
//
// Real-time contract: every operation is plain arithmetic (no allocation, no lock).
// Values are set under the top render's lock and read on the render thread.

#include <cstdint>

namespace Vyx::Cre {

class VyxRenderSmoothAbsValueI {
public:
    virtual void setValueAt(uint64_t position, float value, uint16_t ms) = 0;
    virtual float getValueAt(uint64_t position) const = 0;
    // True when the value differs between position and position + frames.
    virtual bool changesIn(uint64_t position, int frames) const = 0;
    // True when every position from `position` to `position + frames - 1` reads the same
    // value, to the bit.
    virtual bool holdsOver(uint64_t position, int frames) const = 0;

protected:
    ~VyxRenderSmoothAbsValueI() = default;
};

class VyxRenderSmoothAbsValue : public VyxRenderSmoothAbsValueI {
public:
    virtual ~VyxRenderSmoothAbsValue() = default;

    void setValueAt(uint64_t position, float value, uint16_t ms) override;
    float getValueAt(uint64_t position) const override;
    bool changesIn(uint64_t position, int frames) const override;
    bool holdsOver(uint64_t position, int frames) const override;

private:
    uint64_t m_changePosition = 0;
    int32_t m_rampLength = 0;
    float m_target = 1.0f;
    float m_start = 1.0f;
};

}  // namespace Vyx::Cre
