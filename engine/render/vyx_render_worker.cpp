#include "render/vyx_render_worker.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "foundation/vyx_trace_relay.h"
#include "render/vyx_top_render.h"

namespace Vyx::Cre {

VyxRenderWorker::VyxRenderWorker(VyxThread::Priority priority, VyxTopRender* topRender, const std::string& name)
    : m_topRender(topRender), m_priority(priority) {
    setThreadName(name);
}

void VyxRenderWorker::prepareToPlay(int deviceBlockSize, double deviceSampleRate) {
    VyxScopedLock lock(m_lock);
    std::ostringstream text;
    text << "VyxRenderWorker prepareToPlay:"
         << " external sample_rate:" << deviceSampleRate << " external buffer size:" << deviceBlockSize;
    VYX_RENDERclient->traces(VyxSeverity::Info, text);
    // A pull in progress still reads the old ring; the resize waits for it.
    m_readGate.close();
    m_ring.resize(kChannels, kBlocks, deviceBlockSize);
    m_block.setSize(kChannels, deviceBlockSize);
    m_block.clear();
    m_blockFrames.store(deviceBlockSize);
    m_checkIntervalNs.store(deviceSampleRate > 0.0 ? static_cast<int64_t>(0.5e9 * deviceBlockSize / deviceSampleRate)
                                                   : 0);
    m_prepared.store(true);
    m_readGate.open();
}

void VyxRenderWorker::releaseResources() {
    VyxScopedLock lock(m_lock);
    VYX_RENDERclient->traces(VyxSeverity::Info, "VyxRenderWorker releaseResources");
    m_prepared.store(false);
}

bool VyxRenderWorker::hasRoomForABlock() const {
    const int blockFrames = m_blockFrames.load(std::memory_order_relaxed);
    return blockFrames > 0 && m_ring.leftToWrite() >= blockFrames;
}

void VyxRenderWorker::wakeIfRoom() {
    // A read-modify-write of the sleeping flag, paired with the one in waitForWork(): the two
    // are ordered one way or the other, so either the worker sees the frames just read, or
    // this side sees it asleep. (A fence would do the same, but ThreadSanitizer does not
    // follow fences, and the threading tests are to check this hand-over.)
    const bool sleeping = m_sleeping.fetch_add(0, std::memory_order_acq_rel) != 0;
    const int blockFrames = m_blockFrames.load(std::memory_order_relaxed);
    if (blockFrames <= 0 || m_ring.leftToWrite() < blockFrames) return;
    if (sleeping || m_ring.leftToRead() < blockFrames) m_wake.post();
}

void VyxRenderWorker::trigger() {
    if (hasRoomForABlock()) m_wake.post();
}

void VyxRenderWorker::start() {
    VyxScopedLock lock(m_lock);
    VYX_RENDERclient->traces(VyxSeverity::Info, "VyxRenderWorker start");
    startThread();
}

bool VyxRenderWorker::stop() {
    VYX_RENDERclient->traces(VyxSeverity::Info, "VyxRenderWorker stop thread");
    signalThreadShouldExit();
    m_wake.post();
    return stopThread(5000);
}

void VyxRenderWorker::traceLater(VyxTraceClient* client, VyxSeverity severity, const char* prefix, int64_t first,
                                 const char* infix, int64_t second) {
    if (!m_deferred.push(DeferredLine{client, severity, prefix, first, infix, second}))
        m_deferredDropped.fetch_add(1, std::memory_order_relaxed);
    // A worker on its timer traces the line at its next look; only a sleeping one is woken.
    if (m_sleeping.fetch_add(0, std::memory_order_acq_rel) != 0) m_wake.post();
}

void VyxRenderWorker::traceDeferredLines() {
    DeferredLine line;
    while (m_deferred.pop(line)) {
        if (line.client == nullptr || !line.client->isValid(line.severity)) continue;
        // Composed on the stack: the worker allocates nothing for a line.
        if (line.infix != nullptr)
            line.client->trace(line.severity, "%s%lld%s%lld", line.prefix, static_cast<long long>(line.first),
                               line.infix, static_cast<long long>(line.second));
        else
            line.client->trace(line.severity, "%s%lld", line.prefix, static_cast<long long>(line.first));
    }
    if (const int64_t dropped = m_deferredDropped.exchange(0, std::memory_order_relaxed))
        VYX_RENDERclient->trace(VyxSeverity::Warning, "VyxRenderWorker dropped %lld device trace lines",
                                static_cast<long long>(dropped));
}

namespace {

// The highest normal priority the process may take: nice values below 0 need
// RLIMIT_NICE or the privilege to ignore it, so each is tried from the top.
int raiseToHighestNormalPriority() {
    const auto thread = static_cast<id_t>(gettid());
    for (int nice = -20; nice < 0; ++nice)
        if (setpriority(PRIO_PROCESS, thread, nice) == 0) return nice;
    return getpriority(PRIO_PROCESS, thread);
}

}  // namespace

void VyxRenderWorker::applyPriority() {
    std::ostringstream text;
    text << "VyxRenderWorker priority:" << static_cast<int>(m_priority);
    if (m_priority == VyxThread::High || m_priority == VyxThread::RealTime) {
        if (setPriority(m_priority)) {
            sched_param parameter{};
            int policy = 0;
            pthread_getschedparam(pthread_self(), &policy, &parameter);
            text << " applied real-time SCHED_RR priority " << parameter.sched_priority;
            VYX_RENDERclient->traces(VyxSeverity::Info, text);
            return;
        }
        rlimit limit{};
        getrlimit(RLIMIT_RTPRIO, &limit);
        text << " real-time refused (RLIMIT_RTPRIO " << limit.rlim_cur << "), applied normal priority nice "
             << raiseToHighestNormalPriority();
    } else {
        setPriority(m_priority);
        text << " applied normal priority";
    }
    VYX_RENDERclient->traces(VyxSeverity::Info, text);
}

void VyxRenderWorker::run() {
    VYX_RENDERclient->traces(VyxSeverity::Info, "VyxRenderWorker thread running");
    applyPriority();
    // From here on the worker's lines, its own and the render tree's, go through the
    // relay: the worker never waits for the tracer's lock or its output.
    VyxTraceRelay::setRealTimeThread(true);
    int idleChecks = 0;
    while (!threadShouldExit()) {
        traceDeferredLines();
        const bool rendered = fill();
        traceDeferredLines();
        waitForWork(idleChecks, rendered);
        // Posts may pile up while the worker renders; one pass serves them all.
        m_wake.drain();
    }
    traceDeferredLines();
    // Every line of the worker is out before the thread ends.
    VyxTraceRelay::setRealTimeThread(false);
    VyxTraceRelay::flush();
    VYX_RENDERclient->traces(VyxSeverity::Info, "VyxRenderWorker thread ended");
}

bool VyxRenderWorker::fill() {
    bool rendered = false;
    // One block per lock: a control call waits for at most one block.
    for (;;) {
        VyxScopedLock lock(m_lock);
        const int blockFrames = m_block.getNumFrames();
        if (threadShouldExit() || !m_prepared.load() || blockFrames <= 0 || m_ring.leftToWrite() < blockFrames) break;
        m_topRender->renderBuffer(m_block);
        m_ring.write(m_block);
        m_lastBlockSilent = m_topRender->wasLastMixSilent();
        rendered = true;
    }
    return rendered;
}

void VyxRenderWorker::waitForWork(int& idleChecks, bool rendered) {
    // A look at silence stands for two: the worker still sleeps after four blocks
    // without a pull.
    const int looks = m_lastBlockSilent ? 2 : 1;
    idleChecks = rendered ? 0 : idleChecks + looks;
    const int64_t intervalNs = m_checkIntervalNs.load() * looks;
    if (m_prepared.load() && intervalNs > 0 && idleChecks < kIdleChecksBeforeSleep) {
        m_wake.waitFor(std::chrono::nanoseconds(intervalNs));
        return;
    }
    // Nobody pulls (or nothing is prepared): sleep until a pull or a control call posts.
    m_sleeping.exchange(1, std::memory_order_acq_rel);
    // A pull that came before the flag was visible found the worker awake and did not
    // post. The ring is looked at under the lock, which a new preparation resizes it under.
    bool work = false;
    {
        VyxScopedLock lock(m_lock);
        work = m_prepared.load() && hasRoomForABlock();
    }
    if (!work) m_wake.wait();
    m_sleeping.store(0, std::memory_order_release);
    idleChecks = 0;
}

int VyxRenderWorker::read(VyxAudioBuffer<float>& out) {
    const int frames = out.getNumFrames();
    if (out.getNumChannels() > kChannels) {
        // The ring carries two channels; serving a wider pull would mean inventing
        // channels or reading past the ring's blocks.
        traceLater(VYX_RENDERclient, VyxSeverity::Error, "VyxRenderWorker read refused: device asks for ",
                   out.getNumChannels(), " channels, ring holds ", kChannels);
        out.clear();
        return 0;
    }
    VyxScopedEntry entry(m_readGate);
    if (!entry.entered() || !m_ring.read(out)) {
        const int available = entry.entered() ? m_ring.leftToRead() : 0;
        m_underruns.fetch_add(1, std::memory_order_relaxed);
        m_underrunLine.count();
        traceLater(VYX_RENDERclient, VyxSeverity::Warning, "!Warning! No samples left!.  Available:", available,
                   " ,required:", frames);
        out.clear();
    }
    wakeIfRoom();
    return frames;
}

}  // namespace Vyx::Cre
