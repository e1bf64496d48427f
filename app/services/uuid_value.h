#pragma once

// An identifier held as its lower-case text. Its form is not checked: it keeps whatever
// lower-cased text it was made from.

#include <string>
#include <string_view>

namespace lw {

class UuidValue {
public:
    UuidValue() = default;
    explicit UuidValue(std::string_view text);

    // A new time-based (RFC 4122 version 1) identifier.
    static UuidValue generateTimeBased();

    const std::string& text() const { return m_text; }
    std::string toString() const { return m_text; }
    bool operator==(const UuidValue& other) const = default;
    bool operator<(const UuidValue& other) const { return m_text < other.m_text; }

private:
    std::string m_text;
};

}  // namespace lw
