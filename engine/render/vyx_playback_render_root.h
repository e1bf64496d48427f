#pragma once

// The top node of a playback stack's render tree: sums its connected children into
// one render that it registers with the top render. It is always playing (start 0,
// stop undefined) and is never sequenced itself.
//
// Real-time contract: as every render node (vyx_playback_render_base.h). init(),
// deInit() and the destructor register with the top render and take its render
// lock: they run outside render commands.

#include "dsp/vyx_render_mix.h"
#include "render/vyx_playback_render_base.h"

namespace Vyx::Cre {

class VyxTopRender;

class VyxPlaybackRenderRootV2 : public VyxPlaybackRenderBase {
public:
    class VyxPlaybackRenderConnector : public VyxRenderConnectionI {
    public:
        explicit VyxPlaybackRenderConnector(VyxPlaybackRenderRootV2& node) : m_node(node) {}
        void connect(VyxRenderConnectionI* connection) override;
        void disconnect(VyxRenderConnectionI* connection) override;
        VyxRenderI* getIn() override { return &m_node.m_mix; }
        VyxRenderI* getOut() override { return &m_node.m_mix; }
        bool isConnected() const override { return m_connected; }
        void setConnected(bool connected) override { m_connected = connected; }

    private:
        VyxPlaybackRenderRootV2& m_node;
        bool m_connected = false;
    };

    explicit VyxPlaybackRenderRootV2(VyxTopRender* topRender);
    ~VyxPlaybackRenderRootV2() override;

    void init() override;
    void deInit() override;
    std::shared_ptr<VyxBase> getModel() override { return nullptr; }
    void prepareToPlay(double sampleRate, int blockSize) override;
    void setPlugins(std::shared_ptr<VyxPlayPlugins>) override {}
    std::shared_ptr<VyxPlayPlugins> getPlayPlugins() override { return nullptr; }
    void setVolume(float, uint16_t) override {}
    void setPan(float, uint16_t) override {}
    void setWidth(float, uint16_t) override {}
    void start(uint64_t, const VyxStartData&) override {}
    void stop(uint64_t, const VyxStopData&) override {}
    uint64_t getStartAbs() override { return 0; }
    uint64_t getSyncInAbs() override { return 0; }
    uint64_t getFadeInLength() override { return 0; }
    uint64_t getStopAbs() override { return kVyxRenderUndefined; }
    uint64_t getSyncOutAbs() override { return kVyxRenderUndefined; }
    uint64_t getFadeOutLength() override { return 0; }
    uint64_t getSyncInLength(bool) override { return 0; }
    VyxRenderConnectionI* getConnection() override { return &m_connector; }
    void setReset() override {}
    void setStart(uint64_t, const VyxStartData&) override {}
    void setStop(uint64_t, const VyxStopData&) override {}
    void setContinue(uint64_t, const VyxStartData&) override {}

    VyxRenderMix& getMix() { return m_mix; }

private:
    VyxTopRender* m_topRender;
    VyxRenderMix m_mix;
    VyxPlaybackRenderConnector m_connector;
    bool m_applied = false;
};

}  // namespace Vyx::Cre
