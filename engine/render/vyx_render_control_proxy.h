/*
 * Pairs an owned render control with one command type for each kind of change it accepts. A
 * command keeps the control by reference and the call's arguments as fields, and its execute()
 * passes them on unchanged to the matching method of the control. The work therefore happens in
 * the control, while the proxy decides only how the call gets there. The query methods do not
 * reach the control at all: they answer with null or undefined data.
 */
#pragma once

// What the control layer holds of a stack's render control. Every call is packed
// into a command object built on the caller's stack and run by the render processor
// root in the calling thread under the top render's render lock, so it lands between
// two blocks. Status events come back inside that lock: a listener must not call the
// proxy again (the lock is not recursive).

#include <memory>

#include "render/vyx_render_control.h"

namespace Vyx::Cre {

class VyxParameterMananager;

// The two bases serve two sides: the control layer calls it as a render control, and a processor
// root can list it by address as a processable.
class VyxPlaybackRenderControlProxy : public VyxPlaybackRenderControlI, public VyxRenderProcessorableI {
public:
    // The parameter manager is not kept; it may be null.
    VyxPlaybackRenderControlProxy(VyxParameterMananager* parameters, VyxTopRender& topRender, bool linked);
    ~VyxPlaybackRenderControlProxy() override;

    // The control has a single owner and a processor root lists processables by raw address, so a
    // copy could neither share the one nor inherit the place in the other.
    VyxPlaybackRenderControlProxy(const VyxPlaybackRenderControlProxy&) = delete;
    VyxPlaybackRenderControlProxy& operator=(const VyxPlaybackRenderControlProxy&) = delete;

    void addListener(VyxPlaybackRenderI* render, VyxRenderStatusListenerI* listener) override;
    void removeListener(VyxPlaybackRenderI* render, VyxRenderStatusListenerI* listener) override;
    void install(bool install, VyxPlaybackRenderI* parent, VyxPlaybackRenderI* child) override;
    void select(VyxPlaybackRenderI* render, bool selected, const VyxTransition& transition) override;
    void reset(VyxPlaybackRenderI* render) override;
    // The fade is 16 bits wide, so it ends at 65535 ms; a larger value is cut on conversion, for
    // example 70000 arrives as 4464.
    void setVolume(VyxPlaybackRenderI* render, float volume, uint16_t fadeMs) override;
    void setVolume(VyxPlaybackRenderI* render, int layerIndex, float volume, uint16_t fadeMs) override;
    void setPan(VyxPlaybackRenderI* render, float pan, uint16_t fadeMs) override;
    void setWidth(VyxPlaybackRenderI* render, float width, uint16_t fadeMs) override;
    // Callers must be ready for null here and in getModel(), and for undefined start and stop
    // data, whatever state the control is in.
    std::shared_ptr<VyxPlayPlugins> getPlugins() override { return nullptr; }
    std::shared_ptr<VyxBase> getModel() override { return nullptr; }
    VyxStartData getStartData() override { return vyxUndefinedStartData(); }
    VyxStopData getStopData() override { return vyxUndefinedStopData(); }

    // Needed to satisfy the processable interface; the per-block call is not forwarded to the
    // control.
    void update(uint64_t, int) override {}

    // Gives direct access without a command, so the caller must itself make sure that no block is
    // being rendered meanwhile. The reference ends with the proxy.
    VyxPlaybackRenderControl& getControl() { return *m_control; }

    // Copies the pointers, not the objects behind them: render and listener must both exist when
    // execute() runs. The same holds for the pointers in the other commands.
    class VyxAddListener : public VyxRenderProcessorCommand {
    public:
        VyxAddListener(VyxPlaybackRenderControl& control, VyxPlaybackRenderI* render,
                       VyxRenderStatusListenerI* listener)
            : m_control(control), m_render(render), m_listener(listener) {}
        void execute() override { m_control.addListener(m_render, m_listener); }

    private:
        VyxPlaybackRenderControl& m_control;
        VyxPlaybackRenderI* m_render;
        VyxRenderStatusListenerI* m_listener;
    };

    class VyxRemoveListener : public VyxRenderProcessorCommand {
    public:
        VyxRemoveListener(VyxPlaybackRenderControl& control, VyxPlaybackRenderI* render,
                          VyxRenderStatusListenerI* listener)
            : m_control(control), m_render(render), m_listener(listener) {}
        void execute() override { m_control.removeListener(m_render, m_listener); }

    private:
        VyxPlaybackRenderControl& m_control;
        VyxPlaybackRenderI* m_render;
        VyxRenderStatusListenerI* m_listener;
    };

