/*
 * Drives one pattern node through start, stop, update and process, and checks the positions,
 * fades, warnings and audio that result. The fixture builds the node from a spec with an in-region
 * of 48000 samples and one out-region, then calls init() and prepare(), so a test can begin with
 * start(). That call fixes the start, sync-in and fade-in, and stop() derives the stop, sync-out
 * and fade-out from the start already made. The state itself moves only when update() runs.
 */
#include "render/vyx_playback_render_pattern.h"

#include <gtest/gtest.h>

#include "render_test_support.h"
#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using testing::fakeClip;
using testing::makePattern;
using testing::PatternSpec;
using testing::region;
using testing::TraceCapture;
using testing::U;

class PatternNodeTest : public ::testing::Test {
protected:
    void SetUp() override { build(spec()); }

    static PatternSpec spec() {
        PatternSpec s;
        s.id = "main-a";
        // The expected numbers below come from these: the loop is 192000 long, the in-region runs
        // from content 1000 for 48000 samples, and the out-region runs from 60000 for 12000
        // samples.
        s.loop = VyxLoop(true, 0, 192000);
        s.in = {region(1000, 49000)};
        s.out = {region(60000, 72000, 2, 0.5f)};
        return s;
    }

    // SetUp calls this with the default spec, and a test that needs another one calls it again,
    // which replaces both model and node.
    void build(const PatternSpec& s) {
        model = makePattern(s);
        node = std::make_unique<VyxPlaybackRenderPattern>(model, fakeClip(s.loop.end + 48000));
        node->init();
        node->prepare();
    }

    // Only the sync-in is given, so the node has to work out its start by going back the length of
    // its in-region.
    static VyxStartData syncedAt(uint64_t syncIn) {
        VyxStartData request;
        request.syncInAbs = syncIn;
        return request;
    }

    // The audible fade is the product of both envelopes, so a jump in either one shows up here
    // without rendering audio.
    float gainAt(uint64_t t) {
        return node->getEnvelope().startFade.getGain(t) * node->getEnvelope().stopFade.getGain(t);
    }

    std::shared_ptr<VyxPattern> model;
    std::unique_ptr<VyxPlaybackRenderPattern> node;
};

TEST_F(PatternNodeTest, AlignsItsSyncInPointWhenThereIsTime) {
    TraceCapture capture({VYX_LOGICclient});
    const uint64_t now = 10000;
    node->start(now, syncedAt(now + 96000));
    // Sync-in at 106000 less the 48000 of the in-region gives a start at 58000, which is not
    // before now, so nothing has to be shifted and no warning is written.
    EXPECT_EQ(node->getStartAbs(), now + 48000);
    EXPECT_EQ(node->getSyncInAbs(), now + 96000);
    EXPECT_EQ(node->getStartData().fadeInLength, 48000u);
    EXPECT_EQ(node->getStartData().contentOffset, 1000u);
    EXPECT_EQ(node->getStopAbs(), U);
    EXPECT_TRUE(capture.messages().empty());
}

TEST_F(PatternNodeTest, ShiftsASyncPointThatLeavesNoRoomForTheInRegion) {
    TraceCapture capture({VYX_LOGICclient});
    const uint64_t now = 10000;
    node->start(now, syncedAt(now + 24000));
    // The wanted sync-in of 34000 would need a start 14000 samples before now. The start is held
    // at now instead, and the sync-in moves back to 10000 + 48000 = 58000.
    EXPECT_EQ(node->getStartAbs(), now);
    EXPECT_EQ(node->getSyncInAbs(), now + 48000);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "Sync point shifted in pattern:main-a");
    EXPECT_EQ(lines[0].severity, VyxSeverity::Warning);
}

TEST_F(PatternNodeTest, SyncPointCloserThanTheInRegionAtTheVeryBeginningStartsNow) {
    // Here 20000 - 48000 would fall below zero, and in unsigned positions it would wrap to a huge
    // value. The start has to end up at 0, not far in the future.
    node->start(0, syncedAt(20000));
    EXPECT_EQ(node->getStartAbs(), 0u);
    EXPECT_EQ(node->getSyncInAbs(), 48000u);
}

TEST_F(PatternNodeTest, StartInThePastMovesToNowWithAWarning) {
    TraceCapture capture({VYX_LOGICclient});
    VyxStartData request;
    request.startAbs = 500;
    node->start(1000, request);
    EXPECT_EQ(node->getStartAbs(), 1000u);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"start abs point shifted in pattern:main-a"});
}

