#pragma once

// Maps a parameter's value range onto 0..1 and back. Copying may allocate (the
// conversion functions are std::function), so ranges are copied on control threads;
// the conversions themselves are allocation-free.

#include <cmath>
#include <functional>

#include "foundation/vyx_math.h"

namespace Vyx::Cre {

template <typename T>
class VyxNormalisableRange {
public:
    // (minimum, maximum, value) -> value
    using Conversion = std::function<T(T, T, T)>;

    VyxNormalisableRange(T minimum, T maximum, Conversion fromNormalised = {}, Conversion toNormalised = {},
                         Conversion legalValue = {})
        : minimum(minimum),
          maximum(maximum),
          fromNormalisedFunction(std::move(fromNormalised)),
          toNormalisedFunction(std::move(toNormalised)),
          legalValueFunction(std::move(legalValue)) {}

    T convertFrom0to1(T proportion) const {
        T q = range(proportion, T(0), T(1));
        if (fromNormalisedFunction) return fromNormalisedFunction(minimum, maximum, q);
        if (symmetricSkew) {
            T d = T(2) * q - T(1);
            if (d != T(0) && skew != T(1)) d = sign(d) * std::exp(std::log(std::fabs(d)) / skew);
            return minimum + (maximum - minimum) / T(2) * (d + T(1));
        }
        if (q > T(0) && skew != T(1)) q = std::exp(std::log(q) / skew);
        return minimum + (maximum - minimum) * q;
    }

    T convertTo0to1(T value) const {
        if (toNormalisedFunction) return range(toNormalisedFunction(minimum, maximum, value), T(0), T(1));
        const T q = range((value - minimum) / (maximum - minimum), T(0), T(1));
        if (skew == T(1)) return q;
        if (symmetricSkew) {
            const T d = T(2) * q - T(1);
            return (T(1) + sign(d) * std::pow(std::fabs(d), skew)) / T(2);
        }
        return std::pow(q, skew);
    }

    T minimum;
    T maximum;
    // Carried with the range; no engine operation consults the interval or the
    // legal-value function.
    T interval = T(0);
    T skew = T(1);
    bool symmetricSkew = false;
    Conversion fromNormalisedFunction;
    Conversion toNormalisedFunction;
    Conversion legalValueFunction;
};

}  // namespace Vyx::Cre
