/*
 * Creates and disposes of the instances of a scope's entries and links a scope to a QObject tree.
 * Instances come into being through instanceOf(), which notes the order in which their creators
 * finish; dispose() walks that record backwards. attachTo() and of() let a page climb its parents
 * to the nearest scope.
 */
#include "shell/provider_scope.h"

#include <QVariant>

namespace lw {

namespace {
constexpr const char* kScopeProperty = "lw_provider_scope";
}

ProviderScope::Entry* ProviderScope::find(std::type_index type) {
    for (Entry& entry : m_entries) {
        if (entry.type == type) {
            return &entry;
        }
    }
    return nullptr;
}

std::any& ProviderScope::instanceOf(Entry& entry) {
    if (entry.instance.has_value()) {
        return entry.instance;
    }
    // A creator that reads its own type, directly or through other entries, ends here instead of
    // recursing without end.
    if (entry.creating) {
        throw LWException("The creator of " + entry.name + " reads " + entry.name + " itself");
    }
    entry.creating = true;
    // The creator may read other entries of this list, which may add nothing to it: the
    // entry's address stays valid while it runs.
    std::any created;
    try {
        created = entry.create(*this);
    } catch (...) {
        // Without this reset, a later read would report a cycle instead of trying the creator
        // again.
        entry.creating = false;
        throw;
    }
    entry.creating = false;
    entry.instance = std::move(created);
    // Recorded only after the creator returns: if A reads B, the list is B, A, and A is disposed
    // of first.
    m_created.push_back(static_cast<std::size_t>(&entry - m_entries.data()));
    return entry.instance;
}

void ProviderScope::createEager() {
    for (Entry& entry : m_entries) {
        if (entry.eager) {
            instanceOf(entry);
        }
    }
}

void ProviderScope::dispose() {
    while (!m_created.empty()) {
        Entry& entry = m_entries[m_created.back()];
        m_created.pop_back();
        entry.dispose(entry.instance);
        // Released one by one, last created first: a later instance may hold an earlier one.
        entry.instance.reset();
    }
}

std::vector<std::string> ProviderScope::creationOrder() const {
    std::vector<std::string> names;
    names.reserve(m_created.size());
    for (std::size_t index : m_created) {
        names.push_back(m_entries[index].name);
    }
    return names;
}

std::vector<std::pair<std::string, bool>> ProviderScope::entries() const {
    std::vector<std::pair<std::string, bool>> list;
    list.reserve(m_entries.size());
    for (const Entry& entry : m_entries) {
        list.emplace_back(entry.name, entry.eager);
    }
    return list;
}

void ProviderScope::attachTo(QObject* host) {
    // The property holds a bare address and no ownership, so the scope must outlive the reads made
    // through the host.
    host->setProperty(kScopeProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
}

ProviderScope* ProviderScope::of(const QObject* object) {
    for (; object != nullptr; object = object->parent()) {
        const QVariant value = object->property(kScopeProperty);
        if (value.isValid()) {
            return reinterpret_cast<ProviderScope*>(value.value<quintptr>());
        }
    }
    return nullptr;
}

}  // namespace lw
