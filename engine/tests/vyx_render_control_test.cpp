/*
 * Covers how render nodes are installed, selected and adjusted through a control. Installing hangs
 * a node under the control's root, connects it and enters its subtree in a priority queue that
 * decides the order of updates; uninstalling undoes this. Selection reports to a listener recorded
 * for the render, and volume calls act on a node's channel strip or on a single layer. The last
 * test sends such calls through a proxy that runs them as commands on its own control.
 */
#include "render/vyx_render_control.h"

#include <gtest/gtest.h>

#include "dsp/vyx_smooth_abs_value.h"
#include "playback_test_doubles.h"
#include "render/vyx_render_control_proxy.h"
#include "render_test_support.h"

namespace Vyx::Cre {
namespace {

using testing::FakeRenderNode;
using testing::PatternSpec;
using testing::RecordingRenderStatusListener;
using testing::RenderTree;
using testing::StackHarness;

struct CountingProcessable : VyxRenderProcessorableI {
    CountingProcessable(std::vector<int>& o, int i) : order(o), id(i) {}
    void update(uint64_t, int) override { order.push_back(id); }
    std::vector<int>& order;
    int id;
};

TEST(VyxPriorityProcessorTest, UpdatesInDescendingPriorityAndInstallOrder) {
    std::vector<int> order;
    CountingProcessable p2(order, 2), p3(order, 3), p3b(order, 33), p1(order, 1);
    VyxPriorityProcessor processor(nullptr);
    processor.install(2, &p2);
    processor.install(3, &p3);
    processor.install(3, &p3b);
    processor.install(1, &p1);
    processor.install(1, nullptr);
    processor.install(2, &p2);  // the same entry moves behind its equals
    processor.update(0, 64);
    // 3 and 33 share a priority and keep their install order. The null install adds nothing, and
    // p2 shows up once although installed twice.
    EXPECT_EQ(order, (std::vector<int>{3, 33, 2, 1}));
    // Taken out by pointer alone, so its equal p3b stays.
    processor.uninstall(&p3);
    order.clear();
    processor.update(0, 64);
    EXPECT_EQ(order, (std::vector<int>{33, 2, 1}));
}

class RenderControlTest : public ::testing::Test {
protected:
    StackHarness stack{true};
    RenderTree tree;
};

TEST_F(RenderControlTest, InstallsATopNodeBelowTheRootAndItsSubtreeWithTheSequencers) {
    auto* page = tree.page(nullptr, "page");
    auto* module = tree.module(page, "module");
    PatternSpec spec;
    spec.id = "p";
    auto* pattern = tree.pattern(module, spec);
    tree.init();
    auto& control = stack.control();
    // A null parent means the control's own root.
    control.install(true, nullptr, page);
    EXPECT_EQ(page->getParent(), &control.getRoot());
    EXPECT_TRUE(page->getConnection()->isConnected());
    EXPECT_EQ(page->getSequencerOwner(), control.getMaster().getSequencer(2));
    const auto& entries = control.getPriorityProcessor().getEntries();
    // The deepest node comes first, so a pattern is updated before its module and the module
    // before its page.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].second, pattern->getProcessable());
    EXPECT_EQ(entries[1].second, module->getProcessable());
    EXPECT_EQ(entries[2].second, page->getProcessable());

    // The entries have to go while the page still has its parent: a node without one is skipped,
    // and the page's entry would stay behind.
    control.install(false, nullptr, page);
    EXPECT_EQ(page->getParent(), nullptr);
    EXPECT_TRUE(control.getRoot().getChilds().empty());
    EXPECT_FALSE(page->getConnection()->isConnected());
    EXPECT_TRUE(control.getPriorityProcessor().getEntries().empty()) << "uninstalled while still attached";
}

TEST_F(RenderControlTest, ParentWithoutModelLeavesTheTreeButInstallsAndPreparesTheNode) {
    FakeRenderNode parent(nullptr);
    auto* page = tree.page(nullptr, "page");
    auto* module = tree.module(page, "module");
    tree.init();
    auto& control = stack.control();
    // Refusing the parent does not cancel the install: the page stays detached, yet the walk goes
    // on to its module.
    control.install(true, &parent, page);
    EXPECT_TRUE(parent.getChilds().empty());
    EXPECT_EQ(page->getParent(), nullptr);
    // The page itself has no parent and is skipped; its module is installed.
    const auto& entries = control.getPriorityProcessor().getEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].second, module->getProcessable());
}

