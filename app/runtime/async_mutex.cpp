/*
 * Passes a held lock to the longest-waiting task, or frees it when none can take it.
 */
#include "runtime/async_mutex.h"

#include <algorithm>

namespace lw {

void AsyncMutex::release() {
    while (!m_waiters.empty()) {
        std::shared_ptr<Waiter> next = std::move(m_waiters.front());
        m_waiters.pop_front();
        next->granted = true;
        // finish() is false when that wait had already ended, so the next waiter is tried.
        if (next->wait->finish()) {
            return;  // the lock stays taken, now on behalf of `next`
        }
        next->granted = false;
    }
    m_locked = false;
}

void AsyncMutex::forget(const std::shared_ptr<Waiter>& waiter) {
    auto it = std::find(m_waiters.begin(), m_waiters.end(), waiter);
    if (it != m_waiters.end()) {
        m_waiters.erase(it);
    }
}

}  // namespace lw
