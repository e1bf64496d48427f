#pragma once

// Renders the top render's blocks ahead of the device into a ring of three device
// blocks, so that the device callback only copies.
//
// Threads: run() is the "Render Worker" thread; read() runs on the device callback
// thread; prepareToPlay(), releaseResources(), trigger() and start() come from the
// engine's control thread. The worker lock is held around a whole fill (up to three
// blocks); the copy out of the ring in read() takes only the ring's own lock, and
// read() takes the worker lock just to wake the worker.

#include "foundation/vyx_audio_buffer.h"
#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_ring_buffer.h"
#include "foundation/vyx_thread.h"
#include "foundation/vyx_waitable_event.h"

namespace Vyx::Cre {

class VyxTopRender;

class VyxRenderWorker : public VyxThread {
public:
    static constexpr int kChannels = 2;
    static constexpr int kBlocks = 3;

    VyxRenderWorker(VyxThread::Priority priority, VyxTopRender* topRender, const std::string& name);

    void prepareToPlay(int deviceBlockSize, double deviceSampleRate);
    void releaseResources();
    // Wakes the worker when the ring has room for a block.
    void trigger();
    void start();
    bool stop();

    // Fills `out` from the ring, or with silence when fewer frames are ready. A pull of
    // more channels than the ring carries is refused with silence.
    int read(VyxAudioBuffer<float>& out);

protected:
    void run() override;

private:
    void wakeIfRoomLocked();

    VyxTopRender* m_topRender;
    VyxWaitableEvent m_event{false};
    VyxRingBufferBlocked m_ring;
    VyxAudioBuffer<float> m_block;
    bool m_prepared = false;
    VyxCriticalSection m_lock;
};

}  // namespace Vyx::Cre
