#pragma once

// The one place where an output block of the engine is made: every applied render
// tree renders into a scratch block at 48000 Hz, the sum goes through the master
// chain (clipper, limiter, dither) and is converted to the device rate.
//
// Real-time contract: renderBuffer() runs on the render worker (or, without one, on
// the device callback) and holds the render lock for the whole block. Every change
// of the render tree is a command run under the same lock (see
// vyx_render_processor.h), so changes land between blocks. All buffers are
// allocated in prepareToPlay(); a block only reallocates when it asks for another
// frame count than the prepared one. Code running under the render lock must not
// call any operation of this class that takes it (the lock is not recursive).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/vyx_play_plugin.h"
#include "dsp/vyx_render_base.h"
#include "foundation/vyx_audio_buffer.h"
#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_thread.h"
#include "render/vyx_render_processor.h"
#include "render/vyx_resample.h"

namespace Vyx::Cre {

class VyxRenderProcessorRootV2;

// A hook run between two blocks, under the render lock.
class VyxWorkerSyncI {
public:
    virtual ~VyxWorkerSyncI() = default;
    virtual void sync() = 0;
};

class VyxTopRender {
public:
    static constexpr double kInternalSampleRate = 48000.0;

    VyxTopRender(int channels, VyxThread::Priority priority);
    virtual ~VyxTopRender();

    VyxTopRender(const VyxTopRender&) = delete;
    VyxTopRender& operator=(const VyxTopRender&) = delete;

    void init();
    void deinit() {}
    void prepareToPlay(int deviceBlockSize, double deviceSampleRate);
    void releaseResources();

    // Renders one block into `out` and returns its frame count.
    int read(VyxAudioBuffer<float>& out);
    void renderBuffer(VyxAudioBuffer<float>& out);
    // Whether the last block's mix, before the master dither adds its noise floor, was
    // all zeros: nothing sounded. Read by the thread that renders.
    bool wasLastMixSilent() const { return m_lastMixSilent; }
    void sync(VyxWorkerSyncI& synchronisation);

    void add(std::unique_ptr<VyxProcessorI> processor);
    std::unique_ptr<VyxProcessorI> remove(VyxProcessorI* processor);
    void apply(VyxRenderI* render);
    void unApply(VyxRenderI* render);
    // Reads the render list without the lock: for code that already holds it.
    int countRenders() const;

    void pause(bool paused, int milliseconds);
    bool isPause() const;

    // The position of the block being rendered, or of the next one between blocks.
    uint64_t getSampleTime() const { return m_sampleTime.load(std::memory_order_acquire); }
    int getInternalBlockSize() const { return m_internalBlockSize.load(std::memory_order_acquire); }
    int getChannels() const { return m_channels; }
    bool isPrepared() const;
    VyxRenderProcessorRootV2* getProcessorRoot() const;
    const VyxCriticalSection& getRenderLock() const { return m_renderLock; }

    const std::shared_ptr<VyxPlayPlugin>& getClipper() const { return m_clipper; }
    const std::shared_ptr<VyxPlayPlugin>& getDither() const { return m_dither; }
    const std::shared_ptr<VyxPlayPlugin>& getLimiter() const { return m_limiter; }

private:
    void applyPauseRamp(int frames);
    void reportRenderTime(float consumedMs, int frames);
    static void ensureFrames(VyxAudioBuffer<float>& buffer, int channels, int frames);

    std::vector<VyxRenderI*> m_renders;
    std::vector<std::unique_ptr<VyxProcessorI>> m_processors;
    VyxAudioBuffer<float> m_outputBuffer;
    VyxResample m_resample;
    VyxAudioBuffer<float> m_mixBuffer;
    VyxAudioBuffer<float> m_scratchBuffer;
    std::shared_ptr<VyxPlayPlugin> m_clipper;
    std::shared_ptr<VyxPlayPlugin> m_dither;
    std::shared_ptr<VyxPlayPlugin> m_limiter;
    bool m_prepared = false;
    int m_deviceBlockSize = 0;
    double m_deviceSampleRate = 0.0;
    // What the scripts of one block or one render command may run for in all: the worker
    // renders only a few device blocks ahead, so a script that runs away must not hold a
    // block for longer than a part of one.
    std::chrono::nanoseconds m_scriptShare{0};
    std::atomic<int> m_internalBlockSize{0};
    std::atomic<uint64_t> m_sampleTime{0};
    float m_summingGain = 1.0f;
    bool m_paused = false;
    bool m_lastMixSilent = false;
    int m_rampLength = 0;
    int m_rampPosition = 0;
    float m_maxRenderTimeMs = 0.0f;
    VyxRenderProcessorRootV2* m_processorRoot = nullptr;
    int m_channels;
    VyxCriticalSection m_renderLock;
};

}  // namespace Vyx::Cre
