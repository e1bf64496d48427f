#pragma once

// lw::Task<T>: C++20 coroutines resumed on the Qt event loop.
//
// A task starts at once and runs until its first wait, like any asynchronous function of
// the application. Waits resume through the Dispatcher queue, never from inside the
// code that completed them, so nothing re-enters its caller.
//
// Ownership and cancellation: every coroutine belongs to the owner that was current when
// it was started (OwnerScope; a Lifetime is the usual owner). When the owner goes, each
// wait of its coroutines ends at once by throwing lw::TaskCancelled, which unwinds the
// coroutine without running any more of its code. TaskCancelled does not derive from
// std::exception so that `catch (const std::exception&)` leaves it alone; a catch-all
// must rethrow it.
//
// A task whose handle is dropped runs on by itself (detach()); if it fails, the error
// goes to the uncaught-error handler (the exception handler's guarded zone).

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <QException>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

#include "runtime/dispatcher.h"
#include "runtime/time_source.h"

namespace lw {

struct TaskCancelled {};

class CancellationToken {
public:
    using CallbackId = std::uint64_t;

    bool isCancelled() const { return m_cancelled; }
    // Runs every registered callback once; later registrations run at once.
    void cancel();
    CallbackId onCancel(std::function<void()> callback);
    void removeCallback(CallbackId id);

private:
    bool m_cancelled = false;
    CallbackId m_nextId = 1;
    std::vector<std::pair<CallbackId, std::function<void()>>> m_callbacks;
};

using CancellationTokenPtr = std::shared_ptr<CancellationToken>;

// The owner of coroutines started on its behalf; cancels them when it goes.
class Lifetime {
public:
    Lifetime() : m_token(std::make_shared<CancellationToken>()) {}
    ~Lifetime() { m_token->cancel(); }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    const CancellationTokenPtr& token() const { return m_token; }

private:
    CancellationTokenPtr m_token;
};

CancellationTokenPtr currentOwner();

// Makes `owner` current for coroutines started while this object lives.
class OwnerScope {
public:
    explicit OwnerScope(CancellationTokenPtr owner);
    ~OwnerScope();
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;

private:
    CancellationTokenPtr m_previous;
};

// Where failures of detached tasks go. Without a handler they are written to stderr.
using UncaughtErrorHandler = std::function<void(std::exception_ptr)>;
void setUncaughtErrorHandler(UncaughtErrorHandler handler);
void reportUncaught(std::exception_ptr error);
bool isCancellation(const std::exception_ptr& error);

namespace detail {

// Resumes `handle` from the dispatcher queue with `owner` current.
void resumeLater(std::coroutine_handle<> handle, CancellationTokenPtr owner);
// Throws TaskCancelled when the running coroutine's owner has gone.
void throwIfCancelled();

class PromiseBase {
public:
    PromiseBase() : m_owner(currentOwner()) {}

    std::suspend_never initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        bool await_suspend(std::coroutine_handle<P> handle) noexcept {
            return handle.promise().onFinished();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }

    void unhandled_exception() noexcept { m_error = std::current_exception(); }

    const CancellationTokenPtr& owner() const { return m_owner; }

    // Returns true while a Task handle still holds the frame.
    bool onFinished() noexcept;

