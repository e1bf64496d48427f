/*
 * Implements the playback control interface twice and the two render-side listener interfaces once
 * each. RecordingPlaybackControl ends the path: requests are stored in public vectors and no
 * render node is touched. ForwardingPlaybackControl carries requests on, translating each playback
 * to its render node before calling the render control. The listeners cover the opposite
 * direction, storing state and selection changes as they are reported. Records hold raw pointers
 * that own nothing, so a test may compare them at any time but follow them only while the objects
 * live.
 */
#pragma once

// Small stand-ins for the control layer's side of the render tree: a playback control
// that records what it is asked, and listeners that record what the render side tells.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "control/vyx_playback_control.h"
#include "render/vyx_playback.h"
#include "render/vyx_playback_render.h"
#include "render/vyx_playback_render_control.h"
#include "render/vyx_render_sequencer.h"

namespace Vyx::Cre::testing {

// Each kind of request has its own vector, so order is kept within a kind but not between, say, an
// install and a select.
class RecordingPlaybackControl : public VyxPlaybackControlI {
public:
    struct Install {
        bool on;
        VyxPlaybackI* parent;
        VyxPlaybackI* playback;
    };
    struct Select {
        VyxPlaybackI* playback;
        bool selected;
        // Held by value, so the record stays as it was when the caller's transition changes or
        // goes away.
        VyxTransition transition;
    };
    struct Level {
        // One of "volume", "layer", "pan" or "width", telling apart the four setters that share
        // this record.
        std::string what;
        VyxPlaybackI* playback;
        // The layer index for "layer" records, -1 for the others, which address the playback as a
        // whole.
        int layer;
        float value;
        uint16_t fadeMs;
    };

    void addListener(VyxPlaybackI*, VyxPlaybackStatusListenerI*) override {}
    void removeListener(VyxPlaybackI*, VyxPlaybackStatusListenerI*) override {}
    void install(bool on, VyxPlaybackI* parent, VyxPlaybackI* playback) override {
        installs.push_back({on, parent, playback});
    }
    bool select(VyxPlaybackI* playback, bool selected, const VyxTransition& transition) override {
        // A null playback is refused and leaves no record, so the size of selects counts accepted
        // requests only.
        if (playback == nullptr) return false;
        selects.push_back({playback, selected, transition});
        return true;
    }
    void reset(VyxPlaybackI* playback) override { resets.push_back(playback); }
    void setVolume(VyxPlaybackI* p, float v, uint16_t ms) override { levels.push_back({"volume", p, -1, v, ms}); }
    void setVolume(VyxPlaybackI* p, int layer, float v, uint16_t ms) override {
        levels.push_back({"layer", p, layer, v, ms});
    }
    void setPan(VyxPlaybackI* p, float v, uint16_t ms) override { levels.push_back({"pan", p, -1, v, ms}); }
    void setWidth(VyxPlaybackI* p, float v, uint16_t ms) override { levels.push_back({"width", p, -1, v, ms}); }
    // Neither position is ever known here, so code under test takes its path for an undefined
    // position.
    std::pair<uint64_t, uint64_t> getSamplePosition() override { return {kVyxRenderUndefined, kVyxRenderUndefined}; }
    int32_t getPendingRequests() override { return 0; }
    void startedPlayback(VyxPlaybackI*, uint64_t, VyxRenderState) override {}

    std::vector<Install> installs;
    std::vector<Select> selects;
    std::vector<VyxPlaybackI*> resets;
    std::vector<Level> levels;
};

// Hands every call to a render control with the playbacks' render nodes, as the
// control layer's playback control does.
class ForwardingPlaybackControl : public VyxPlaybackControlI {
public:
    // Only a reference is kept; the render control must outlive this object.
    explicit ForwardingPlaybackControl(VyxPlaybackRenderControlI& control) : m_control(control) {}

    void addListener(VyxPlaybackI*, VyxPlaybackStatusListenerI*) override {}
    void removeListener(VyxPlaybackI*, VyxPlaybackStatusListenerI*) override {}
    void install(bool on, VyxPlaybackI* parent, VyxPlaybackI* playback) override {
        // The parent may be null and is passed on as null, but the playback is dereferenced and
        // must exist.
        m_control.install(on, parent != nullptr ? parent->getRender() : nullptr, playback->getRender());
    }
    bool select(VyxPlaybackI* playback, bool selected, const VyxTransition& transition) override {
        if (playback == nullptr) return false;
        m_control.select(playback->getRender(), selected, transition);
        // True means the request was handed on; it says nothing of whether or when the render side
        // carries out the selection.
        return true;
    }
    void reset(VyxPlaybackI*) override {}
    void setVolume(VyxPlaybackI* p, float v, uint16_t ms) override { m_control.setVolume(p->getRender(), v, ms); }
    void setVolume(VyxPlaybackI* p, int layer, float v, uint16_t ms) override {
        m_control.setVolume(p->getRender(), layer, v, ms);
    }
    void setPan(VyxPlaybackI* p, float v, uint16_t ms) override { m_control.setPan(p->getRender(), v, ms); }
    void setWidth(VyxPlaybackI* p, float v, uint16_t ms) override { m_control.setWidth(p->getRender(), v, ms); }
    std::pair<uint64_t, uint64_t> getSamplePosition() override { return {kVyxRenderUndefined, kVyxRenderUndefined}; }
    int32_t getPendingRequests() override { return 0; }
    void startedPlayback(VyxPlaybackI*, uint64_t, VyxRenderState) override {}

private:
    VyxPlaybackRenderControlI& m_control;
};

// Appends inside the callback without locking, so a test reads the vectors when no callback can be
// running.
class RecordingRenderStatusListener : public VyxPlaybackRenderControlI::VyxRenderStatusListenerI {
public:
    struct State {
        VyxPlaybackRenderI* render;
        bool flag;
        VyxRenderState state;
    };
    void renderStateChanged(VyxPlaybackRenderI* render, bool flag, VyxRenderState state) override {
        states.push_back({render, flag, state});
    }
    void renderSelectionChanged(VyxPlaybackRenderI* render, bool selected) override {
        selections.emplace_back(render, selected);
    }

    std::vector<State> states;
    std::vector<std::pair<VyxPlaybackRenderI*, bool>> selections;
};

// The sequencer argument is dropped, so one listener attached to several sequencers mixes their
// reports; use one per sequencer to tell them apart.
class RecordingSequencerListener : public VyxRenderSequencerI::Listener {
public:
    struct State {
        VyxPlaybackRenderI* node;
        VyxRenderState state;
        bool flag;
    };
    // State comes before flag here, the reverse of renderStateChanged, and the record's fields
    // follow the same order because they are filled by position.
    void stateChanged(VyxRenderSequencerI*, VyxPlaybackRenderI* node, VyxRenderState state, bool flag) override {
        states.push_back({node, state, flag});
    }
    void selectionChanged(VyxRenderSequencerI*, VyxPlaybackRenderI* node, bool selected) override {
        selections.emplace_back(node, selected);
    }

    std::vector<State> states;
    std::vector<std::pair<VyxPlaybackRenderI*, bool>> selections;
};

}  // namespace Vyx::Cre::testing
