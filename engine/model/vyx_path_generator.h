#pragma once

// Dotted names of model objects: the ids from an ancestor of a given type down to
// the object, joined by ".".

#include <string>

#include "model/vyx_base.h"

namespace Vyx::Cre {

class VyxPathGenerator {
public:
    // Appends the combined id of the object, counted from its nearest ancestor of the
    // given type (or from its topmost ancestor when there is none).
    static void buildCombinedId(VyxBase::Type type, const VyxBasePtr& object, std::string& text);
    static std::string getLastId(const std::string& text);
    // Cuts the last segment and the "." before it; the segment's characters are not
    // compared, only its length counts.
    static std::string removeLastId(const std::string& text, const std::string& lastId);
};

}  // namespace Vyx::Cre
