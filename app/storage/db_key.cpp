/*
 * Turns the comma-separated key setting into a list of integers, strictly enough that one
 * malformed piece fails the whole setting, and owns the single process-wide list that dbKey hands
 * out by reference.
 */
#include "storage/db_key.h"

#include <cerrno>
#include <cstdlib>

namespace lw {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<int>& dbKey() {
    static std::vector<int> key;
    return key;
}

std::vector<int> DbKeySetting::parse(std::string_view text) {
    std::vector<int> values;
    std::size_t start = 0;
    // An empty text, a doubled comma or a trailing one ("1,2,") leaves an empty piece, and that
    // fails too.
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string piece(
            trimmed(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        char* end = nullptr;
        // strtol sets errno on overflow but never clears it, so an older error would fail a good
        // piece.
        errno = 0;
        const long value = piece.empty() ? 0 : std::strtol(piece.c_str(), &end, 10);
        if (piece.empty() || end != piece.c_str() + piece.size() || errno != 0 || value < INT32_MIN ||
            value > INT32_MAX) {
            // The piece itself stays out of the message: it is part of a secret.
            throw FormatException("The database key setting holds a piece that is no integer");
        }
        values.push_back(static_cast<int>(value));
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return values;
}

}  // namespace lw
