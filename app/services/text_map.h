#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lw {

// Named text entries in a fixed order (device information, build facts).
using TextMap = std::vector<std::pair<std::string, std::string>>;

}  // namespace lw
