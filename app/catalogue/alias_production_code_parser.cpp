#include "catalogue/alias_production_code_parser.h"
#include "services/ascii_text.h"

#include <algorithm>
#include <cctype>

namespace lw {

std::string AliasProductionCodeParser::parse(const std::vector<std::string>& tags) {
    static const std::string key = asciiLowerCased("aliasProductionCode");
    for (const std::string& tag : tags) {
        if (std::count(tag.begin(), tag.end(), '=') != 1) {
            continue;
        }
        const auto equals = tag.find('=');
        if (asciiLowerCased(asciiTrimmed(tag.substr(0, equals))) == key) {
            return asciiTrimmed(tag.substr(equals + 1));
        }
    }
    return {};
}

}  // namespace lw
