#pragma once

// The node interface of the playback render tree. Every playback that the control
// layer builds (root, project, page, module, pattern) has one render node; the nodes
// carry start and stop positions in absolute sample time, derive their render state
// from them, fade, mix their children and apply volume, plug-ins and scripts.
//
// Threads: every operation runs on the render worker inside the block render, or in
// a control thread inside a render command under the top render's lock; the tree has
// no lock of its own. Only the status listener list is locked, and listeners are
// called outside that lock. Render nodes are owned by the control layer's playback
// objects; parent, children, layers and sequencer owner are plain pointers.

#include <cstdint>
#include <memory>
#include <vector>

#include "render/vyx_render_state.h"

namespace Vyx::Cre {

class VyxBase;
class VyxLuaContext;
class VyxPlayPlugins;
class VyxRenderI;
class VyxRenderProcessorableI;
class VyxRenderSequencerI;
class VyxRenderSmoothAbsValueI;

// Links a node's audio into its parent. connect and disconnect take the child's
// connector.
class VyxRenderConnectionI {
public:
    virtual ~VyxRenderConnectionI() = default;
    virtual void connect(VyxRenderConnectionI* connection) = 0;
    virtual void disconnect(VyxRenderConnectionI* connection) = 0;
    // The mix children feed (none for a pattern).
    virtual VyxRenderI* getIn() = 0;
    // What the parent's mix renders for this node.
    virtual VyxRenderI* getOut() = 0;
    virtual bool isConnected() const = 0;
    virtual void setConnected(bool connected) = 0;
};

class VyxPlaybackRenderI {
public:
    // Told of every change of a node's render state, in the block that observes it.
    class VyxPlayackRenderStatus {
    public:
        virtual ~VyxPlayackRenderStatus() = default;
        virtual void renderStateChanged(VyxPlaybackRenderI* node, uint64_t now, VyxRenderState state) = 0;
    };

    using Nodes = std::vector<VyxPlaybackRenderI*>;
    using LayerValues = std::vector<std::shared_ptr<VyxRenderSmoothAbsValueI>>;

    virtual void addListener(VyxPlayackRenderStatus* listener) = 0;
    virtual void removeListener(VyxPlayackRenderStatus* listener) = 0;
    virtual ~VyxPlaybackRenderI() = default;
    virtual void init() = 0;
    virtual void deInit() = 0;
    virtual std::shared_ptr<VyxBase> getModel() = 0;
    virtual void setParent(VyxPlaybackRenderI* parent) = 0;
    virtual VyxPlaybackRenderI* getParent() = 0;
    virtual void add(VyxPlaybackRenderI* child) = 0;
    virtual void remove(VyxPlaybackRenderI* child) = 0;
    virtual const Nodes& getChilds() = 0;
    virtual void prepareToPlay(double sampleRate, int blockSize) = 0;
    virtual void prepare() = 0;
    virtual void reset() = 0;
    virtual void setPlugins(std::shared_ptr<VyxPlayPlugins> plugins) = 0;
    virtual std::shared_ptr<VyxPlayPlugins> getPlayPlugins() = 0;
    virtual void setLua(std::shared_ptr<VyxLuaContext> context) = 0;
    virtual std::shared_ptr<VyxLuaContext> getLua() = 0;
    virtual void addLayer(VyxPlaybackRenderI* layer) = 0;
    // The smoothed layer volume of that index, from this node or the nearest parent
    // that has one; none without.
    virtual std::shared_ptr<VyxRenderSmoothAbsValueI> getLayer(int index) = 0;
    virtual const Nodes& getLayers() = 0;
    virtual void setLayerIndex(int index) = 0;
    virtual void setVolume(float volume, uint16_t ms) = 0;
    virtual void setPan(float pan, uint16_t ms) = 0;
    virtual void setWidth(float width, uint16_t ms) = 0;
    virtual void start(uint64_t now, const VyxStartData& request) = 0;
    virtual void stop(uint64_t now, const VyxStopData& request) = 0;
    virtual uint64_t getStartAbs() = 0;
    virtual uint64_t getSyncInAbs() = 0;
    virtual uint64_t getFadeInLength() = 0;
    virtual uint64_t getStopAbs() = 0;
    virtual uint64_t getSyncOutAbs() = 0;
    virtual uint64_t getFadeOutLength() = 0;
    virtual VyxRenderState getState() = 0;
    virtual uint64_t getSyncInLength(bool fast) = 0;
    virtual VyxRenderConnectionI* getConnection() = 0;
    virtual VyxRenderSequencerI* getSequencerOwner() = 0;
    virtual void setSequencerOwner(VyxRenderSequencerI* sequencer) = 0;
    virtual VyxRenderProcessorableI* getProcessable() = 0;
    virtual void update(uint64_t now, int frames) = 0;
    virtual void setReset() = 0;
    virtual void setStart(uint64_t now, const VyxStartData& request) = 0;
    virtual void setStop(uint64_t now, const VyxStopData& request) = 0;
    virtual void setContinue(uint64_t now, const VyxStartData& request) = 0;
};

// The state a node is in at `now`, from its start and stop positions. A null node is
// playing only at the undefined position.
VyxRenderState deriveRenderState(VyxPlaybackRenderI* node, uint64_t now);

}  // namespace Vyx::Cre
