#pragma once

// How the control side reaches the render side.
//
// Every change of the render tree is a VyxRenderProcessorCommand run in the calling
// (control) thread under the top render's render lock, so it lands between two
// blocks. Once per block, under the same lock and before the block is rendered, the
// processor root updates every registered VyxRenderProcessorableI with the block's
// sample time.
//
// The render lock is not recursive: a command, a processable's update() and a
// processor's process() must never call anything that takes the render lock again
// (the top render's apply, unApply, pause or another execute).

#include <cstdint>

#include "foundation/vyx_audio_buffer.h"

namespace Vyx::Cre {

class VyxTopRender;

class VyxRenderProcessorCommand {
public:
    virtual ~VyxRenderProcessorCommand() = default;
    virtual void execute() = 0;
};

class VyxRenderProcessorableI {
public:
    virtual ~VyxRenderProcessorableI() = default;
    // Runs on the render thread under the render lock.
    virtual void update(uint64_t sampleTime, int frames) = 0;
};

class VyxRenderProcessorI {
public:
    virtual ~VyxRenderProcessorI() = default;
    virtual void apply(VyxRenderProcessorableI* processable) = 0;
    virtual void unapply(VyxRenderProcessorableI* processable) = 0;
    // Runs the command in the calling thread under the render lock.
    virtual void execute(VyxRenderProcessorCommand& command) = 0;
    virtual uint64_t getSampleTime() = 0;
    virtual uint64_t getNextSampleTime() = 0;
    virtual int getFrameSize() = 0;
    virtual VyxTopRender* getRenderWorker() = 0;
};

// What the top render keeps in its processor list and runs before the renders of a
// block, under the render lock, so that the block already follows what they decide.
class VyxProcessorI {
public:
    virtual ~VyxProcessorI() = default;
    virtual void prepareToPlay(double sampleRate, int blockSize) = 0;
    virtual void process(VyxAudioBuffer<float>& buffer, uint64_t sampleTime) = 0;
    virtual void releaseResource() = 0;
};

}  // namespace Vyx::Cre
