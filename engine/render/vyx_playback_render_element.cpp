/*
 * Joins child outputs into one signal and keeps the start and stop positions of a project, page or
 * module node. A request goes to the sequencer first, if there is one; the node then takes over
 * the position the sequencer reports and copies it into the render chain. Without a sequencer the
 * request's own position counts. init() builds the chain and deInit() takes it apart, and update()
 * does nothing until prepare() has run.
 */
#include "render/vyx_playback_render_element.h"

#include "dsp/vyx_play_plugin.h"
#include "dsp/vyx_smooth_abs_value.h"
#include "model/vyx_model.h"
#include "render/vyx_playback_render_pattern.h"
#include "render/vyx_render_sequence_modules.h"
#include "render/vyx_render_sequence_patterns.h"

namespace Vyx::Cre {

void VyxPlaybackRenderElement::VyxPlaybackRenderConnector::connect(VyxRenderConnectionI* connection) {
    if (connection == nullptr || connection->getOut() == nullptr) return;
    m_node.m_mix.add(connection->getOut());
    // The flag is set on the child's connection, not on this one: it tells whether the child feeds
    // a mix.
    connection->setConnected(true);
}

void VyxPlaybackRenderElement::VyxPlaybackRenderConnector::disconnect(VyxRenderConnectionI* connection) {
    if (connection == nullptr || connection->getOut() == nullptr) return;
    m_node.m_mix.remove(connection->getOut());
    connection->setConnected(false);
}

VyxPlaybackRenderElement::VyxPlaybackRenderElement(std::shared_ptr<VyxBase> model)
    : m_connector(*this), m_model(std::move(model)) {
    // A null model counts as Undefined, which gets neither layer values nor a sequencer.
    const VyxBase::Type type = m_model ? m_model->getType() : VyxBase::Type::Undefined;
    if (type == VyxBase::Type::Page) {
        for (int i = 0; i < kPageLayerCount; ++i) m_layerValues.push_back(std::make_shared<VyxRenderSmoothAbsValue>());
        m_sequencer = std::make_unique<VyxRenderSequenceModules>(this);
    } else if (type == VyxBase::Type::Module) {
        m_sequencer = std::make_unique<VyxRenderSequencePatterns>(this);
    }
}

VyxPlaybackRenderElement::~VyxPlaybackRenderElement() = default;

void VyxPlaybackRenderElement::init() {
    luaInit();
    if (m_sequencer) m_sequencer->init();
    if (m_model) {
        const auto type = m_model->getType();
        if (type == VyxBase::Type::Project || type == VyxBase::Type::Page || type == VyxBase::Type::Module) {
            if (auto* container = dynamic_cast<VyxChannelStripContainer*>(m_model.get());
                container != nullptr && container->getChannelStrip()) {
                const float volume = container->getChannelStrip()->volume;
                if (volume != m_strip.volume.target) m_strip.volume.reset(volume, 0);
            }
        }
    }
    // Added from the strip back to the mix, which is the source of the signal. The plug-in chain
    // is picked up only here, so setPlugins() has to come before init() to be heard.
    m_chain.add(&m_strip);
    if (m_plugins && !m_plugins->getPlugins().empty()) m_chain.add(&m_plugins->getChain());
    m_chain.add(&m_mix);
}

void VyxPlaybackRenderElement::deInit() {
    if (m_sequencer) m_sequencer->deInit();
    // The child outputs are dropped before the stages leave the chain in the reverse order of
    // init(). The plug-in test is the same as there, so the plug-in list must not turn empty or
    // filled in between.
    m_mix.clear();
    m_chain.remove(&m_mix);
    if (m_plugins && !m_plugins->getPlugins().empty()) m_chain.remove(&m_plugins->getChain());
    m_chain.remove(&m_strip);
    luaDeInit();
}

void VyxPlaybackRenderElement::prepareToPlay(double sampleRate, int blockSize) {
    m_chain.prepareToPlay(sampleRate, blockSize);
}

void VyxPlaybackRenderElement::prepare() {
    VyxPlaybackRenderBase::prepare();
    if (m_sequencer) m_sequencer->prepare();
    // Set last, so update() reaches the script and the sequencer only after both have been
    // prepared.
    m_prepared = true;
}

void VyxPlaybackRenderElement::reset() {
    // The sequencer resets the children it has played.
    if (m_sequencer) m_sequencer->reset();
    setReset();
}

void VyxPlaybackRenderElement::setPlugins(std::shared_ptr<VyxPlayPlugins> plugins) {
    if (plugins) m_plugins = std::move(plugins);
}

void VyxPlaybackRenderElement::setVolume(float volume, uint16_t ms) { vyxApplyVolumeRamp(m_strip.volume, volume, ms); }

uint64_t VyxPlaybackRenderElement::getSyncInAbs() { return m_sequencer ? m_sequencer->getSyncInAbs() : 0; }

uint64_t VyxPlaybackRenderElement::getSyncOutAbs() { return m_sequencer ? m_sequencer->getSyncOutAbs() : 0; }

uint64_t VyxPlaybackRenderElement::getSyncInLength(bool fast) {
    return m_sequencer ? m_sequencer->getSyncInLength(fast) : 0;
}

void VyxPlaybackRenderElement::start(uint64_t now, const VyxStartData& request) {
    uint64_t position;
    if (m_sequencer) {
        m_sequencer->start(now, request);
        position = m_sequencer->getStartAbs();
    } else {
        position = request.startAbs == kVyxRenderUndefined ? now : request.startAbs;
    }
    // Only an earlier position moves the start. With m_start at 1000, a result of 2000 leaves it
    // there and at most lifts a pending stop. Since a stop keeps m_start, a later start takes the
    // continue path until setReset() clears it.
    if (position < m_start) {
        VyxStartData next;
        next.startAbs = position;
        setStart(now, next);
    } else if (m_stop != kVyxRenderUndefined) {
        VyxStartData next;
        next.startAbs = m_start;
        setContinue(now, next);
    }
}

void VyxPlaybackRenderElement::stop(uint64_t now, const VyxStopData& request) {
    uint64_t position;
    if (m_sequencer) {
        m_sequencer->stop(now, request);
        position = m_sequencer->getStopAbs();
    } else {
        position = request.stopAbs;
    }
    // An unchanged position is not written again. Without a sequencer, an undefined stop in the
    // request removes a stop that was set.
    if (position != m_stop) {
        VyxStopData next;
        next.stopAbs = position;
        setStop(now, next);
    }
}

void VyxPlaybackRenderElement::setStart(uint64_t, const VyxStartData& request) {
    m_start = request.startAbs;
    m_chain.setStart(static_cast<int64_t>(request.startAbs));
    // A new start also drops the old stop, in the field and in the chain alike; the two have to
    // stay equal because getStopAbs() reads the field.
    m_stop = kVyxRenderUndefined;
    m_chain.setEnd(static_cast<int64_t>(kVyxRenderUndefined));
}

void VyxPlaybackRenderElement::setStop(uint64_t, const VyxStopData& request) {
    m_stop = request.stopAbs;
    m_chain.setEnd(static_cast<int64_t>(request.stopAbs));
}

void VyxPlaybackRenderElement::setContinue(uint64_t, const VyxStartData&) {
    // Only the end is lifted. The start stays, so the node goes on as one unbroken run.
    m_stop = kVyxRenderUndefined;
    m_chain.setEnd(static_cast<int64_t>(kVyxRenderUndefined));
}

void VyxPlaybackRenderElement::setReset() {
    m_start = kVyxRenderUndefined;
    m_stop = kVyxRenderUndefined;
    m_chain.reset();
}

void VyxPlaybackRenderElement::update(uint64_t now, int frames) {
    if (!m_prepared) return;
    // The state is derived before the sequencer runs, so a position that the sequencer changes in
    // this block shows in the state at the next update.
    VyxPlaybackRenderBase::update(now, frames);
    if (m_sequencer) m_sequencer->update(now);
}

}  // namespace Vyx::Cre
