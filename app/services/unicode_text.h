#pragma once

// Case mapping and blank trimming of texts as people write them: tags, categories and
// codes may carry any letters and any white space, not only ASCII. Texts are UTF-8.

#include <string>
#include <string_view>

namespace lw {

// Every letter in lower case, by the full Unicode mapping ("ÉPIQUE" gives "épique").
std::string unicodeLowerCased(std::string_view text);

// The first character in upper case and the rest in lower case ("éPIQUE" gives "Épique").
std::string unicodeCapitalised(std::string_view text);

// Without the Unicode white space (and byte-order marks) at either end; the bytes between
// stay as they are, valid UTF-8 or not.
std::string unicodeTrimmed(std::string_view text);

}  // namespace lw
