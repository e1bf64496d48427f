#pragma once

// The application's forced shut-down paths. The platform side (stopping the output
// device, asking the toolkit to quit, ending the process) sits behind IDesktopShutdown so
// that tests run the sequence without ending the test process.

#include <functional>
#include <memory>

#include "runtime/task.h"

namespace lw {

class IDesktopShutdown {
public:
    virtual ~IDesktopShutdown() = default;
    virtual void stopAudioDevice() = 0;
    // Asks the toolkit to quit the application; the request cannot be cancelled.
    virtual void exitApplication() = 0;
    virtual void exitProcess(int code) = 0;
};

// Qt's quit and the process exit; the audio device is stopped through a function that
// the engine bridge installs (nothing to stop without one).
class DesktopShutdown : public IDesktopShutdown {
public:
    void stopAudioDevice() override;
    void exitApplication() override;
    void exitProcess(int code) override;

    static void setAudioDeviceStopper(std::function<void()> stop);
};

namespace Util {
void setDesktopShutdown(std::shared_ptr<IDesktopShutdown> shutdown);
// Reports the usage event AppExit; installed by the usage tracker.
void setAppExitReporter(std::function<void()> report);
// Closes the shared database; installed by the database start-up.
void setDatabaseCloser(std::function<void()> close);

Task<void> shutDown();
Task<void> killApp();
Task<void> deleteDatabase();
}  // namespace Util

}  // namespace lw
