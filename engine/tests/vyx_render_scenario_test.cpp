// Whole render trees on a stack, driven block by block, with clips whose samples
// equal their content positions: each row is one way the music starts, loops, moves
// on or stops.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "render/vyx_render_sequence_patterns.h"
#include "render_test_support.h"

namespace Vyx::Cre {
namespace {

using testing::PatternSpec;
using testing::region;
using testing::RenderTree;
using testing::StackHarness;
using testing::U;
using testing::zone;

// Records in which order patterns come alive (an intro or outro goes straight from
// stopped to stopping: its stop is set with its start) and when each was seen stopped.
class Timeline : public VyxPlaybackRenderI::VyxPlayackRenderStatus {
public:
    // Has to happen before the node first plays, or its start is missing from the order.
    void watch(VyxPlaybackRenderI* node) { node->addListener(this); }
    // A node is listed on its first state other than Stopped; going on from playing to stopping
    // adds nothing because its id is already in the set. Stopped takes the id out again, so a
    // pattern that returns is listed once more. Entries are keyed by model id, so two patterns in
    // one scene must not share one.
    void renderStateChanged(VyxPlaybackRenderI* node, uint64_t now, VyxRenderState state) override {
        const std::string id = node->getModel()->getId();
        if (state == VyxRenderState::Stopped) {
            // A later stop of the same pattern replaces the earlier time.
            stoppedAt[id] = now;
            alive.erase(id);
        } else if (alive.insert(id).second) {
            playing.push_back(id);
        }
    }
    std::vector<std::string> playing;
    std::map<std::string, uint64_t> stoppedAt;
    std::set<std::string> alive;
};

// Rows leave out what they do not need. Without in-regions a pattern enters at its loop begin, as
// the loop row shows, and without out-regions or zones it has no place of its own at which to
// leave.
PatternSpec pattern(const char* id, VyxPattern::PatternType type, VyxLoop loop, std::vector<VyxRegion> in = {},
                    std::vector<VyxRegion> out = {}, std::vector<VyxAllowZone> zones = {}) {
    PatternSpec spec;
    spec.id = id;
    spec.type = type;
    spec.loop = loop;
    spec.in = std::move(in);
    spec.out = std::move(out);
    spec.zones = std::move(zones);
    return spec;
}

// Expected sample at step t of a loop's cross-fade. A quarter of the way, at t = 1200 of 4800, v =
// 0.25, w = 0.1875 and c is about 0.2374, so the loop gain is about 0.2375 and the tail gain about
// 0.9749. Their squares add up to roughly 1, which keeps the power of unrelated signals about
// level.
float scenarioCrossFaded(float loopContent, float tailContent, int t, int xfade) {
    const float v = static_cast<float>(t) / static_cast<float>(xfade);
    const float w = v * (1.0f - v);
    const float c = (1.4186f * w + 1.0f) * w;
    return (v + c) * (v + c) * loopContent + (1.0f - v + c) * (1.0f - v + c) * tailContent;
}

// A stack with one page below its root; patterns are added per row.
struct Scene {
    // With linked set, selecting a second page ends the first one; without it, pages sound
    // together. Both are shown by rows below.
    explicit Scene(bool linked = true) : stack(linked) {
        page = tree.page(nullptr, "page");
        module = tree.module(page, "module");
    }

    // Patterns go to the first module unless another owner is named. The timeline is attached
    // here, so a pattern is watched before the scene can start it.
    VyxPlaybackRenderPattern* add(const PatternSpec& spec, VyxPlaybackRenderElement* owner = nullptr) {
        auto* node = tree.pattern(owner != nullptr ? owner : module, spec);
        timeline.watch(node);
        return node;
    }

    // Called after the patterns are added and before the first selection, since it initialises the
    // finished tree and then installs the page. Only the first page is covered: rows with a second
    // one install it themselves.
    void install() {
        tree.init();
        stack.control().install(true, nullptr, page);
    }

    // Takes effect when the stack runs on, not on return, so rows call runUntil before they look
    // at the result.
    void select(VyxPlaybackRenderI* node, bool on, const VyxTransition& transition) {
        stack.control().select(node, on, transition);
    }

