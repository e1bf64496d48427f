#pragma once

// Typed providers for the screens: a scope holds one entry per type in list order, each
// created when first read (lazy) or when the scope is built (eager), and a page reads an
// instance from the nearest scope above it that provides the type. A creator reads what
// the entries before it and the outer scopes provide. Everything runs on the event loop.

#include <QObject>

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "services/lw_exceptions.h"
#include "services/type_name.h"

namespace lw {

class ProviderScope {
public:
    explicit ProviderScope(ProviderScope* outer = nullptr) : m_outer(outer) {}
    ProviderScope(const ProviderScope&) = delete;
    ProviderScope& operator=(const ProviderScope&) = delete;
    // Disposes what it created.
    ~ProviderScope() { dispose(); }

    template <class T>
    using Creator = std::function<std::shared_ptr<T>(ProviderScope&)>;

    // Adds the entry of T at the end of the list. A state holder is closed when the scope
    // disposes of it.
    template <class T>
    void provide(Creator<T> create, bool eager = false) {
        Entry entry;
        entry.type = std::type_index(typeid(T));
        entry.name = typeName(typeid(T));
        entry.eager = eager;
        entry.create = [create = std::move(create)](ProviderScope& scope) -> std::any { return create(scope); };
        entry.dispose = [](std::any& instance) {
            if (auto* held = std::any_cast<std::shared_ptr<T>>(&instance); held && *held) {
                if constexpr (requires(T & t) { t.close(); }) {
                    (*held)->close();
                }
            }
        };
        m_entries.push_back(std::move(entry));
    }

    // The instance of T from this scope or the nearest outer one that provides it, created
    // now when it does not exist yet. Fails with an LWException when no scope provides T.
    template <class T>
    std::shared_ptr<T> read() {
        for (ProviderScope* scope = this; scope != nullptr; scope = scope->m_outer) {
            if (Entry* entry = scope->find(std::type_index(typeid(T)))) {
                return std::any_cast<std::shared_ptr<T>>(scope->instanceOf(*entry));
            }
        }
        throw LWException("No provider of " + typeName(typeid(T)) + " above this screen");
    }

    // Whether the nearest scope that provides T has created its instance.
    template <class T>
    bool exists() const {
        for (const ProviderScope* scope = this; scope != nullptr; scope = scope->m_outer) {
            for (const Entry& entry : scope->m_entries) {
                if (entry.type == std::type_index(typeid(T))) {
                    return entry.instance.has_value();
                }
            }
        }
        return false;
    }

    // Creates the eager entries in list order; entries that exist already are kept.
    void createEager();

    // Disposes of the instances in the reverse order of their creation; the entries stay
    // and would create new instances when read again.
    void dispose();

    // The provided types' names in the order in which their instances were created.
    std::vector<std::string> creationOrder() const;
    // The provided types' names in list order, with whether each is eager.
    std::vector<std::pair<std::string, bool>> entries() const;

    // Makes this scope the one that `host` and the widgets below it read from.
    void attachTo(QObject* host);
    // The nearest scope attached to `object` or to one of its parents; null when none is.
    static ProviderScope* of(const QObject* object);

private:
    struct Entry {
        std::type_index type = std::type_index(typeid(void));
        std::string name;
        bool eager = false;
        bool creating = false;
        std::function<std::any(ProviderScope&)> create;
        std::function<void(std::any&)> dispose;
        std::any instance;
    };

    Entry* find(std::type_index type);
    std::any& instanceOf(Entry& entry);

    ProviderScope* m_outer;
    std::vector<Entry> m_entries;
    // Indices into m_entries in creation order.
    std::vector<std::size_t> m_created;
};

// The nearest provided instance of T above `object`; fails with an LWException when no
// scope above it provides T.
template <class T>
std::shared_ptr<T> readProvided(const QObject* object) {
    ProviderScope* scope = ProviderScope::of(object);
    if (scope == nullptr) {
        throw LWException("No providers above this screen");
    }
    return scope->read<T>();
}

}  // namespace lw
