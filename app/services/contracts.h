#pragma once

// Precondition checks that log and report a failure but never throw: the caller goes on.

#include <functional>
#include <string>
#include <string_view>

namespace lw {

class Contracts {
public:
    using FailureCallback = std::function<void(const std::string& message)>;

    static void require(bool condition, std::string_view message = {});
    // `assert` is the C library's macro, hence the underscore.
    static void assert_(bool condition, std::string_view message = {}, bool force = false);

    // Installed by the exception handler's guarded zone; until then failures are only logged.
    static void setFailureCallback(FailureCallback callback);
};

}  // namespace lw
