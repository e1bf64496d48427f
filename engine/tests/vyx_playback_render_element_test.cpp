/*
 * Checks how render nodes derive their state from start and stop positions, find the layer volumes
 * of their page, take and ramp their own volume, mix their children and tell listeners about state
 * changes. The first test sets positions by hand; the others build a RenderTree, add nodes to it
 * and call init() before they ask for layers, volumes or audio. Positions count samples, and U
 * marks a position that is not set.
 */
#include "render/vyx_playback_render_element.h"

#include <gtest/gtest.h>

#include "dsp/vyx_smooth_abs_value.h"
#include "render/vyx_playback_render_root.h"
#include "render_test_support.h"

namespace Vyx::Cre {
namespace {

using testing::PatternSpec;
using testing::RenderTree;
using testing::U;

// A node whose positions the test sets directly.
class PositionedNode : public VyxPlaybackRenderRootV2 {
public:
    PositionedNode() : VyxPlaybackRenderRootV2(nullptr) {}
    uint64_t getStartAbs() override { return start; }
    uint64_t getStopAbs() override { return stop; }
    uint64_t start = U;
    uint64_t stop = U;
};

TEST(VyxPlaybackRenderStateTest, DerivesTheStateFromStartAndStop) {
    using S = VyxRenderState;
    struct Case {
        const char* name;
        uint64_t start;
        uint64_t stop;
        uint64_t now;
        S state;
    };
    // A set stop outweighs the start: with a stop at 300 the state at 100 is Stopping even if no
    // start was given. The two borders differ. A start at 100 already counts as Playing at 100,
    // while a stop at 100 still counts as Stopping there and becomes Stopped only at 101.
    const Case cases[] = {
        {"never started", U, U, 100, S::Stopped},  {"start ahead", 200, U, 100, S::Starting},
        {"start passed", 50, U, 100, S::Playing},  {"start now", 100, U, 100, S::Playing},
        {"stop ahead", 50, 300, 100, S::Stopping}, {"stop now", 50, 100, 100, S::Stopping},
        {"stop passed", 50, 100, 101, S::Stopped}, {"stop set before start", U, 300, 100, S::Stopping},
    };
    PositionedNode node;
    for (const auto& c : cases) {
        node.start = c.start;
        node.stop = c.stop;
        EXPECT_EQ(deriveRenderState(&node, c.now), c.state) << c.name;
    }
    // Without a node the position alone decides: U gives Playing, 5 gives Stopped.
    EXPECT_EQ(deriveRenderState(nullptr, U), S::Playing);
    EXPECT_EQ(deriveRenderState(nullptr, 5), S::Stopped);
    VyxPlaybackRenderRootV2 root(nullptr);
    for (uint64_t now : {0ull, 1ull, 1000000000ull}) EXPECT_EQ(deriveRenderState(&root, now), S::Playing);
}

TEST(VyxPlaybackRenderElementTest, PatternsReachTheLayerVolumesOfTheirPage) {
    RenderTree tree;
    auto* page = tree.page(nullptr, "page");
    auto* module = tree.module(page, "module");
    PatternSpec spec;
    spec.id = "p";
    auto* pattern = tree.pattern(module, spec);
    tree.init();
    EXPECT_EQ(pattern->getLayer(12), nullptr);
    EXPECT_EQ(pattern->getLayer(-1), nullptr);
    ASSERT_NE(pattern->getLayer(3), nullptr);
    // These compare addresses, so the pattern must hand out the page's own gain object and not an
    // equal copy; a change to a page layer then reaches the patterns below it.
    EXPECT_EQ(pattern->getLayer(3), page->getLayer(3));
    EXPECT_NE(pattern->getLayer(3), page->getLayer(2));
    EXPECT_EQ(pattern->getChannelStrip().getPositionGain(), page->getLayer(0));
}

TEST(VyxPlaybackRenderElementTest, WithoutSequencerARepeatedStartChangesNothingAndAStartCancelsAStop) {
    RenderTree tree;
    auto* project = tree.project();
    tree.init();
    ASSERT_EQ(project->getSequencer(), nullptr);
    VyxStartData start;
    start.startAbs = 1000;
    project->start(500, start);
    EXPECT_EQ(project->getStartAbs(), 1000u);
    project->start(700, start);
    EXPECT_EQ(project->getStartAbs(), 1000u);
    EXPECT_EQ(project->getStopAbs(), U);

    VyxStopData stop;
    stop.stopAbs = 5000;
    project->stop(800, stop);
    EXPECT_EQ(project->getStopAbs(), 5000u);
    // A start given while a stop is pending resets the stop to U but keeps the first start
    // position of 1000.
    project->start(900, start);
    EXPECT_EQ(project->getStopAbs(), U);
    EXPECT_EQ(project->getStartAbs(), 1000u);
}

TEST(VyxPlaybackRenderElementTest, VolumeRampConvertsToWholeSeconds) {
    RenderTree tree;
    auto* page = tree.page(nullptr, "page");
    tree.init();
    VyxGlide& volume = page->getChannelStrip().volume;
    // The time is cut to whole seconds, so 999 becomes 0 and the volume jumps at once. Below, 2500
    // becomes 2 seconds, or 96000 samples at 48000 per second, and the step is (0.0 - 0.5) /
    // 96000.
    page->setVolume(0.5f, 999);
    EXPECT_EQ(volume.current, 0.5f);
    page->setVolume(0.0f, 2500);  // two whole seconds
    EXPECT_EQ(volume.rampLength, 96000);
    EXPECT_FLOAT_EQ(volume.step, -0.5f / 96000.0f);
}

TEST(VyxPlaybackRenderElementTest, TakesItsVolumeFromTheModelsChannelStrip) {
    RenderTree tree;
    auto* page = tree.page(nullptr, "page");
    // The model has to be changed before init(), which carries the value over without a ramp,
    // hence the step of 0.
    std::static_pointer_cast<VyxPage>(page->getModel())->getChannelStrip()->volume = 0.25f;
    tree.init();
    EXPECT_EQ(page->getChannelStrip().volume.current, 0.25f);
    EXPECT_EQ(page->getChannelStrip().volume.step, 0.0f);
}

TEST(VyxPlaybackRenderElementTest, MixesItsConnectedChildren) {
    RenderTree tree;
    auto* page = tree.page(nullptr, "page");
    auto* module = tree.module(page, "module");
    PatternSpec a;
    a.id = "a";
    PatternSpec b;
    b.id = "b";
    auto* first = tree.pattern(module, a);
    auto* second = tree.pattern(module, b);
    tree.init();
    EXPECT_TRUE(first->getConnection()->isConnected());
    VyxStartData now;
    now.instant = true;
    now.startAbs = 0;
    now.fadeInLength = 0;
    first->start(0, now);
    second->start(0, now);
    VyxAudioBuffer<float> buffer(2, 256);
    buffer.clear();
    page->getConnection()->getOut()->process(buffer, 0, 256);
    EXPECT_EQ(buffer.getReadPointer(0)[100], 200.0f) << "two patterns at content 100 each";
    module->getConnection()->disconnect(second->getConnection());
    EXPECT_FALSE(second->getConnection()->isConnected());
    buffer.clear();
    // This block continues at position 256, where the remaining pattern alone gives 256. If the
    // disconnected one were still mixed, the sum would be 512.
    page->getConnection()->getOut()->process(buffer, 256, 256);
    EXPECT_EQ(buffer.getReadPointer(0)[0], 256.0f);
}

TEST(VyxPlaybackRenderElementTest, ListenersAreToldInRegistrationOrderAndMayRemoveThemselves) {
    RenderTree tree;
    auto* project = tree.project();
    tree.init();
    project->prepare();
    std::vector<int> order;
    struct Listener : VyxPlaybackRenderI::VyxPlayackRenderStatus {
        Listener(std::vector<int>& o, int i, VyxPlaybackRenderI* n) : order(o), id(i), node(n) {}
        void renderStateChanged(VyxPlaybackRenderI*, uint64_t, VyxRenderState) override {
            order.push_back(id);
            // Removing itself here changes the listener list while the node is still telling it,
            // and the next listener must not be skipped.
            node->removeListener(this);
        }
        std::vector<int>& order;
        int id;
        VyxPlaybackRenderI* node;
    };
    Listener one(order, 1, project), two(order, 2, project);
    project->addListener(&one);
    project->addListener(&two);
    project->addListener(nullptr);
    VyxStartData start;
    start.startAbs = 10;
    project->start(0, start);
    project->update(0, 64);
    // With the start at 10, the state changes from Starting at 0 to Playing at 64. A listener that
    // was still registered would add its id a second time.
    project->update(64, 64);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace Vyx::Cre
