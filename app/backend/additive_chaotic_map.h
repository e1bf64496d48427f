#pragma once

// The keystream of the protected settings: a logistic map in its chaotic range, started
// from a seed in (0, 1). Each iteration gives one byte, which is added (encoding) or
// subtracted (decoding) modulo 256.
//
// The build-time generator includes this header as well, so the two sides always run the
// same map. It needs nothing but the standard library for that reason.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lw {

class AdditiveChaoticMapStream {
public:
    explicit AdditiveChaoticMapStream(double seed) : m_x(seed) {}

    int next() {
        m_x = kGrowth * m_x * (1.0 - m_x);
        // The leading bits of successive values are correlated; the middle ones are not.
        const auto scaled = static_cast<std::uint64_t>(m_x * 1099511627776.0);  // 2^40
        return static_cast<int>((scaled >> 16) & 0xFF);
    }

private:
    static constexpr double kGrowth = 3.99991;
    double m_x;
};

namespace AdditiveChaoticMapCoding {

inline std::vector<int> encode(std::string_view text, double seed) {
    AdditiveChaoticMapStream stream(seed);
    std::vector<int> stored;
    stored.reserve(text.size());
    for (const char c : text) {
        stored.push_back((static_cast<unsigned char>(c) + stream.next()) % 256);
    }
    return stored;
}

inline std::string decode(const std::vector<int>& stored, double seed) {
    AdditiveChaoticMapStream stream(seed);
    std::string text;
    text.reserve(stored.size());
    for (const int value : stored) {
        text.push_back(static_cast<char>(((value - stream.next()) % 256 + 256) % 256));
    }
    return text;
}

}  // namespace AdditiveChaoticMapCoding

}  // namespace lw
