#include "dsp/vyx_render_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Vyx::Cre;

// The stages reduce draws modulo 10000 (dither) and 512 (grains), as they did with rand():
// every residue must come up equally often, and the draws must cover the whole range.
TEST(VyxRenderRandom, ResiduesAreUniformOverTheWholeRange) {
    struct Case {
        const char* name;
        int32_t modulus;
    };
    const Case cases[] = {{"dither's 10000", 10000}, {"grains' 512", 512}, {"halves", 2}};
    constexpr int kDraws = 2'000'000;
    for (const Case& c : cases) {
        VyxRenderRandom random(7);
        std::vector<int> counts(static_cast<size_t>(c.modulus), 0);
        int32_t lowest = VyxRenderRandom::kMax;
        int32_t highest = 0;
        for (int i = 0; i < kDraws; ++i) {
            const int32_t u = random.next();
            ASSERT_GE(u, 0);
            lowest = std::min(lowest, u);
            highest = std::max(highest, u);
            ++counts[static_cast<size_t>(u % c.modulus)];
        }
        // Pearson's statistic against equal counts; its mean is modulus - 1 and its standard
        // deviation about sqrt(2 (modulus - 1)). Six deviations either way.
        const double expected = static_cast<double>(kDraws) / c.modulus;
        double chiSquare = 0.0;
        for (int n : counts) chiSquare += (n - expected) * (n - expected) / expected;
        const double spread = 6.0 * std::sqrt(2.0 * (c.modulus - 1));
        EXPECT_LT(chiSquare, (c.modulus - 1) + spread) << c.name;
        EXPECT_GT(chiSquare, (c.modulus - 1) - spread) << c.name;
        EXPECT_LT(lowest, VyxRenderRandom::kMax / 1000) << c.name;
        EXPECT_GT(highest, VyxRenderRandom::kMax - VyxRenderRandom::kMax / 1000) << c.name;
    }
}

TEST(VyxRenderRandom, SuccessiveDrawsAreUncorrelated) {
    // The dither adds two successive draws; a correlation between them would bend the
    // triangle.
    VyxRenderRandom random(11);
    constexpr int kPairs = 1'000'000;
    double sumX = 0, sumY = 0, sumXY = 0, sumXX = 0, sumYY = 0;
    for (int i = 0; i < kPairs; ++i) {
        const double x = random.next() % 10000;
        const double y = random.next() % 10000;
        sumX += x;
        sumY += y;
        sumXY += x * y;
        sumXX += x * x;
        sumYY += y * y;
    }
    const double covariance = sumXY / kPairs - (sumX / kPairs) * (sumY / kPairs);
    const double varianceX = sumXX / kPairs - (sumX / kPairs) * (sumX / kPairs);
    const double varianceY = sumYY / kPairs - (sumY / kPairs) * (sumY / kPairs);
    EXPECT_NEAR(covariance / std::sqrt(varianceX * varianceY), 0.0, 0.005);
}

TEST(VyxRenderRandom, EachGeneratorStartsFromASeedOfItsOwn) {
    VyxRenderRandom first;
    VyxRenderRandom second;
    std::vector<int32_t> a, b;
    for (int i = 0; i < 64; ++i) {
        a.push_back(first.next());
        b.push_back(second.next());
    }
    EXPECT_NE(a, b);
    // A seed given is a sequence repeated.
    VyxRenderRandom again(7), twice(7);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(again.next(), twice.next());
}
