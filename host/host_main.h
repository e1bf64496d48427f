#pragma once

// The host program: the application object, the main window, one program per session,
// the App library opened by name, and the event loop. The product's main and the test
// builds of the host share it; only test builds pass options.

#include <functional>
#include <string>

class QMainWindow;

namespace lw::host {

struct HostOptions {
    // Test builds: the start-up fails with `failureText` after this step (0: never).
    int failAfterStep = 0;
    std::string failureText;
    // Test builds: called once the App's start-up is under way, before the event loop.
    std::function<void(QMainWindow& window)> beforeEventLoop;
    // Test builds: also told of every link a later start forwarded.
    std::function<void(const std::string& link)> onForwardedLink;
};

int runHost(int argc, char** argv, const HostOptions& options = {});

}  // namespace lw::host
