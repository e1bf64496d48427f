#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <string>

namespace Vyx::Cre {

// The 16-byte identifier of every engine model object. The bytes keep the order in
// which the identifier library produces them and cross the exported interface raw.
class VyxUuid {
public:
    VyxUuid() = default;

    static VyxUuid create();
    // Accepts only the canonical 8-4-4-4-12 hexadecimal form; anything else gives
    // the null identifier.
    static VyxUuid create(const std::string& text);
    static VyxUuid create(const uint8_t* bytes);

    bool operator==(const VyxUuid& other) const;
    bool operator!=(const VyxUuid& other) const { return !(*this == other); }
    // Ordered as two little-endian 64-bit words, not byte-wise: every map keyed by
    // identifier relies on this order.
    bool operator<(const VyxUuid& other) const;

    std::string toString() const;
    operator std::string() const { return toString(); }

    bool isValid() const;
    const uint8_t* raw() const { return m_bytes.data(); }
    void copyTo(uint8_t* destination) const;

private:
    uint64_t word(int index) const;

    std::array<uint8_t, 16> m_bytes{};
};

std::istream& operator>>(std::istream& stream, VyxUuid& uuid);

}  // namespace Vyx::Cre