    // One command covers both directions; the flag travels with parent and child, so wiring and
    // unwiring take the same path.
    class VyxInstallApply : public VyxRenderProcessorCommand {
    public:
        VyxInstallApply(bool install, VyxPlaybackRenderControl& control, VyxPlaybackRenderI* parent,
                        VyxPlaybackRenderI* child)
            : m_install(install), m_control(control), m_parent(parent), m_child(child) {}
        void execute() override { m_control.install(m_install, m_parent, m_child); }

    private:
        bool m_install;
        VyxPlaybackRenderControl& m_control;
        VyxPlaybackRenderI* m_parent;
        VyxPlaybackRenderI* m_child;
    };

    class VyxSelectApply : public VyxRenderProcessorCommand {
    public:
        VyxSelectApply(VyxPlaybackRenderControl& control, VyxPlaybackRenderI* render, bool selected,
                       const VyxTransition& transition)
            : m_control(control), m_render(render), m_selected(selected), m_transition(transition) {}
        void execute() override { m_control.select(m_render, m_selected, m_transition); }

    private:
        VyxPlaybackRenderControl& m_control;
        VyxPlaybackRenderI* m_render;
        bool m_selected;
        // Held by value, unlike the control, so the command does not depend on the caller's
        // transition object once it is built.
        VyxTransition m_transition;
    };

    class VyxResetDataApply : public VyxRenderProcessorCommand {
    public:
        VyxResetDataApply(VyxPlaybackRenderControl& control, VyxPlaybackRenderI* render)
            : m_control(control), m_render(render) {}
        void execute() override { m_control.reset(m_render); }

    private:
        VyxPlaybackRenderControl& m_control;
        VyxPlaybackRenderI* m_render;
    };

    // Volume and fade are passed on as given, with no clamping on the way; the three arguments
    // pick the control's overload without a layer.
    class VyxVolumeApply : public VyxRenderProcessorCommand {
    public:
        VyxVolumeApply(VyxPlaybackRenderControl& control, VyxPlaybackRenderI* render, float volume, uint16_t fade)
            : m_control(control), m_render(render), m_volume(volume), m_fade(fade) {}
        void execute() override { m_control.setVolume(m_render, m_volume, m_fade); }

    private:
        VyxPlaybackRenderControl& m_control;
        VyxPlaybackRenderI* m_render;
        float m_volume;
        uint16_t m_fade;
    };

    // Layer and volume convert into each other silently, so their order matters: passing 0.5f and
    // then 1 would compile and mean layer 0 at volume 1.0.
    class VyxVolumeLayerApply : public VyxRenderProcessorCommand {
    public:
        VyxVolumeLayerApply(VyxPlaybackRenderControl& control, VyxPlaybackRenderI* render, int layer, float volume,
                            uint16_t fade)
            : m_control(control), m_render(render), m_layer(layer), m_volume(volume), m_fade(fade) {}
        void execute() override { m_control.setVolume(m_render, m_layer, m_volume, m_fade); }

    private:
        VyxPlaybackRenderControl& m_control;
        VyxPlaybackRenderI* m_render;
        int m_layer;
        float m_volume;
        uint16_t m_fade;
    };

    class VyxPanApply : public VyxRenderProcessorCommand {
    public:
        VyxPanApply(VyxPlaybackRenderControl& control, VyxPlaybackRenderI* render, float pan, uint16_t fade)
            : m_control(control), m_render(render), m_pan(pan), m_fade(fade) {}
        void execute() override { m_control.setPan(m_render, m_pan, m_fade); }

    private:
        VyxPlaybackRenderControl& m_control;
        VyxPlaybackRenderI* m_render;
        float m_pan;
        uint16_t m_fade;
    };

    class VyxWidthApply : public VyxRenderProcessorCommand {
    public:
        VyxWidthApply(VyxPlaybackRenderControl& control, VyxPlaybackRenderI* render, float width, uint16_t fade)
            : m_control(control), m_render(render), m_width(width), m_fade(fade) {}
        void execute() override { m_control.setWidth(m_render, m_width, m_fade); }

    private:
        VyxPlaybackRenderControl& m_control;
        VyxPlaybackRenderI* m_render;
        float m_width;
        uint16_t m_fade;
    };

private:
    // Takes the base type so that every command goes through one path. The command is only
    // borrowed, which works for an object on the caller's stack because the root's execute()
    // finishes before it returns.
    void run(VyxRenderProcessorCommand& command);

    VyxRenderProcessorI* m_commandRoot = nullptr;
    // Members are destroyed after the destructor body, so the control still exists while that body
    // runs. Commands refer to this object directly, so it must not be replaced while one is being
    // executed.
    std::unique_ptr<VyxPlaybackRenderControl> m_control;
    VyxRenderProcessorI* m_registrationRoot = nullptr;
};

}  // namespace Vyx::Cre
