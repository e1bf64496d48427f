#pragma once

// Calls each listener of a list guarded by a section, outside the section: the list
// is copied under it first, so a listener may add or remove listeners while being
// called. Up to Capacity listeners are copied on the stack, so the render thread
// does not allocate unless a list grows beyond what was ever expected.

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "foundation/vyx_critical_section.h"

namespace Vyx::Cre {

template <size_t Capacity, typename Listener, typename Call>
void vyxCallListenersUnlocked(const VyxCriticalSection& section, const std::vector<Listener*>& list, Call&& call) {
    std::array<Listener*, Capacity> fixed{};
    std::vector<Listener*> spill;
    Listener** listeners = fixed.data();
    size_t count = 0;
    {
        VyxScopedLock lock(section);
        count = list.size();
        if (count > fixed.size()) {
            spill = list;
            listeners = spill.data();
        } else {
            std::copy_n(list.begin(), count, fixed.begin());
        }
    }
    for (size_t i = 0; i < count; ++i) call(listeners[i]);
}

}  // namespace Vyx::Cre
