#pragma once

// The last result of a costly function of one float (a power, an exponential), kept so
// that an effect whose parameters have settled pays a comparison per sample instead of
// the call. The input is compared bit for bit: a pure function of the same bits gives
// the same result, so the output is exactly what calling it every sample would give,
// and NaN, -0 and +0 are told apart. Plain data, render-thread safe.

#include <bit>
#include <cstdint>

namespace Vyx::Cre {

struct VyxLastResult {
    uint32_t inputBits = 0;
    float result = 0.0f;
    bool valid = false;

    template <typename Function>
    float get(float input, Function&& function) {
        const uint32_t bits = std::bit_cast<uint32_t>(input);
        if (!valid || bits != inputBits) {
            result = function(input);
            inputBits = bits;
            valid = true;
        }
        return result;
    }
};

}  // namespace Vyx::Cre
