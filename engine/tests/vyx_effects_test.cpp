// Every effect, at its built-in defaults and at extreme settings: silence in gives
// silence out, and a full-scale sine never produces NaN or infinity.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "dsp/vyx_master_limiter.h"
#include "dsp/vyx_plugins_builder.h"
#include "dsp/vyx_render_parameter_group.h"
#include "dsp/vyx_shape_dither.h"
#include "dsp_test_signals.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

namespace {

// An id is looked up in the layout of the stage under test, so the same number addresses different
// parameters in different cases.
struct Setting {
    int32_t id;
    float value;
};

// Holds a factory instead of an instance, so each test builds its own stage and no filter or
// envelope state leaks from one run into the next.
struct EffectCase {
    const char* name;
    std::function<std::unique_ptr<VyxRenderI>()> create;
    std::vector<Setting> settings;
    // Enabled dither adds its noise to silence by design.
    bool silentOnSilence = true;
};

// The id is captured by value because the returned function is called long after this one has
// returned.
std::function<std::unique_ptr<VyxRenderI>()> plugin(int32_t id) {
    return [id] { return VyxPluginsBuilder::createPlugin(id); };
}

template <typename T>
std::function<std::unique_ptr<VyxRenderI>()> direct() {
    return [] { return std::make_unique<T>(); };
}

// Settings are applied in the order listed: the boosted soft clipper gets id 0, then 2, then 1. An
// empty list leaves the stage at its defaults.
std::vector<EffectCase> allEffects() {
    return {
        {"volume", plugin(1), {}},
        {"volume silent", plugin(1), {{0, 0.0f}}},
        {"pan", plugin(2), {}},
        {"pan hard left sin3dB", plugin(2), {{0, -1.0f}, {1, 2.0f}}},
        {"pan right squareRoot3dB", plugin(2), {{0, 0.7f}, {1, 3.0f}}},
        {"gain", plugin(3), {}},
        {"gain 400 %", plugin(3), {{0, 400.0f}}},
        {"soft clipper off", plugin(30), {}},
        {"soft clipper on, boosted", plugin(30), {{0, 1.0f}, {2, 10.0f}, {1, -3.0f}}},
        {"distortion", plugin(61), {}},
        {"distortion extreme", plugin(61), {{0, 50.0f}, {1, 1.0f}, {2, -40.0f}, {3, 100.0f}}},
        {"simple low-pass", plugin(62), {}},
        {"simple high-pass 20 Hz", plugin(62), {{0, 20.0f}, {1, 1.0f}}},
        {"chebyshev low-pass", plugin(63), {}},
        {"chebyshev low-pass 16 Hz +25 dB", plugin(63), {{1, 16.0f}, {0, 25.0f}, {2, 100.0f}}},
        {"chebyshev high-pass 1 kHz", plugin(63), {{1, 1000.0f}, {3, 1.0f}, {2, 0.0f}}},
        {"chebyshev band-pass 20 kHz", plugin(63), {{1, 20000.0f}, {3, 2.0f}, {0, -25.0f}}},
        {"granular", plugin(91), {}},
        {"limiter off", direct<VyxMasterLimiter>(), {}},
        {"limiter on, hard",
         direct<VyxMasterLimiter>(),
         {{0, 1.0f}, {1, -20.0f}, {3, 0.0f}, {4, 10.0f}, {5, 0.0f}, {6, -6.0f}}},
        {"limiter on, soft",
         direct<VyxMasterLimiter>(),
         {{0, 1.0f}, {1, -0.1f}, {3, 1000.0f}, {5, 1000.0f}, {6, 0.0f}}},
        {"dither off", direct<VyxShapeDither>(), {}},
        {"dither on without noise", direct<VyxShapeDither>(), {{0, 1.0f}, {6, 0.0f}}},
        {"dither on", direct<VyxShapeDither>(), {{0, 1.0f}, {3, 1.0f}, {2, 48.0f}}, false},
        {"dither 32 bits", direct<VyxShapeDither>(), {{0, 1.0f}, {1, 32.0f}, {5, 2.0f}, {6, 4.0f}}, false},
    };
}

// Parameters are set before prepareToPlay, so a stage is prepared with its final settings. The
// findById result is used directly, so every listed id has to exist in that stage's layout.
std::unique_ptr<VyxRenderI> makeEffect(const EffectCase& c) {
    auto stage = c.create();
    for (const Setting& s : c.settings) stage->getParameterLayout()->findById(s.id)->setValue(s.value);
    stage->prepareToPlay(48000.0, 1024);
    return stage;
}

// 60 blocks of 1024 samples are 61440 samples, or 1.28 seconds at 48 kHz.
constexpr int kBlocks = 60;  // over a second: long enough for grains and glides

}  // namespace

TEST(VyxEffects, SilenceGivesSilence) {
    for (const EffectCase& c : allEffects()) {
        if (!c.silentOnSilence) continue;
        auto stage = makeEffect(c);
        VyxAudioBuffer<float> buffer(2, 1024);
        bool silent = true;
        // The loop ends at the first block that is not silent, and the expectation after it names
        // the case, so a failing effect is reported once and the others still run.
        for (int block = 0; block < kBlocks && silent; ++block) {
            // Processing happens in place, so without this refill the next block would be fed the
            // previous output instead of silence.
            fillConstant(buffer, 0.0f);
            stage->process(buffer, static_cast<uint64_t>(block) * 1024, 1024);
            silent = peak(buffer, 0, 0, 1024) == 0.0f && peak(buffer, 1, 0, 1024) == 0.0f;
        }
        EXPECT_TRUE(silent) << c.name;
    }
}

TEST(VyxEffects, FullScaleSineStaysFinite) {
    for (const EffectCase& c : allEffects()) {
        auto stage = makeEffect(c);
        VyxAudioBuffer<float> buffer(2, 1024);
        bool finite = true;
        for (int block = 0; block < kBlocks && finite; ++block) {
            // The sine's offset advances by 1024 per block, in step with the position given to
            // process: block 3 starts at 3072 in both.
            fillSine(buffer, 1000.0, 1.0f, static_cast<int64_t>(block) * 1024);
            stage->process(buffer, static_cast<uint64_t>(block) * 1024, 1024);
            // The flag is combined with its old value, so one bad sample in either channel keeps
            // it false for the rest of the block and then ends the run.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 1024; ++i) finite = finite && std::isfinite(buffer.getReadPointer(ch)[i]);
        }
        EXPECT_TRUE(finite) << c.name;
    }
}
