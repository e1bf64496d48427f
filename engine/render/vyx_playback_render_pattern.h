#pragma once

// The render node of one pattern playback, the only node that produces audio. It
// turns start and stop requests into sample positions, using the pattern's in- and
// out-regions and the region finder so that successive patterns meet on their sync
// points, and drives its chain: loop render (reads the clip), plug-ins, envelope
// (fade in and out) and channel strip (volume and layer volume).
//
// Real-time contract: as every render node (vyx_playback_render_base.h). The chain
// runs on the render worker; start, stop and the set operations run there (from the
// sequencers' updates) or inside render commands, never concurrently with a block.

#include <memory>

#include "dsp/vyx_render_chain.h"
#include "dsp/vyx_render_channel_strip.h"
#include "dsp/vyx_render_env.h"
#include "model/vyx_loop.h"
#include "render/vyx_playback_render_base.h"
#include "render/vyx_render_loop.h"

namespace Vyx::Cre {

class VyxAudioClipI;
class VyxPattern;

class VyxPlaybackRenderPatternI {
public:
    virtual ~VyxPlaybackRenderPatternI() = default;
    virtual VyxPlaybackRenderI* getPlaybackRender() = 0;
    virtual std::shared_ptr<VyxPattern> getPattern() = 0;
};

class VyxPlaybackRenderPattern : public VyxPlaybackRenderBase, public VyxPlaybackRenderPatternI {
public:
    class VyxConnectorPattern : public VyxRenderConnectionI {
    public:
        explicit VyxConnectorPattern(VyxPlaybackRenderPattern& node) : m_node(node) {}
        void connect(VyxRenderConnectionI*) override {}
        void disconnect(VyxRenderConnectionI*) override {}
        VyxRenderI* getIn() override { return nullptr; }
        VyxRenderI* getOut() override;
        bool isConnected() const override { return m_connected; }
        void setConnected(bool connected) override { m_connected = connected; }

    private:
        VyxPlaybackRenderPattern& m_node;
        bool m_connected = false;
    };

    // Takes the clip.
    VyxPlaybackRenderPattern(std::shared_ptr<VyxPattern> pattern, VyxAudioClipI* clip);
    ~VyxPlaybackRenderPattern() override;

    void init() override;
    void deInit() override;
    std::shared_ptr<VyxBase> getModel() override;
    void prepareToPlay(double sampleRate, int blockSize) override;
    void prepare() override;
    void setPlugins(std::shared_ptr<VyxPlayPlugins> plugins) override;
    std::shared_ptr<VyxPlayPlugins> getPlayPlugins() override { return m_plugins; }
    void setVolume(float volume, uint16_t ms) override;
    void setPan(float, uint16_t) override {}
    void setWidth(float, uint16_t) override {}
    void start(uint64_t now, const VyxStartData& request) override;
    void stop(uint64_t now, const VyxStopData& request) override;
    uint64_t getStartAbs() override { return m_chain.getStart(); }
    uint64_t getSyncInAbs() override { return m_startData.syncInAbs; }
    uint64_t getFadeInLength() override { return 0; }
    uint64_t getStopAbs() override { return m_chain.getEnd(); }
    uint64_t getSyncOutAbs() override { return m_stopData.syncOutAbs; }
    uint64_t getFadeOutLength() override;
    uint64_t getSyncInLength(bool fast) override;
    VyxRenderConnectionI* getConnection() override { return &m_connector; }
    void setReset() override;
    void setStart(uint64_t now, const VyxStartData& request) override;
    void setStop(uint64_t now, const VyxStopData& request) override;
    void setContinue(uint64_t now, const VyxStartData& request) override;

    VyxPlaybackRenderI* getPlaybackRender() override { return this; }
    std::shared_ptr<VyxPattern> getPattern() override { return m_pattern; }
    virtual uint64_t getFadeOutStartAbs();
    // Playing time between the sync-in and the sync-out point.
    virtual uint64_t getSyncLength();
    virtual void resetStop();
    virtual VyxRenderI* getOut() { return &m_chain; }

    uint8_t getOutGroup() const { return m_outGroup; }
    const VyxStartData& getStartData() const { return m_startData; }
    const VyxStopData& getStopData() const { return m_stopData; }
    const VyxRegion& getInRegion() const { return m_inRegion; }
    const VyxRegion& getOutRegion() const { return m_outRegion; }
    VyxRenderEnv& getEnvelope() { return m_env; }
    VyxRenderChannelStrip& getChannelStrip() { return m_strip; }
    VyxRenderLoopV2& getLoopRender() { return m_loop; }

    // The in-region playback enters by: the smallest offset + begin (group 0 wins a
    // tie); without in-regions the empty region at the loop begin.
    static VyxRegion chooseInRegion(const VyxPattern& pattern);
    // The out-region used until a search picks one: the largest offset + begin
    // (group 0 wins a tie); without out-regions begin and end undefined.
    static VyxRegion chooseDefaultOutRegion(const VyxPattern& pattern);

private:
    void deactivateFadeOut();
    uint64_t inFadeLength() const;

    uint8_t m_outGroup = 0;
    VyxStartData m_startData;
    VyxStopData m_stopData;
    std::shared_ptr<VyxPattern> m_pattern;
    VyxRegion m_inRegion;
    VyxRegion m_outRegion;
    VyxRenderChain m_chain;
    std::shared_ptr<VyxPlayPlugins> m_plugins;
    VyxRenderEnv m_env;
    VyxRenderChannelStrip m_strip;
    VyxRenderLoopV2 m_loop;
    VyxConnectorPattern m_connector;
};

// Sets a node's volume glide: fades under a second jump, longer ones ramp over whole
// seconds of samples. Nothing happens when target and ramp are unchanged.
void vyxApplyVolumeRamp(VyxGlide& volume, float target, uint16_t ms);

}  // namespace Vyx::Cre
