/*
 * Makes each output block under one lock. renderBuffer() lets the processors and then the applied
 * renders fill a scratch buffer in turn, sums them into the mix, runs clipper, limiter and pause
 * ramp over it, converts the rate if needed, dithers and copies the result out. prepareToPlay()
 * has to come first, since until then a block is just silence. The methods that change the lists
 * or the pause state take the same lock, so they wait for the block in progress and take effect in
 * the next one.
 */
#include "render/vyx_top_render.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "dsp/vyx_master_limiter.h"
#include "dsp/vyx_shape_dither.h"
#include "dsp/vyx_shape_soft_clipper.h"
#include "foundation/vyx_log_defines.h"
#include "foundation/vyx_script_time_share.h"
#include "foundation/vyx_stop_watch.h"
#include "render/vyx_render_processor_root.h"

namespace Vyx::Cre {

namespace {

// The default goes into the definition before the plugin is built on it, so that
// setPluginDefault() finds the wanted on or off value in parameter 0.
std::shared_ptr<VyxPlayPlugin> makeMasterPlugin(std::unique_ptr<VyxRenderI> effect, const char* name,
                                                float enableDefault) {
    auto definition = std::make_shared<VyxPlugin>(name, 0);
    definition->setDefault(0, enableDefault);
    auto plugin = std::make_shared<VyxPlayPlugin>(std::move(effect), definition);
    plugin->setPluginDefault();
    return plugin;
}

// The frame count is not checked against the buffers: both must hold at least that many.
// renderBuffer() sees to it by sizing mix and scratch alike.
void addScaled(VyxAudioBuffer<float>& mix, const VyxAudioBuffer<float>& source, float gain, int frames) {
    const int channels = std::min(mix.getNumChannels(), source.getNumChannels());
    for (int c = 0; c < channels; ++c) {
        float* out = mix.getWritePointer(c);
        const float* in = source.getReadPointer(c);
        for (int i = 0; i < frames; ++i) out[i] += in[i] * gain;
    }
}

// Copies the part both buffers share; channels of the output beyond the source keep what they
// held.
void copyInto(VyxAudioBuffer<float>& out, const VyxAudioBuffer<float>& source) {
    const int frames = std::min(out.getNumFrames(), source.getNumFrames());
    const int channels = std::min(out.getNumChannels(), source.getNumChannels());
    for (int c = 0; c < channels; ++c) std::copy_n(source.getReadPointer(c), frames, out.getWritePointer(c));
}

}  // namespace

// At least two channels, because applyPauseRamp() writes to channels 0 and 1 without asking. The
// priority is just logged here, and the log shows the channel count as requested, not as raised.
VyxTopRender::VyxTopRender(int channels, VyxThread::Priority priority) : m_channels(std::max(channels, 2)) {
    std::ostringstream text;
    text << "VyxTopRender:"
         << " ,channels:" << channels << " ,priority:" << static_cast<int>(priority);
    VYX_RENDERclient->traces(VyxSeverity::Info, text);
    // Room for 20 renders, so that up to there apply() does not allocate while it holds the render
    // lock.
    m_renders.reserve(20);
    // Clipper and limiter start off, the dither on.
    m_clipper = makeMasterPlugin(std::make_unique<VyxShapeSoftClipper>(), "Master Clipper", 0.0f);
    m_dither = makeMasterPlugin(std::make_unique<VyxShapeDither>(), "Master Dither", 1.0f);
    m_limiter = makeMasterPlugin(std::make_unique<VyxMasterLimiter>(), "Master Limiter", 0.0f);
}

// Processors go from the last added to the first, and their destructors run under the render lock.
VyxTopRender::~VyxTopRender() {
    VyxScopedLock lock(m_renderLock);
    while (!m_processors.empty()) m_processors.pop_back();
}

void VyxTopRender::init() {
    VyxScopedLock lock(m_renderLock);
    auto root = std::make_unique<VyxRenderProcessorRootV2>(this);
    // A second, non-owning pointer to an object the list owns; remove() resets it when the root is
    // taken out.
    m_processorRoot = root.get();
    m_processors.push_back(std::move(root));
}

VyxRenderProcessorRootV2* VyxTopRender::getProcessorRoot() const {
    VyxScopedLock lock(m_renderLock);
    return m_processorRoot;
}

bool VyxTopRender::isPrepared() const {
    VyxScopedLock lock(m_renderLock);
    return m_prepared;
}

void VyxTopRender::ensureFrames(VyxAudioBuffer<float>& buffer, int channels, int frames) {
    buffer.setSize(channels, frames);
}

void VyxTopRender::prepareToPlay(int deviceBlockSize, double deviceSampleRate) {
    VyxScopedLock lock(m_renderLock);
    std::ostringstream text;
    text << "VyxTopRender prepareToPlay:"
         << " ,external_sample_rate:" << deviceSampleRate << " ,external_buffer_size:" << deviceBlockSize;
    VYX_RENDERclient->traces(VyxSeverity::Info, text);

    m_deviceSampleRate = deviceSampleRate;
    m_deviceBlockSize = deviceBlockSize;
    // Half a device block, and never less than a couple of milliseconds, which ordinary
    // scripts are far from needing even on the smallest blocks.
    const double halfBlockNs = deviceSampleRate > 0.0 ? 0.5e9 * deviceBlockSize / deviceSampleRate : 0.0;
    // 512 frames at 48000 Hz give half a block of about 5.33 ms, which wins; 128 frames give 1.33
    // ms, so the 2 ms hold.
    m_scriptShare = std::max<std::chrono::nanoseconds>(std::chrono::milliseconds(2),
                                                       std::chrono::nanoseconds(static_cast<int64_t>(halfBlockNs)));
    // The number of 48000 Hz frames that cover one device block, rounded up: 480 frames at 44100
    // Hz need 522.45 and so 523.
    const float blocks = static_cast<float>(deviceBlockSize) * 48000.0f / static_cast<float>(deviceSampleRate);
    const int internalBlockSize = static_cast<int>(std::ceil(blocks));
    m_internalBlockSize.store(internalBlockSize, std::memory_order_release);

    ensureFrames(m_outputBuffer, m_channels, deviceBlockSize);
    m_resample.prepare(m_channels, deviceSampleRate);
    VYX_RENDERclient->traces(VyxSeverity::Info,
                             std::string("VyxTopRender resample active:") + (m_resample.getStep() != 1.0 ? "1" : "0"));
    ensureFrames(m_scratchBuffer, m_channels, internalBlockSize);
    ensureFrames(m_mixBuffer, m_channels, internalBlockSize);

    for (const auto& plugin : {m_clipper, m_limiter, m_dither})
        plugin->getRender()->prepareToPlay(kInternalSampleRate, internalBlockSize);
    m_prepared = true;
}

void VyxTopRender::releaseResources() {
    VyxScopedLock lock(m_renderLock);
    VYX_RENDERclient->traces(VyxSeverity::Info, "VyxTopRender release resources");
    // Just the flag falls, the buffers stay. Blocks are silent and the sample time stands still
    // until prepareToPlay() is called again.
    m_prepared = false;
}

int VyxTopRender::read(VyxAudioBuffer<float>& out) {
    renderBuffer(out);
    return out.getNumFrames();
}

namespace {

// An exact comparison, in which -0.0 counts as zero. That matters after a pause, where negative
// samples times a gain of 0 become -0.0. The first sounding sample ends the scan, so just silent
// blocks are read in full.
bool mixIsAllZeros(const VyxAudioBuffer<float>& buffer, int frames) {
    for (int c = 0; c < buffer.getNumChannels(); ++c) {
        const float* samples = buffer.getReadPointer(c);
        for (int i = 0; i < frames; ++i)
            if (samples[i] != 0.0f) return false;
    }
    return true;
}

}  // namespace

void VyxTopRender::renderBuffer(VyxAudioBuffer<float>& out) {
    VyxScopedLock lock(m_renderLock);
    VyxStopWatch watch;
    // Lives until the block is done, so all processors and renders draw on one share. Declared
    // after the lock, it ends before the lock is released.
    const VyxScriptTimeShare scripts(m_prepared ? m_scriptShare : std::chrono::nanoseconds(0));

    if (!m_prepared) {
        VYX_RENDERclient->traces(
            VyxSeverity::Warning,
            "VyxTopRender buffer called before render was prepared. Call gets Ignored. Return silent!");
        out.clear();
        return;
    }

    const double ratio = m_resample.getStep();
    const int outFrames = out.getNumFrames();
    // A step of exactly 1.0 means no conversion, and the counts are equal. Otherwise it rounds up
    // so that the resampler finds every frame it reads: for 480 frames at 44100 Hz the last read
    // is at index 521, within the 523 rendered.
    const int frames = ratio == 1.0 ? outFrames : static_cast<int>(std::ceil(static_cast<double>(outFrames) * ratio));
    if (frames <= 0) return;

    ensureFrames(m_mixBuffer, m_channels, frames);
    m_mixBuffer.clear();
    ensureFrames(m_scratchBuffer, m_channels, frames);

    // Relaxed is enough, because the one store is further down in this method, under the same
    // lock.
    const uint64_t sampleTime = m_sampleTime.load(std::memory_order_relaxed);
    // The processors (the processor root updating the nodes and sequencers) run before
    // the renders: whatever starts or stops inside this block is decided before its
    // first sample is made, so a start at a sync point lands on its exact sample and a
    // selection made between blocks is heard in the very next one.
    for (auto& processor : m_processors) {
        // Cleared before each source: one that writes nothing then adds silence instead of
        // repeating its predecessor.
        m_scratchBuffer.clear();
        processor->process(m_scratchBuffer, sampleTime);
        addScaled(m_mixBuffer, m_scratchBuffer, m_summingGain, frames);
    }
    for (VyxRenderI* render : m_renders) {
        m_scratchBuffer.clear();
        render->process(m_scratchBuffer, sampleTime, frames);
        addScaled(m_mixBuffer, m_scratchBuffer, m_summingGain, frames);
    }

    // The ramp comes after clipper and limiter, so both work on the unfaded mix. The silence check
    // follows the ramp, so a mix faded down to 0 counts as silent.
    m_clipper->getRender()->process(m_mixBuffer, sampleTime, frames);
    m_limiter->getRender()->process(m_mixBuffer, sampleTime, frames);
    applyPauseRamp(frames);
    m_lastMixSilent = mixIsAllZeros(m_mixBuffer, frames);

    if (ratio != 1.0) {
        ensureFrames(m_outputBuffer, m_channels, outFrames);
        m_resample.process(m_mixBuffer, m_outputBuffer);
        // Dithered after the conversion, on the very samples that go out, so the interpolation
        // does not reshape the added noise.
        m_dither->getRender()->process(m_outputBuffer, sampleTime, m_outputBuffer.getNumFrames());
        copyInto(out, m_outputBuffer);
    } else {
        m_dither->getRender()->process(m_mixBuffer, sampleTime, outFrames);
        copyInto(out, m_mixBuffer);
    }

    // A finished pause holds the engine's position still.
    if (!(m_paused && m_rampPosition == m_rampLength))
        m_sampleTime.store(sampleTime + static_cast<uint64_t>(frames), std::memory_order_release);

    // Comes after the new position is stored, so the sample printed in the report is the one this
    // block left behind.
    reportRenderTime(static_cast<float>(watch.sinceStartMicroSeconds()) / 1000.0f, frames);
}

void VyxTopRender::applyPauseRamp(int frames) {
    float* left = m_mixBuffer.getWritePointer(0);
    float* right = m_mixBuffer.getWritePointer(1);
    const int length = m_rampLength;
    for (int i = 0; i < frames; ++i) {
        // A length of 0 or less never counts as running, which also keeps the division below away
        // from zero; the gain then switches at once.
        const bool running = length > 0 && m_rampPosition <= length;
        float gain;
        if (running) {
            // With a length of 480 a pause goes from gain 1 at position 0 over 0.5 at 240 to 0 at
            // 480, and a resume runs the other way. The position is a member, so a ramp can span
            // several blocks.
            const float fadeOut = static_cast<float>(length - m_rampPosition) / static_cast<float>(length);
            gain = m_paused ? fadeOut : 1.0f - fadeOut;
            ++m_rampPosition;
        } else {
            gain = m_paused ? 0.0f : 1.0f;
        }
        right[i] *= gain;
        left[i] *= gain;
    }
}

void VyxTopRender::reportRenderTime(float consumedMs, int frames) {
    // What the block lasts when played: 480 frames allow 10 ms.
    const float allowedMs = static_cast<float>(frames) / 48000.0f * 1000.0f;
    const char* headline = nullptr;
    // A block over its time is reported each time, a faster one just when it reaches the stored
    // maximum. As that starts at 0, the first block is reported too.
    if (consumedMs >= allowedMs) {
        headline = "!Critical! Render Current Sample:";
    } else if (consumedMs >= m_maxRenderTimeMs) {
        headline = "New Render Maximum Current Sample:";
    } else {
        return;
    }
    // Stored before the log level is checked, so it is kept up even with warnings switched off.
    m_maxRenderTimeMs = consumedMs;
    // Only the rare slow or record-breaking block pays for composing the line.
    if (!VYX_RENDERclient->isValid(VyxSeverity::Warning)) return;
    std::ostringstream text;
    text << headline << getSampleTime() << " Render Block Size:" << frames << " Consumed Time:" << consumedMs << "[ms]"
         << " Allowed Time:" << allowedMs << "[ms]"
         << " Render Objects:" << countRenders();
    VYX_RENDERclient->traces(VyxSeverity::Warning, text);
}

// Runs the hook on the caller's thread, which waits here until a block in progress has ended.
void VyxTopRender::sync(VyxWorkerSyncI& synchronisation) {
    VyxScopedLock lock(m_renderLock);
    // A command holds the render lock as a block does: its scripts get the same share.
    const VyxScriptTimeShare scripts(m_prepared ? m_scriptShare : std::chrono::nanoseconds(0));
    synchronisation.sync();
}

// The processor must not be null, since renderBuffer() calls each entry unchecked.
void VyxTopRender::add(std::unique_ptr<VyxProcessorI> processor) {
    VyxScopedLock lock(m_renderLock);
    // If the object is already listed, the pointer passed in has to let go of it; otherwise it
    // would delete on return what the list still owns.
    for (const auto& listed : m_processors)
        if (listed.get() == processor.get()) {
            (void)processor.release();  // already owned by the list
            return;
        }
    m_processors.push_back(std::move(processor));
}

std::unique_ptr<VyxProcessorI> VyxTopRender::remove(VyxProcessorI* processor) {
    VyxScopedLock lock(m_renderLock);
    auto found = std::find_if(m_processors.begin(), m_processors.end(),
                              [&](const auto& listed) { return listed.get() == processor; });
    if (found == m_processors.end()) return nullptr;
    // Moved out before the erase, which would otherwise destroy the processor. The caller becomes
    // the owner, so its destruction need not happen under the render lock.
    std::unique_ptr<VyxProcessorI> taken = std::move(*found);
    m_processors.erase(found);
    // Otherwise getProcessorRoot() would hand out a pointer to an object the caller may have
    // destroyed.
    if (taken.get() == m_processorRoot) m_processorRoot = nullptr;
    return taken;
}

void VyxTopRender::apply(VyxRenderI* render) {
    VyxScopedLock lock(m_renderLock);
    // A render listed twice would be mixed in at double level. The list does not own it, so it has
    // to be taken out with unApply() before it is destroyed.
    if (std::find(m_renders.begin(), m_renders.end(), render) == m_renders.end()) m_renders.push_back(render);
}

void VyxTopRender::unApply(VyxRenderI* render) {
    VyxScopedLock lock(m_renderLock);
    auto found = std::find(m_renders.begin(), m_renders.end(), render);
    if (found != m_renders.end()) m_renders.erase(found);
}

int VyxTopRender::countRenders() const {
    // Begins at 1, so an empty list reports 1, and two trees of 3 and 5 report 9.
    int count = 1;
    for (const VyxRenderI* render : m_renders) count += render->count();
    return count;
}

void VyxTopRender::pause(bool paused, int milliseconds) {
    VyxScopedLock lock(m_renderLock);
    m_paused = paused;
    // 48 samples per millisecond at the internal rate, so 10 ms make 480. Setting the position to
    // 0 starts the ramp anew, from gain 1 for a pause and from 0 for a resume.
    m_rampLength = milliseconds * 48;
    m_rampPosition = 0;
}

bool VyxTopRender::isPause() const {
    VyxScopedLock lock(m_renderLock);
    return m_paused;
}

}  // namespace Vyx::Cre
