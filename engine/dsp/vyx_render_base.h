#pragma once

// The interface of every render stage and its default behaviour.
//
// Real-time contract: stages run on the thread that renders the block (the render
// worker, under the top render's lock). process() and everything it calls never
// allocate, never do file I/O, never lock and never throw. Stages hold no locks of
// their own; their owner changes them only between blocks or on the render thread.

#include <cstdint>
#include <string>

#include "foundation/vyx_audio_buffer.h"

namespace Vyx::Cre {

class VyxRenderParameterGroupI;

// A render-side sample position with only its 48 low bits set means "not set".
// The model's "not given" has the same name and all bits set; code that sees both
// qualifies the one it means.
inline namespace VyxRenderPositions {
inline constexpr uint64_t kVyxUndefinedPosition = (uint64_t{1} << 48) - 1;
}

class VyxRenderI {
public:
    virtual ~VyxRenderI() = default;
    virtual std::string getId() const = 0;
    virtual int32_t getChannels() const = 0;
    virtual void setStart(int64_t position) = 0;
    virtual void setEnd(int64_t position) = 0;
    virtual uint64_t getEnd() const = 0;
    virtual uint64_t getStart() const = 0;
    virtual bool hasToRender(uint64_t t, int32_t n) const = 0;
    virtual int64_t getRelativeSampleTime(uint64_t t) const = 0;
    virtual void prepareToPlay(double sampleRate, int32_t blockSize) = 0;
    virtual void reset() = 0;
    // Works in place on the first n frames; t is the position of the first frame.
    virtual void process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) = 0;
    virtual VyxRenderParameterGroupI* getParameterLayout() = 0;
    virtual void setStartPosition(uint64_t position) = 0;
    virtual int32_t count() const = 0;
    virtual std::string toString() const = 0;
};

class VyxRenderBase : public VyxRenderI {
public:
    std::string getId() const override { return {}; }
    int32_t getChannels() const override { return 2; }
    void setStart(int64_t position) override { m_start = static_cast<uint64_t>(position); }
    void setEnd(int64_t position) override { m_end = static_cast<uint64_t>(position); }
    uint64_t getEnd() const override { return m_end; }
    uint64_t getStart() const override { return m_start; }
    bool hasToRender(uint64_t t, int32_t n) const override;
    int64_t getRelativeSampleTime(uint64_t t) const override;
    void reset() override;
    VyxRenderParameterGroupI* getParameterLayout() override { return nullptr; }
    void setStartPosition(uint64_t) override {}
    int32_t count() const override { return 1; }
    std::string toString() const override;

protected:
    uint64_t m_start = VyxRenderPositions::kVyxUndefinedPosition;
    uint64_t m_end = VyxRenderPositions::kVyxUndefinedPosition;
};

}  // namespace Vyx::Cre
