/*
 * Pins down what a render stage does by default, through a stub that adds nothing but an id and
 * empty hooks. Start and end share one sentinel for undefined; setting them decides both the
 * printed text and whether a block is rendered, and reset puts the sentinel back.
 */
#include "dsp/vyx_render_base.h"

#include <gtest/gtest.h>

using namespace Vyx::Cre;

namespace {

class NamedStage : public VyxRenderBase {
public:
    std::string getId() const override { return "Probe"; }
    void prepareToPlay(double, int32_t) override {}
    void process(VyxAudioBuffer<float>&, uint64_t, int32_t) override {}
};

}  // namespace

TEST(VyxRenderBase, FreshStageIsUndefinedEverywhere) {
    NamedStage stage;
    EXPECT_EQ(stage.getStart(), VyxRenderPositions::kVyxUndefinedPosition);
    EXPECT_EQ(stage.getEnd(), VyxRenderPositions::kVyxUndefinedPosition);
    // The sentinel is 2^48 - 1, not the largest uint64_t, so code must compare with the constant
    // rather than with all bits set.
    EXPECT_EQ(VyxRenderPositions::kVyxUndefinedPosition, 281474976710655ull);
    EXPECT_EQ(stage.getChannels(), 2);
    EXPECT_EQ(stage.count(), 1);
    EXPECT_EQ(stage.getParameterLayout(), nullptr);
    EXPECT_EQ(stage.toString(), "{Render:Probe Start:undefined End:undefined");
    // Undefined start: no real position is ever rendered.
    EXPECT_FALSE(stage.hasToRender(0, 512));
    EXPECT_FALSE(stage.hasToRender(1'000'000'000, 512));
}

TEST(VyxRenderBase, HasToRenderOnlyWhenTheBlockLiesWhollyInside) {
    NamedStage stage;
    stage.setStart(1000);
    stage.setEnd(2000);
    struct Case {
        const char* name;
        uint64_t t;
        int32_t n;
        bool expected;
    };
    // The end is exclusive: 1000 + 1000 reaches exactly 2000 and counts as inside, while 1950 +
    // 100 = 2050 does not. A block that only overlaps the range is refused whole, not cut.
    const Case cases[] = {
        {"exactly the range", 1000, 1000, true}, {"inside", 1200, 100, true}, {"straddles start", 990, 100, false},
        {"straddles end", 1950, 100, false},     {"before", 0, 100, false},   {"after", 2000, 100, false},
    };
    for (const Case& c : cases) EXPECT_EQ(stage.hasToRender(c.t, c.n), c.expected) << c.name;
}

TEST(VyxRenderBase, ToStringPrintsDefinedPositions) {
    NamedStage stage;
    stage.setStart(48000);
    EXPECT_EQ(stage.toString(), "{Render:Probe Start:48000 End:undefined");
    stage.setEnd(96000);
    EXPECT_EQ(stage.toString(), "{Render:Probe Start:48000 End:96000");
    stage.reset();
    EXPECT_EQ(stage.toString(), "{Render:Probe Start:undefined End:undefined");
}

TEST(VyxRenderBase, RelativeSampleTime) {
    NamedStage stage;
    stage.setStart(1000);
    EXPECT_EQ(stage.getRelativeSampleTime(1500), 500);
    EXPECT_EQ(stage.getRelativeSampleTime(1000), 0);
    // The difference is signed although positions are unsigned: 900 - 1000 must give -100 and not
    // wrap round.
    EXPECT_EQ(stage.getRelativeSampleTime(900), -100);
}

TEST(VyxRenderBase, SetStartPositionHasNoEffect) {
    NamedStage stage;
    stage.setStart(10);
    stage.setStartPosition(99);
    EXPECT_EQ(stage.getStart(), 10u);
}
