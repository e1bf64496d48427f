#pragma once

// Reads an alias production code out of raw tag texts ("aliasProductionCode=A1").

#include <string>
#include <vector>

namespace lw {

class AliasProductionCodeParser {
public:
    // The trimmed right part of the first tag that splits at "=" into exactly two parts and
    // whose trimmed, lower-cased left part is "aliasproductioncode"; "" when none. Never fails.
    static std::string parse(const std::vector<std::string>& tags);
};

}  // namespace lw
