/*
 * Fixes the printed form, the defaults and the comparison rule of a transition value. The
 * factories adaptive() and instant() build the values, a stream helper turns them into text, and
 * the remaining tests read fields or derived sample counts directly.
 */
#include "render/vyx_transition.h"

#include <gtest/gtest.h>

#include <sstream>

namespace Vyx::Cre {
namespace {

std::string printedTransition(const VyxTransition& transition) {
    std::ostringstream stream;
    stream << transition;
    return stream.str();
}

TEST(VyxTransitionTest, PrintsEveryKind) {
    struct Case {
        const char* name;
        VyxTransition transition;
        const char* text;
    };
    VyxTransition unknown;
    // This type value matches neither kind that has a text, so nothing is printed after the colon.
    unknown.type = 1;
    // The printed fade is in samples, 48 for each millisecond: 4000 ms gives 192000. The sign
    // survives in print, so -5 ms shows as -240, whereas fadeSamples() returns 0 for the same
    // transition.
    const Case cases[] = {
        {"adaptive", VyxTransition::adaptive(false), "{Transition: Adaptive}"},
        {"adaptive fast", VyxTransition::adaptive(true), "{Transition: AdaptiveFast}"},
        {"instant 4000 ms", VyxTransition::instant(4000), "{Transition: Instant:fade:192000}"},
        {"instant 0 ms", VyxTransition::instant(0), "{Transition: Instant:fade:0}"},
        {"instant -5 ms", VyxTransition::instant(-5), "{Transition: Instant:fade:-240}"},
        {"unknown type", unknown, "{Transition: }"},
    };
    for (const auto& c : cases) EXPECT_EQ(printedTransition(c.transition), c.text) << c.name;
}

TEST(VyxTransitionTest, DefaultIsInstantFastWithoutRetrigger) {
    const VyxTransition transition;
    EXPECT_EQ(transition.type, VyxTransition::Instant);
    EXPECT_EQ(transition.fadeMs, 0);
    EXPECT_EQ(transition.shape, 0.5f);
    EXPECT_TRUE(transition.fast);
    EXPECT_FALSE(transition.retrigger);
    EXPECT_EQ(VyxTransition::instant(4000).fadeSamples(), 192000u);
}

// A negative fade time is kept as given and fades over no samples.
TEST(VyxTransitionTest, ANegativeFadeTimeIsKeptAndFadesOverNoSamples) {
    const VyxTransition transition = VyxTransition::instant(-5);
    EXPECT_EQ(transition.fadeMs, -5);
    EXPECT_EQ(transition.fadeSamples(), 0u);
}

TEST(VyxTransitionTest, SameChangeIgnoresFastAndRetrigger) {
    // The two differ in fast and then also in retrigger, and still count as the same change; a
    // different shape or fade time is what separates them.
    VyxTransition a = VyxTransition::adaptive(false);
    VyxTransition b = VyxTransition::adaptive(true);
    b.retrigger = true;
    EXPECT_TRUE(a.sameChange(b));
    b.shape = 0.7f;
    EXPECT_FALSE(a.sameChange(b));
    EXPECT_FALSE(VyxTransition::instant(10).sameChange(VyxTransition::instant(20)));
}

}  // namespace
}  // namespace Vyx::Cre
