/*
 * Turns JSON text into a tree, refusing text that nests too deep before the parser sees it. The
 * throwing and the optional variant share the same depth scan, and the file reader loads the whole
 * file and passes it to the throwing one.
 */
#include "services/json_document.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace lw {

bool jsonNestingWithin(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so the quote in \" does not end the string and
                // brackets after it stay uncounted.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 2, "[[" passes and the third bracket of "[[[" stops the scan.
            if (++depth > limit) {
                return false;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closing bracket at depth 0 is ignored, as the unsigned counter would wrap
            // around; the parser reports such text later.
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

std::optional<OrderedJson> parseJsonDocumentIfValid(std::string_view text) {
    if (!jsonNestingWithin(text)) {
        return std::nullopt;
    }
    // With exceptions switched off, the parser marks malformed text by returning a discarded
    // value.
    OrderedJson document = OrderedJson::parse(text, nullptr, false);
    if (document.is_discarded()) {
        return std::nullopt;
    }
    return document;
}

OrderedJson readJsonDocumentFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("Cannot read " + file.string());
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw std::runtime_error("Cannot read " + file.string());
    }
    return parseJsonDocument(text);
}

}  // namespace lw
