#include "dsp/vyx_shape_granular.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "dsp/vyx_render_random.h"
#include "dsp_test_signals.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

TEST(VyxShapeGranular, Identity) {
    VyxShapeGranular stage;
    EXPECT_EQ(stage.getId(), "");
    auto* group = stage.getParameterLayout();
    ASSERT_EQ(group->count(), 1);
    EXPECT_FLOAT_EQ(group->findById(0)->getValue(), 0.9f);
}

// Whether the first block's two grains draw the same start from a generator started at
// `seed`: each grain draws its amplitude, its start and its offset, in that order.
bool firstTwoStartsMeet(uint64_t seed) {
    VyxRenderRandom random(seed);
    int32_t draws[6];
    for (int32_t& draw : draws) draw = random.next();
    return draws[1] % 512 == draws[4] % 512;
}

uint64_t firstSeedWhere(bool meet) {
    uint64_t seed = 1;
    while (firstTwoStartsMeet(seed) != meet) ++seed;
    return seed;
}

TEST(VyxShapeGranular, FirstBlockIsSilentAndAddsTwoGrains) {
    struct Case {
        const char* name;
        uint64_t seed;
        int32_t grains;
    };
    // Two new grains a block; one when both drew the same start, the second then replacing
    // the first.
    const Case cases[] = {{"two starts", firstSeedWhere(false), 2}, {"one start twice", firstSeedWhere(true), 1}};
    for (const Case& c : cases) {
        VyxShapeGranular stage(c.seed);
        VyxAudioBuffer<float> buffer(2, 1024);
        fillSine(buffer, 440.0, 1.0f);
        stage.process(buffer, 0, 1024);
        EXPECT_EQ(peak(buffer, 0, 0, 1024), 0.0f) << c.name;
        EXPECT_EQ(peak(buffer, 1, 0, 1024), 0.0f) << c.name;
        EXPECT_EQ(stage.liveGrains(), c.grains) << c.name;
    }
}

TEST(VyxShapeGranular, GrainsStayBoundedAndOutputStaysInRange) {
    VyxShapeGranular stage(firstSeedWhere(false));
    VyxAudioBuffer<float> buffer(2, 1024);
    float loudest = 0.0f;
    // Three seconds of a loud sine: enough for the grain pool to fill and turn over.
    for (int block = 0; block < 150; ++block) {
        fillSine(buffer, 220.0, 1.0f, static_cast<int64_t>(block) * 1024);
        const int32_t before = stage.liveGrains();
        stage.process(buffer, static_cast<uint64_t>(block) * 1024, 1024);
        EXPECT_LE(stage.liveGrains(), VyxShapeGranular::kMaxGrains) << block;
        // Until the first grains end (their 28320 frames after a start within half a
        // second), every block adds its two.
        if (block < 10) {
            EXPECT_EQ(stage.liveGrains(), before + 2) << block;
        }
        for (int c = 0; c < 2; ++c) {
            const float p = peak(buffer, c, 0, 1024);
            EXPECT_LE(p, 1.0f) << block;
            loudest = std::max(loudest, p);
        }
    }
    EXPECT_EQ(stage.liveGrains(), VyxShapeGranular::kMaxGrains);
    EXPECT_GT(loudest, 0.1f);  // the grains are heard
}

// Grains are chosen on the render thread, which must never wait on the C library's
// generator lock: rand()'s sequence is exactly where it was after a second of grains.
TEST(VyxShapeGranular, GrainChoicesLeaveTheProcessWideGeneratorAlone) {
    std::srand(42);
    const int expected = std::rand();
    std::srand(42);
    VyxShapeGranular stage;
    VyxAudioBuffer<float> buffer(2, 1024);
    for (int block = 0; block < 50; ++block) {
        fillSine(buffer, 220.0, 1.0f, static_cast<int64_t>(block) * 1024);
        stage.process(buffer, static_cast<uint64_t>(block) * 1024, 1024);
    }
    EXPECT_GT(stage.liveGrains(), 0);
    EXPECT_EQ(std::rand(), expected);
}

TEST(VyxShapeGranular, ExtraChannelsAreClearedNotRecorded) {
    VyxShapeGranular stage;
    VyxAudioBuffer<float> buffer(3, 512);
    for (int block = 0; block < 120; ++block) {
        fillConstant(buffer, 0.0f);
        for (int i = 0; i < 512; ++i) buffer.getWritePointer(2)[i] = 0.9f;  // only the third channel has sound
        stage.process(buffer, static_cast<uint64_t>(block) * 512, 512);
        EXPECT_EQ(peak(buffer, 2, 0, 512), 0.0f) << block;
        EXPECT_EQ(peak(buffer, 0, 0, 512), 0.0f) << block;
    }
}

TEST(VyxShapeGranular, GrainEnvelopeRisesHoldsAndFalls) {
    VyxShapeGranular::Grain grain;
    grain.length = 1000;
    grain.attack = 0.16f;
    grain.inverseAttack = 1.0f / 0.16f;
    grain.attackEnd = 0.76f;
    grain.inverseRelease = 1.0f / 0.24f;
    grain.curve = 0.7f;
    grain.inverseLength = 1.0f / 1000.0f;
    EXPECT_EQ(grain.envelope(-1), 0.0f);
    EXPECT_NEAR(grain.envelope(0), 0.0f, 1e-6f);
    EXPECT_NEAR(grain.envelope(160), 1.0f, 1e-5f);
    EXPECT_EQ(grain.envelope(500), 1.0f);
    EXPECT_NEAR(grain.envelope(760), 1.0f, 1e-5f);
    EXPECT_NEAR(grain.envelope(1000), 0.0f, 1e-5f);
    grain.curve = 0.0f;  // straight lines
    EXPECT_NEAR(grain.envelope(80), 0.5f, 1e-6f);
    EXPECT_NEAR(grain.envelope(880), 0.5f, 1e-5f);
}

TEST(VyxShapeGranular, GrainReadsHistoryAtDoubleSpeedAtTheBlocksOwnFrames) {
    // A history whose samples equal their positions: with speed 2 the grain at offset
    // x reads position offset + 2x - 2 (B of the four interpolation points).
    VyxAudioBuffer<float> history(1, 96000);
    for (int i = 0; i < 96000; ++i) history.getWritePointer(0)[i] = static_cast<float>(i);
    VyxShapeGranular::Grain grain;
    grain.start = 1000;
    grain.length = 28319;
    grain.offset = 100;
    grain.attack = 0.0001f;
    grain.inverseAttack = 10000.0f;
    grain.attackEnd = 0.9999f;
    grain.inverseRelease = 10000.0f;
    grain.curve = 0.7f;
    grain.inverseLength = 1.0f / 28319.0f;
    grain.speed = 2.0f;
    grain.amplitude = 1.0f;
    VyxAudioBuffer<float> out(1, 64);
    fillConstant(out, 0.0f);
    // t is not a multiple of the block length: frame 0 must be position t.
    grain.process(out, 64, history, 5010);
    for (int frame : {0, 1, 63}) {
        const int x = 5010 + frame - 1000;
        EXPECT_NEAR(out.getReadPointer(0)[frame], static_cast<float>(100 + 2 * x - 2), 1e-2f) << frame;
    }
}
