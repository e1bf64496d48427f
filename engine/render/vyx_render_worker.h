#pragma once

// Renders the top render's blocks ahead of the device into a ring of three device
// blocks, so that the device callback only copies.
//
// Threads: run() is the "Render Worker" thread; read() runs on the device callback
// thread; prepareToPlay(), releaseResources(), trigger() and start() come from the
// engine's control thread.
//
// The device side never waits: read() copies out of a single-producer/single-
// consumer ring on atomics and counts an underrun instead of tracing it. It does not
// wake the worker in the steady state either: while the device pulls, the worker
// looks at the ring twice a block on its own timer and refills what was read. A
// wake-up from the device thread is a system call that has to reach the worker's
// idle CPU, and the device thread pays for it, in a virtual machine with an exit to
// the host that a busy host can stretch to a millisecond and more. The device thread
// posts only when the worker sleeps without a timer (the device has not pulled for
// several blocks, or the worker is not prepared) or when less than a block is left,
// where waking at once is worth its cost. While the mix it renders is silent
// (nothing plays), the worker looks once a block: a pull still finds two blocks
// ready, and the waits that cost the engine most of its time at rest are halved.
//
// What the device thread has to say (underruns, a refused pull, the engine's
// first-pull line) is queued as fixed records and traced by the worker. The underrun's
// error line is only counted there and traced by the trace relay's thread, at most once
// a second: it must come out while the worker itself is what stalls, and a stall that
// underruns on every pull must not flood the log. The worker itself is marked real-time for the
// tracer: its lines, and those of the render tree it runs, are handed to the trace relay's thread, so it never waits
// for the tracer's lock, a host callback or a log file.
//
// The worker lock is taken by the worker around each block it renders and by the
// control calls; read() never takes it. prepareToPlay() closes the read gate, so a
// pull in progress finishes before the ring is resized and later pulls get silence
// until the new ring is ready.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "foundation/vyx_audio_buffer.h"
#include "foundation/vyx_bounded_queue.h"
#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_entry_gate.h"
#include "foundation/vyx_log_defines.h"
#include "foundation/vyx_ring_buffer_spsc.h"
#include "foundation/vyx_semaphore.h"
#include "foundation/vyx_thread.h"
#include "foundation/vyx_trace_relay.h"

namespace Vyx::Cre {

class VyxTopRender;

class VyxRenderWorker : public VyxThread {
public:
    static constexpr int kChannels = 2;
    static constexpr int kBlocks = 3;
    // Checks without room for a block before the worker sleeps until it is woken:
    // four blocks without a pull.
    static constexpr int kIdleChecksBeforeSleep = 8;
    // The shortest time between two underrun error lines.
    static constexpr std::chrono::milliseconds kUnderrunLineInterval{1000};

    // The priority is applied by the thread itself once it runs.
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

    // A line for the worker to trace on behalf of a real-time thread: `prefix`
    // followed by `first`, and, when `infix` is given, `infix` and `second`. The
    // texts must be literals (they are kept, not copied). Lines beyond the queue's
    // room are dropped and counted.
    void traceLater(VyxTraceClient* client, VyxSeverity severity, const char* prefix, int64_t first,
                    const char* infix = nullptr, int64_t second = 0);

    // Pulls answered with silence because too few frames were ready.
    int64_t getUnderruns() const { return m_underruns.load(std::memory_order_relaxed); }

protected:
    void run() override;

private:
    struct DeferredLine {
        VyxTraceClient* client = nullptr;
        VyxSeverity severity = VyxSeverity::Info;
        const char* prefix = "";
        int64_t first = 0;
        const char* infix = nullptr;
        int64_t second = 0;
    };

    void applyPriority();
    void wakeIfRoom();
    // Renders blocks while the ring has room for one; true when it rendered any.
    bool fill();
    bool hasRoomForABlock() const;
    // Waits for a post or, while the device pulls, for the next look at the ring.
    void waitForWork(int& idleChecks, bool rendered);
    void traceDeferredLines();

    VyxTopRender* m_topRender;
    VyxThread::Priority m_priority;
    VyxSemaphore m_wake;
    VyxRingBufferSpsc m_ring;
    VyxAudioBuffer<float> m_block;
    // The ring's block size, for the device side's room test without the lock.
    std::atomic<int> m_blockFrames{0};
    std::atomic<bool> m_prepared{false};
    // Half a device block, the worker's interval between looks at the ring.
    std::atomic<int64_t> m_checkIntervalNs{0};
    // Whether the mix of the last block the worker rendered was silent. Worker thread only.
    bool m_lastBlockSilent = false;
    // Set (1) while the worker waits without a timer: only a post wakes it then. Both sides
    // change or read it by read-modify-write, which orders them against each other.
    std::atomic<int> m_sleeping{0};
    VyxEntryGate m_readGate;
    std::atomic<int64_t> m_underruns{0};
    VyxCountedTraceLine m_underrunLine{VYX_RENDERclient, VyxSeverity::Error, "BUFFER UNDERUN ERROR!!! return silent!",
                                       kUnderrunLineInterval};
    VyxBoundedQueue<DeferredLine> m_deferred{64};
    std::atomic<int64_t> m_deferredDropped{0};
    VyxCriticalSection m_lock;
};

}  // namespace Vyx::Cre
