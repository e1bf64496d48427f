/*
 * Checks how a page's module sequencer moves from one child module to the next, using fake nodes
 * that log the starts, stops and resets they get. A selection made while the page runs is only
 * noted; the next update(now) carries it out, so the switching tests select, then update, then
 * read the logs. For an adaptive switch they first set nextStop and nextSyncOut on the playing
 * fake, the times it takes on when asked to stop. Times are absolute sample positions, U marks a
 * time left open, and fade times in ms become samples at 48 per ms.
 */
#include "render/vyx_render_sequence_modules.h"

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

class ModuleSequencerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* id : {"m1", "m2", "m3"}) {
            auto model = std::make_shared<VyxModule>();
            model->setId(id);
            modules.push_back(std::make_unique<FakeRenderNode>(model));
            // The page gets a bare pointer while the vector keeps ownership. The nodes sit behind
            // unique_ptr, so growth of the vector does not move them.
            page.add(modules.back().get());
        }
        // init() selects the first child, so the modules have to be on the page before it runs.
        sequencer.init();
        sequencer.addListener(&listener);
    }

    // The index counts from 0 but the ids from 1: m(0) is "m1", and the m2 named in comments below
    // is m(1).
    FakeRenderNode& m(int i) { return *modules[static_cast<size_t>(i)]; }

    void startPage(uint64_t now) {
        VyxStartData request;
        sequencer.start(now, request);
    }

    FakeRenderNode page{std::make_shared<VyxPage>()};
    std::vector<std::unique_ptr<FakeRenderNode>> modules;
    // Declared after page and modules, so it is destroyed before the nodes it works on.
    VyxRenderSequenceModules sequencer{&page};
    RecordingSequencerListener listener;
};

TEST_F(ModuleSequencerTest, InitSelectsTheFirstModuleAdaptively) {
    EXPECT_EQ(sequencer.getSelection(), &m(0));
    EXPECT_EQ(sequencer.getTransition().type, VyxTransition::Adaptive);
    EXPECT_FALSE(sequencer.getTransition().fast);
    EXPECT_EQ(m(1).getSequencerOwner(), &sequencer);
}

TEST_F(ModuleSequencerTest, SameSelectionWithAnotherFastFlagChangesNothing) {
    startPage(0);
    // m(0) is already selected and playing, so a different fast flag alone queues no switch;
    // another module does.
    sequencer.select(true, &m(0), VyxTransition::adaptive(true));
    EXPECT_FALSE(sequencer.isPending());
    sequencer.select(true, &m(1), VyxTransition::adaptive(true));
    EXPECT_TRUE(sequencer.isPending());
}

TEST_F(ModuleSequencerTest, UnselectingAnyModuleSelectsTheFirst) {
    sequencer.select(true, &m(2), VyxTransition::instant(0));
    EXPECT_EQ(sequencer.getSelection(), &m(2));
    EXPECT_FALSE(sequencer.isPending()) << "not running: waits for the next start";
    // m(1) is not the selected module, yet unselecting it still moves the selection from m(2) back
    // to the first child.
    sequencer.select(false, &m(1), VyxTransition::instant(10));
    EXPECT_EQ(sequencer.getSelection(), &m(0));
}

TEST_F(ModuleSequencerTest, SelectionsOfStrangersAreIgnored) {
    FakeRenderNode stranger(std::make_shared<VyxModule>());
    sequencer.select(true, &stranger, VyxTransition::instant(0));
    sequencer.select(true, nullptr, VyxTransition::instant(0));
    EXPECT_EQ(sequencer.getSelection(), &m(0));
}

TEST_F(ModuleSequencerTest, StartWithoutModuleTracesAnError) {
    TraceCapture capture({VYX_SEQUENCERclient});
    FakeRenderNode empty(std::make_shared<VyxPage>());
    VyxRenderSequenceModules lonely(&empty);
    // With no child on the page init() leaves the selection empty, so start() has to refuse and
    // the sequencer stays stopped.
    lonely.init();
    lonely.start(0, VyxStartData());
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"error start without selected child not possible!"});
    EXPECT_FALSE(lonely.isRunning());
}

TEST_F(ModuleSequencerTest, InstantSwitchCrossFadesOverTheFadeTime) {
    startPage(0);
    ASSERT_EQ(m(0).starts.size(), 1u);
    const uint64_t now = 48000;
    sequencer.select(true, &m(1), VyxTransition::instant(4000));
    sequencer.update(now);
    ASSERT_EQ(m(0).stops.size(), 1u);
    // 4000 ms * 48 = 192000 samples. The old module ends at 48000 + 192000 = 240000 while the new
    // one starts at 48000 with a fade-in of the same length, so the two overlap for the whole
    // fade.
    EXPECT_EQ(m(0).stops[0].stopAbs, now + 192000);
    EXPECT_EQ(m(0).stops[0].fadeOutLength, 192000u);
    EXPECT_TRUE(m(0).stops[0].instant);
    ASSERT_EQ(m(1).starts.size(), 1u);
    EXPECT_EQ(m(1).starts[0].startAbs, now);
    EXPECT_EQ(m(1).starts[0].fadeInLength, 192000u);
    EXPECT_TRUE(m(1).starts[0].instant);
    EXPECT_EQ(sequencer.getActive().last(), &m(1));
}

