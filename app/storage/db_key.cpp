#include "storage/db_key.h"

#include <cerrno>
#include <cstdlib>

namespace lw {

namespace {

// The value every installation starts with.
constexpr const char* kBuiltInKey =
    "247,216,66,83,155,67,19,89,43,24,2,219,32,197,80,216,5,132,55,229,157,185,91,183,165,185,160,165,104,188,231,245,"
    "185,123,60,61,69,211,92,97,167,245,176,49,181,171,236,74,198,117,163,49,89,68,184,125,63,109,10,4,43,98,192,160";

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
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string piece(
            trimmed(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        char* end = nullptr;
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

Task<std::vector<int>> DbKeySetting::read(ISecureKeyValueStore& store) {
    std::optional<std::string> text = co_await store.read(key);
    if (!text) {
        text = kBuiltInKey;
        co_await store.write(key, *text);
    }
    co_return parse(*text);
}

}  // namespace lw
