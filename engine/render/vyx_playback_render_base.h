#pragma once

// What every playback render node shares: parent, children and layers (plain
// pointers, not owned), the status listeners, the script context, the render state
// derived once per block, the layer index and the sequencer that selects the node.
//
// Real-time contract: update() runs on the render worker under the top render's
// lock; the other operations run there too or inside render commands under the same
// lock. Nothing here allocates on those paths once the tree is wired (the lists are
// filled while the tree is built). Only the listener list has its own lock, and
// listeners are called outside it, so a listener may add or remove listeners.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/vyx_critical_section.h"
#include "render/vyx_playback_render.h"
#include "render/vyx_render_processor.h"

namespace Vyx::Cre {

class VyxPlaybackRenderBase : public VyxPlaybackRenderI, public VyxRenderProcessorableI {
public:
    VyxPlaybackRenderBase();
    ~VyxPlaybackRenderBase() override;

    VyxPlaybackRenderBase(const VyxPlaybackRenderBase&) = delete;
    VyxPlaybackRenderBase& operator=(const VyxPlaybackRenderBase&) = delete;

    void addListener(VyxPlayackRenderStatus* listener) override;
    void removeListener(VyxPlayackRenderStatus* listener) override;
    void init() override;
    void deInit() override;
    void setParent(VyxPlaybackRenderI* parent) override { m_parent = parent; }
    VyxPlaybackRenderI* getParent() override { return m_parent; }
    void add(VyxPlaybackRenderI* child) override;
    void remove(VyxPlaybackRenderI* child) override;
    const Nodes& getChilds() override { return m_childs; }
    void prepare() override;
    void reset() override;
    void setLua(std::shared_ptr<VyxLuaContext> context) override { m_lua = std::move(context); }
    std::shared_ptr<VyxLuaContext> getLua() override { return m_lua; }
    void addLayer(VyxPlaybackRenderI* layer) override { m_layers.push_back(layer); }
    std::shared_ptr<VyxRenderSmoothAbsValueI> getLayer(int index) override;
    const Nodes& getLayers() override { return m_layers; }
    void setLayerIndex(int index) override { m_layerIndex = index; }
    VyxRenderState getState() override { return m_state; }
    VyxRenderSequencerI* getSequencerOwner() override { return m_sequencerOwner; }
    void setSequencerOwner(VyxRenderSequencerI* sequencer) override { m_sequencerOwner = sequencer; }
    VyxRenderProcessorableI* getProcessable() override { return this; }
    void update(uint64_t now, int frames) override;

    int getLayerIndex() const { return m_layerIndex; }

protected:
    void notifyStateChanged(uint64_t now, VyxRenderState state);

    // The script context's share of the node's life; a node without context skips them.
    void luaInit();
    void luaDeInit();
    void luaPrepare();
    void luaReset();
    void luaUpdate(uint64_t now);

    // Only page elements fill it.
    LayerValues m_layerValues;

private:
    VyxCriticalSection m_listenerLock;
    std::vector<VyxPlayackRenderStatus*> m_listeners;
    VyxPlaybackRenderI* m_parent = nullptr;
    Nodes m_layers;
    Nodes m_childs;
    std::shared_ptr<VyxLuaContext> m_lua;
    VyxRenderState m_state = VyxRenderState::Stopped;
    int m_layerIndex = 0;
    VyxRenderSequencerI* m_sequencerOwner = nullptr;
};

}  // namespace Vyx::Cre
