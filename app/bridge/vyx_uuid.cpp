/*
 * Converts identifiers between 16 raw bytes and their 36-character text, mapping each byte to two
 * hexadecimal digits in the same order, so parse and toString undo each other except for letter
 * case.
 */
#include "bridge/vyx_uuid.h"

#include <algorithm>
#include <cstring>

namespace lw {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

VyxUuid VyxUuid::fromBytes(const std::uint8_t* bytes) {
    Bytes copy{};
    std::memcpy(copy.data(), bytes, copy.size());
    return VyxUuid(copy);
}

std::optional<VyxUuid> VyxUuid::parse(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    Bytes bytes{};
    std::size_t out = 0;
    // The digit runs hold 8, 4, 4, 4 and 12 characters, all even, so a pair never straddles a
    // hyphen position and i + 1 stays within the 36 characters checked above. The pair "fF" gives
    // 15 * 16 + 15 = 255; a hyphen anywhere else fails as a digit.
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[out++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return VyxUuid(bytes);
}

bool VyxUuid::isNil() const {
    return std::all_of(m_bytes.begin(), m_bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::string VyxUuid::toString() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += kDigits[m_bytes[i] >> 4];
        text += kDigits[m_bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace lw
