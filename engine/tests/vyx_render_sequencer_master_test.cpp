/*
 * Checks the sequencer master, which holds one sequencer for each of the model, project and page
 * levels, and the linked and unlinked ways of switching pages. Linked pages replace one another,
 * at sync points or with a cross-fade, while unlinked ones play side by side and stop on their
 * own. Tests select through the master, then call update() on the level's sequencer, which issues
 * the starts and stops that the fake nodes log. The fakes do not report their own end, so tests
 * deliver it through renderStateChanged().
 */
#include "render/vyx_render_sequencer_master.h"

#include <gtest/gtest.h>

#include "playback_test_doubles.h"
#include "render_test_support.h"
#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using testing::FakeRenderNode;
using testing::RecordingSequencerListener;
using testing::TraceCapture;
using testing::U;

std::shared_ptr<VyxBase> pageModel(const char* id) {
    auto page = std::make_shared<VyxPage>();
    page->setId(id);
    return page;
}

// Fixture with two fake pages. Each test calls make() before anything else, since the master and
// the pages pointer are null until then.
class PageSequencerTest : public ::testing::Test {
protected:
    void make(bool linked) {
        master = std::make_unique<VyxRenderSequencerMaster>(linked);
        // Level 2 holds the pages; the linked flag decides which sequencer class is created for
        // it.
        pages = master->getSequencer(2);
        pages->addListener(&listener);
        master->install(&a, true);
        master->install(&b, true);
    }

    FakeRenderNode a{pageModel("a")};
    FakeRenderNode b{pageModel("b")};
    // Declared after the two pages, so the master is destroyed before the nodes installed in it.
    std::unique_ptr<VyxRenderSequencerMaster> master;
    VyxRenderSequencerI* pages = nullptr;
    RecordingSequencerListener listener;
};

TEST_F(PageSequencerTest, MasterFindsTheSequencerOfEachLevel) {
    make(true);
    FakeRenderNode root(std::make_shared<VyxModel>());
    FakeRenderNode project(std::make_shared<VyxProject>());
    FakeRenderNode module(std::make_shared<VyxModule>());
    FakeRenderNode none(nullptr);
    EXPECT_EQ(master->findSequencer(&root), master->getSequencer(0));
    EXPECT_EQ(master->findSequencer(&project), master->getSequencer(1));
    EXPECT_EQ(master->findSequencer(&a), master->getSequencer(2));
    // Modules have no sequencer in the master, and a node without a model has no level, so both
    // give null instead of a default.
    EXPECT_EQ(master->findSequencer(&module), nullptr);
    EXPECT_EQ(master->findSequencer(&none), nullptr);
    EXPECT_EQ(master->findSequencer(&a, true), master->getSequencer(0)) << "no parent: the first";
    EXPECT_NE(dynamic_cast<VyxRenderSequencerLinked*>(master->getSequencer(2)), nullptr);
    EXPECT_EQ(a.getSequencerOwner(), master->getSequencer(2));
    // No sequencer is found for a module, so the call has to return without touching one.
    master->select(true, &module, VyxTransition::instant(0));  // ignored
    VyxRenderSequencerMaster unlinked(false);
    EXPECT_NE(dynamic_cast<VyxRenderSequencerUnLinkedV2*>(unlinked.getSequencer(2)), nullptr);
}

