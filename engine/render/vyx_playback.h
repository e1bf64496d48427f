#pragma once

// The control-side playback tree: one node per model object that can sound (the
// stack's root model, a project, a page, a module, a pattern). Each node owns its
// render node and steers it through the stack's playback control (selection, volume,
// pan, width, layer volumes), which turns every change into a render command.
//
// Threads: nodes are changed by the caller that changes the stack's tree; a node
// locks only its listener list.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/vyx_render_state.h"
#include "render/vyx_transition.h"

namespace Vyx::Cre {

class VyxActiveParameters;
class VyxBase;
class VyxPlayPlugins;
class VyxPlaybackRenderI;

// A node's state record (not the application's playback state enumeration).
struct VyxPlaybackState {
    bool prepared = false;
    bool selected = false;
    VyxTransition transition{};
    // The next three are kept for the player, which alone gives them a meaning.
    int32_t value = 0;
    bool flag = false;
    uint64_t samplePosition = kVyxRenderUndefined;
    // 0 stopped, 1 starting, 2 playing, 3 stopping.
    int32_t playState = 0;
};

class VyxPlaybackI {
public:
    class VyxPlaybackStatus {
    public:
        virtual ~VyxPlaybackStatus() = default;
    };

    using Childs = std::vector<VyxPlaybackI*>;

    virtual void addListener(VyxPlaybackStatus* listener) = 0;
    virtual void removeListener(VyxPlaybackStatus* listener) = 0;
    virtual ~VyxPlaybackI() = default;
    // Connects the subtree's render nodes and layers, then initialises them.
    virtual void init() = 0;
    virtual void deInit() = 0;
    virtual void add(VyxPlaybackI* child) = 0;
    virtual void remove(VyxPlaybackI* child) = 0;
    virtual size_t count() const = 0;
    // Callers stay below count().
    virtual VyxPlaybackI* at(size_t index) const = 0;
    virtual const Childs& getChilds() const = 0;
    virtual void setParent(VyxPlaybackI* parent) = 0;
    virtual VyxPlaybackI* findChild(const std::shared_ptr<VyxBase>& model) const = 0;
    virtual VyxPlaybackI* getParent() const = 0;
    virtual void prepare(VyxPlaybackI* parent, bool on) = 0;
    virtual void select(bool selected, const VyxTransition& transition) = 0;
    virtual void reset() = 0;
    virtual const VyxPlaybackState& getState() const = 0;
    virtual void setState(const VyxPlaybackState& state) = 0;
    // Not owned by the caller; none for a node without render node.
    virtual VyxPlaybackRenderI* getRender() const = 0;
    virtual std::shared_ptr<VyxPlayPlugins> getPlugins() const = 0;
    virtual void setParameters(std::shared_ptr<VyxActiveParameters> parameters) = 0;
    virtual std::shared_ptr<VyxActiveParameters> getParameters() const = 0;
    virtual std::shared_ptr<VyxBase> getModel() const = 0;
    virtual VyxPlaybackI* findPlayback(const std::shared_ptr<VyxBase>& model) = 0;
    virtual VyxPlaybackI* findPlayback(const VyxPlaybackI* node) = 0;
    virtual int32_t getLayerCount() const = 0;
    virtual void setVolume(float volume, uint16_t fadeMs) = 0;
    virtual void setPan(float pan, uint16_t fadeMs) = 0;
    virtual void setWidth(float width, uint16_t fadeMs) = 0;
    virtual void setLayerVolume(int32_t layer, float volume, uint16_t fadeMs) = 0;
    virtual VyxPlaybackI* last() const = 0;
};

}  // namespace Vyx::Cre
