/*
 * Creates, parses, compares and prints 16-byte identifiers. New and parsed identifiers both go
 * through the platform library's Guid, whose text form is checked and decoded back into bytes
 * here, while the raw-byte overload of create() copies directly. Text that fails the shape check
 * and a null byte pointer both yield the all-zero identifier, the one value for which isValid() is
 * false.
 */
#include "foundation/vyx_uuid.h"

#include <guid.h>

#include <cstdio>
#include <cstring>
#include <sstream>

namespace Vyx::Cre {

namespace {

// The -1 for a non-hexadecimal character is what isCanonicalText tests for; bytesFromCanonicalText
// computes with the result unchecked, so it must run that test first.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The identifier library on this platform accepts malformed text (it skips what it
// does not understand), so the canonical shape is checked here before it parses.
bool isCanonicalText(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : hexValue(text[i]) < 0) return false;
    }
    return true;
}

// The library offers its bytes only through its text form, so they are read back
// from that text.
bool bytesFromCanonicalText(const std::string& text, std::array<uint8_t, 16>& bytes) {
    if (!isCanonicalText(text)) return false;
    size_t out = 0;
    for (size_t i = 0; i < text.size() && out < bytes.size();) {
        if (text[i] == '-') {
            ++i;
            continue;
        }
        // Two digits make one byte, high half first: "a7" gives 10 * 16 + 7 = 167. Reading i + 1
        // stays inside a group because the checked shape has an even number of digits between
        // dashes.
        bytes[out++] = static_cast<uint8_t>(hexValue(text[i]) * 16 + hexValue(text[i + 1]));
        i += 2;
    }
    return out == bytes.size();
}

VyxUuid fromLibraryGuid(const Guid& guid) {
    std::ostringstream text;
    text << guid;
    std::array<uint8_t, 16> bytes{};
    if (!bytesFromCanonicalText(text.str(), bytes)) return VyxUuid();
    return VyxUuid::create(bytes.data());
}

}  // namespace

VyxUuid VyxUuid::create() {
    GuidGenerator generator;
    return fromLibraryGuid(generator.newGuid());
}

VyxUuid VyxUuid::create(const std::string& text) {
    if (!isCanonicalText(text)) return VyxUuid();
    return fromLibraryGuid(Guid(text));
}

// A null pointer gives the null identifier; otherwise 16 bytes must be readable.
VyxUuid VyxUuid::create(const uint8_t* bytes) {
    VyxUuid uuid;
    if (bytes) std::memcpy(uuid.m_bytes.data(), bytes, uuid.m_bytes.size());
    return uuid;
}

// The byte at the lowest address is the least significant, whatever the host's byte order: 01 02
// and six zeros give 0x0201. The index must be 0 or 1.
uint64_t VyxUuid::word(int index) const {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | m_bytes[static_cast<size_t>(index * 8 + i)];
    return value;
}

bool VyxUuid::operator==(const VyxUuid& other) const { return word(0) == other.word(0) && word(1) == other.word(1); }

bool VyxUuid::operator<(const VyxUuid& other) const {
    // Bytes starting 02 00 sort before bytes starting 00 01 when the rest are zero, since the
    // words are 2 and 256.
    if (word(0) != other.word(0)) return word(0) < other.word(0);
    return word(1) < other.word(1);
}

std::string VyxUuid::toString() const {
    const auto& b = m_bytes;
    // 32 digits, 4 dashes and the terminator need 37 characters.
    char text[40];
    std::snprintf(text, sizeof(text), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

bool VyxUuid::isValid() const { return word(0) != 0 || word(1) != 0; }

void VyxUuid::copyTo(uint8_t* destination) const { std::memcpy(destination, m_bytes.data(), m_bytes.size()); }

// Takes one whitespace-delimited word. A malformed word overwrites the target with the null
// identifier and leaves the stream's state good, so callers must check isValid().
std::istream& operator>>(std::istream& stream, VyxUuid& uuid) {
    std::string word;
    stream >> word;
    uuid = VyxUuid::create(word);
    return stream;
}

}  // namespace Vyx::Cre
