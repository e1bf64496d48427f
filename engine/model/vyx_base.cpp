/*
 * Implements the content tree's nodes: linking, lookup, removal and teardown of children, plus
 * type conversion and log formatting. Children are kept in insertion order and searched linearly,
 * one level deep. Adding goes through exists(), which keeps siblings distinct, and destroy() takes
 * the strong links apart from the top down.
 */
#include "model/vyx_base.h"

#include <sstream>

#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

VyxBase::VyxBase(Type type) : VyxBase(type, VyxUuid::create()) {}

VyxBase::VyxBase(Type type, const VyxUuid& uuid) : m_uuid(uuid), m_type(type) { m_children.reserve(5); }

VyxBase::~VyxBase() = default;

// The caller must hold its own reference to this object. Each child drops its parent link inside
// the loop, and if those links were the last references, this object would be freed before its own
// members are reset.
void VyxBase::destroy() {
    // Detached first so that nothing reached from a child during its destroy sees a
    // half-emptied list.
    VyxBaseCollection children;
    children.swap(m_children);
    for (const VyxBasePtr& child : children) {
        if (child) child->destroy();
    }
    children.clear();
    m_parent.reset();
}

VyxBasePtr VyxBase::getParent() const { return m_parent; }

void VyxBase::setParent(const VyxBasePtr& parent) { m_parent = parent; }

void VyxBase::clearParent() { m_parent.reset(); }

VyxBase::Type VyxBase::getType() const { return m_type; }

void VyxBase::setId(const std::string& id) { m_identifier.id = id; }

void VyxBase::setUuid(const VyxUuid& uuid) { m_uuid = uuid; }

VyxUuid VyxBase::getUuid() const { return m_uuid; }

bool VyxBase::add(const VyxBasePtr& child) {
    if (!child) return false;
    if (exists(child)) {
        std::ostringstream text;
        text << "Element added twice and gets ignored! Added:" << child << "Parent" << m_parent;
        VYX_MODELclient->traces(VyxSeverity::Warning, text);
        return false;
    }
    m_children.push_back(child);
    return true;
}

// Siblings clash on an equal UUID or an equal non-empty id, so unnamed children can coexist while
// their UUIDs differ. Both are read at call time: a later setId() or setUuid() is not checked
// against the siblings.
bool VyxBase::exists(const VyxBasePtr& child) const {
    if (!child) return false;
    const VyxUuid uuid = child->getUuid();
    const std::string& id = child->getId();
    for (const VyxBasePtr& existing : m_children) {
        if (!existing) continue;
        if (existing->getUuid() == uuid) return true;
        if (!id.empty() && existing->getId() == id) return true;
    }
    return false;
}

bool VyxBase::remove(const VyxBasePtr& child) {
    if (!child) return false;
    if (tryRemove(child)) return true;
    std::ostringstream text;
    text << "Element removed not existing! " << child;
    VYX_MODELclient->traces(VyxSeverity::Warning, text);
    return false;
}

bool VyxBase::tryRemove(const VyxBasePtr& child) {
    if (!child) return false;
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (*it && (*it)->getId() == child->getId()) {
            // Erasing invalidates the iterator, hence the immediate return. The child's parent
            // link stays set; clearParent() is a separate step.
            m_children.erase(it);
            return true;
        }
    }
    return false;
}

// Looks at direct children only and returns the first match, or an empty pointer.
VyxBasePtr VyxBase::find(const std::string& id) const {
    for (const VyxBasePtr& child : m_children) {
        if (child && child->getId() == id) return child;
    }
    return {};
}

VyxBasePtr VyxBase::getAt(size_t index) const {
    if (index >= m_children.size()) return {};
    return m_children[index];
}

std::string VyxBase::toString(Type type) {
    switch (type) {
        case Type::Model: return "Model";
        case Type::Project: return "Project";
        case Type::Page: return "Page";
        case Type::Module: return "Module";
        case Type::Pattern: return "Pattern";
        case Type::Bank: return "Bank";
        case Type::Undefined: return "Undefined";
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer.
    return "Unknown";
}

// Both enumerations number Project to Pattern 1 to 4, so those cast directly. Model (0), Bank (5)
// and Undefined (6) all become VyxType::Undefined.
VyxType convertToUserType(VyxBase::Type type) {
    const auto value = static_cast<int32_t>(type);
    return value >= 1 && value <= 4 ? static_cast<VyxType>(value) : VyxType::Undefined;
}

// The range check matters for VyxType::Undefined: its value 0 would otherwise cast to Type::Model
// instead of Type::Undefined.
VyxBase::Type convertToBaseType(VyxType type) {
    const auto value = static_cast<int32_t>(type);
    return value >= 1 && value <= 4 ? static_cast<VyxBase::Type>(value) : VyxBase::Type::Undefined;
}

// Strict less-than, so it fits standard sorting; neither pointer may be empty.
bool vyx_compare_type(const VyxBasePtr& a, const VyxBasePtr& b) {
    return static_cast<int32_t>(a->getType()) < static_cast<int32_t>(b->getType());
}

std::ostream& operator<<(std::ostream& stream, const VyxBasePtr& object) {
    if (!object) return stream;
    const VyxIdentifier& identifier = object->getIdentifier();
    stream << "{" << VyxBase::toString(object->getType()) << ":"
           << (identifier.path.empty() ? identifier.id : identifier.path) << "}";
    return stream;
}

}  // namespace Vyx::Cre
