#pragma once

// Broadcast streams of values, delivered later on the event loop.
//
// add() takes the listeners of that moment; each delivery is one dispatcher job that
// calls them in the order they subscribed, skipping any that unsubscribed meanwhile or
// whose context object has gone. Values are shared, not copied per listener: a list
// published by reference shows its content at delivery time.
//
// A stream that closes (or goes) delivers nothing more and ends the waits for its values
// (firstWhere): they end with TaskCancelled, so a coroutine waiting on a stream whose
// source is gone unwinds and frees its frame instead of waiting for ever.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>

#include "runtime/dispatcher.h"
#include "runtime/task.h"

namespace lw {

// Ends a listener's subscription when it goes (or on cancel()).
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (m_cancel) {
            std::exchange(m_cancel, {})();
        }
    }
    bool isActive() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

template <class T>
class Stream {
public:
    using Listener = std::function<void(const T&)>;

    Stream() : m_core(std::make_shared<Core>()) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() { close(); }

    // `context` bounds the subscription like a Qt connection's context; may be null.
    // `onClose` runs once when the stream closes while the subscription is active (at once
    // when it is closed already).
    [[nodiscard]] Subscription listen(QObject* context, Listener onData, std::function<void()> onClose = {}) {
        if (m_core->closed) {
            if (onClose) {
                onClose();
            }
            return Subscription();
        }
        auto entry = std::make_shared<Entry>();
        entry->onData = std::move(onData);
        entry->onClose = std::move(onClose);
        entry->context = context;
        entry->hasContext = context != nullptr;
        m_core->entries.push_back(entry);
        std::weak_ptr<Core> core = m_core;
        return Subscription([core, entry] {
            entry->active = false;
            if (auto c = core.lock()) {
                std::erase(c->entries, entry);
            }
        });
    }
    [[nodiscard]] Subscription listen(Listener onData) { return listen(nullptr, std::move(onData)); }

    void add(T value) {
        if (m_core->closed) {
            return;
        }
        std::erase_if(m_core->entries, [](const auto& e) { return e->hasContext && e->context.isNull(); });
        if (m_core->entries.empty()) {
            return;
        }
        auto shared = std::make_shared<const T>(std::move(value));
        Dispatcher::instance().post([targets = m_core->entries, shared] {
            for (const auto& entry : targets) {
                if (entry->active && !(entry->hasContext && entry->context.isNull())) {
                    entry->onData(*shared);
                }
            }
        });
    }

    bool hasListeners() const { return !m_core->entries.empty(); }
    bool isClosed() const { return m_core->closed; }

    // Ends every subscription; values added later go nowhere. Deliveries already posted
    // still reach the listeners that were active when they were added.
    void close() {
        if (m_core->closed) {
            return;
        }
        m_core->closed = true;
        std::vector<std::shared_ptr<Entry>> entries = std::exchange(m_core->entries, {});
        for (const auto& entry : entries) {
            if (entry->active && entry->onClose) {
                std::exchange(entry->onClose, {})();
            }
        }
    }

    // The first value added after this call that passes `test`; TaskCancelled when the
    // stream closes first.
    Task<T> firstWhere(std::function<bool(const T&)> test) {
        Completer<T> completer;
        Subscription subscription = listen(
            nullptr,
            [completer, test = std::move(test)](const T& value) mutable {
                if (!completer.isCompleted() && test(value)) {
                    completer.complete(value);
                }
            },
            [completer]() mutable { completer.completeError(std::make_exception_ptr(TaskCancelled{})); });
        co_return co_await completer;
    }

private:
    struct Entry {
        Listener onData;
        std::function<void()> onClose;
        QPointer<QObject> context;
        bool hasContext = false;
        bool active = true;
    };
    struct Core {
        std::vector<std::shared_ptr<Entry>> entries;
        bool closed = false;
    };
    std::shared_ptr<Core> m_core;
};

// The change notifier of repositories: a broadcast stream of the holder's values.
template <class T>
class Reactive {
public:
    Stream<T>& dataStream() { return m_stream; }
    void notifyListeners(T value) { m_stream.add(std::move(value)); }

private:
    Stream<T> m_stream;
};

}  // namespace lw
