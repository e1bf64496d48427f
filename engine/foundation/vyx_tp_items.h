#pragma once

// An ordered list of pointers the list does not own. The render sequencers keep
// their selections and the nodes they started in such lists.
//
// Real-time note: the sequencers change these lists on the render thread. The
// constructor reserves room for more entries than a page or module ever holds, so
// add() does not allocate there in practice.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Vyx::Cre {

template <typename T>
class VyxTPItems {
public:
    static constexpr size_t kReserved = 64;

    VyxTPItems() { m_items.reserve(kReserved); }
    VyxTPItems(std::initializer_list<T*> items) : VyxTPItems() {
        for (T* item : items) m_items.push_back(item);
    }
    VyxTPItems(const VyxTPItems& other) : VyxTPItems() { copy(other); }
    VyxTPItems& operator=(const VyxTPItems& other) {
        if (this != &other) copy(other);
        return *this;
    }

    // Appends the item so that it ends up last exactly once; null is ignored.
    void add(T* item) {
        if (item == nullptr) return;
        remove(item);
        m_items.push_back(item);
    }

    // Replaces the contents with the other list's entries, as they are.
    void copy(const VyxTPItems& other) {
        m_items.clear();
        for (T* item : other.m_items) m_items.push_back(item);
    }

    // Removes every entry of the item.
    void remove(T* item) { m_items.erase(std::remove(m_items.begin(), m_items.end(), item), m_items.end()); }
    void removeAt(size_t index) {
        if (index < m_items.size()) m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
    }
    void clear() { m_items.clear(); }

    bool contains(const T* item) const { return std::find(m_items.begin(), m_items.end(), item) != m_items.end(); }
    bool empty() const { return m_items.empty(); }
    size_t size() const { return m_items.size(); }
    // Callers stay below size().
    T* at(size_t index) const { return m_items[index]; }
    T* first() const { return m_items.empty() ? nullptr : m_items.front(); }
    T* last() const { return m_items.empty() ? nullptr : m_items.back(); }

    typename std::vector<T*>::const_iterator begin() const { return m_items.begin(); }
    typename std::vector<T*>::const_iterator end() const { return m_items.end(); }

private:
    std::vector<T*> m_items;
};

}  // namespace Vyx::Cre
