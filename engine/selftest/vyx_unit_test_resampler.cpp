/*
 * Pushes silent blocks of many sizes through a resampler at several rate ratios; it compares no
 * output, so a run only shows that the calls complete.
 */
#include "selftest/vyx_unit_test_resampler.h"

#include <cmath>

#include "foundation/vyx_audio_buffer.h"
#include "render/vyx_resample.h"

namespace Vyx::Cre {

void VyxUnitTestResamplerV2::runTest() {
    beginTest("Resample 48000 to 48000");
    // The step is input frames per output frame, 48000 / 44000 = 1.0909, and the last argument is
    // its reciprocal.
    runRate("Resample 48000 to 44000", 1.0909090909090908, 0.9166666666666667);
    runRate("Resample 48000 to 88200", 0.54421768707483, 1.8375);
    runRate("Resample 48000 to 96000", 0.5, 2.0);
}

void VyxUnitTestResamplerV2::runRate(const std::string& title, double step, double reciprocal) {
    beginTest(title);
    // One resampler per rate: its history carries over from one size to the next.
    VyxResampleV2 resampler;
    resampler.setStep(step);
    resampler.setFraction(reciprocal);
    for (int32_t size = 100; size <= 2098; size += 3) {
        beginTest(title + " with buffer size:" + std::to_string(size));
        VyxAudioBuffer<float> out(2, size);
        // Rounded up plus three spare frames: 100 output frames at step 1.0909 need 109.09, so the
        // input gets 110 + 3 = 113.
        VyxAudioBuffer<float> in(2, static_cast<int32_t>(std::ceil(size * step)) + 3);
        out.clear();
        in.clear();
        resampler.process(in, out);
    }
}

}  // namespace Vyx::Cre
