/*
 * Builds dotted ids by climbing to an ancestor and appending on the way back down, and takes such
 * ids apart at their last segment.
 */
#include "model/vyx_path_generator.h"

namespace Vyx::Cre {

void VyxPathGenerator::buildCombinedId(VyxBase::Type type, const VyxBasePtr& object, std::string& text) {
    if (!object) return;
    if (object->getType() == type) {
        text += object->getId();
        return;
    }
    // The parent goes first so that the outermost id leads the text.
    buildCombinedId(type, object->getParent(), text);
    if (!text.empty()) text += ".";
    text += object->getId();
}

std::string VyxPathGenerator::getLastId(const std::string& text) {
    std::string last;
    std::string current;
    for (char c : text) {
        if (c == '.') {
            last = current;
            current.clear();
        } else {
            current += c;
        }
    }
    // A trailing "." leaves the current segment empty, so "a.b." still gives "b".
    return current.empty() ? last : current;
}

std::string VyxPathGenerator::removeLastId(const std::string& text, const std::string& lastId) {
    // "page.mod" with "mod" keeps 8 - (3 + 1) = 4 characters, "page".
    if (lastId.size() < text.size()) return text.substr(0, text.size() - (lastId.size() + 1));
    if (lastId.size() == text.size()) return {};
    return text;
}

}  // namespace Vyx::Cre