    StackHarness stack;
    RenderTree tree;
    VyxPlaybackRenderElement* page = nullptr;
    VyxPlaybackRenderElement* module = nullptr;
    Timeline timeline;
};

// Block length in samples, 10 ms at 48000 per second. The expected stop times are rounded with it,
// so it has to agree with the blocks the stack is driven in.
constexpr uint64_t kScenarioBlock = 480;

// Selections are carried out by the update of the first block that starts at or after
// the time they were made, before that block is rendered; a stop is seen in the first
// block that starts past it.
uint64_t blockAtOrAfter(uint64_t t) { return (t + kScenarioBlock - 1) / kScenarioBlock * kScenarioBlock; }
// Strictly after, even when t is itself a block start: 72000 is block 150 and gives 72480, while
// blockAtOrAfter(72000) stays at 72000. Off the grid, 52000 gives 52320.
uint64_t blockAfter(uint64_t t) { return t / kScenarioBlock * kScenarioBlock + kScenarioBlock; }

struct Scenario {
    const char* name;
    std::function<void()> run;
};

// Built on first use and then shared, because the test suite asks for the size when it is
// instantiated and for a row by index when a test runs. Each row makes its own scene, so rows do
// not depend on their order.
const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> all = {
        {"InRegionEntryFadesInFromTheInRegionBegin",
         [] {
             Scene scene;
             scene.add(pattern("main", VyxPattern::Main, VyxLoop(true, 0, 192000), {region(1000, 49000)}));
             scene.install();
             scene.select(scene.page, true, VyxTransition::adaptive(false));
             scene.stack.runUntil(100000);
             // Started at 0 from content 1000, on the first sample of the first block.
             auto expected = [](uint64_t t) {
                 // The fade-in lasts as long as the in-region, 49000 - 1000 = 48000 samples. At t
                 // = 24000 the content is 25000 and the gain 0.5, so 12500 is expected; from 48000
                 // on the gain stays at 1.
                 const float gain = std::min(1.0f, static_cast<float>(t) / 48000.0f);
                 return static_cast<float>(1000 + t) * gain;
             };
             for (uint64_t t : {1ull, 480ull, 24000ull, 47999ull, 48000ull, 96000ull})
                 EXPECT_NEAR(scene.stack.at(t), expected(t), expected(t) * 1e-4f + 0.01f) << t;
             EXPECT_EQ(scene.timeline.playing, std::vector<std::string>{"main"});
         }},
        {"LoopWrapsWithItsCrossFadeLength",
         [] {
             Scene scene;
             scene.add(pattern("main", VyxPattern::Main, VyxLoop(true, 48000, 96000, 4800, 0)));
             scene.install();
             scene.select(scene.page, true, VyxTransition::adaptive(false));
             scene.stack.runUntil(110000);
             // Enters at the loop begin (no in-region), so it wraps 48000 samples in.
             const uint64_t wrap = 48000;
             // The last sample before the wrap is plain content: 47999 samples after entering at
             // 48000.
             EXPECT_EQ(scene.stack.at(wrap - 1), 95999.0f);
             for (int k : {0, 1200, 2400, 4799}) {
                 const float expected = scenarioCrossFaded(48000.0f + k, 96000.0f + k, k, 4800);
                 EXPECT_NEAR(scene.stack.at(wrap + k), expected, expected * 1e-5f) << k;
             }
             EXPECT_EQ(scene.stack.at(wrap + 4800), 52800.0f);
             // The second pass ends on the same content as the first, so the fade does not shift
             // or shorten the loop.
             EXPECT_EQ(scene.stack.at(wrap + 48000 - 1), 95999.0f);
         }},
        {"OutRegionExitFadesOutOverTheRegion",
         [] {
             Scene scene;
             auto* main = scene.add(
                 pattern("main", VyxPattern::Main, VyxLoop(true, 0, 192000), {}, {region(60000, 72000, 0, 0.5f)}));
             scene.install();
             scene.select(scene.page, true, VyxTransition::adaptive(false));
             scene.stack.runUntil(4800);
             // Deselecting does not stop the pattern at once. It plays on to its out-region, more
             // than 55000 samples later.
             scene.select(scene.page, false, VyxTransition::adaptive(false));
             scene.stack.runUntil(90000);
             // Playing since 0 from content 0: the region [60000, 72000] ends it at 72000.
             EXPECT_EQ(scene.timeline.stoppedAt.at("main"), blockAfter(72000));
             // A stopped pattern forgets its start, so times have to be read while it is still
             // playing; the stop itself is kept by the timeline.
             EXPECT_EQ(main->getStartAbs(), U) << "reset once stopped";
             EXPECT_NEAR(scene.stack.at(62000), 62000.0f, 1.0f) << "before the fade";
             // The region is 12000 long and the fade takes its last half, 66000 to 72000, so 69000
             // is the middle with gain 0.5. Sample 62000 is inside the region but still at full
             // level.
             EXPECT_NEAR(scene.stack.at(69000), 69000.0f * 0.5f, 2.0f) << "half way through a 6000 fade";
             EXPECT_EQ(scene.stack.at(80000), 0.0f);
         }},
        {"AllowZoneExitCutsAnOutRegionInsideTheZone",
         [] {
             Scene scene;
             scene.add(
                 pattern("main", VyxPattern::Main, VyxLoop(true, 0, 192000), {}, {}, {zone(20000, 100000, 9600)}));
             scene.install();
             scene.select(scene.page, true, VyxTransition::adaptive(false));
             scene.stack.runUntil(30000);
             // 30000 is not a block start, so the selection is carried out at 30240. The region
             // cut there ends at 30240 + 9600 = 39840 and the stop is seen at 40320, well before
             // the silent sample at 50000.
             scene.select(scene.page, false, VyxTransition::adaptive(false));
             scene.stack.runUntil(60000);
             // Asked at 30000: the region begins where the pattern is then and lasts 9600.
             EXPECT_EQ(scene.timeline.stoppedAt.at("main"), blockAfter(blockAtOrAfter(30000) + 9600));
             EXPECT_EQ(scene.stack.at(50000), 0.0f);
         }},
        {"IntroMainWalkAndOutroFollowEachOther",
         [] {
             Scene scene;
             auto* intro = scene.add(pattern("intro", VyxPattern::Intro, VyxLoop(true, 0, 96000), {region(0, 4800)},
                                             {region(20000, 24000)}));
             auto* a = scene.add(
                 pattern("a", VyxPattern::Main, VyxLoop(true, 0, 96000), {region(0, 4800)}, {region(30000, 34000)}));
             auto* b = scene.add(
                 pattern("b", VyxPattern::Main, VyxLoop(true, 0, 96000), {region(0, 4800)}, {region(30000, 34000)}));
             auto* outro = scene.add(pattern("outro", VyxPattern::Outro, VyxLoop(true, 0, 96000), {region(0, 4800)},
                                             {region(20000, 24000)}));
             scene.install();
             scene.select(scene.page, true, VyxTransition::adaptive(false));
             // One block is enough: the intro has started by then and the main pattern's entry has
             // already been set, long before it sounds.
             scene.stack.runUntil(kScenarioBlock);
             EXPECT_EQ(intro->getStartAbs(), 0u) << "the intro enters first, from its in-region";
             EXPECT_EQ(a->getSyncInAbs(), 20000u) << "the main pattern's sync-in on the intro's out-region begin";
             // The sync point is the end of the in-region, 4800 samples into the pattern. To reach
             // it at 20000 the pattern starts at 15200, so it overlaps the intro, which ends at
             // 24000.
             EXPECT_EQ(a->getStartAbs(), 20000u - 4800u);
             auto* sequencer = static_cast<VyxRenderSequencePatterns*>(scene.module->getSequencer());
             // Hands the module the patterns to walk through. They are repeated in turn, which is
             // why a comes back after b in the order checked below.
             sequencer->select(VyxTPItems<VyxPlaybackRenderI>{a, b});
             scene.stack.runUntil(60000);
             EXPECT_EQ(scene.timeline.stoppedAt.at("intro"), blockAfter(24000));
             // Long enough for the walk to come round to a again before the page is deselected.
             scene.stack.runUntil(150000);
             scene.select(scene.page, false, VyxTransition::adaptive(false));
             scene.stack.runUntil(260000);
             const auto& order = scene.timeline.playing;
             // The first four entries and the last are fixed. How many main patterns play in
             // between depends on when the page was deselected, so that part is left open.
             ASSERT_GE(order.size(), 5u);
             EXPECT_EQ((std::vector<std::string>(order.begin(), order.begin() + 4)),
                       (std::vector<std::string>{"intro", "a", "b", "a"}));
             EXPECT_EQ(order.back(), "outro");
             // The intro belongs to the start of the page and is not part of the repeated walk.
             EXPECT_EQ(std::count(order.begin(), order.end(), "intro"), 1);
             EXPECT_EQ(outro->getStartAbs(), U) << "reset after it ended";
             EXPECT_TRUE(scene.timeline.stoppedAt.count("outro"));
             // The page counts as stopped only with its outro over, not from the moment it was
             // deselected.
             EXPECT_EQ(scene.page->getState(), VyxRenderState::Stopped);
         }},
        {"LayersPlayAlongTheMainPattern",
         [] {
             Scene scene;
             scene.add(pattern("main", VyxPattern::Main, VyxLoop(true, 0, 192000)));
             auto* layer = scene.add(pattern("layer", VyxPattern::Layer, VyxLoop(true, 0, 192000)));
             // Adding the pattern to the module is not enough to make it sound along; it also has
             // to be registered as a layer.
             scene.module->addLayer(layer);
             scene.install();
             scene.select(scene.page, true, VyxTransition::adaptive(false));
             scene.stack.runUntil(10000);
             EXPECT_EQ(layer->getStartAbs(), 0u);
             // Both patterns started at 0 on content 0, so sample 5000 is 5000 + 5000. A layer one
             // sample late would give 9999.
             EXPECT_EQ(scene.stack.at(5000), 2.0f * 5000) << "main and layer at the same content";
             // The arguments after the node are the layer index, the volume and a fade time of 0,
             // so the change is complete well before sample 15000.
             scene.stack.control().setVolume(scene.page, 0, 0.0f, 0);
             scene.stack.runUntil(20000);
             EXPECT_EQ(scene.stack.at(15000), 0.0f) << "layer 0 volume reaches every pattern of the page";
         }},
        {"AdaptiveModuleSwitchMeetsOnTheSyncPoint",
         [] {
             Scene scene;
             auto* a = scene.add(pattern("a", VyxPattern::Main, VyxLoop(true, 0, 192000), {}, {region(50000, 52000)}));
             auto* second = scene.tree.module(scene.page, "module2");
             auto* b = scene.add(pattern("b", VyxPattern::Main, VyxLoop(true, 0, 192000), {region(0, 9600)}), second);
             scene.install();
             scene.select(scene.page, true, VyxTransition::adaptive(false));
             scene.stack.runUntil(10000);
             auto* modules = scene.page->getSequencer();
             // Asks the page's own sequencer for the other module, so the page stays selected and
             // only the module below it changes.
             modules->select(true, second, VyxTransition::adaptive(false));
             scene.stack.runUntil(120000);
             EXPECT_EQ(scene.timeline.stoppedAt.at("a"), blockAfter(52000));
             EXPECT_EQ(b->getSyncInAbs(), 50000u);
             // The in-region's 9600 samples come before the sync point: 50000 - 9600 = 40400.
             // Until a ends at 52000 both modules sound, and that stop is seen at 52320.
             EXPECT_EQ(b->getStartAbs(), 50000u - 9600u);
             EXPECT_EQ(a->getStartAbs(), U) << "reset after it ended";
         }},
        {"InstantModuleSwitchCrossFadesOver192000Samples",
         [] {
             Scene scene;
             auto* a = scene.add(pattern("a", VyxPattern::Main, VyxLoop(true, 0, 480000)));
             auto* second = scene.tree.module(scene.page, "module2");
             auto* b = scene.add(pattern("b", VyxPattern::Main, VyxLoop(true, 0, 480000)), second);
             scene.install();
             scene.select(scene.page, true, VyxTransition::adaptive(false));
             // 9600 is block 20 exactly, so the selection is carried out at 9600 itself and the
             // expected times need no rounding.
             scene.stack.runUntil(9600);
             scene.page->getSequencer()->select(true, second, VyxTransition::instant(4000));
             // One more block lets the selection be carried out; before it, neither the stop nor
             // the start asserted here is set.
             scene.stack.runUntil(9600 + kScenarioBlock);
             const uint64_t now = 9600;
             // Neither pattern has regions, so the old one stops and the new one starts from the
             // moment of the switch. Fade-out and fade-in share one length, 192000 samples or 4
             // seconds.
             EXPECT_EQ(a->getStopAbs(), now + 192000);
             EXPECT_EQ(a->getFadeOutLength(), 192000u);
             EXPECT_EQ(b->getStartAbs(), now);
             EXPECT_EQ(b->getStartData().fadeInLength, 192000u);
             scene.stack.runUntil(now + 200000);
             // Half way both are at half gain.
             const uint64_t t = now + 96000;
             // At t = 105600 the first pattern is at content 105600 and the second at 96000. Half
             // of each adds up to 100800.
             const float expected = 0.5f * static_cast<float>(t) + 0.5f * static_cast<float>(t - now);
             EXPECT_NEAR(scene.stack.at(t), expected, expected * 1e-3f);
             EXPECT_EQ(scene.timeline.stoppedAt.at("a"), now + 192000 + kScenarioBlock);
         }},
        {"LinkedPagesFollowEachOther",
         [] {
             Scene scene(true);
             scene.add(pattern("a", VyxPattern::Main, VyxLoop(true, 0, 192000), {}, {region(30000, 31000)}));
             auto* other = scene.tree.page(nullptr, "page2");
             auto* module2 = scene.tree.module(other, "module2");
             scene.add(pattern("b", VyxPattern::Main, VyxLoop(true, 0, 192000)), module2);
             scene.install();
             // The scene's install covers its first page only, so this one is installed here and
             // taken out again at the end of the row.
             scene.stack.control().install(true, nullptr, other);
             scene.select(scene.page, true, VyxTransition::adaptive(false));
             scene.stack.runUntil(4800);
             // The first page is not deselected anywhere: on a linked stack choosing the second
             // one ends it, at its out-region, 30000 to 31000. The stop is seen at 31200.
             scene.select(other, true, VyxTransition::adaptive(false));
             scene.stack.runUntil(60000);
             EXPECT_EQ(scene.timeline.stoppedAt.at("a"), blockAfter(31000));
             EXPECT_EQ(scene.page->getState(), VyxRenderState::Stopped);
             EXPECT_EQ(other->getState(), VyxRenderState::Playing);
             scene.stack.control().install(false, nullptr, other);
         }},
        {"UnlinkedPagesPlaySideBySide",
         [] {
             Scene scene(false);
             scene.add(pattern("a", VyxPattern::Main, VyxLoop(true, 0, 192000)));
             auto* other = scene.tree.page(nullptr, "page2");
             auto* module2 = scene.tree.module(other, "module2");
             scene.add(pattern("b", VyxPattern::Main, VyxLoop(true, 0, 192000)), module2);
             scene.install();
             scene.stack.control().install(true, nullptr, other);
             scene.select(scene.page, true, VyxTransition::instant(0));
             // Both selections are made before anything runs, so both pages start at 0 and the sum
             // at 10000 is exactly twice the content.
             scene.select(other, true, VyxTransition::instant(0));
             scene.stack.runUntil(20000);
             EXPECT_EQ(scene.stack.at(10000), 2.0f * 10000);
             scene.select(scene.page, false, VyxTransition::instant(4000));
             scene.stack.runUntil(20000 + 192000 + 4800);
             // Asked at 20000, carried out at 20160, faded out by 212160 and seen at 212640, which
             // is why the run goes on to 216800.
             EXPECT_EQ(scene.timeline.stoppedAt.at("a"), blockAfter(blockAtOrAfter(20000) + 192000));
             EXPECT_EQ(other->getState(), VyxRenderState::Playing);
             scene.stack.control().install(false, nullptr, other);
         }},
        {"VolumeRampsUseWholeSecondsAndLayerFadesMilliseconds",
         [] {
             Scene scene;
             scene.add(pattern("main", VyxPattern::Main, VyxLoop(true, 0, 480000)));
             scene.install();
             scene.select(scene.page, true, VyxTransition::adaptive(false));
             scene.stack.runUntil(9600);
             // 2999 is cut to 2 seconds, so the ramp covers 96000 samples from 9600 and ends at
             // 105600. With the full 2999 ms the sample checked at 105700 would still sound.
             scene.stack.control().setVolume(scene.page, 0.0f, 2999);  // two whole seconds
             scene.stack.runUntil(9600 + 96000 + 4800);
             const uint64_t t = 9600 + 48000;
             // The glide sums its step per sample in single precision: a small drift.
             EXPECT_NEAR(scene.stack.at(t), 0.5f * static_cast<float>(t), 0.002f * static_cast<float>(t));
             EXPECT_EQ(scene.stack.at(9600 + 96000 + 100), 0.0f);

             // A new scene, because the first one has been turned down to silence.
             Scene layered;
             layered.add(pattern("main", VyxPattern::Main, VyxLoop(true, 0, 480000)));
             layered.install();
             layered.select(layered.page, true, VyxTransition::adaptive(false));
             layered.stack.runUntil(9600);
             layered.stack.control().setVolume(layered.page, 0, 0.0f,
                                               1000);  // 48000 samples from now... of the top render
             layered.stack.runUntil(9600 + 48000 + 4800);
             EXPECT_EQ(layered.stack.at(9600 + 48000 + 100), 0.0f);
             // The first sample of the fade is still audible, so the layer volume glides down and
             // does not jump to 0.
             EXPECT_GT(layered.stack.at(9600), 0.0f);
         }},
    };
    return all;
}

class RenderScenarioTest : public ::testing::TestWithParam<size_t> {};

// The parameter is an index into the rows, so a failure is reported under the name of its row.
TEST_P(RenderScenarioTest, Plays) { scenarios()[GetParam()].run(); }

// Row names become part of the test names, so they must be unique and made of letters, digits or
// underscores. A row added to the list is picked up here without further changes.
INSTANTIATE_TEST_SUITE_P(Rows, RenderScenarioTest, ::testing::Range<size_t>(0, scenarios().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(scenarios()[info.param].name);
                         });

}  // namespace
}  // namespace Vyx::Cre
