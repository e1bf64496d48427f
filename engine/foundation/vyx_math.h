#pragma once

// Clamping and single-precision approximations used on the render thread: inline,
// allocation-free, no tracing.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Vyx::Cre {

// The maximum is taken first, so a lower bound above the upper one yields the upper
// bound, and NaN yields the lower bound (fmax drops the NaN).
inline float range(float v, float lo, float hi) { return std::fmin(hi, std::fmax(v, lo)); }
inline uint64_t range(uint64_t v, uint64_t lo, uint64_t hi) { return std::min(hi, std::max(v, lo)); }
inline int32_t rangeInt(int32_t v, int32_t lo, int32_t hi) { return std::min(hi, std::max(v, lo)); }

// Fifth-order Taylor polynomial of e^x.
inline float exp3(float x) {
    return (((((5.0f + x) * x + 20.0f) * x + 60.0f) * x + 120.0f) * x + 120.0f) * 0.0083333328f;
}

inline float log2fApprox(float x) {
    int exponent = 0;
    const float m = std::frexp(std::fabs(x), &exponent);
    return m * ((1.2314959f * m - 4.118525f) * m + 6.0219703f) - 3.1339645f + static_cast<float>(exponent);
}

namespace detail {
// Bhaskara-style rational sine over one period of the normalised phase t. Callers
// pass phases of zero or more: the fraction is taken toward zero, so a negative
// phase falls outside the approximated period.
inline float bhaskaraPeriod(float t) {
    t = t - std::trunc(t);
    float c;
    float k;
    if (t <= 0.5f) {
        const float u = 2.0f * t;
        c = (u - 1.0f) * u;
        k = 3.1415927f;
    } else {
        c = (1.0f - 2.0f * t) * (2.0f * (1.0f - t));
        k = -3.1415927f;
    }
    return (k * c) / (c * -0.85840726f - 1.0f);
}
}  // namespace detail

inline float fast_sin(float x) { return detail::bhaskaraPeriod(x / 6.2831855f); }
inline float fastSin(float x) { return fast_sin(x); }
inline float fastCos(float x) { return detail::bhaskaraPeriod((x + 1.5707964f) / 6.2831855f); }
inline float fastExp(float x) { return std::exp(x); }
inline float fastLog(float x) { return std::log(x); }

inline float sign(float x) { return x >= 0.0f ? 1.0f : -1.0f; }

// Halves go away from zero; the addend sits one unit below 0.5 so that values just
// under a half are not carried up.
inline int32_t VyxRoundToInt(float x) {
    const float y = x + std::copysign(0.49999997f, x);
    return static_cast<int32_t>(y);
}

}  // namespace Vyx::Cre
