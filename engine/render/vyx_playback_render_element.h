/*
 * Declares a node that is both a mixing point and a stage of its parent's mix. Children enter
 * through the connector into the mix, and the chain is what the node hands upwards. Start and stop
 * are held as fields beside the chain, and the set operations write both together. The sequencer
 * is chosen once, in the constructor, from the model's type.
 */
#pragma once

// The render node of a project, page or module playback (and of a stack's root
// model): mixes its children's outputs, applies volume and plug-ins, and hands its
// start and stop requests to its own sequencer (a page's module sequencer, a
// module's pattern sequencer), which decides which child plays.
//
// Real-time contract: as every render node (vyx_playback_render_base.h).

#include <memory>

#include "dsp/vyx_render_chain.h"
#include "dsp/vyx_render_channel_strip.h"
#include "dsp/vyx_render_mix.h"
#include "render/vyx_playback_render_base.h"

namespace Vyx::Cre {

class VyxPlaybackRenderElement : public VyxPlaybackRenderBase {
public:
    // Valid layer indexes on a page are 0 to 9; getLayer() passes other indexes on to the parent.
    static constexpr int kPageLayerCount = 10;

    // The parent's connector does the connecting and takes the child's connector as argument: the
    // child's getOut() is added to the parent's mix.
    class VyxPlaybackRenderConnector : public VyxRenderConnectionI {
    public:
        explicit VyxPlaybackRenderConnector(VyxPlaybackRenderElement& node) : m_node(node) {}
        void connect(VyxRenderConnectionI* connection) override;
        void disconnect(VyxRenderConnectionI* connection) override;
        VyxRenderI* getIn() override { return &m_node.m_mix; }
        VyxRenderI* getOut() override { return &m_node.m_chain; }
        bool isConnected() const override { return m_connected; }
        void setConnected(bool connected) override { m_connected = connected; }

    private:
        VyxPlaybackRenderElement& m_node;
        // Written by the parent's connect() and disconnect(), so it tells whether this node feeds
        // a parent.
        bool m_connected = false;
    };

    explicit VyxPlaybackRenderElement(std::shared_ptr<VyxBase> model);
    ~VyxPlaybackRenderElement() override;

    void init() override;
    void deInit() override;
    std::shared_ptr<VyxBase> getModel() override { return m_model; }
    void prepareToPlay(double sampleRate, int blockSize) override;
    void prepare() override;
    void reset() override;
    void setPlugins(std::shared_ptr<VyxPlayPlugins> plugins) override;
    std::shared_ptr<VyxPlayPlugins> getPlayPlugins() override { return m_plugins; }
    void setVolume(float volume, uint16_t ms) override;
    // Pan and width requests are accepted and have no effect on this node.
    void setPan(float, uint16_t) override {}
    void setWidth(float, uint16_t) override {}
    void start(uint64_t now, const VyxStartData& request) override;
    void stop(uint64_t now, const VyxStopData& request) override;
    uint64_t getStartAbs() override { return m_start; }
    uint64_t getSyncInAbs() override;
    // The node has no envelope, so both of its fade lengths are 0; fades are made in the pattern
    // nodes.
    uint64_t getFadeInLength() override { return 0; }
    uint64_t getStopAbs() override { return m_stop; }
    uint64_t getSyncOutAbs() override;
    uint64_t getFadeOutLength() override { return 0; }
    uint64_t getSyncInLength(bool fast) override;
    VyxRenderConnectionI* getConnection() override { return &m_connector; }
    void update(uint64_t now, int frames) override;
    void setReset() override;
    void setStart(uint64_t now, const VyxStartData& request) override;
    void setStop(uint64_t now, const VyxStopData& request) override;
    void setContinue(uint64_t now, const VyxStartData& request) override;

    VyxRenderSequencerI* getSequencer() const { return m_sequencer.get(); }
    VyxRenderChannelStrip& getChannelStrip() { return m_strip; }
    VyxRenderMix& getMix() { return m_mix; }
    bool isPrepared() const { return m_prepared; }

private:
    VyxPlaybackRenderConnector m_connector;
    // Undefined means no start is set; start() compares new positions with this value.
    uint64_t m_start = kVyxRenderUndefined;
    uint64_t m_stop = kVyxRenderUndefined;
    VyxRenderChain m_chain;
    VyxRenderChannelStrip m_strip;
    VyxRenderMix m_mix;
    std::shared_ptr<VyxPlayPlugins> m_plugins;
    std::shared_ptr<VyxBase> m_model;
    // Null for types other than page and module. Declared after the chain, mix and model, so it is
    // destroyed before them.
    std::unique_ptr<VyxRenderSequencerI> m_sequencer;
    bool m_prepared = false;
};

}  // namespace Vyx::Cre