TEST_F(PatternNodeTest, RepeatedStartChangesNothingAndKeepsTheFadeGain) {
    node->start(0, syncedAt(96000));
    const VyxStartData first = node->getStartData();
    // The fade-in runs from 48000 to 96000, so at 60000 it is only partly open and the repeated
    // start arrives in the middle of it.
    const float gain = gainAt(60000);
    VyxStartData again;
    again.startAbs = first.startAbs;
    again.syncInAbs = first.syncInAbs;
    node->start(60000, again);
    EXPECT_EQ(node->getStartAbs(), first.startAbs);
    EXPECT_EQ(node->getStartData().syncInAbs, first.syncInAbs);
    EXPECT_FLOAT_EQ(gainAt(60000), gain);
    EXPECT_FLOAT_EQ(gainAt(70000), gain) << "the fade-in no longer moves";
}

TEST_F(PatternNodeTest, StartingAStoppingPatternFadesBackFromItsCurrentGain) {
    VyxStartData instant;
    instant.instant = true;
    instant.startAbs = 0;
    instant.fadeInLength = 0;
    node->start(0, instant);
    VyxStopData stop;
    stop.stopAbs = 100000;
    stop.fadeOutLength = 40000;
    stop.instant = true;
    node->stop(50000, stop);
    EXPECT_EQ(node->getState(), VyxRenderState::Stopped) << "state is derived by update";
    // The fade-out covers the 40000 samples before the stop, 60000 to 100000, so 80000 is its
    // midpoint.
    const float gain = gainAt(80000);
    EXPECT_NEAR(gain, 0.5f, 1e-3f);

    VyxStartData restart;
    restart.instant = true;
    restart.startAbs = 80000;
    restart.fadeInLength = 4800;
    node->start(80000, restart);
    EXPECT_EQ(node->getStopAbs(), U);
    EXPECT_EQ(node->getStartAbs(), 0u) << "the first start is kept";
    EXPECT_EQ(node->getStartData().startAbs, 0u);
    // The new fade has to begin at the gain the old one had reached, or the restart would click.
    // It is fully open 4800 samples later, and the pending fade-out is gone.
    EXPECT_NEAR(gainAt(80000), gain, 1e-3f);
    EXPECT_FLOAT_EQ(gainAt(80000 + 4800), 1.0f);
    EXPECT_EQ(node->getFadeOutLength(), 0u);
}

TEST_F(PatternNodeTest, InstantStartSyncsAfterItsFade) {
    VyxStartData request;
    request.instant = true;
    request.startAbs = 2000;
    request.fadeInLength = 4800;
    node->start(1000, request);
    // An instant start ignores the in-region: the sync-in is the start plus the requested fade,
    // 2000 + 4800 = 6800.
    EXPECT_EQ(node->getStartAbs(), 2000u);
    EXPECT_EQ(node->getSyncInAbs(), 2000u + 4800u);
}

TEST_F(PatternNodeTest, LongFadeOutEndsTheNodeAtItsStopPosition) {
    node->start(0, VyxStartData());
    EXPECT_EQ(node->getFadeOutLength(), 0u);
    VyxStopData stop;
    stop.stopAbs = 10000;
    stop.fadeOutLength = 20000;
    stop.instant = true;
    node->stop(100, stop);
    EXPECT_EQ(node->getStopAbs(), 10000u);
    // A fade of 20000 has no room before a stop at 10000, so it is laid after the stop, from 10000
    // to 30000, and no fade-out start is reported.
    EXPECT_EQ(node->getEnvelope().stopFade.start, 10000u);
    EXPECT_EQ(node->getEnvelope().stopFade.getEnd(), 30000u);
    EXPECT_EQ(node->getFadeOutStartAbs(), U);
    EXPECT_EQ(node->getFadeOutLength(), 20000u);
    EXPECT_EQ(node->getSyncOutAbs(), 0u) << "stop before the fade length saturates at zero";
}

TEST_F(PatternNodeTest, AdaptiveStopLeavesAtTheNextOutRegion) {
    node->start(0, VyxStartData());  // starts now at content 1000
    VyxStopData stop;
    stop.leadLength = 0;
    node->stop(0, stop);
    // Out-region [60000, 72000] lies 59000 samples of content after the in-region begin.
    EXPECT_EQ(node->getStopAbs(), 71000u);
    // Content 1000 plays at position 0, so content 60000 is reached at 59000 and the region's end,
    // 72000, at 71000. The fade takes the last 6000 samples before the stop and so begins at
    // 65000.
    EXPECT_EQ(node->getSyncOutAbs(), 59000u);
    EXPECT_EQ(node->getFadeOutLength(), 6000u);
    EXPECT_EQ(node->getFadeOutStartAbs(), 65000u);
    EXPECT_EQ(node->getOutGroup(), 2);
    EXPECT_EQ(node->getSyncLength(), 59000u - 48000u);
}

TEST_F(PatternNodeTest, AdaptiveStopWithALeadTakesTheOutRegionOfTheNextPass) {
    node->start(0, VyxStartData());
    VyxStopData stop;
    stop.leadLength = 60000;
    node->stop(10, stop);
    // Counting 60000 from position 10 gives 60010, which is past the region's begin at 59000. That
    // pass is lost, and the stop moves on by one loop length, to 263000.
    EXPECT_EQ(node->getStopAbs(), 71000u + 192000u);
}

