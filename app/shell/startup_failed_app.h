#pragma once

// The whole user interface after a failed start: what went wrong, in words for the user
// (an output device that could not be opened gets its own advice), the error's details to
// copy, the log file's path once the log was open, and "Close", which ends the process
// at once with exit code 1 - nothing else of the program is running to be shut down.

#include <QWidget>

#include <functional>

#include "services/lw_error.h"

class QLabel;

namespace lw {

class StartupFailedApp : public QWidget {
public:
    static constexpr const char* kTitle = "Lorewell could not start";
    static constexpr int kMaxContentWidth = 420;

    explicit StartupFailedApp(Error error, QWidget* parent = nullptr);

    const Error& error() const { return m_error; }
    // True exactly for the bridge's failures of the output device.
    static bool _isAudioDeviceError(const Error& error);
    static QString messageFor(const Error& error);
    // The error's text trimmed, then the log file line once the log is open.
    static QString detailsFor(const Error& error);

    // What "Close" ends the process with; tests put their own in place.
    using ExitProcess = std::function<void(int code)>;
    static void setExitProcess(ExitProcess exit);
    void close();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Error m_error;
};

}  // namespace lw
