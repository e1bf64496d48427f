/*
 * Defines the concrete node types of the content tree, the typed functions that link them, and the
 * lookup of a module's layer patterns. Layer mappings hold only pattern ids, which are resolved
 * against the module's direct children at each call, so the result follows the children present at
 * that moment. Ids that match no pattern are skipped.
 */
#include "model/vyx_model.h"

#include <algorithm>

namespace Vyx::Cre {

VyxModel::VyxModel() : VyxBase(Type::Model) {}
VyxModel::VyxModel(const VyxUuid& uuid) : VyxBase(Type::Model, uuid) {}

VyxProject::VyxProject() : VyxBase(Type::Project) {}
VyxProject::VyxProject(const VyxUuid& uuid) : VyxBase(Type::Project, uuid) {}

void VyxProject::setId(const std::string& id) {
    VyxBase::setId(id);
    // The path mirrors the id because the stream operator for objects prefers a non-empty path;
    // setting only one would make logs show a stale name.
    identifier().path = id;
}

VyxPage::VyxPage() : VyxBase(Type::Page) {}
VyxPage::VyxPage(const VyxUuid& uuid) : VyxBase(Type::Page, uuid) {}

VyxModule::VyxModule() : VyxBase(Type::Module) {}
VyxModule::VyxModule(const VyxUuid& uuid) : VyxBase(Type::Module, uuid) {}

namespace {

std::shared_ptr<VyxPattern> findPattern(const VyxBase& owner, const std::string& id) {
    VyxBasePtr child = owner.find(id);
    // The type check is what makes the static cast valid, as children are stored as plain VyxBase
    // pointers.
    if (!child || child->getType() != VyxBase::Type::Pattern) return {};
    return std::static_pointer_cast<VyxPattern>(child);
}

// The value of the id's last decimal digit, or -1 when it has none.
int32_t lastDigit(const std::string& id) {
    // Scans from the end and skips trailing non-digits: "take12b" gives 2.
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        if (*it >= '0' && *it <= '9') return *it - '0';
    }
    return -1;
}

}  // namespace

std::vector<std::shared_ptr<VyxPattern>> VyxModule::getModuleLayers() const {
    std::vector<std::shared_ptr<VyxPattern>> result;
    const auto& mappings = getLayerMappings();
    if (!mappings) return result;
    for (const auto& mapping : *mappings) {
        if (!mapping || !mapping->getPatternId().empty()) continue;
        for (const std::string& layerId : mapping->getLayers()) {
            if (auto pattern = findPattern(*this, layerId)) result.push_back(pattern);
        }
        // Only the first mapping with an empty pattern id counts, even if none of its layers
        // resolves.
        break;
    }
    return result;
}

std::vector<std::pair<int32_t, std::shared_ptr<VyxPattern>>> VyxModule::getAllLayers(
    const std::shared_ptr<VyxPattern>& mainPattern) const {
    std::vector<std::pair<int32_t, std::shared_ptr<VyxPattern>>> result;
    const auto& mappings = getLayerMappings();
    if (!mainPattern || !mappings) return result;
    for (const auto& mapping : *mappings) {
        if (!mapping || mapping->getPatternId() != mainPattern->getId()) continue;
        int32_t counter = 1;
        for (const std::string& layerId : mapping->getLayers()) {
            auto pattern = findPattern(*this, layerId);
            if (!pattern) continue;
            const int32_t digit = lastDigit(pattern->getId());
            // The id's last digit wins over the running position, and the result is held to 1 to
            // 9. Layers "drum3", "pad" and "lead0" get 3, 2 and 1: "pad" has no digit and takes
            // the counter, while 0 is raised to 1. Numbers can repeat, so they are no unique key.
            const int32_t number = std::clamp(digit >= 0 ? digit : counter, 1, 9);
            result.emplace_back(number, pattern);
            // Counts resolved layers only; an id without a pattern leaves no gap.
            ++counter;
        }
        break;
    }
    return result;
}

VyxPattern::VyxPattern() : VyxBase(Type::Pattern) {}
VyxPattern::VyxPattern(const VyxUuid& uuid) : VyxBase(Type::Pattern, uuid) {}

namespace {

template <typename Parent, typename Child>
bool link(const std::shared_ptr<Parent>& parent, const std::shared_ptr<Child>& child) {
    if (!parent) return false;
    // The parent link is set only after the add succeeds, so a rejected duplicate keeps the parent
    // it had. An empty child is rejected here too, before it is dereferenced. The qualified call
    // reaches the base member even if the parent type declares its own add.
    if (!parent->VyxBase::add(child)) return false;
    child->setParent(parent);
    return true;
}

}  // namespace

bool add(const std::shared_ptr<VyxProject>& project, const std::shared_ptr<VyxPage>& page) {
    return link(project, page);
}
bool add(const std::shared_ptr<VyxPage>& page, const std::shared_ptr<VyxModule>& module) { return link(page, module); }
bool add(const std::shared_ptr<VyxModule>& module, const std::shared_ptr<VyxPattern>& pattern) {
    return link(module, pattern);
}

}  // namespace Vyx::Cre