TEST_F(PatternNodeTest, VolumeRampsUseWholeSeconds) {
    VyxGlide& volume = node->getChannelStrip().volume;
    node->setVolume(0.5f, 999);
    EXPECT_EQ(volume.current, 0.5f);
    EXPECT_EQ(volume.step, 0.0f);
    node->setVolume(1.0f, 1999);
    EXPECT_EQ(volume.rampLength, 48000);
    EXPECT_FLOAT_EQ(volume.step, 0.5f / 48000.0f);
    volume.advance();
    const float moved = volume.current;
    // A repeated target must not restart the ramp. Starting again from the moved value would
    // spread the smaller rest over 48000 samples and give a smaller step.
    node->setVolume(1.0f, 1999);
    EXPECT_EQ(volume.current, moved);
    EXPECT_FLOAT_EQ(volume.step, 0.5f / 48000.0f) << "the same call changes nothing";
}

TEST_F(PatternNodeTest, RendersItsContentFromTheInRegionBegin) {
    VyxStartData request;
    request.instant = true;
    request.startAbs = 1000;
    request.fadeInLength = 0;
    node->start(0, request);
    VyxAudioBuffer<float> buffer(2, 2048);
    buffer.clear();
    node->getOut()->process(buffer, 0, 2048);
    EXPECT_EQ(buffer.getReadPointer(0)[999], 0.0f);
    // The clip's samples hold their own index. Content 1000 starts at position 1000, so index and
    // value agree from there on, and the sample before stays silent.
    EXPECT_EQ(buffer.getReadPointer(0)[1000], 1000.0f);
    EXPECT_EQ(buffer.getReadPointer(1)[2047], 2047.0f);
}

TEST_F(PatternNodeTest, PatternWithoutInRegionsEntersAtTheLoopBegin) {
    PatternSpec s = spec();
    s.in.clear();
    s.loop = VyxLoop(true, 5000, 100000);
    build(s);
    // With no in-region there is nothing to fade through, so the sync-in length is 0 and the
    // content begins at the loop begin, 5000.
    EXPECT_EQ(node->getSyncInLength(false), 0u);
    node->start(0, VyxStartData());
    EXPECT_EQ(node->getStartData().contentOffset, 5000u);
    EXPECT_EQ(node->getStartData().fadeInLength, 0u);
}

TEST_F(PatternNodeTest, LayersStartAndStopWithTheirPattern) {
    PatternSpec layerSpec = spec();
    layerSpec.id = "layer-1";
    layerSpec.type = VyxPattern::Layer;
    VyxPlaybackRenderPattern layer(makePattern(layerSpec), fakeClip(300000));
    layer.init();
    node->addLayer(&layer);
    node->start(0, syncedAt(96000));
    // The layer was never started itself; its start of 96000 - 48000 comes through the pattern, as
    // do the stop and the reset to U.
    EXPECT_EQ(layer.getStartAbs(), 48000u);
    EXPECT_EQ(layer.getStartData().fadeInLength, 48000u);
    VyxStopData stop;
    stop.leadLength = 0;
    node->stop(50000, stop);
    EXPECT_EQ(layer.getStopAbs(), node->getStopAbs());
    node->reset();
    EXPECT_EQ(layer.getStartAbs(), U);
    layer.deInit();
}

TEST_F(PatternNodeTest, StateFollowsStartAndStopOnUpdate) {
    struct Listener : VyxPlaybackRenderI::VyxPlayackRenderStatus {
        void renderStateChanged(VyxPlaybackRenderI*, uint64_t now, VyxRenderState state) override {
            seen.emplace_back(now, state);
        }
        std::vector<std::pair<uint64_t, VyxRenderState>> seen;
    } listener;
    node->addListener(&listener);
    // Adding the same listener twice must not double its reports, or the list expected below would
    // hold pairs.
    node->addListener(&listener);
    VyxStartData request;
    request.instant = true;
    request.startAbs = 1000;
    node->start(0, request);
    node->update(0, 512);
    node->update(512, 512);
    node->update(1024, 512);
    VyxStopData stop;
    stop.stopAbs = 3000;
    stop.instant = true;
    node->stop(1024, stop);
    node->update(2048, 512);
    node->update(3000, 512);
    node->update(3001, 512);
    using S = VyxRenderState;
    // Changes carry the position of the update that noticed them: the start at 1000 is seen at
    // 1024. The update at 512 changes nothing and reports nothing, and at 3000, the stop itself,
    // the state is still Stopping.
    const std::vector<std::pair<uint64_t, VyxRenderState>> expected = {
        {0, S::Starting}, {1024, S::Playing}, {2048, S::Stopping}, {3001, S::Stopped}};
    EXPECT_EQ(listener.seen, expected);
    node->removeListener(&listener);
}

}  // namespace
}  // namespace Vyx::Cre