TEST_F(PageSequencerTest, LinkedAdaptiveSwitchMeetsOnTheSyncPoints) {
    make(true);
    master->select(true, &a, VyxTransition::adaptive(false));
    pages->update(0);
    ASSERT_EQ(a.starts.size(), 1u);
    EXPECT_EQ(a.prepares, 1);
    EXPECT_EQ(a.startAbs, 0u);

    b.syncInLength = 48000;
    // The times the fake takes on when it is next asked to stop; the sequencer reads them to place
    // the new page.
    a.nextStop = 300000;
    a.nextSyncOut = 250000;
    master->select(true, &b, VyxTransition::adaptive(false));
    // Selections are told at once, before any update, and the page that was displaced is reported
    // last.
    EXPECT_EQ(listener.selections.back(), std::make_pair(static_cast<VyxPlaybackRenderI*>(&a), false));
    pages->update(10000);
    ASSERT_EQ(a.stops.size(), 1u);
    EXPECT_EQ(a.stops[0].leadLength, 48000u);
    EXPECT_FALSE(a.stops[0].instant);
    ASSERT_EQ(b.starts.size(), 1u);
    // From 10000 to 250000 there is room for the 48000 of sync-in, so both sync points meet at
    // 250000 and b would begin at 202000.
    EXPECT_EQ(b.starts[0].syncInAbs, 250000u);
    auto* linked = static_cast<VyxRenderSequencerLinked*>(pages);
    EXPECT_EQ(linked->getActive().last(), &b);
}

TEST_F(PageSequencerTest, LinkedInstantSwitchCrossFades) {
    make(true);
    master->select(true, &a, VyxTransition::adaptive(false));
    pages->update(0);
    master->select(true, &b, VyxTransition::instant(4000));
    pages->update(48000);
    ASSERT_EQ(a.stops.size(), 1u);
    // 4000 ms * 48 = 192000 samples, so a fades out until 240000 while b fades in over the same
    // stretch, starting at the update itself.
    EXPECT_EQ(a.stops[0].stopAbs, 48000u + 192000u);
    EXPECT_EQ(a.stops[0].fadeOutLength, 192000u);
    EXPECT_TRUE(a.stops[0].instant);
    ASSERT_EQ(b.starts.size(), 1u);
    EXPECT_EQ(b.starts[0].startAbs, 48000u);
    EXPECT_EQ(b.starts[0].fadeInLength, 192000u);
    EXPECT_TRUE(b.starts[0].instant);
}

// A negative fade time switches at once: no fade of 2^32 - 5 ms.
TEST_F(PageSequencerTest, LinkedInstantSwitchWithANegativeFadeSwitchesAtOnce) {
    make(true);
    master->select(true, &a, VyxTransition::adaptive(false));
    pages->update(0);
    master->select(true, &b, VyxTransition::instant(-5));
    pages->update(48000);
    ASSERT_EQ(a.stops.size(), 1u);
    // The -5 counts as 0: the old page stops at 48000 + 0 and the new one starts without a fade.
    EXPECT_EQ(a.stops[0].stopAbs, 48000u);
    EXPECT_EQ(a.stops[0].fadeOutLength, 0u);
    ASSERT_EQ(b.starts.size(), 1u);
    EXPECT_EQ(b.starts[0].fadeInLength, 0u);
}

TEST_F(PageSequencerTest, LinkedReselectionOfAStoppingPageCancelsItsStop) {
    make(true);
    master->select(true, &a, VyxTransition::adaptive(false));
    pages->update(0);
    master->select(false, &a, VyxTransition::adaptive(false));
    pages->update(1000);
    ASSERT_EQ(a.stops.size(), 1u);
    // The fake was given no stop time to take on, so it is set by hand. At 2000 the page is thus
    // still stopping and has not ended.
    a.stopAbs = 90000;  // where its out-region ends
    master->select(true, &a, VyxTransition::adaptive(false));
    pages->update(2000);
    ASSERT_EQ(a.starts.size(), 2u);
    // The second start repeats the original start time, which makes it a continuation that clears
    // the stop and not a new beginning.
    EXPECT_EQ(a.starts[1].startAbs, 0u);
    EXPECT_EQ(a.stopAbs, U);
}