    CancellationTokenPtr m_owner;
    std::coroutine_handle<> m_continuation;
    CancellationTokenPtr m_continuationOwner;
    std::exception_ptr m_error;
    bool m_done = false;
    bool m_detached = false;
    bool m_observed = false;
    int m_references = 2;  // the running coroutine and its Task handle
};

template <class T>
class Promise;

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle handle) : m_handle(handle) {}
    Task(Task&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            release();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { release(); }

    bool isValid() const { return static_cast<bool>(m_handle); }
    bool isDone() const { return m_handle && m_handle.promise().m_done; }
    bool hasError() const { return isDone() && m_handle.promise().m_error != nullptr; }
    std::exception_ptr error() const { return isDone() ? m_handle.promise().m_error : nullptr; }

    // The value of a finished task; rethrows its error.
    T result() {
        auto& promise = m_handle.promise();
        promise.m_observed = true;
        if (promise.m_error) {
            std::rethrow_exception(promise.m_error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*promise.m_value);
        }
    }

    // Lets the task run on alone; a failure reaches the uncaught-error handler.
    void detach() { release(); }

    struct Awaiter {
        Handle handle;
        bool await_ready() const noexcept { return handle.promise().m_done; }
        template <class P>
        void await_suspend(std::coroutine_handle<P> awaiting) noexcept {
            handle.promise().m_continuation = awaiting;
            handle.promise().m_continuationOwner = awaiting.promise().owner();
        }
        T await_resume() {
            auto& promise = handle.promise();
            promise.m_observed = true;
            detail::throwIfCancelled();
            if (promise.m_error) {
                std::rethrow_exception(promise.m_error);
            }
            if constexpr (!std::is_void_v<T>) {
                return std::move(*promise.m_value);
            }
        }
    };

    Awaiter operator co_await() & noexcept { return Awaiter{m_handle}; }
    Awaiter operator co_await() && noexcept { return Awaiter{m_handle}; }

private:
    void release() {
        if (!m_handle) {
            return;
        }
        auto& promise = m_handle.promise();
        if (promise.m_done) {
            if (promise.m_error && !promise.m_observed && !promise.m_continuation) {
                reportUncaught(promise.m_error);
            }
            m_handle.destroy();
        } else {
            promise.m_detached = true;
            --promise.m_references;
        }
        m_handle = {};
    }

    Handle m_handle;
};

namespace detail {

template <class T>
class Promise : public PromiseBase {
public:
    Task<T> get_return_object() { return Task<T>(std::coroutine_handle<Promise>::from_promise(*this)); }
    template <class U>
    void return_value(U&& value) {
        m_value.emplace(std::forward<U>(value));
    }
    std::optional<T> m_value;
};

template <>
class Promise<void> : public PromiseBase {
public:
    Task<void> get_return_object() { return Task<void>(std::coroutine_handle<Promise>::from_promise(*this)); }
    void return_void() {}
};

// Shared bookkeeping of one wait that several parties may end (the event, the owner's
// cancellation); only the first one resumes the coroutine.
struct WaitState {
    std::coroutine_handle<> handle;
    CancellationTokenPtr owner;
    CancellationToken::CallbackId cancelId = 0;
    bool resumed = false;
    std::function<void()> onCancelled;  // releases whatever the wait was holding

    // Returns false when the wait had ended already.
    bool finish() {
        if (resumed) {
            return false;
        }
        resumed = true;
        if (owner && cancelId != 0) {
            owner->removeCallback(cancelId);
        }
        resumeLater(handle, owner);
        return true;
    }

    static void watchOwner(const std::shared_ptr<WaitState>& state) {
        if (!state->owner) {
            return;
        }
        std::weak_ptr<WaitState> weak = state;
        state->cancelId = state->owner->onCancel([weak] {
            if (auto s = weak.lock(); s && !s->resumed) {
                if (s->onCancelled) {
                    s->onCancelled();
                }
                s->cancelId = 0;
                s->finish();
            }
        });
    }
};

}  // namespace detail

// Starts `makeTask()` as a coroutine owned by `owner` and lets it run on.
template <class F>
void spawn(const Lifetime& owner, F&& makeTask) {
    OwnerScope scope(owner.token());
    std::forward<F>(makeTask)().detach();
}

// Waits `delay` on the injected time source. A zero delay still yields to the loop.
class DelayAwaiter {
public:
    explicit DelayAwaiter(Microseconds delay) : m_delay(delay) {}
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> handle) {
        start(handle, handle.promise().owner());
    }
    void await_resume() { detail::throwIfCancelled(); }

private:
    void start(std::coroutine_handle<> handle, CancellationTokenPtr owner);
    Microseconds m_delay;
};

