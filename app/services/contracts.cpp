/*
 * Handles failed checks by logging the message with a stack trace and then telling an optional
 * callback, after which control returns to the caller.
 */
#include "services/contracts.h"

#include "services/logger.h"
#include "services/stack_trace.h"

namespace lw {

namespace {
Contracts::FailureCallback& failureCallback() {
    static Contracts::FailureCallback callback;
    return callback;
}
}  // namespace

void Contracts::require(bool condition, std::string_view message) { assert_(condition, message, false); }

void Contracts::assert_(bool condition, std::string_view message, bool /*force*/) {
    if (condition) {
        return;
    }
    Logger::instance()
        .level(Level::error)
        .log("Assertion failed. Message: " + std::string(message) + "\n, Stacktrace:\n" +
             StackTrace::current(1).text());
    // Logging comes first, so the failure is on record whatever the callback does. Installing an
    // empty callback leaves logging only.
    if (failureCallback()) {
        failureCallback()(std::string(message));
    }
}

void Contracts::setFailureCallback(FailureCallback callback) { failureCallback() = std::move(callback); }

}  // namespace lw