TEST_F(PageSequencerTest, LinkedSelectedPageThatEndsIsStartedAgainSilently) {
    make(true);
    master->select(true, &a, VyxTransition::adaptive(false));
    pages->update(0);
    // Reports through the status interface. The page is still selected, so its end is kept from
    // the listener and the next update starts it again; the module sequencer, by contrast, does
    // pass such a stop on.
    static_cast<VyxPlaybackRenderI::VyxPlayackRenderStatus*>(static_cast<VyxRenderSequencerLinked*>(pages))
        ->renderStateChanged(&a, 5000, VyxRenderState::Stopped);
    EXPECT_TRUE(listener.states.empty());
    pages->update(6000);
    EXPECT_EQ(a.starts.size(), 2u);

    // Unselected and ended: reported, with the linked flag.
    master->select(false, &a, VyxTransition::instant(0));
    // This update carries out the unselection, so the end reported next is final and reaches the
    // listener.
    pages->update(7000);
    static_cast<VyxRenderSequencerLinked*>(pages)->renderStateChanged(&a, 8000, VyxRenderState::Stopped);
    ASSERT_EQ(listener.states.size(), 1u);
    EXPECT_EQ(listener.states[0].state, VyxRenderState::Stopped);
    EXPECT_TRUE(listener.states[0].flag);
}

TEST_F(PageSequencerTest, UnlinkedPagesPlaySideBySideAndFadeOutAlone) {
    make(false);
    master->select(true, &a, VyxTransition::instant(100));
    master->select(true, &b, VyxTransition::instant(100));
    // Preparation happens inside select(), before any update, and selecting b does not repeat it
    // for a.
    EXPECT_EQ(a.prepares, 1) << "prepared when first selected";
    pages->update(0);
    EXPECT_EQ(a.starts.size(), 1u);
    EXPECT_EQ(b.starts.size(), 1u);
    EXPECT_TRUE(a.starts[0].instant);
    // 100 ms * 48 = 4800 samples.
    EXPECT_EQ(a.starts[0].fadeInLength, 4800u);

    master->select(false, &a, VyxTransition::instant(4000));
    pages->update(48000);
    ASSERT_EQ(a.stops.size(), 1u);
    // The stop time stays open and only the fade length, 4000 * 48 = 192000, and a lead of 0 are
    // passed down.
    EXPECT_EQ(a.stops[0].stopAbs, U) << "its module sequencer fades it from now";
    EXPECT_EQ(a.stops[0].leadLength, 0u);
    EXPECT_EQ(a.stops[0].fadeOutLength, 192000u);
    EXPECT_TRUE(a.stops[0].instant);
    EXPECT_TRUE(b.stops.empty());
}

TEST_F(PageSequencerTest, UnlinkedRestartOfARunningPageIsTraced) {
    TraceCapture capture({VYX_SEQUENCERclient});
    make(false);
    master->select(true, &a, VyxTransition::adaptive(false));
    pages->update(0);
    // Selecting a running page again is not ignored here, as it is for modules: it leads to a
    // second start, and a trace line records it.
    master->select(true, &a, VyxTransition::adaptive(false));
    pages->update(1000);
    EXPECT_EQ(a.starts.size(), 2u);
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 matches only at the front, so this is a prefix test; the rest of the
    // line may vary.
    EXPECT_EQ(messages[0].rfind("Unlinked2 Sequencer Playback restarted:", 0), 0u);
    EXPECT_NE(messages[0].find(" id:a"), std::string::npos);
}

TEST_F(PageSequencerTest, SelectedProjectThatEndsIsRestartedWithoutAStopReport) {
    make(true);
    FakeRenderNode project(std::make_shared<VyxProject>());
    // The fixture installs just the two pages, so the project has to be installed before it can be
    // selected.
    master->install(&project, true);
    VyxRenderSequencerI* projects = master->getSequencer(1);
    projects->addListener(&listener);
    master->select(true, &project, VyxTransition::instant(0));
    projects->update(0);
    EXPECT_EQ(project.starts.size(), 1u);
    EXPECT_EQ(project.prepares, 1);
    // The project is still selected, so its end stays silent and the next update both prepares and
    // starts it again.
    static_cast<VyxRenderSequencerUnLinked*>(projects)->renderStateChanged(&project, 100, VyxRenderState::Stopped);
    EXPECT_TRUE(listener.states.empty());
    projects->update(200);
    EXPECT_EQ(project.starts.size(), 2u);
    EXPECT_EQ(project.prepares, 2);
}