template <class Rep, class Period>
DelayAwaiter delay(std::chrono::duration<Rep, Period> duration) {
    return DelayAwaiter(std::chrono::duration_cast<Microseconds>(duration));
}

// Dart's Completer: a value (or error) delivered later to one waiting coroutine.
template <class T>
class Completer {
    // Declared before the awaiter names it; clang looks names up where they are used.
    struct State;

public:
    Completer() : m_state(std::make_shared<State>()) {}

    bool isCompleted() const { return m_state->value.has_value() || m_state->error; }

    void complete(T value) {
        if (isCompleted()) {
            return;
        }
        m_state->value.emplace(std::move(value));
        wake();
    }
    void completeError(std::exception_ptr error) {
        if (isCompleted()) {
            return;
        }
        m_state->error = error;
        wake();
    }

    struct Awaiter {
        std::shared_ptr<typename Completer::State> state;
        bool await_ready() const noexcept { return state->value.has_value() || state->error; }
        template <class P>
        void await_suspend(std::coroutine_handle<P> handle) {
            state->wait = std::make_shared<detail::WaitState>();
            state->wait->handle = handle;
            state->wait->owner = handle.promise().owner();
            detail::WaitState::watchOwner(state->wait);
        }
        T await_resume() {
            detail::throwIfCancelled();
            if (state->error) {
                std::rethrow_exception(state->error);
            }
            return std::move(*state->value);
        }
    };

    // One coroutine may wait for the value.
    Awaiter future() const { return Awaiter{m_state}; }
    Awaiter operator co_await() const { return future(); }

private:
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        std::shared_ptr<detail::WaitState> wait;
    };
    void wake() {
        if (m_state->wait) {
            m_state->wait->finish();
        }
    }
    std::shared_ptr<State> m_state;
};

namespace detail {

// Signals of Q_OBJECT classes end in a private tag argument that receivers never get.
template <class T>
constexpr bool isPrivateSignalTag() {
    constexpr std::string_view name = __PRETTY_FUNCTION__;
    return name.find("::QPrivateSignal]") != std::string_view::npos;
}

template <class... Ts>
struct TypeList {};

template <class Done, class... Rest>
struct DropPrivateTag;
template <class... Done>
struct DropPrivateTag<TypeList<Done...>> {
    using type = TypeList<Done...>;
};
template <class... Done, class Last>
struct DropPrivateTag<TypeList<Done...>, Last> {
    using type = std::conditional_t<isPrivateSignalTag<Last>(), TypeList<Done...>, TypeList<Done..., Last>>;
};
template <class... Done, class First, class Second, class... Rest>
struct DropPrivateTag<TypeList<Done...>, First, Second, Rest...> {
    using type = typename DropPrivateTag<TypeList<Done..., First>, Second, Rest...>::type;
};

}  // namespace detail

// The next emission of a Qt signal. The result is void, the single argument, or a tuple
// of the arguments. A sender that is destroyed first ends the wait with TaskCancelled.
template <class List>
class SignalAwaiter;

template <class... Args>
class SignalAwaiter<detail::TypeList<Args...>> {
public:
    using Values = std::tuple<std::decay_t<Args>...>;

    template <class Sender, class Signal>
    SignalAwaiter(Sender* sender, Signal signal) : m_state(std::make_shared<State>()) {
        m_state->sender = sender;
        if (sender == nullptr) {
            return;
        }
        // Connected at once, so an emission between this call and the co_await counts.
        std::weak_ptr<State> weak = m_state;
        m_state->signalConnection = QObject::connect(sender, signal, [weak](Args... args) {
            if (auto s = weak.lock(); s && !s->values && !s->senderGone) {
                s->values.emplace(args...);
                s->end();
            }
        });
        m_state->destroyedConnection = QObject::connect(sender, &QObject::destroyed, [weak] {
            if (auto s = weak.lock(); s && !s->values) {
                s->senderGone = true;
                s->end();
            }
        });
    }

