#pragma once

// A small map that keeps its keys in the order they were first put. Setting a key that is
// already present replaces its value but keeps its place, which is what the formula
// constants and the shuffle periods rely on when their lists repeat a name. Both maps hold
// a handful of entries, so a linear search is the cheapest lookup.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lw {

template <class V>
class InsertionOrderedMap {
public:
    using Entry = std::pair<std::string, V>;

    InsertionOrderedMap() = default;
    InsertionOrderedMap(std::initializer_list<Entry> entries) {
        for (const Entry& entry : entries) {
            set(entry.first, entry.second);
        }
    }

    void set(const std::string& key, V value) {
        for (Entry& entry : m_entries) {
            if (entry.first == key) {
                entry.second = std::move(value);
                return;
            }
        }
        m_entries.emplace_back(key, std::move(value));
    }

    bool contains(const std::string& key) const { return find(key) != nullptr; }

    const V* find(const std::string& key) const {
        for (const Entry& entry : m_entries) {
            if (entry.first == key) {
                return &entry.second;
            }
        }
        return nullptr;
    }

    std::optional<V> get(const std::string& key) const {
        const V* value = find(key);
        return value != nullptr ? std::optional<V>(*value) : std::nullopt;
    }

    const std::vector<Entry>& entries() const { return m_entries; }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

    // Same entries in the same order.
    bool operator==(const InsertionOrderedMap& other) const = default;

private:
    std::vector<Entry> m_entries;
};

}  // namespace lw
