#pragma once

#include <algorithm>
#include <vector>

#include "foundation/vyx_critical_section.h"

namespace Vyx::Cre {

// Observers of an engine component, not owned. call() holds the list's section for
// the whole walk, so a listener must not add or remove listeners of the same list
// from inside its notification.
template <typename Listener>
class VyxListenerList {
public:
    ~VyxListenerList() {
        VyxScopedLock lock(m_section);
        m_listeners.clear();
    }

    void add(Listener* listener) {
        if (!listener) return;
        VyxScopedLock lock(m_section);
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
            m_listeners.push_back(listener);
    }

    void remove(Listener* listener) {
        VyxScopedLock lock(m_section);
        m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
    }

    template <typename Function>
    void call(Function&& function) const {
        VyxScopedLock lock(m_section);
        for (Listener* listener : m_listeners) function(listener);
    }

    size_t size() const {
        VyxScopedLock lock(m_section);
        return m_listeners.size();
    }

private:
    VyxCriticalSection m_section;
    std::vector<Listener*> m_listeners;
};

}  // namespace Vyx::Cre
