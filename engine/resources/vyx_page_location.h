#pragma once

#include <string>
#include <utility>
#include <vector>

#include "foundation/vyx_uuid.h"

namespace Vyx::Cre {

// Where a single page is read from: its document (relative to the resources directory
// or absolute) and the page's identifier in it.
struct VyxPageLocation {
    std::string path;
    VyxUuid uuid;
};

// (page identifier, error text) of every page a page load could not deliver.
using VyxFailedPages = std::vector<std::pair<VyxUuid, std::string>>;

}  // namespace Vyx::Cre
