/*
 * Turns start and stop requests into exact sample positions for one pattern and shapes its fades.
 * start() and stop() work out the positions from the pattern's regions, then setStart(),
 * setContinue() or setStop() write them to the chain and the faders. Layers receive the resolved
 * result, so they follow the same positions. The chain's start and end are the node's positions,
 * while the stored start and stop data keep the sync points and fade lengths that later requests
 * need.
 */
#include "render/vyx_playback_render_pattern.h"

#include <algorithm>

#include "audio/vyx_audio_clip.h"
#include "dsp/vyx_play_plugin.h"
#include "foundation/vyx_log_defines.h"
#include "model/vyx_model.h"
#include "render/vyx_region_finder.h"

namespace Vyx::Cre {

namespace {

// Equal gains of 1 and a delta of 0 leave the fader nothing to change, so it does not alter the
// product of the two fades.
void makeInactive(VyxFaderStd& fade) {
    fade.start = kVyxRenderUndefined;
    fade.end = kVyxRenderUndefined;
    fade.length = 0;
    fade.startGain = 1.0f;
    fade.endGain = 1.0f;
    fade.delta = 0.0f;
    fade.setShape(0.5f);
}

// Keeps a fade end from wrapping when the start is very large: UINT64_MAX - 10 plus 480 gives
// UINT64_MAX, where a plain sum would give 469.
uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

void vyxApplyVolumeRamp(VyxGlide& volume, float target, uint16_t ms) {
    // Whole seconds, unlike every other fade of the engine (milliseconds x 48).
    const int32_t ramp = static_cast<int32_t>(ms / 1000) * 48000;
    // An identical request leaves current and step as they are, so it does not start the glide
    // afresh.
    if (volume.target == target && volume.rampLength == ramp) return;
    volume.target = target;
    volume.rampLength = ramp;
    // Under a second the ramp is 0 samples, so the jump also avoids a division by zero. For 2500
    // ms the ramp is 2 x 48000 = 96000 samples; from 1.0 to 0.04 the step is -0.00001 per sample.
    if (ms < 1000) {
        volume.current = target;
        volume.step = 0.0f;
    } else {
        volume.step = (target - volume.current) / static_cast<float>(ramp);
    }
}

VyxRegion VyxPlaybackRenderPattern::chooseInRegion(const VyxPattern& pattern) {
    const VyxRegion* best = nullptr;
    for (const VyxRegion& region : pattern.getInRegions()) {
        // Regions are compared by their place in the content, offset plus begin. On a tie a group
        // 0 region replaces the best so far, wherever it stands in the list; other groups keep the
        // first one found.
        const uint64_t at = region.offset + region.begin;
        if (best == nullptr || at < best->offset + best->begin ||
            (at == best->offset + best->begin && region.group == 0))
            best = &region;
    }
    if (best != nullptr) return *best;
    const uint64_t begin = pattern.getLoop().begin;
    return VyxRegion(begin, begin, 0);
}

VyxRegion VyxPlaybackRenderPattern::chooseDefaultOutRegion(const VyxPattern& pattern) {
    const VyxRegion* best = nullptr;
    for (const VyxRegion& region : pattern.getOutRegions()) {
        const uint64_t at = region.offset + region.begin;
        if (best == nullptr || at > best->offset + best->begin ||
            (at == best->offset + best->begin && region.group == 0))
            best = &region;
    }
    if (best != nullptr) return *best;
    return VyxRegionFinder::notFound();
}

VyxRenderI* VyxPlaybackRenderPattern::VyxConnectorPattern::getOut() { return m_node.getOut(); }

// Members are initialized in the order of their declaration, so m_pattern is already filled when
// m_loop reads it. The parameter has been moved from, which is why the body uses the member.
VyxPlaybackRenderPattern::VyxPlaybackRenderPattern(std::shared_ptr<VyxPattern> pattern, VyxAudioClipI* clip)
    : m_pattern(std::move(pattern)),
      m_inRegion(0, 0, 0),
      m_outRegion(VyxRegionFinder::notFound()),
      m_loop(m_pattern ? m_pattern->getLoop() : VyxLoop(), clip),
      m_connector(*this) {
    // Both faders rise from silence and have not begun: the node is silent until its
    // first start.
    m_env.startFade.setShape(0.5f);
    m_env.stopFade.setShape(0.5f);
    if (m_pattern) {
        m_inRegion = chooseInRegion(*m_pattern);
        m_outRegion = chooseDefaultOutRegion(*m_pattern);
        m_strip.setName(m_pattern->getId());
    }
}

VyxPlaybackRenderPattern::~VyxPlaybackRenderPattern() = default;

std::shared_ptr<VyxBase> VyxPlaybackRenderPattern::getModel() { return m_pattern; }

void VyxPlaybackRenderPattern::init() {
    luaInit();
    if (m_pattern && m_pattern->getChannelStrip()) {
        const float volume = m_pattern->getChannelStrip()->volume;
        if (volume != m_strip.volume.target) m_strip.volume.reset(volume, 0);
    }
    // The layer value is looked up once, here, so parent and layer index have to be set before
    // init().
    if (getParent() != nullptr) m_strip.setPositionGain(getParent()->getLayer(getLayerIndex()));
    m_chain.add(&m_strip);
    m_chain.add(&m_env);
    if (m_plugins && !m_plugins->getPlugins().empty()) m_chain.add(&m_plugins->getChain());
    m_chain.add(&m_loop);
}

void VyxPlaybackRenderPattern::deInit() {
    m_chain.remove(&m_loop);
    if (m_plugins && !m_plugins->getPlugins().empty()) m_chain.remove(&m_plugins->getChain());
    m_chain.remove(&m_env);
    m_chain.remove(&m_strip);
    luaDeInit();
}

void VyxPlaybackRenderPattern::prepareToPlay(double sampleRate, int blockSize) {
    m_chain.prepareToPlay(sampleRate, blockSize);
}

void VyxPlaybackRenderPattern::prepare() {
    // The reset also picks the default out-region again. With the in-region chosen below, changes
    // to the pattern's regions since construction take effect here.
    setReset();
    luaPrepare();
    if (m_pattern) m_inRegion = chooseInRegion(*m_pattern);
}

void VyxPlaybackRenderPattern::setPlugins(std::shared_ptr<VyxPlayPlugins> plugins) {
    if (plugins) m_plugins = std::move(plugins);
}

void VyxPlaybackRenderPattern::setVolume(float volume, uint16_t ms) { vyxApplyVolumeRamp(m_strip.volume, volume, ms); }

uint64_t VyxPlaybackRenderPattern::getFadeOutLength() {
    return m_stopData.stopAbs == kVyxRenderUndefined ? 0 : m_stopData.fadeOutLength;
}

uint64_t VyxPlaybackRenderPattern::getSyncInLength(bool) {
    // The length is signed; a negative one counts as 0, since the cast would turn it into a huge
    // number.
    return m_inRegion.length > 0 ? static_cast<uint64_t>(m_inRegion.length) : 0;
}

uint64_t VyxPlaybackRenderPattern::getFadeOutStartAbs() {
    if (m_stopData.stopAbs == kVyxRenderUndefined) return kVyxRenderUndefined;
    // Stop 48000 with a fade of 4800 gives 43200. A fade as long as the stop position or longer
    // has no start to report.
    if (m_stopData.fadeOutLength < m_stopData.stopAbs) return m_stopData.stopAbs - m_stopData.fadeOutLength;
    return kVyxRenderUndefined;
}

uint64_t VyxPlaybackRenderPattern::getSyncLength() {
    const uint64_t in = m_startData.syncInAbs;
    const uint64_t out = m_stopData.syncOutAbs;
    // Positions already set win. Otherwise the regions give an estimate, from the end of the
    // in-region to the begin of the out-region: 4800 and 96000 give 91200.
    if (in != kVyxRenderUndefined && out != kVyxRenderUndefined && out >= in) return out - in;
    if (m_inRegion.begin == kVyxRenderUndefined || m_outRegion.begin == kVyxRenderUndefined) return 0;
    const uint64_t outAt = m_outRegion.offset + m_outRegion.begin;
    const uint64_t inAt = m_inRegion.offset + m_inRegion.end;
    return outAt > inAt ? outAt - inAt : 0;
}

uint64_t VyxPlaybackRenderPattern::inFadeLength() const {
    // Despite its name the percentage is used as a fraction: a length of 4800 and 0.5 give a fade
    // of 2400 samples.
    const float length = static_cast<float>(m_inRegion.length) * m_inRegion.fadePercentage;
    return length > 0.0f ? static_cast<uint64_t>(length) : 0;
}

void VyxPlaybackRenderPattern::start(uint64_t now, const VyxStartData& request) {
    const uint64_t inLength = getSyncInLength(false);
    const std::string& id = m_pattern ? m_pattern->getId() : std::string();
    const uint64_t currentStop = getStopAbs();
    VyxStartData next;

    auto takeInRegionFade = [&] {
        next.fadeInLength = inFadeLength();
        next.fadeInShape = m_inRegion.fadeShape;
    };

    // An instant start keeps the requested position, even one before now. With an explicit fade
    // the sync point is where the fade ends: start 1000 and fade 480 give 1480.
    if (request.instant) {
        next.startAbs = request.startAbs == kVyxRenderUndefined ? now : request.startAbs;
        if (request.fadeInLength == kVyxDefaultLength) {
            takeInRegionFade();
            next.syncInAbs = next.startAbs + inLength;
        } else {
            next.fadeInLength = request.fadeInLength;
            next.fadeInShape = request.fadeInShape;
            next.syncInAbs = next.startAbs + request.fadeInLength;
        }
    } else {
        const uint64_t b = request.startAbs;
        const uint64_t c = request.syncInAbs;
        if (b != kVyxRenderUndefined && c != kVyxRenderUndefined && b == m_startData.startAbs &&
            c == m_startData.syncInAbs) {
            // A repeated start changes no position.
        } else if (c != kVyxRenderUndefined) {
            // A sync point closer than the in-region lies in the past: start now.
            uint64_t s = c >= inLength ? c - inLength : 0;
            // If the start would be late while a stop is still ahead, the new start waits for that
            // stop. Example: now 10000, sync point 12000 and in-region 4800 give 7200, which is
            // too early. With a stop at 11000 the start becomes 11000 and the sync point 15800;
            // with no stop set and none running, 10000 and 14800.
            if (s < now && currentStop != kVyxRenderUndefined && currentStop >= now) s = currentStop;
            next.startAbs = std::max(s, now);
            next.syncInAbs = next.startAbs + inLength;
            takeInRegionFade();
            if (c != next.syncInAbs)
                VYX_LOGICclient->traces(VyxSeverity::Warning, "Sync point shifted in pattern:" + id);
        } else {
            next.startAbs = b == kVyxRenderUndefined ? now : std::max(b, now);
            next.syncInAbs = next.startAbs + inLength;
            takeInRegionFade();
            if (b < now) VYX_LOGICclient->traces(VyxSeverity::Warning, "start abs point shifted in pattern:" + id);
        }
    }

    next.contentOffset =
        request.contentOffset != kVyxRenderUndefined ? request.contentOffset : m_inRegion.offset + m_inRegion.begin;
    next.fast = false;
    next.instant = false;

    // A run that has not reached its stop is continued from its present gain; otherwise the node
    // begins again from silence.
    if (getStartAbs() != kVyxRenderUndefined && currentStop >= now)
        setContinue(now, next);
    else
        setStart(now, next);

    VyxStartData layer;
    layer.startAbs = next.startAbs;
    layer.fadeInLength = next.fadeInLength;
    layer.fadeInShape = next.fadeInShape;
    layer.contentOffset = next.contentOffset;
    // Instant makes the layers take this start as it is. A normal start would compute a sync point
    // and fade from each layer's own in-region.
    layer.instant = true;
    for (VyxPlaybackRenderI* node : getLayers()) node->start(now, layer);
}

void VyxPlaybackRenderPattern::stop(uint64_t now, const VyxStopData& request) {
    VyxStopData next = request;
    if (request.stopAbs == kVyxRenderUndefined) {
        const uint64_t start = getStartAbs();
        // Time played so far plus the requested lead, which moves the search for an out-region
        // further ahead. Before the start it is 0 and the lead is ignored.
        const uint64_t elapsed = now < start ? 0 : now - start + request.leadLength;
        const VyxRegion region =
            m_pattern ? VyxRegionFinder::findNextPossibleOutRegion(*m_pattern, m_startData.contentOffset, elapsed)
                      : VyxRegionFinder::notFound();
        m_outRegion = region;
        m_outGroup = region.group;
        const uint64_t regionLength = region.length > 0 ? static_cast<uint64_t>(region.length) : 0;
        // Region positions count in the content, so the in-region's entry point is subtracted to
        // get time since the start. With start 100000, entry 0 and a region at offset 96000 from 0
        // to 4800, the end is 200800 and the sync-out point 196000; a fade fraction of 0.5 gives
        // 2400 samples.
        const uint64_t end = start + region.offset + region.end - (m_inRegion.offset + m_inRegion.begin);
        next.stopAbs = end;
        next.syncOutAbs = end - regionLength;
        const float fade = static_cast<float>(region.length) * region.fadePercentage;
        next.fadeOutLength = fade > 0.0f ? static_cast<uint64_t>(fade) : 0;
        next.fadeOutShape = region.fadeShape;
    } else if (request.syncOutAbs == kVyxRenderUndefined) {
        // Without a sync-out point the begin of the fade serves: stop 50000 and fade 2400 give
        // 47600.
        next.syncOutAbs = request.stopAbs > request.fadeOutLength ? request.stopAbs - request.fadeOutLength : 0;
    }
    setStop(now, next);
    for (VyxPlaybackRenderI* node : getLayers()) node->stop(now, next);
}

void VyxPlaybackRenderPattern::deactivateFadeOut() { makeInactive(m_env.stopFade); }

void VyxPlaybackRenderPattern::setStart(uint64_t, const VyxStartData& request) {
    m_chain.setStart(static_cast<int64_t>(request.startAbs));
    m_chain.setEnd(static_cast<int64_t>(kVyxRenderUndefined));
    VyxFaderStd& in = m_env.startFade;
    in.start = request.startAbs;
    in.length = request.fadeInLength;
    in.end = saturatingAdd(request.startAbs, request.fadeInLength);
    in.startGain = 0.0f;
    in.endGain = 1.0f;
    in.delta = 1.0f;
    in.setShape(request.fadeInShape);
    // A fade-out left from an earlier stop would still act on the new run.
    deactivateFadeOut();
    m_loop.setLoopStartRel(request.contentOffset);
    m_startData = request;
}

void VyxPlaybackRenderPattern::setContinue(uint64_t now, const VyxStartData& request) {
    // Read before either fader is overwritten. If the fade-in is done and the fade-out has fallen
    // to 0.4, the new fade rises from 0.4 to 1, so the level does not jump.
    const float gain = m_env.startFade.getGain(now) * m_env.stopFade.getGain(now);
    VyxFaderStd& in = m_env.startFade;
    in.start = request.startAbs;
    in.length = request.fadeInLength;
    in.end = saturatingAdd(request.startAbs, request.fadeInLength);
    in.startGain = gain;
    in.endGain = 1.0f;
    in.delta = 1.0f - gain;
    in.setShape(request.fadeInShape);
    deactivateFadeOut();
    // The chain's start, the loop position and m_startData stay untouched: the content plays on,
    // and only the gain and the end change.
    m_chain.setEnd(static_cast<int64_t>(kVyxRenderUndefined));
    m_stopData = VyxStopData();
}

void VyxPlaybackRenderPattern::setStop(uint64_t, const VyxStopData& request) {
    const uint64_t length = request.fadeOutLength;
    // The test keeps the subtraction from wrapping. In the normal case the fade reaches 0 exactly
    // at stopAbs, where the chain ends.
    const uint64_t begin = length > request.stopAbs ? request.stopAbs : request.stopAbs - length;
    VyxFaderStd& out = m_env.stopFade;
    out.start = begin;
    out.length = length;
    out.end = saturatingAdd(begin, length);
    out.startGain = 1.0f;
    out.endGain = 0.0f;
    out.delta = -1.0f;
    out.setShape(request.fadeOutShape);
    m_chain.setEnd(static_cast<int64_t>(request.stopAbs));
    m_stopData = request;
}

void VyxPlaybackRenderPattern::resetStop() {
    VyxFaderStd& out = m_env.stopFade;
    out.start = kVyxRenderUndefined;
    out.end = kVyxRenderUndefined;
    out.length = 0;
    out.startGain = 1.0f;
    m_chain.setEnd(static_cast<int64_t>(kVyxRenderUndefined));
}

void VyxPlaybackRenderPattern::setReset() {
    m_startData = VyxStartData();
    // stop() hands this offset to the region finder, so it is set to a real position here.
    m_startData.contentOffset = 0;
    m_stopData = VyxStopData();
    m_chain.reset();
    m_env.setStart(static_cast<int64_t>(kVyxRenderUndefined));
    m_env.setEnd(static_cast<int64_t>(kVyxRenderUndefined));
    m_loop.setStart(static_cast<int64_t>(kVyxRenderUndefined));
    m_loop.setEnd(static_cast<int64_t>(kVyxRenderUndefined));
    // Drops the region chosen by the last stop, so getSyncLength() estimates from the default one
    // again.
    if (m_pattern) m_outRegion = chooseDefaultOutRegion(*m_pattern);
    for (VyxPlaybackRenderI* node : getLayers()) node->reset();
}

}  // namespace Vyx::Cre
