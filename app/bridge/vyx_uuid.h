#pragma once

// An engine identifier: 16 bytes in the order of its text form, which is how identifiers
// cross the engine's interface.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lw {

class VyxUuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    VyxUuid() = default;  // the nil identifier
    explicit VyxUuid(const Bytes& bytes) : m_bytes(bytes) {}
    static VyxUuid fromBytes(const std::uint8_t* bytes);
    // The 8-4-4-4-12 hexadecimal form (either case); anything else gives none.
    static std::optional<VyxUuid> parse(std::string_view text);

    const Bytes& bytes() const { return m_bytes; }
    bool isNil() const;
    // Lower-case 8-4-4-4-12 form.
    std::string toString() const;

    bool operator==(const VyxUuid&) const = default;
    auto operator<=>(const VyxUuid&) const = default;

private:
    Bytes m_bytes{};
};

}  // namespace lw

template <>
struct std::hash<lw::VyxUuid> {
    std::size_t operator()(const lw::VyxUuid& uuid) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (std::uint8_t b : uuid.bytes()) {
            h = (h ^ b) * 1099511628211ull;
        }
        return h;
    }
};
