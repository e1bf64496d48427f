/*
 * Scans the tags in order and returns the first matching value, even an empty one.
 */
#include "catalogue/alias_production_code_parser.h"

#include <algorithm>

#include "services/unicode_text.h"

namespace lw {

std::string AliasProductionCodeParser::parse(const std::vector<std::string>& tags) {
    static const std::string key = unicodeLowerCased("aliasProductionCode");
    for (const std::string& tag : tags) {
        // Counting first skips both "A1" and "a=b=c", so a value that itself contains "=" is not
        // read.
        if (std::count(tag.begin(), tag.end(), '=') != 1) {
            continue;
        }
        const auto equals = tag.find('=');
        if (unicodeLowerCased(unicodeTrimmed(tag.substr(0, equals))) == key) {
            return unicodeTrimmed(tag.substr(equals + 1));
        }
    }
    return {};
}

}  // namespace lw