TEST_F(RenderControlTest, EventsGoToTheFirstListenerOfARender) {
    FakeRenderNode page(std::make_shared<VyxPage>());
    auto& control = stack.control();
    control.install(true, nullptr, &page);
    RecordingRenderStatusListener first, second;
    control.addListener(&page, &first);
    control.addListener(&page, &second);
    control.addListener(nullptr, &first);
    control.select(&page, true, VyxTransition::instant(0));
    ASSERT_EQ(first.selections.size(), 1u);
    EXPECT_TRUE(second.selections.empty());

    control.removeListener(&page, &second);  // removes the first record whatever is named
    // The second listener has now become the first record, so it hears the deselection and the
    // other stays at one event.
    control.select(&page, false, VyxTransition::instant(0));
    EXPECT_EQ(first.selections.size(), 1u);
    ASSERT_EQ(second.selections.size(), 1u);
    EXPECT_FALSE(second.selections[0].second);
    // The page is a local while the control belongs to the fixture, so it must be taken out before
    // it is destroyed.
    control.install(false, nullptr, &page);
}

TEST_F(RenderControlTest, UnknownRendersAndNullRendersDoNothing) {
    auto& control = stack.control();
    FakeRenderNode module(std::make_shared<VyxModule>());
    control.select(&module, true, VyxTransition::instant(0));
    control.select(nullptr, true, VyxTransition::instant(0));
    control.setVolume(nullptr, 0.5f, 0);
    control.setVolume(nullptr, 1, 0.5f, 0);
    control.setPan(nullptr, 0.5f, 0);
    control.setWidth(nullptr, 0.5f, 0);
    EXPECT_TRUE(module.starts.empty());
    EXPECT_EQ(control.getStartData().startAbs, testing::U);
    EXPECT_EQ(control.getStopData().fadeOutShape, 0.5f);
}

TEST_F(RenderControlTest, LayerVolumeRampsFromTheCurrentSampleTime) {
    auto* page = tree.page(nullptr, "page");
    tree.init();
    stack.control().setVolume(page, 2, 0.0f, 10);
    auto layer = page->getLayer(2);
    ASSERT_NE(layer, nullptr);
    // Half of the way from 1 to 0 at sample 240 means the 10 spans 480 samples, as 10 ms does at
    // 48 kHz.
    EXPECT_FLOAT_EQ(layer->getValueAt(240), 0.5f);
    EXPECT_EQ(page->getLayer(3)->getValueAt(240), 1.0f);
    // The overload without a layer number sets the channel strip, and a time of 0 takes effect at
    // once.
    stack.control().setVolume(page, 0.25f, 0);
    EXPECT_EQ(page->getChannelStrip().volume.current, 0.25f);
}

TEST(VyxRenderControlProxyTest, RunsEveryCallAsACommandOnItsControl) {
    VyxTopRender top(2, VyxThread::Normal);
    top.init();
    VyxPlaybackRenderControlProxy proxy(nullptr, top, true);
    RenderTree tree;
    auto* page = tree.page(nullptr, "page");
    tree.init();
    RecordingRenderStatusListener listener;
    proxy.install(true, nullptr, page);
    proxy.addListener(page, &listener);
    proxy.select(page, true, VyxTransition::instant(0));
    proxy.select(nullptr, true, VyxTransition::instant(0));
    proxy.setVolume(page, 0.5f, 0);
    EXPECT_EQ(page->getParent(), &proxy.getControl().getRoot());
    // Reading results right after the calls relies on each command having run before its call
    // returns; the null select adds no event.
    ASSERT_EQ(listener.selections.size(), 1u);
    EXPECT_EQ(page->getChannelStrip().volume.current, 0.5f);
    EXPECT_EQ(proxy.getStartData().fadeInShape, 0.5f);
    EXPECT_EQ(proxy.getStopData().stopAbs, testing::U);
    EXPECT_EQ(proxy.getPlugins(), nullptr);
    proxy.removeListener(page, &listener);
    proxy.install(false, nullptr, page);
    EXPECT_EQ(page->getParent(), nullptr);
}

}  // namespace
}  // namespace Vyx::Cre
