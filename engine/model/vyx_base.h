#pragma once

// The tree of loaded content: a root model, projects, pages below projects, modules
// below pages, patterns below modules and one bank object below each pattern.
//
// Ownership: parents hold their children and every child holds a strong link back to
// its parent, so a tree never frees itself. Whoever owns a loaded tree calls destroy()
// on its root before letting go of it.
//
// Threads: model objects carry no locks. A tree is built on one thread (the document
// reader, under its reading lock) and only read afterwards.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/vyx_uuid.h"

namespace Vyx::Cre {

struct VyxIdentifier {
    std::string id;
    // A second name; only projects fill it (with their id).
    std::string path;
};

class VyxBase;
using VyxBasePtr = std::shared_ptr<VyxBase>;
using VyxBaseCollection = std::vector<VyxBasePtr>;

class VyxBase {
public:
    enum class Type : int32_t { Model = 0, Project = 1, Page = 2, Module = 3, Pattern = 4, Bank = 5, Undefined = 6 };

    virtual ~VyxBase();

    // Breaks every link below and above this object, depth first, so the tree can
    // be released.
    virtual void destroy();
    virtual VyxBasePtr getParent() const;
    virtual void setParent(const VyxBasePtr& parent);
    virtual void clearParent();
    virtual Type getType() const;
    virtual void setId(const std::string& id);
    virtual void setUuid(const VyxUuid& uuid);
    virtual VyxUuid getUuid() const;

    const std::string& getId() const { return m_identifier.id; }
    const VyxIdentifier& getIdentifier() const { return m_identifier; }
    uint8_t getGroup() const { return m_group; }
    void setGroup(uint8_t group) { m_group = group; }

    size_t count() const { return m_children.size(); }
    bool empty() const { return m_children.empty(); }

    // Appends a child. Does not set the child's parent link: the linking functions
    // add(parent, child) do both.
    bool add(const VyxBasePtr& child);
    bool exists(const VyxBasePtr& child) const;
    bool remove(const VyxBasePtr& child);
    bool tryRemove(const VyxBasePtr& child);
    VyxBasePtr find(const std::string& id) const;
    VyxBasePtr tryFind(const std::string& id) const { return find(id); }
    VyxBasePtr getAt(size_t index) const;
    VyxBasePtr tryGet(size_t index) const { return getAt(index); }

    const VyxBaseCollection& getChildCollection() const { return m_children; }
    VyxBaseCollection::const_iterator begin() const { return m_children.begin(); }
    VyxBaseCollection::const_iterator end() const { return m_children.end(); }

    static std::string toString(Type type);

protected:
    explicit VyxBase(Type type);
    VyxBase(Type type, const VyxUuid& uuid);

    VyxIdentifier& identifier() { return m_identifier; }

private:
    uint8_t m_group = 0;
    VyxIdentifier m_identifier;
    VyxUuid m_uuid;
    Type m_type;
    VyxBasePtr m_parent;
    VyxBaseCollection m_children;
};

// The model type of the exported interface.
enum class VyxType : int32_t { Undefined = 0, Project = 1, Page = 2, Module = 3, Pattern = 4 };

VyxType convertToUserType(VyxBase::Type type);
VyxBase::Type convertToBaseType(VyxType type);

// Orders by type number.
bool vyx_compare_type(const VyxBasePtr& a, const VyxBasePtr& b);

// "{Type:path-or-id}"; nothing for an empty pointer.
std::ostream& operator<<(std::ostream& stream, const VyxBasePtr& object);

}  // namespace Vyx::Cre
