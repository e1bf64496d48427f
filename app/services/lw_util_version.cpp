/*
 * Compares dotted version texts and picks pieces out of them. Both comparisons run through
 * compareParts(), which keeps empty parts and so treats them as malformed, while buildNumber() and
 * displayVersion() trim the text and skip empty parts. For a malformed part tryCompare() gives no
 * result, whereas compare() reports it and answers 0.
 */
#include "services/lw_util_version.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "services/lw_exception_handler.h"
#include "services/lw_exceptions.h"

namespace lw {

namespace {

// The piece after the last dot is handled like the others, so "1..2" gives "1", "" and "2", and an
// empty text gives one empty part, unless dropEmpty filters them out.
std::vector<std::string> split(std::string_view text, bool dropEmpty) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        std::string part(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (!(dropEmpty && part.empty())) {
            parts.push_back(std::move(part));
        }
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return parts;
}

std::string_view trim(std::string_view text) {
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<long long> parseInteger(const std::string& part) {
    std::string_view digits = part;
    // std::from_chars accepts a leading minus but no plus, so the plus is dropped first.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end check refuses leftovers as in "12b"; the error check also refuses values that do not
    // fit a long long.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> compareParts(std::string_view a, std::string_view b, std::string* badPart) {
    std::vector<long long> left;
    std::vector<long long> right;
    // Every part is read before any is compared, so a malformed text is always an error.
    for (auto [text, numbers] : {std::pair{a, &left}, std::pair{b, &right}}) {
        for (const std::string& part : split(text, false)) {
            const auto number = parseInteger(part);
            if (!number) {
                if (badPart != nullptr) {
                    *badPart = part;
                }
                return std::nullopt;
            }
            numbers->push_back(*number);
        }
    }
    left.resize(std::max(left.size(), right.size()), 0);
    right.resize(left.size(), 0);
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] != right[i]) {
            return left[i] < right[i] ? -1 : 1;
        }
    }
    return 0;
}

}  // namespace

std::optional<int> LWUtilVersion::tryCompare(std::string_view a, std::string_view b) {
    return compareParts(a, b, nullptr);
}

int LWUtilVersion::compare(std::string_view a, std::string_view b) {
    std::string badPart;
    if (const auto result = compareParts(a, b, &badPart)) {
        return *result;
    }
    LWExceptionHandler::instance().reportError(
        Error::of(FormatException("Invalid version part \"" + badPart + "\" comparing " + std::string(a) + " with " +
                                  std::string(b))),
        "Version comparison failed");
    return 0;
}

std::optional<std::string> LWUtilVersion::buildNumber(std::string_view version) {
    const std::vector<std::string> parts = split(trim(version), true);
    // "1.40.0.152703" has four parts and answers "152703"; "1.40.0" has three and answers nothing.
    if (parts.size() <= 3) {
        return std::nullopt;
    }
    return parts[3];
}

std::string LWUtilVersion::displayVersion(std::string_view version) {
    const std::vector<std::string> parts = split(trim(version), true);
    std::string text;
    // A shorter text gives what it has: "1.40" stays "1.40", and a blank one gives an empty
    // string.
    for (std::size_t i = 0; i < parts.size() && i < 3; ++i) {
        text += (i == 0 ? "" : ".") + parts[i];
    }
    return text;
}

}  // namespace lw
