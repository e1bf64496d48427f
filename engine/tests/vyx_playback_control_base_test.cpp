/*
 * Checks that the playback control base turns playbacks into their render nodes and passes
 * operations on to the render control it owns. A recording double stands behind the base and keeps
 * a call list that the tests compare entry by entry. In the other direction, state and selection
 * changes enter the base's status listener by render node and come out at the registered listeners
 * as playbacks. The fixture hands the double to the base first, then builds two playbacks on that
 * base, and keeps a plain pointer to the double for inspection.
 */
#include "control/vyx_playback_control_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/vyx_playback_base.h"
#include "model/vyx_model.h"
#include "render/vyx_playback_render_element.h"

namespace Vyx::Cre {
namespace {

// Records every call the control base makes on its render control.
class RecordingRenderControl : public VyxPlaybackRenderControlI {
public:
    // One shape serves all calls: flag holds the on or selected argument, and value holds the
    // volume, pan, width or fade time. Whatever a call does not have stays null, false or 0.
    struct Call {
        std::string what;
        VyxPlaybackRenderI* render;
        VyxPlaybackRenderI* parent;
        bool flag;
        float value;
    };

    // The flag is optional. When given, the destructor writes through it, so it must outlive this
    // object.
    explicit RecordingRenderControl(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~RecordingRenderControl() override {
        if (m_destroyed != nullptr) *m_destroyed = true;
    }

    void addListener(VyxPlaybackRenderI* render, VyxRenderStatusListenerI*) override {
        calls.push_back({"addListener", render, nullptr, false, 0});
    }
    void removeListener(VyxPlaybackRenderI* render, VyxRenderStatusListenerI*) override {
        calls.push_back({"removeListener", render, nullptr, false, 0});
    }
    // The child is stored as render and the parent as parent, the reverse of the argument order.
    void install(bool on, VyxPlaybackRenderI* parent, VyxPlaybackRenderI* child) override {
        calls.push_back({"install", child, parent, on, 0});
    }
    void select(VyxPlaybackRenderI* render, bool selected, const VyxTransition& transition) override {
        calls.push_back({"select", render, nullptr, selected, static_cast<float>(transition.fadeMs)});
    }
    // Leaves no entry, so a reset does not show up in the call counts the tests expect.
    void reset(VyxPlaybackRenderI*) override {}
    void setVolume(VyxPlaybackRenderI* render, float volume, uint16_t) override {
        calls.push_back({"volume", render, nullptr, false, volume});
    }
    // The layer number becomes part of the name, so layer 2 is recorded as "layer2" and can be
    // told from the volume of the whole node.
    void setVolume(VyxPlaybackRenderI* render, int layer, float volume, uint16_t) override {
        calls.push_back({"layer" + std::to_string(layer), render, nullptr, false, volume});
    }
    void setPan(VyxPlaybackRenderI* render, float pan, uint16_t) override {
        calls.push_back({"pan", render, nullptr, false, pan});
    }
    void setWidth(VyxPlaybackRenderI* render, float width, uint16_t) override {
        calls.push_back({"width", render, nullptr, false, width});
    }
    std::shared_ptr<VyxPlayPlugins> getPlugins() override { return nullptr; }
    std::shared_ptr<VyxBase> getModel() override { return nullptr; }
    VyxStartData getStartData() override { return {}; }
    VyxStopData getStopData() override { return {}; }

    std::vector<Call> calls;

private:
    bool* m_destroyed;
};

class RecordingStatusListener : public VyxPlaybackControlI::VyxPlaybackStatusListenerI {
public:
    void notifyPlaybackState(VyxPlaybackI* playback, bool force, VyxRenderState) override {
        states.emplace_back(playback, force);
    }
    void notifyPlaybackSelection(VyxPlaybackI* playback, bool selected) override {
        selections.emplace_back(playback, selected);
    }
    std::vector<std::pair<VyxPlaybackI*, bool>> states;
    std::vector<std::pair<VyxPlaybackI*, bool>> selections;
};

class PlaybackControlBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto recording = std::make_unique<RecordingRenderControl>(&destroyed);
        // Taken before the move, because the base owns the double from the next line on. The
        // pointer is good for as long as the base keeps that render control.
        render = recording.get();
        base.setRenderControl(std::move(recording));
        first = make("first");
        second = make("second");
    }

    std::unique_ptr<VyxPlaybackBase> make(const std::string& id) {
        auto model = std::make_shared<VyxPage>();
        model->setId(id);
        return std::make_unique<VyxPlaybackBase>(model, base, new VyxPlaybackRenderElement(model));
    }

