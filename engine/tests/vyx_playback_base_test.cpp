/*
 * Checks the base node of the playback tree: keeping children, preparing, selecting and passing on
 * levels. Preparing runs through the children before the node marks itself, unpreparing clears the
 * mark first, and a selection is taken only while the mark is set. The control double records what
 * reaches it, which lets the tests show that nothing did.
 */
#include "control/vyx_playback_base.h"

#include <gtest/gtest.h>

#include "model/vyx_model.h"
#include "playback_test_doubles.h"
#include "render/vyx_playback_render_element.h"

namespace Vyx::Cre {
namespace {

using testing::RecordingPlaybackControl;

// Records whether its parent was marked prepared when it was asked to prepare.
class WatchingNode : public VyxPlaybackBase {
public:
    using VyxPlaybackBase::VyxPlaybackBase;
    // The parent's mark is read before the base call, and a null parent counts as not prepared.
    void prepare(VyxPlaybackI* parent, bool on) override {
        parentPreparedSeen.push_back(parent != nullptr && parent->getState().prepared);
        VyxPlaybackBase::prepare(parent, on);
    }
    std::vector<bool> parentPreparedSeen;
};

class PlaybackBaseTest : public ::testing::Test {
protected:
    std::shared_ptr<VyxBase> model(const std::string& id) {
        auto m = std::make_shared<VyxPage>();
        m->setId(id);
        return m;
    }

    RecordingPlaybackControl control;
};

TEST_F(PlaybackBaseTest, ChildrenAreHeldOnceInOrder) {
    auto parentModel = model("parent");
    auto childModel = model("child");
    VyxPlaybackBase parent(parentModel, control, new VyxPlaybackRenderElement(parentModel));
    // Children are made with new and added as raw pointers. The test frees only the one it removes
    // again; the other stays with the parent.
    auto* child = new VyxPlaybackBase(childModel, control, nullptr);
    auto* other = new VyxPlaybackBase(model("other"), control, nullptr);
    parent.add(child);
    parent.add(other);
    // A second add of the same child and an add of null are both ignored, so the count stays at 2.
    parent.add(child);
    parent.add(nullptr);
    ASSERT_EQ(parent.count(), 2u);
    EXPECT_EQ(parent.at(0), child);
    EXPECT_EQ(parent.last(), other);
    EXPECT_EQ(child->getParent(), &parent);
    EXPECT_EQ(child->last(), nullptr);
    EXPECT_EQ(parent.findChild(childModel), child);
    EXPECT_EQ(parent.findPlayback(childModel), child);
    // The cast picks the overload that searches by node instead of by model.
    EXPECT_EQ(parent.findPlayback(static_cast<const VyxPlaybackI*>(other)), other);

    VyxPlaybackBase stranger(model("stranger"), control, nullptr);
    // The stranger lives on the stack and was not added, so removing it must leave the children
    // alone.
    parent.remove(&stranger);
    EXPECT_EQ(parent.count(), 2u);
    parent.remove(child);
    EXPECT_EQ(parent.count(), 1u);
    EXPECT_EQ(child->getParent(), nullptr);
    EXPECT_EQ(parent.findPlayback(childModel), nullptr);
    delete child;
}

TEST_F(PlaybackBaseTest, PrepareMarksAfterChildrenAndUnprepareBefore) {
    VyxPlaybackBase parent(model("parent"), control, nullptr);
    auto* child = new WatchingNode(model("child"), control, nullptr);
    parent.add(child);
    parent.prepare(nullptr, true);
    // A call that asks for the state the node already has stops there, so the child hears only of
    // the first and third calls.
    parent.prepare(nullptr, true);
    parent.prepare(nullptr, false);
    parent.prepare(nullptr, false);
    // Asked twice in all: once while the parent was not yet marked, once after it
    // had cleared its mark.
    EXPECT_EQ(child->parentPreparedSeen, (std::vector<bool>{false, false}));
    EXPECT_FALSE(parent.getState().prepared);
}

TEST_F(PlaybackBaseTest, OnlyAPreparedNodeTakesASelection) {
    VyxPlaybackBase node(model("node"), control, nullptr);
    // The selection is dropped whole: the adaptive transition is not stored either.
    node.select(true, VyxTransition::adaptive(true));
    EXPECT_FALSE(node.getState().selected);
    EXPECT_EQ(node.getState().transition.type, VyxTransition::Instant);

    node.prepare(nullptr, true);
    VyxTransition transition = VyxTransition::instant(250);
    // A new node has fast true and retrigger false. Both are turned round here, so the checks show
    // that each was copied.
    transition.fast = false;
    transition.retrigger = true;
    node.select(true, transition);
    EXPECT_TRUE(node.getState().selected);
    EXPECT_EQ(node.getState().transition.fadeMs, 250);
    EXPECT_FALSE(node.getState().transition.fast);
    EXPECT_TRUE(node.getState().transition.retrigger);
    // The same selection again copies nothing.
    node.select(true, VyxTransition::adaptive(false));
    EXPECT_EQ(node.getState().transition.type, VyxTransition::Instant);
    // The base node keeps the selection in its own state and does not call the control.
    EXPECT_TRUE(control.selects.empty());
}

TEST_F(PlaybackBaseTest, NewNodeStateAndLevelsWithoutRenderNode) {
    VyxPlaybackBase node(model("node"), control, nullptr);
    const VyxPlaybackState& state = node.getState();
    EXPECT_FALSE(state.prepared);
    EXPECT_FALSE(state.selected);
    EXPECT_EQ(state.transition.type, VyxTransition::Instant);
    EXPECT_EQ(state.transition.fadeMs, 0);
    EXPECT_FLOAT_EQ(state.transition.shape, 0.5f);
    EXPECT_TRUE(state.transition.fast);
    EXPECT_FALSE(state.transition.retrigger);
    EXPECT_EQ(state.samplePosition, kVyxRenderUndefined);
    EXPECT_EQ(state.playState, 0);
    EXPECT_EQ(node.getPlugins(), nullptr);
    EXPECT_EQ(node.getParameters(), nullptr);
    // With a null render node a level is dropped before it reaches the control.
    node.setVolume(0.5f, 10);
    node.setLayerVolume(1, 0.5f, 10);
    EXPECT_TRUE(control.levels.empty());
}

}  // namespace
}  // namespace Vyx::Cre
