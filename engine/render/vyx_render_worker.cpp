#include "render/vyx_render_worker.h"

#include <sstream>

#include "foundation/vyx_log_defines.h"
#include "render/vyx_top_render.h"

namespace Vyx::Cre {

VyxRenderWorker::VyxRenderWorker(VyxThread::Priority priority, VyxTopRender* topRender, const std::string& name)
    : m_topRender(topRender) {
    setThreadName(name);
    // Not started yet, so the request has no effect: the worker runs at the
    // system's default priority.
    setPriority(priority);
}

void VyxRenderWorker::prepareToPlay(int deviceBlockSize, double deviceSampleRate) {
    VyxScopedLock lock(m_lock);
    std::ostringstream text;
    text << "VyxRenderWorker prepareToPlay:" << " external sample_rate:" << deviceSampleRate
         << " external buffer size:" << deviceBlockSize;
    VYX_RENDERclient->traces(VyxSeverity::Info, text);
    m_ring.resize(kChannels, kBlocks, deviceBlockSize);
    m_block.setSize(kChannels, deviceBlockSize);
    m_block.clear();
    m_prepared = true;
}

void VyxRenderWorker::releaseResources() {
    VyxScopedLock lock(m_lock);
    VYX_RENDERclient->traces(VyxSeverity::Info, "VyxRenderWorker releaseResources");
    m_prepared = false;
}

void VyxRenderWorker::wakeIfRoomLocked() {
    if (m_ring.leftToWrite() >= m_block.getNumFrames()) m_event.signal();
}

void VyxRenderWorker::trigger() {
    VyxScopedLock lock(m_lock);
    wakeIfRoomLocked();
}

void VyxRenderWorker::start() {
    VyxScopedLock lock(m_lock);
    VYX_RENDERclient->traces(VyxSeverity::Info, "VyxRenderWorker start");
    startThread();
}

bool VyxRenderWorker::stop() {
    VYX_RENDERclient->traces(VyxSeverity::Info, "VyxRenderWorker stop thread");
    signalThreadShouldExit();
    m_event.signal();
    return stopThread(5000);
}

void VyxRenderWorker::run() {
    VYX_RENDERclient->traces(VyxSeverity::Info, "VyxRenderWorker thread running");
    while (!threadShouldExit()) {
        {
            VyxScopedLock lock(m_lock);
            while (m_prepared && m_block.getNumFrames() > 0 && m_ring.leftToWrite() >= m_block.getNumFrames()) {
                m_topRender->renderBuffer(m_block);
                m_ring.write(m_block);
            }
        }
        m_event.wait(-1);
    }
    VYX_RENDERclient->traces(VyxSeverity::Info, "VyxRenderWorker thread ended");
}

int VyxRenderWorker::read(VyxAudioBuffer<float>& out) {
    const int frames = out.getNumFrames();
    if (out.getNumChannels() > kChannels) {
        // The ring carries two channels; serving a wider pull would mean inventing
        // channels or reading past the ring's blocks.
        VYX_RENDERclient->traces(VyxSeverity::Error, "VyxRenderWorker read refused: device asks for " +
                                                         std::to_string(out.getNumChannels()) + " channels, ring holds " +
                                                         std::to_string(kChannels));
        out.clear();
        return 0;
    }
    const int available = m_ring.leftToRead();
    if (available < frames) {
        std::ostringstream text;
        text << "!Warning! No samples left!.  Available:" << available << " ,required:" << frames;
        VYX_RENDERclient->traces(VyxSeverity::Warning, text);
        out.clear();
    } else {
        m_ring.read(out);
    }
    VyxScopedLock lock(m_lock);
    wakeIfRoomLocked();
    return frames;
}

}  // namespace Vyx::Cre