TEST_F(ModuleSequencerTest, InstantSwitchDropsAModuleThatWasOnlyScheduled) {
    startPage(0);
    m(0).syncInLength = 0;
    // m2 scheduled ahead by an adaptive switch.
    m(0).nextStop = 200000;
    m(0).nextSyncOut = 150000;
    sequencer.select(true, &m(1), VyxTransition::adaptive(false));
    sequencer.update(1000);
    // The new module's start falls on the old one's sync-out at 150000, so at 2000 it has not
    // sounded yet and can be reset instead of faded.
    ASSERT_EQ(m(1).startAbs, 150000u);
    sequencer.select(true, &m(2), VyxTransition::instant(4000));
    sequencer.update(2000);
    EXPECT_TRUE(m(1).stops.empty()) << "dropped without a fade";
    EXPECT_FALSE(sequencer.getActive().contains(&m(1)));
    EXPECT_EQ(m(1).resets, 1);
    EXPECT_EQ(sequencer.getActive().last(), &m(2));
}

TEST_F(ModuleSequencerTest, AdaptiveSwitchPutsTheSyncInOnTheSyncOut) {
    startPage(0);
    m(1).syncInLength = 96000;
    m(0).nextStop = 300000;
    m(0).nextSyncOut = 250000;
    sequencer.select(true, &m(1), VyxTransition::adaptive(false));
    // The sync-out at 250000 is 150000 samples away, enough for the 96000 of sync-in. The start
    // stays open because the sync-in fixes it: 250000 - 96000 = 154000.
    sequencer.update(100000);
    ASSERT_EQ(m(0).stops.size(), 1u);
    EXPECT_EQ(m(0).stops[0].leadLength, 96000u);
    EXPECT_EQ(m(0).stops[0].stopAbs, U);
    ASSERT_EQ(m(1).starts.size(), 1u);
    EXPECT_EQ(m(1).starts[0].syncInAbs, 250000u);
    EXPECT_EQ(m(1).starts[0].startAbs, U);
}

TEST_F(ModuleSequencerTest, AdaptiveSwitchWithoutRoomStartsWhenTheOldModuleEnds) {
    startPage(0);
    m(1).syncInLength = 96000;
    m(0).nextStop = 180000;
    m(0).nextSyncOut = 150000;  // only 50000 ahead
    sequencer.select(true, &m(1), VyxTransition::adaptive(false));
    sequencer.update(100000);
    ASSERT_EQ(m(1).starts.size(), 1u);
    // A sync-in of 96000 does not fit into the remaining 50000, so the sync points are given up:
    // the new module starts at the old one's stop, 180000, and its sync-in is left open.
    EXPECT_EQ(m(1).starts[0].startAbs, 180000u);
    EXPECT_EQ(m(1).starts[0].syncInAbs, U);
}

TEST_F(ModuleSequencerTest, ReselectingAStoppingModuleCancelsItsStop) {
    startPage(0);
    m(0).nextStop = 300000;
    m(0).nextSyncOut = 250000;
    sequencer.select(true, &m(1), VyxTransition::adaptive(false));
    sequencer.update(1000);
    // m2 is now last; select m1 again: m2 (scheduled) is dropped, m1 continues.
    sequencer.select(true, &m(0), VyxTransition::adaptive(true));
    sequencer.update(2000);
    EXPECT_EQ(sequencer.getActive().last(), &m(0));
    ASSERT_EQ(m(0).starts.size(), 2u);
    // The stop is cancelled by a second start that repeats the original start time 0. The module
    // therefore goes on from where it is instead of beginning again.
    EXPECT_EQ(m(0).starts[1].startAbs, 0u);
    EXPECT_FALSE(m(0).starts[1].instant);
    EXPECT_EQ(m(0).stopAbs, U);
}

TEST_F(ModuleSequencerTest, StoppedModuleIsResetAndStartedAgainByTheNextUpdate) {
    startPage(0);
    // The fake does not end by itself, so the test delivers the report. The selection survives it,
    // which is why the sequencer becomes pending and the next update starts the same module.
    sequencer.renderStateChanged(&m(0), 5000, VyxRenderState::Stopped);
    EXPECT_EQ(m(0).resets, 1);
    EXPECT_TRUE(sequencer.getActive().empty());
    EXPECT_TRUE(sequencer.isPending());
    ASSERT_EQ(listener.states.size(), 1u);
    EXPECT_EQ(listener.states[0].state, VyxRenderState::Stopped);
    sequencer.update(6000);
    EXPECT_EQ(m(0).starts.size(), 2u);
    EXPECT_EQ(sequencer.getActive().last(), &m(0));
}

TEST_F(ModuleSequencerTest, StopPassesAnAdaptiveStopToTheCurrentModule) {
    startPage(0);
    VyxStopData stop;
    stop.leadLength = 500;
    sequencer.stop(1000, stop);
    ASSERT_EQ(m(0).stops.size(), 1u);
    EXPECT_EQ(m(0).stops[0].leadLength, 500u);
    EXPECT_FALSE(sequencer.isRunning());
    // An instant stop of a module that has not begun only takes it out.
    sequencer.start(2000, VyxStartData());
    VyxStopData instant;
    instant.instant = true;
    instant.fadeOutLength = 100;
    // Moves the start behind the stop at 2500 by hand, so the module counts as scheduled but not
    // begun.
    m(0).startAbs = 3000;
    sequencer.stop(2500, instant);
    EXPECT_FALSE(sequencer.getActive().contains(&m(0)));
}

}  // namespace
}  // namespace Vyx::Cre
