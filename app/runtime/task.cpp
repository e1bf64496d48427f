/*
 * Implements the cancellation, error reporting and resumption that coroutines share. A coroutine
 * records the current owner when it starts; when its wait ends, a Dispatcher job makes that owner
 * current again and resumes it. Cancelling the owner's token ends its pending waits, and the
 * resumed code then throws TaskCancelled. The current owner and the error handler are plain
 * statics without locking, so use them from one thread.
 */
#include "runtime/task.h"

#include <algorithm>
#include <iostream>

namespace lw {

void CancellationToken::cancel() {
    if (m_cancelled) {
        return;
    }
    m_cancelled = true;
    // Moved out first, because a callback may call removeCallback, which would otherwise erase
    // from the list being walked.
    auto callbacks = std::move(m_callbacks);
    m_callbacks.clear();
    for (auto& entry : callbacks) {
        entry.second();
    }
}

CancellationToken::CallbackId CancellationToken::onCancel(std::function<void()> callback) {
    if (m_cancelled) {
        callback();
        // Registered ids start at 1, so 0 tells the caller that there is nothing to remove.
        return 0;
    }
    const CallbackId id = m_nextId++;
    m_callbacks.emplace_back(id, std::move(callback));
    return id;
}

void CancellationToken::removeCallback(CallbackId id) {
    auto it =
        std::find_if(m_callbacks.begin(), m_callbacks.end(), [id](const auto& entry) { return entry.first == id; });
    if (it != m_callbacks.end()) {
        m_callbacks.erase(it);
    }
}

namespace {

CancellationTokenPtr& currentOwnerSlot() {
    static CancellationTokenPtr owner;
    return owner;
}

UncaughtErrorHandler& uncaughtHandler() {
    static UncaughtErrorHandler handler;
    return handler;
}

}  // namespace

CancellationTokenPtr currentOwner() { return currentOwnerSlot(); }

OwnerScope::OwnerScope(CancellationTokenPtr owner) : m_previous(std::move(currentOwnerSlot())) {
    currentOwnerSlot() = std::move(owner);
}

OwnerScope::~OwnerScope() { currentOwnerSlot() = std::move(m_previous); }

void setUncaughtErrorHandler(UncaughtErrorHandler handler) { uncaughtHandler() = std::move(handler); }

bool isCancellation(const std::exception_ptr& error) {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const TaskCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

void reportUncaught(std::exception_ptr error) {
    if (!error || isCancellation(error)) {
        return;
    }
    if (uncaughtHandler()) {
        try {
            uncaughtHandler()(error);
        } catch (...) {
            std::cerr << "lw::Task: the uncaught-error handler failed\n";
        }
    } else {
        std::cerr << "lw::Task: a detached task failed with an uncaught exception\n";
    }
}

namespace detail {

void resumeLater(std::coroutine_handle<> handle, CancellationTokenPtr owner) {
    Dispatcher::instance().post([handle, owner = std::move(owner)]() mutable {
        OwnerScope scope(std::move(owner));
        handle.resume();
    });
}

void throwIfCancelled() {
    const CancellationTokenPtr& owner = currentOwnerSlot();
    if (owner && owner->isCancelled()) {
        throw TaskCancelled{};
    }
}

bool PromiseBase::onFinished() noexcept {
    m_done = true;
    if (m_continuation) {
        resumeLater(m_continuation, m_continuationOwner);
    } else if (m_detached && m_error) {
        m_observed = true;
        reportUncaught(m_error);
    }
    // The count starts at 2. With the Task handle still held it drops to 1, and the frame stays
    // suspended until the handle destroys it. After a detach it was already 1, drops to 0, and the
    // false result lets the frame free itself.
    --m_references;
    // Nobody holds the frame any more: let the coroutine run off its end and free itself.
    return m_references > 0;
}

}  // namespace detail

void DelayAwaiter::start(std::coroutine_handle<> handle, CancellationTokenPtr owner) {
    auto wait = std::make_shared<detail::WaitState>();
    wait->handle = handle;
    wait->owner = std::move(owner);
    TimeSource& source = timeSource();
    std::weak_ptr<detail::WaitState> weak = wait;
    const TimeSource::TimerId id = source.startTimer(m_delay, [wait] { wait->finish(); });
    wait->onCancelled = [&source, life = source.lifeToken(), id] {
        // The wait may outlast the time source; the life token tells whether the captured
        // reference can still be used.
        if (!life.expired()) {
            source.cancelTimer(id);
        }
    };
    // Comes last: an owner that is already cancelled runs onCancelled at once, which needs the
    // timer id from above.
    detail::WaitState::watchOwner(wait);
}

}  // namespace lw
