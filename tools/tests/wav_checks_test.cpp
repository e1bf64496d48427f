#include "wav_checks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

namespace {

namespace fs = std::filesystem;

// Two tones handing over: `out` falls and `in` rises linearly over `fade` seconds from
// `at`, each alone before and after. The sound coming in may hold a faint partial of its
// own at the pitch going out (`residue`, of the out tone's amplitude), as a location's
// wind holds a little of every low pitch.
lw::wav::Recording handOver(double at, double fade, double seconds, double residue = 0.0) {
    lw::wav::Recording recording;
    recording.rate = 8000;
    recording.mono.resize(static_cast<std::size_t>(seconds * recording.rate));
    for (std::size_t i = 0; i < recording.mono.size(); ++i) {
        const double t = static_cast<double>(i) / recording.rate;
        const double in = std::clamp((t - at) / fade, 0.0, 1.0);
        recording.mono[i] = 0.2 * (1.0 - in + residue * in) * std::sin(2 * std::numbers::pi * 146.83 * t) +
                            0.2 * in * std::sin(2 * std::numbers::pi * 164.81 * t);
    }
    return recording;
}

std::string script(const std::string& text) {
    const fs::path path = fs::temp_directory_path() / ("wav_checks_test_" + std::to_string(::getpid()) + ".checks");
    std::ofstream(path) << text;
    return path.string();
}

TEST(WavChecks, ACrossFadeIsMeasuredAgainstTheLengthTheChecksAreGiven) {
    struct Case {
        const char* name;
        double heard;  // the fade's length in the recording
        double said;   // the length the checks name
        bool passes;
        double residue = 0.0;
    };
    const Case cases[] = {
        {"the configured length", 6.0, 6.0, true},
        {"the built-in default's shorter fade", 4.0, 6.0, false},
        {"a fade longer than configured", 6.0, 4.0, false},
        {"a short configuration heard as it is", 2.5, 2.5, true},
        {"the default's fade for a short configuration", 4.0, 2.5, false},
        // A partial of the incoming sound 28 dB under the out tone, above the thousandth that
        // counts as a fade under way: only what stands above it counts.
        {"the configured length over the incoming sound's partial", 6.0, 6.0, true, 0.04},
        {"the default's shorter fade over the incoming sound's partial", 4.0, 6.0, false, 0.04},
    };
    const std::string checks = script(
        "crossfade hand-over 146.83 164.81 tap decisive\n"
        "tone      after     164.81 tap+decisive+0.5 tap+decisive+1.5\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const lw::wav::Recording recording = handOver(2.0, c.heard, 10.0, c.residue);
        const lw::wav::Summary summary = lw::wav::runChecks(recording, checks, {{"tap", 2.0}}, {{"decisive", c.said}});
        EXPECT_EQ(summary.failed == 0, c.passes);
    }
    std::remove(checks.c_str());
}

TEST(WavChecks, ANameNobodySetMakesTheLineUnreadable) {
    const std::string checks = script("crossfade hand-over 146.83 164.81 tap decisive\n");
    const lw::wav::Summary summary = lw::wav::runChecks(handOver(2.0, 4.0, 10.0), checks, {{"tap", 2.0}});
    EXPECT_EQ(summary.passed, 0);
    EXPECT_EQ(summary.failed, 1);
    std::remove(checks.c_str());
}

}  // namespace
