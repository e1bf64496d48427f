#pragma once

// Waits for another holder's state that end after a time limit.
//
// A state holder that waits for another one to answer must never hang when the answer
// does not come (a stuck load, a holder that ignores the request): the wait fails with
// WaitTimedOut after its limit, measured on the injected time source, and the caller
// turns that into a state the screens can show.

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "runtime/reactive.h"
#include "runtime/task.h"
#include "runtime/time_source.h"

namespace lw {

class WaitTimedOut : public std::runtime_error {
public:
    explicit WaitTimedOut(const std::string& message) : std::runtime_error(message) {}
};

// The first value that `stream` delivers after this call and that passes `test`; fails
// with WaitTimedOut(`timeoutMessage`) when none came within `limit`, and with TaskCancelled
// when the stream closes first.
template <class T>
Task<T> firstWhereWithin(Stream<T>& stream, std::function<bool(const T&)> test, Microseconds limit,
                         std::string timeoutMessage) {
    Completer<T> completer;
    Subscription subscription = stream.listen(
        nullptr,
        [completer, test = std::move(test)](const T& value) mutable {
            if (!completer.isCompleted() && test(value)) {
                completer.complete(value);
            }
        },
        [completer]() mutable { completer.completeError(std::make_exception_ptr(TaskCancelled{})); });
    Timer timer;
    timer.start(limit, [completer, message = std::move(timeoutMessage)]() mutable {
        completer.completeError(std::make_exception_ptr(WaitTimedOut(message)));
    });
    co_return co_await completer;
}

// As firstWhereWithin, but the limit counts from the stream's last value: every value that
// does not pass `test` starts the limit again. For a wait on work that reports its steps,
// which is stuck only when it has gone quiet, however long it takes as a whole.
template <class T>
Task<T> firstWhereWithinQuiet(Stream<T>& stream, std::function<bool(const T&)> test, Microseconds limit,
                              std::string timeoutMessage) {
    Completer<T> completer;
    auto timer = std::make_shared<Timer>();
    auto expire = [completer, message = std::move(timeoutMessage)]() mutable {
        completer.completeError(std::make_exception_ptr(WaitTimedOut(message)));
    };
    Subscription subscription = stream.listen(
        nullptr,
        [completer, test = std::move(test), weakTimer = std::weak_ptr<Timer>(timer), limit,
         expire](const T& value) mutable {
            if (completer.isCompleted()) {
                return;
            }
            if (test(value)) {
                completer.complete(value);
            } else if (const std::shared_ptr<Timer> running = weakTimer.lock()) {
                running->start(limit, expire);
            }
        },
        [completer]() mutable { completer.completeError(std::make_exception_ptr(TaskCancelled{})); });
    timer->start(limit, expire);
    co_return co_await completer;
}

}  // namespace lw
