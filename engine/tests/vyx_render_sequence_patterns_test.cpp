/*
 * Checks how a module's pattern sequencer chains intro, main patterns, outros and layers, on a
 * real render tree instead of fakes. Each test calls build() first, then starts the module and
 * steps time with run(), because pattern ends and queued switches take effect in the block
 * updates. Most expected times come from laying one pattern's sync-in on the sync-out of the
 * pattern before it. The regions given in build() are positions inside a pattern, whereas the
 * getters return absolute samples.
 */
#include "render/vyx_render_sequence_patterns.h"

#include <gtest/gtest.h>

#include "playback_test_doubles.h"
#include "render_test_support.h"

namespace Vyx::Cre {
namespace {

using testing::PatternSpec;
using testing::RecordingSequencerListener;
using testing::region;
using testing::RenderTree;
using testing::U;

VyxStopData adaptiveStop() {
    VyxStopData stop;
    // Asks for no lead of its own; where the module has outros, the sequencer still allows for the
    // longest outro sync-in.
    stop.leadLength = 0;
    return stop;
}

PatternSpec spec(const char* id, VyxPattern::PatternType type, std::vector<VyxRegion> in, std::vector<VyxRegion> out,
                 uint8_t group = 0) {
    PatternSpec s;
    s.id = id;
    s.type = type;
    // The loop keeps a pattern going past its out-regions until the sequencer asks it to leave.
    s.loop = VyxLoop(true, 0, 96000);
    s.in = std::move(in);
    s.out = std::move(out);
    s.group = group;
    return s;
}

// Fixture with one page and one module, whose patterns build() chooses through its flags.
class PatternSequencerTest : public ::testing::Test {
protected:
    void build(bool intro, bool outros, bool layer = false) {
        page = tree.page(nullptr, "page");
        module = tree.module(page, "module");
        if (intro)
            this->intro =
                tree.pattern(module, spec("intro", VyxPattern::Intro, {region(0, 4800)}, {region(40000, 48000)}));
        // The in-region gives a sync-in 10000 long, and playing begins at content position 1000.
        // Started at 0, the pattern reaches its out-region of group 2 at 49000 and leaves it at
        // 51000.
        a = tree.pattern(module, spec("a", VyxPattern::Main, {region(1000, 11000)}, {region(50000, 52000, 2)}));
        b = tree.pattern(module, spec("b", VyxPattern::Main, {region(0, 2000)}, {region(30000, 31000)}));
        c = tree.pattern(module, spec("c", VyxPattern::Main, {region(0, 2000)}, {region(30000, 31000)}));
        if (outros) {
            outro0 = tree.pattern(module, spec("outro0", VyxPattern::Outro, {region(0, 2000)}, {}, 0));
            outro2 = tree.pattern(module, spec("outro2", VyxPattern::Outro, {region(0, 3000)}, {}, 2));
        }
        if (layer) {
            this->layer = tree.pattern(module, spec("layer", VyxPattern::Layer, {}, {}));
            module->addLayer(this->layer);
        }
        tree.init();
        module->prepare();
        // The listener is added after init and prepare, so its log begins with what the test
        // itself causes.
        sequencer().addListener(&listener);
    }

    VyxRenderSequencePatterns& sequencer() { return *static_cast<VyxRenderSequencePatterns*>(module->getSequencer()); }

    // Blocks as the priority processor runs them: patterns first, then their module.
    void run(uint64_t from, uint64_t to, int block = 1000) {
        // Whole blocks are run, so the end is rounded up: run(0, 2500) renders the blocks at 0,
        // 1000 and 2000 and stops at 3000.
        for (uint64_t t = from; t < to; t += static_cast<uint64_t>(block)) {
            for (VyxPlaybackRenderI* child : module->getChilds()) child->update(t, block);
            module->update(t, block);
        }
    }

    std::vector<std::string> playingOrder() const {
        std::vector<std::string> ids;
        // A pattern that plays twice appears twice, in the order of the reports, which is what
        // makes a walk's repetition visible.
        for (const auto& s : listener.states)
            if (s.state == VyxRenderState::Playing) ids.push_back(s.node->getModel()->getId());
        return ids;
    }