    // Declared before the base, so it still exists when the base is destroyed and the double's
    // destructor writes to it. The two playbacks are declared after the base they were built on,
    // so they are destroyed before it.
    bool destroyed = false;
    VyxPlaybackControlBase base;
    RecordingRenderControl* render = nullptr;
    std::unique_ptr<VyxPlaybackBase> first;
    std::unique_ptr<VyxPlaybackBase> second;
    RecordingStatusListener listener;
};

TEST_F(PlaybackControlBaseTest, NullPlaybackOrListenerChangesNothing) {
    base.addListener(nullptr, &listener);
    base.addListener(first.get(), nullptr);
    base.removeListener(nullptr, &listener);
    base.removeListener(first.get(), nullptr);
    EXPECT_TRUE(render->calls.empty());
    EXPECT_TRUE(base.getStatusListener().getEntries().empty());
    // A null playback is answered with false, and the check below shows that the render control
    // hears nothing of it.
    EXPECT_FALSE(base.select(nullptr, true, VyxTransition::instant(0)));
    EXPECT_TRUE(render->calls.empty());
}

TEST_F(PlaybackControlBaseTest, StatusReachesEveryEntryOfTheRenderNode) {
    base.addListener(first.get(), &listener);
    // The same pair is registered twice on purpose: both registrations count, so one state change
    // of the first playback is delivered twice.
    base.addListener(first.get(), &listener);
    base.addListener(second.get(), &listener);
    ASSERT_EQ(render->calls.size(), 3u);
    EXPECT_EQ(render->calls[0].what, "addListener");
    EXPECT_EQ(render->calls[0].render, first->getRender());

    // Called directly, as a render node's report would be. The node decides who hears it: both
    // entries of the first playback match, the entry of the second does not.
    base.getStatusListener().renderStateChanged(first->getRender(), true, VyxRenderState::Playing);
    base.getStatusListener().renderSelectionChanged(second->getRender(), false);
    EXPECT_EQ(listener.states, (std::vector<std::pair<VyxPlaybackI*, bool>>{{first.get(), true}, {first.get(), true}}));
    EXPECT_EQ(listener.selections, (std::vector<std::pair<VyxPlaybackI*, bool>>{{second.get(), false}}));

    // Removal takes out the first entry of the playback only.
    base.removeListener(first.get(), &listener);
    // Drops the two earlier reports, so the size checked below counts what arrives after the
    // removal: one of the two entries is left.
    listener.states.clear();
    base.getStatusListener().renderStateChanged(first->getRender(), false, VyxRenderState::Stopped);
    EXPECT_EQ(listener.states.size(), 1u);
    EXPECT_EQ(render->calls.back().what, "removeListener");
}

TEST_F(PlaybackControlBaseTest, OperationsReachTheRenderControlWithRenderNodes) {
    base.install(true, first.get(), second.get());
    base.install(false, nullptr, second.get());
    EXPECT_TRUE(base.select(second.get(), true, VyxTransition::instant(120)));
    base.setVolume(first.get(), 0.5f, 10);
    base.setVolume(first.get(), 2, 0.25f, 10);
    base.setPan(first.get(), -0.5f, 10);
    base.setWidth(first.get(), 0.75f, 10);
    base.reset(first.get());
    base.startedPlayback(first.get(), 0, VyxRenderState::Playing);
    const auto& calls = render->calls;
    // Two installs, one select, two volumes, one pan and one width make 7. The reset is not
    // recorded by the double, and startedPlayback adds no call.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0].what, "install");
    EXPECT_TRUE(calls[0].flag);
    EXPECT_EQ(calls[0].parent, first->getRender());
    EXPECT_EQ(calls[0].render, second->getRender());
    // A missing parent playback is passed on as a null render node.
    EXPECT_EQ(calls[1].parent, nullptr);
    EXPECT_FALSE(calls[1].flag);
    EXPECT_EQ(calls[2].what, "select");
    // The double stores the transition's fadeMs, so instant(120) comes back as 120.
    EXPECT_FLOAT_EQ(calls[2].value, 120.0f);
    EXPECT_EQ(calls[3].what, "volume");
    EXPECT_EQ(calls[4].what, "layer2");
    EXPECT_FLOAT_EQ(calls[4].value, 0.25f);
    EXPECT_EQ(calls[5].what, "pan");
    EXPECT_EQ(calls[6].what, "width");
}

TEST_F(PlaybackControlBaseTest, SamplePositionIsUndefinedAndRenderControlIsOwned) {
    const auto positions = base.getSamplePosition();
    EXPECT_EQ(positions.first, kVyxRenderUndefined);
    EXPECT_EQ(positions.second, kVyxRenderUndefined);
    EXPECT_EQ(base.getPendingRequests(), 0);
    first.reset();
    second.reset();
    // Declared before the second base, because the double writes to it when that base is
    // destroyed. Handing the double over must leave it false; destroying the base must set it.
    bool gone = false;
    auto other = std::make_unique<VyxPlaybackControlBase>();
    other->setRenderControl(std::make_unique<RecordingRenderControl>(&gone));
    EXPECT_FALSE(gone);
    other.reset();
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace Vyx::Cre
