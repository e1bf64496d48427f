#pragma once

// The common implementation of the control-side playback nodes. A node owns its
// children and its render node; its model object is shared with the model tree.
// init() wires the render tree below the node's render node: each child's render
// node is added and connected, and the layer patterns of a module (or those mapped
// to a pattern) are registered as layers with their layer indices.
//
// Threads: as VyxPlaybackI; only the listener list is locked.

#include <memory>
#include <vector>

#include "control/vyx_playback_control.h"
#include "foundation/vyx_critical_section.h"
#include "render/vyx_playback.h"

namespace Vyx::Cre {

class VyxPlaybackBase : public VyxPlaybackI {
public:
    // Takes the render node (may be null).
    VyxPlaybackBase(std::shared_ptr<VyxBase> model, VyxPlaybackControlI& control, VyxPlaybackRenderI* render);
    ~VyxPlaybackBase() override;

    VyxPlaybackBase(const VyxPlaybackBase&) = delete;
    VyxPlaybackBase& operator=(const VyxPlaybackBase&) = delete;

    void addListener(VyxPlaybackStatus* listener) override;
    void removeListener(VyxPlaybackStatus* listener) override;
    void init() override;
    void deInit() override;
    void add(VyxPlaybackI* child) override;
    void remove(VyxPlaybackI* child) override;
    size_t count() const override { return m_childs.size(); }
    VyxPlaybackI* at(size_t index) const override { return m_childs.at(index); }
    const Childs& getChilds() const override { return m_childs; }
    void setParent(VyxPlaybackI* parent) override { m_parent = parent; }
    VyxPlaybackI* findChild(const std::shared_ptr<VyxBase>& model) const override;
    VyxPlaybackI* getParent() const override { return m_parent; }
    void prepare(VyxPlaybackI* parent, bool on) override;
    void select(bool selected, const VyxTransition& transition) override;
    void reset() override {}
    const VyxPlaybackState& getState() const override { return m_state; }
    void setState(const VyxPlaybackState& state) override { m_state = state; }
    VyxPlaybackRenderI* getRender() const override { return m_render; }
    std::shared_ptr<VyxPlayPlugins> getPlugins() const override;
    void setParameters(std::shared_ptr<VyxActiveParameters> parameters) override {
        m_parameters = std::move(parameters);
    }
    std::shared_ptr<VyxActiveParameters> getParameters() const override { return m_parameters; }
    std::shared_ptr<VyxBase> getModel() const override { return m_model; }
    VyxPlaybackI* findPlayback(const std::shared_ptr<VyxBase>& model) override;
    VyxPlaybackI* findPlayback(const VyxPlaybackI* node) override;
    int32_t getLayerCount() const override;
    void setVolume(float volume, uint16_t fadeMs) override;
    void setPan(float pan, uint16_t fadeMs) override;
    void setWidth(float width, uint16_t fadeMs) override;
    void setLayerVolume(int32_t layer, float volume, uint16_t fadeMs) override;
    VyxPlaybackI* last() const override { return m_childs.empty() ? nullptr : m_childs.back(); }

protected:
    VyxPlaybackControlI& getControl() const { return m_control; }
    VyxPlaybackState& state() { return m_state; }

private:
    void registerLayers();

    VyxPlaybackI* m_parent = nullptr;
    Childs m_childs;
    VyxCriticalSection m_lock;
    std::vector<VyxPlaybackStatus*> m_listeners;
    VyxPlaybackState m_state;
    std::shared_ptr<VyxActiveParameters> m_parameters;
    std::shared_ptr<VyxBase> m_model;
    VyxPlaybackControlI& m_control;
    VyxPlaybackRenderI* m_render = nullptr;
};

}  // namespace Vyx::Cre