    RenderTree tree;
    // These pointers stay null until build(), and the optional patterns stay null when their flag
    // is off.
    VyxPlaybackRenderElement* page = nullptr;
    VyxPlaybackRenderElement* module = nullptr;
    VyxPlaybackRenderPattern* intro = nullptr;
    VyxPlaybackRenderPattern* a = nullptr;
    VyxPlaybackRenderPattern* b = nullptr;
    VyxPlaybackRenderPattern* c = nullptr;
    VyxPlaybackRenderPattern* outro0 = nullptr;
    VyxPlaybackRenderPattern* outro2 = nullptr;
    VyxPlaybackRenderPattern* layer = nullptr;
    RecordingSequencerListener listener;
};

TEST_F(PatternSequencerTest, IntroLeadsIntoTheMainPatternsSyncPoint) {
    build(true, false);
    EXPECT_EQ(sequencer().getIntro(), intro);
    EXPECT_EQ(sequencer().getSyncInLength(false), 4800u);
    // A fast start leaves out the intro and its 4800 samples of sync-in.
    EXPECT_EQ(sequencer().getSyncInLength(true), 0u);
    module->start(0, VyxStartData());
    EXPECT_EQ(intro->getStartAbs(), 0u);
    EXPECT_EQ(intro->getStopAbs(), 48000u);
    EXPECT_EQ(intro->getSyncOutAbs(), 40000u);
    EXPECT_EQ(a->getSyncInAbs(), 40000u);
    // The intro's out-region starts at 40000, and the sync-in of a is 10000 long, so a begins at
    // 40000 - 10000 = 30000 and overlaps the end of the intro.
    EXPECT_EQ(a->getStartAbs(), 30000u);
    EXPECT_EQ(module->getStartAbs(), 0u);
}

TEST_F(PatternSequencerTest, FastStartSkipsTheIntro) {
    build(true, false);
    VyxStartData request;
    request.fast = true;
    module->start(0, request);
    EXPECT_EQ(intro->getStartAbs(), U);
    EXPECT_EQ(a->getStartAbs(), 0u);
}

TEST_F(PatternSequencerTest, AdaptiveStopPlaysTheOutroOfTheOutRegionsGroup) {
    build(false, true);
    module->start(0, VyxStartData());
    run(0, 5000);
    VyxStopData stop;
    stop.leadLength = 0;
    module->stop(5000, stop);
    // lead = the longest outro intro (3000); a left at its out-region of group 2.
    ASSERT_EQ(a->getOutGroup(), 2);
    // The out-region ends at content position 52000 and a started at position 1000, so the stop is
    // 51000. The sync-out at 49000 is far enough behind 5000 + 3000 to be reached with the full
    // lead.
    EXPECT_EQ(a->getStopAbs(), 51000u);
    EXPECT_EQ(outro2->getSyncInAbs(), a->getSyncOutAbs());
    EXPECT_EQ(outro0->getStartAbs(), U);
    // The run is over at once, but the sequencer stays in the stopping state while a and the outro
    // play out.
    EXPECT_TRUE(sequencer().isStopping());
    EXPECT_FALSE(sequencer().isRunning());
}

TEST_F(PatternSequencerTest, FirstOutroWhenNoneHasTheGroup) {
    build(false, true);
    // Now the outros have groups 0 and 5, and neither matches group 2 of the out-region that a
    // leaves by.
    std::static_pointer_cast<VyxPattern>(outro2->getModel())->setGroup(5);
    module->start(0, VyxStartData());
    run(0, 5000);
    module->stop(5000, adaptiveStop());
    EXPECT_EQ(outro0->getSyncInAbs(), a->getSyncOutAbs());
}

TEST_F(PatternSequencerTest, WalkPlaysItsPatternsInTurn) {
    build(false, false);
    sequencer().select(VyxTPItems<VyxPlaybackRenderI>{a, b, c});
    module->start(0, VyxStartData());
    run(0, 400000);
    const auto order = playingOrder();
    // The walk goes round for as long as the module runs, so the log may hold more than one turn;
    // the fourth entry shows the wrap back to a.
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ((std::vector<std::string>(order.begin(), order.begin() + 4)),
              (std::vector<std::string>{"a", "b", "c", "a"}));
    // Each next pattern's sync-in sits on the sync-out of the one before.
    EXPECT_EQ(sequencer().getSelection().size(), 3u);
}

TEST_F(PatternSequencerTest, ReselectingThePlayingPatternDoesNothing) {
    build(false, false);
    module->start(0, VyxStartData());
    run(0, 3000);
    sequencer().select(true, a, VyxTransition::adaptive(true));
    EXPECT_FALSE(sequencer().isPending());
    sequencer().select(true, b, VyxTransition::adaptive(true));
    EXPECT_TRUE(sequencer().isPending());
    // A single block is enough, since select() only queues the switch and the update schedules
    // both patterns.
    run(3000, 4000);
    EXPECT_NE(a->getStopAbs(), U) << "switches at the next update";
    EXPECT_EQ(b->getSyncInAbs(), a->getSyncOutAbs());
}

TEST_F(PatternSequencerTest, SelectingAnythingButAMainPatternIsIgnored) {
    build(true, true);
    sequencer().select(true, intro, VyxTransition::instant(0));
    sequencer().select(VyxTPItems<VyxPlaybackRenderI>{a, outro0});
    EXPECT_EQ(sequencer().getSelection().size(), 1u);
    EXPECT_EQ(sequencer().getSelection().at(0), a);
}

TEST_F(PatternSequencerTest, InstantStartWithDefaultFadeFadesOutOverThirtySamples) {
    build(false, false);
    module->start(0, VyxStartData());
    run(0, 5000);
    sequencer().select(true, b, VyxTransition::instant(0));
    VyxStartData request;
    request.instant = true;
    sequencer().start(5000, request);
    // The default fade of 30 samples gives 5000 + 30 = 5030. Unlike a module's cross-fade, the two
    // patterns do not overlap.
    EXPECT_EQ(a->getStopAbs(), 5030u);
    EXPECT_EQ(a->getStopData().fadeOutLength, 30u);
    EXPECT_EQ(b->getStartAbs(), 5030u) << "the new pattern starts when the faded one ends";
}

TEST_F(PatternSequencerTest, LayersFollowTheMainPatternAndAreResetWhenItEnds) {
    build(false, false, true);
    module->start(0, VyxStartData());
    EXPECT_EQ(layer->getStartAbs(), a->getStartAbs());
    run(0, 5000);
    module->stop(5000, adaptiveStop());
    EXPECT_EQ(layer->getStopAbs(), a->getStopAbs());
    // The stop time is read before the blocks run, because it is cleared once the pattern is
    // reset. The extra 3000 samples leave room for the end to be reported and handled.
    run(5000, a->getStopAbs() + 3000);
    EXPECT_EQ(layer->getStartAbs(), U);
    EXPECT_FALSE(sequencer().isStopping());
    EXPECT_FALSE(sequencer().isRunning());
    EXPECT_TRUE(sequencer().getActive().empty());
}

TEST_F(PatternSequencerTest, StartingAgainCancelsAScheduledStopButNotAFadeOut) {
    build(false, false);
    module->start(0, VyxStartData());
    run(0, 5000);
    module->stop(5000, adaptiveStop());
    const uint64_t stopAt = a->getStopAbs();
    ASSERT_NE(stopAt, U);
    module->start(6000, VyxStartData());
    EXPECT_EQ(a->getStopAbs(), U) << "only scheduled: cancelled";

    module->stop(7000, adaptiveStop());
    // Read before running on: past this point the pattern is already leaving, and a new start no
    // longer cancels the stop.
    const uint64_t fadeStart = a->getFadeOutStartAbs();
    run(7000, fadeStart + 1000);
    module->start(fadeStart + 1000, VyxStartData());
    EXPECT_NE(a->getStopAbs(), U) << "in fade-out: nothing at once";
    // The start request is kept while the pattern fades. The run has to pass its end so that it
    // can be reset and started again.
    run(fadeStart + 1000, a->getStopAbs() + 4000);
    EXPECT_NE(a->getStartAbs(), U) << "started afresh once it had stopped";
    EXPECT_GT(a->getStartAbs(), fadeStart);
}

}  // namespace
}  // namespace Vyx::Cre