    bool await_ready() const noexcept { return m_state->values.has_value() || m_state->sender.isNull(); }
    template <class P>
    void await_suspend(std::coroutine_handle<P> handle) {
        m_state->wait = std::make_shared<detail::WaitState>();
        m_state->wait->handle = handle;
        m_state->wait->owner = handle.promise().owner();
        std::weak_ptr<State> weak = m_state;
        m_state->wait->onCancelled = [weak] {
            if (auto s = weak.lock()) {
                s->disconnect();
            }
        };
        detail::WaitState::watchOwner(m_state->wait);
    }
    auto await_resume() {
        m_state->disconnect();
        detail::throwIfCancelled();
        if (!m_state->values) {
            throw TaskCancelled{};
        }
        if constexpr (sizeof...(Args) == 0) {
            return;
        } else if constexpr (sizeof...(Args) == 1) {
            return std::get<0>(std::move(*m_state->values));
        } else {
            return std::move(*m_state->values);
        }
    }

private:
    struct State {
        QPointer<QObject> sender;
        std::optional<Values> values;
        bool senderGone = false;
        QMetaObject::Connection signalConnection;
        QMetaObject::Connection destroyedConnection;
        std::shared_ptr<detail::WaitState> wait;

        void disconnect() {
            QObject::disconnect(signalConnection);
            QObject::disconnect(destroyedConnection);
        }
        void end() {
            disconnect();
            if (wait) {
                wait->finish();
            }
        }
    };
    std::shared_ptr<State> m_state;
};

template <class Sender, class SignalOwner, class... Args>
auto nextSignal(Sender* sender, void (SignalOwner::*signal)(Args...)) {
    using List = typename detail::DropPrivateTag<detail::TypeList<>, Args...>::type;
    return SignalAwaiter<List>(sender, signal);
}

// The end of a QFuture; its value, or its exception rethrown. A cancelled future ends the
// wait with TaskCancelled.
template <class T>
class FutureAwaiter {
public:
    explicit FutureAwaiter(QFuture<T> future) : m_state(std::make_shared<State>()) { m_state->future = future; }

    bool await_ready() const { return m_state->future.isFinished(); }
    template <class P>
    void await_suspend(std::coroutine_handle<P> handle) {
        m_state->wait = std::make_shared<detail::WaitState>();
        m_state->wait->handle = handle;
        m_state->wait->owner = handle.promise().owner();
        m_state->watcher = std::make_unique<QFutureWatcher<T>>();
        std::weak_ptr<State> weak = m_state;
        QObject::connect(m_state->watcher.get(), &QFutureWatcherBase::finished, [weak] {
            if (auto s = weak.lock(); s && s->wait) {
                s->wait->finish();
            }
        });
        m_state->wait->onCancelled = [weak] {
            if (auto s = weak.lock(); s && s->watcher) {
                s->watcher->disconnect();
            }
        };
        detail::WaitState::watchOwner(m_state->wait);
        m_state->watcher->setFuture(m_state->future);
    }
    T await_resume() {
        m_state->watcher.reset();
        detail::throwIfCancelled();
        try {
            m_state->future.waitForFinished();  // rethrows an exception of the work
        } catch (const QUnhandledException& wrapped) {
            // Qt wraps exceptions that are not QExceptions; hand on the original.
            if (wrapped.exception()) {
                std::rethrow_exception(wrapped.exception());
            }
            throw;
        }
        if (m_state->future.isCanceled()) {
            throw TaskCancelled{};
        }
        if constexpr (!std::is_void_v<T>) {
            return m_state->future.result();
        }
    }

private:
    struct State {
        QFuture<T> future;
        std::unique_ptr<QFutureWatcher<T>> watcher;
        std::shared_ptr<detail::WaitState> wait;
    };
    std::shared_ptr<State> m_state;
};

template <class T>
FutureAwaiter<T> whenFinished(QFuture<T> future) {
    return FutureAwaiter<T>(std::move(future));
}

}  // namespace lw
