#include "services/json_document.h"

#include <string>

namespace lw {

bool jsonNestingWithin(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return false;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

OrderedJson parseJsonDocument(std::string_view text) {
    if (!jsonNestingWithin(text)) {
        throw OrderedJson::parse_error::create(
            101, 0, "lists and objects nest deeper than " + std::to_string(kMaxJsonNestingDepth) + " levels", nullptr);
    }
    return OrderedJson::parse(text);
}

}  // namespace lw
