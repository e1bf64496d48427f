/*
 * Supplies the tag reading, name matching and text comparison behind the alias list templates.
 */
#include "catalogue/alias_order.h"

#include "model/lw_alias_tag.h"

namespace lw {

std::optional<std::string> aliasUniverseTag(const AliasModel& model) {
    return LWAliasTagGetter(model.tagItemList()).getUniverseTagValue(std::nullopt, false);
}

std::int64_t aliasDisplayPriority(const AliasModel& model) {
    try {
        return LWAliasTagGetter(model.tagItemList())
            .getValueAsInt(LWAliasTag::displayPriority, false, kMissingDisplayPriority);
    } catch (...) {
        // Unreadable tags rank above missing ones, because 0 is greater than -99.
        return 0;
    }
}

bool aliasNameMatches(const std::string& name, const QString& search) {
    return search.isEmpty() || QString::fromStdString(name).toLower().contains(search.toLower());
}

bool codeUnitLess(const std::string& a, const std::string& b) {
    // UTF-16 puts surrogate pairs before U+E000 and above; comparing UTF-8 bytes would not.
    return QString::fromStdString(a) < QString::fromStdString(b);
}

}  // namespace lw
