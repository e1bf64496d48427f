/*
 * Makes identifiers from given text or from libuuid's time-based generator, both through the one
 * lower-casing constructor.
 */
#include "services/uuid_value.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <cctype>

#include "services/ascii_text.h"

namespace lw {

UuidValue::UuidValue(std::string_view text) : m_text(asciiLowerCased(text)) {}

UuidValue UuidValue::generateTimeBased() {
    uuid_t bytes;
    uuid_generate_time(bytes);
    // 36 characters plus the terminating null.
    char text[37];
    uuid_unparse_lower(bytes, text);
    return UuidValue(text);
}

}  // namespace lw
