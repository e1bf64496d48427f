#include "catalogue/alias_production_code_parser.h"

#include <algorithm>
#include <cctype>

namespace lw {

namespace {

std::string trimmed(const std::string& text) {
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), isSpace).base();
    return std::string(begin, end);
}

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::string AliasProductionCodeParser::parse(const std::vector<std::string>& tags) {
    static const std::string key = lowerCased("aliasProductionCode");
    for (const std::string& tag : tags) {
        if (std::count(tag.begin(), tag.end(), '=') != 1) {
            continue;
        }
        const auto equals = tag.find('=');
        if (lowerCased(trimmed(tag.substr(0, equals))) == key) {
            return trimmed(tag.substr(equals + 1));
        }
    }
    return {};
}

}  // namespace lw
