/*
 * Finds native functions by name in the running process, checks the codes and texts that come
 * back, and provides zeroed memory for call arguments. Lookups go through one replaceable resolver
 * held by the VyxNativeAPI singleton; replacing it raises a generation number that makes bound
 * functions look their addresses up again. One UTF-8 check serves both decoders: on a malformed
 * byte the strict one throws and the lenient one puts in a replacement mark.
 */
#include "bridge/vyx_native_api.h"

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <stdexcept>

namespace lw {

namespace {

// Indexed by the code, so the order must match the enum's values: 5 gives "audioDeviceNotFound".
// The size also bounds the codes vyxResultFromCode accepts.
constexpr std::array<const char*, 10> kResultNames = {
    "success",
    "parameterInvalid",
    "operationFailed",
    "platformNotInitialized",
    "platformAlreadyInitialized",
    "audioDeviceNotFound",
    "audioDeviceInitFailed",
    "filesystemHandlerNotFound",
    "engineNotInitialized",
    "engineAlreadyInitialized",
};

// The length of the well-formed UTF-8 sequence at `text`, or 0 when it is malformed.
std::size_t sequenceLength(const unsigned char* text, std::size_t available) {
    const unsigned char lead = text[0];
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;  // no overlong forms
        } else if (lead == 0xED) {
            high = 0x9F;  // no surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;  // nothing above U+10FFFF
        }
    } else {
        // Continuation bytes 80 to BF, the overlong leads C0 and C1, and F5 upward cannot start a
        // sequence.
        return 0;
    }
    // Must come before the reads below: with E2 as the last byte, length is 3 but available is 1,
    // and text[1] would lie past the range.
    if (available < length) {
        return 0;
    }
    // Only the second byte has a narrowed range: ED A0 fails because A0 is above 9F, while ED 9F
    // goes on to the check of the third byte.
    if (text[1] < low || text[1] > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (text[i] < 0x80 || text[i] > 0xBF) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string toString(VyxNativeApiCallResult result) {
    // A negative value becomes a huge index here, so it reads as "unknown" instead of reaching the
    // table.
    const auto index = static_cast<std::size_t>(result);
    return std::string("VyxNativeApiCallResult.") + (index < kResultNames.size() ? kResultNames[index] : "unknown");
}

VyxNativeApiCallResult vyxResultFromCode(std::int32_t code) {
    if (code < 0 || code >= static_cast<std::int32_t>(kResultNames.size())) {
        throw std::out_of_range("Index out of range: index should be less than 10: " + std::to_string(code));
    }
    return static_cast<VyxNativeApiCallResult>(code);
}

// ---- binding ----------------------------------------------------------------------------

VyxNativeAPI::VyxNativeAPI() : m_resolver(processResolver()) {}

VyxNativeAPI& VyxNativeAPI::instance() {
    static VyxNativeAPI api;
    return api;
}

VyxSymbolResolver VyxNativeAPI::processResolver() {
    return [](const char* name, std::string& error) -> void* {
        ::dlerror();
        void* address = ::dlsym(RTLD_DEFAULT, name);
        if (address == nullptr) {
            // dlerror can be null here, as for a symbol whose address is itself null; that counts
            // as missing too.
            const char* reason = ::dlerror();
            error = reason != nullptr ? reason : std::string("undefined symbol: ") + name;
        }
        return address;
    };
}

void* VyxNativeAPI::lookup(const char* name) {
    std::string error;
    // An empty resolver fails like a missing name, with the fallback text below.
    void* address = m_resolver ? m_resolver(name, error) : nullptr;
    if (address == nullptr) {
        throw VyxNativeSymbolException(name, error.empty() ? std::string("undefined symbol: ") + name : error);
    }
    return address;
}

void VyxNativeAPI::setResolver(VyxSymbolResolver resolver) {
    m_resolver = std::move(resolver);
    ++m_generation;
}

ScopedVyxSymbolResolver::ScopedVyxSymbolResolver(VyxSymbolResolver resolver) {
    VyxNativeAPI::instance().setResolver(std::move(resolver));
}

ScopedVyxSymbolResolver::~ScopedVyxSymbolResolver() {
    // The generation rises here as well, so addresses taken from this scope's resolver are not
    // used again.
    VyxNativeAPI::instance().setResolver(VyxNativeAPI::processResolver());
}

// ---- scratch memory -------------------------------------------------------------------------

void* VyxScratch::allocate(std::size_t size, std::size_t alignment) {
    (void)alignment;  // max_align_t blocks suit every record of the interface
    // Rounds up to whole units: with 16-byte units, 20 bytes need (20 + 15) / 16 = 2. A size of 0
    // still gets one unit.
    const std::size_t units = (size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    // When the vector grows, only the owning pointers move, so addresses handed out earlier stay
    // valid.
    m_blocks.push_back(std::make_unique<std::max_align_t[]>(units == 0 ? 1 : units));
    void* block = m_blocks.back().get();
    std::memset(block, 0, (units == 0 ? 1 : units) * sizeof(std::max_align_t));
    return block;
}

const char* VyxScratch::text(std::string_view text) {
    // The extra byte is already zero from allocate and serves as the terminator.
    char* copy = static_cast<char*>(allocate(text.size() + 1, 1));
    std::memcpy(copy, text.data(), text.size());
    return copy;
}

const std::uint8_t* VyxScratch::bytes(const std::uint8_t* data, std::size_t count) {
    if (count == 0) {
        return nullptr;
    }
    auto* copy = static_cast<std::uint8_t*>(allocate(count, 1));
    std::memcpy(copy, data, count);
    return copy;
}

// ---- text conversions ------------------------------------------------------------------------

std::string vyxDecodeUtf8(const char* text) {
    if (text == nullptr) {
        return {};
    }
    const std::size_t length = std::strlen(text);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < length;) {
        const std::size_t step = sequenceLength(bytes + i, length - i);
        if (step == 0) {
            throw FormatException("Invalid UTF-8 byte (at offset " + std::to_string(i) + ")");
        }
        i += step;
    }
    return std::string(text, length);
}

std::string vyxDecodeUtf8Lenient(const char* bytes, std::size_t length) {
    std::string out;
    out.reserve(length);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < length;) {
        const std::size_t step = sequenceLength(data + i, length - i);
        if (step == 0) {
            out += "\xEF\xBF\xBD";
            // Moves on by one byte, not by the length the lead announced, so a valid character
            // right after is kept. A text cut off after E2 82 ends in two marks.
            ++i;
        } else {
            out.append(bytes + i, step);
            i += step;
        }
    }
    return out;
}

}  // namespace lw