VyxTransition oneShot() {
    VyxTransition transition = VyxTransition::adaptive(false);
    // The retrigger flag turns an adaptive selection into a one-shot: the page plays once and is
    // then unselected instead of being started again.
    transition.retrigger = true;
    return transition;
}

TEST_F(PageSequencerTest, UnlinkedOneShotLeavesAtItsFirstOutRegionAndEndsOnce) {
    make(false);
    a.nextStop = 72000;  // where its content lets it go
    master->select(true, &a, oneShot());
    pages->update(0);
    ASSERT_EQ(a.starts.size(), 1u);
    ASSERT_EQ(a.stops.size(), 1u) << "asked to leave as soon as it starts";
    EXPECT_EQ(a.stops[0].stopAbs, U);
    // The stop follows the start within the same update. An open stop time with a lead of 0 and no
    // instant flag lets the page choose its first way out, 72000 here.
    EXPECT_EQ(a.stops[0].leadLength, 0u);
    EXPECT_FALSE(a.stops[0].instant);
    EXPECT_EQ(a.getStopAbs(), 72000u);

    // A looping page selected beside it plays on.
    master->select(true, &b, VyxTransition::adaptive(false));
    pages->update(100);
    EXPECT_TRUE(b.stops.empty());

    // Drops the entries logged by the two selections, so that what follows holds only what the end
    // of the one-shot causes.
    listener.selections.clear();
    auto* unlinked = static_cast<VyxRenderSequencerUnLinked*>(pages);
    unlinked->renderStateChanged(&a, 72001, VyxRenderState::Stopped);
    ASSERT_EQ(listener.states.size(), 1u);
    EXPECT_EQ(listener.states[0].node, &a);
    EXPECT_EQ(listener.states[0].state, VyxRenderState::Stopped);
    EXPECT_EQ(listener.selections, (std::vector<std::pair<VyxPlaybackRenderI*, bool>>{{&a, false}}))
        << "unselected before its stop is told";

    pages->update(72480);
    EXPECT_EQ(a.starts.size(), 1u) << "an ended one-shot is not started again";
    // The finished one-shot has lost its entry, so nothing is left that an update could restart; b
    // keeps its own.
    ASSERT_EQ(unlinked->getEntries().size(), 1u);
    EXPECT_EQ(unlinked->getEntries()[0].node, &b);

    // Triggered again after its end: a new start that leaves again.
    master->select(true, &a, oneShot());
    pages->update(100000);
    EXPECT_EQ(a.starts.size(), 2u);
    EXPECT_EQ(a.stops.size(), 2u);
}

TEST_F(PageSequencerTest, UnlinkedSelectedPageThatEndsIsStartedAgain) {
    make(false);
    master->select(true, &a, VyxTransition::adaptive(false));
    pages->update(0);
    EXPECT_TRUE(a.stops.empty());
    // Without the retrigger flag the selection outlives the end of the page, so the next update
    // starts it again and no unselection is reported.
    static_cast<VyxRenderSequencerUnLinked*>(pages)->renderStateChanged(&a, 5000, VyxRenderState::Stopped);
    pages->update(6000);
    EXPECT_EQ(a.starts.size(), 2u);
    EXPECT_TRUE(listener.selections.size() == 1u && listener.selections[0].second) << "still selected";
}

TEST_F(PageSequencerTest, UnlinkedUnselectionOfANodeNeverStartedRemovesIt) {
    make(false);
    master->select(false, &a, VyxTransition::instant(0));
    // The node has nothing playing to stop, so the update simply drops its entry.
    pages->update(0);
    auto* unlinked = static_cast<VyxRenderSequencerUnLinked*>(pages);
    EXPECT_TRUE(unlinked->getEntries().empty());
    master->select(true, &a, VyxTransition::instant(0));
    // Uninstalling takes effect at once: the entry of the selected page goes and its owner is
    // cleared without waiting for an update.
    master->install(&a, false);
    EXPECT_TRUE(unlinked->getEntries().empty());
    EXPECT_EQ(a.getSequencerOwner(), nullptr);
}

}  // namespace
}  // namespace Vyx::Cre
