#pragma once

// Feedback by e-mail: the screenshot is stored in the feedback folder and an e-mail with it
// attached, the device id in the subject, is handed to the desktop's composer (xdg-email).
// The user sends it from there.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <string>

#include "runtime/task.h"

namespace lw {

class IFeedbackFileManager;

// Runs a desktop program and ends with its exit code; fails when it cannot start.
class IProgramLauncher {
public:
    virtual ~IProgramLauncher() = default;
    virtual Task<int> run(QString program, QStringList arguments) = 0;
};

// QProcess, waited for on the event loop.
class ProcessLauncher : public IProgramLauncher {
public:
    Task<int> run(QString program, QStringList arguments) override;
};

class IFeedbackSender {
public:
    virtual ~IFeedbackSender() = default;
    // Completes once the desktop's composer has the e-mail; fails otherwise.
    virtual Task<void> sendFeedback(std::string text, QByteArray screenshot) = 0;
};

// Stores the screenshot in the feedback folder and hands an e-mail with it attached to
// xdg-email. The address is passed as an argument list, never through a shell.
class EmailSender : public IFeedbackSender {
public:
    EmailSender(std::shared_ptr<IFeedbackFileManager> files, std::shared_ptr<IProgramLauncher> launcher,
                std::string supportAddress);
    // The support address of the protected settings (LWSIKey::SupportEmailAddress), from
    // the store the service locator holds; empty when none is set.
    static std::string supportAddressSetting();
    Task<void> sendFeedback(std::string text, QByteArray screenshot) override;

    // "2026-03-07 09:05:02.123Z", with three more digits when the microseconds are not zero.
    static std::string screenshotName(std::chrono::system_clock::time_point utc);
    static std::string subject();

private:
    std::shared_ptr<IFeedbackFileManager> m_files;
    std::shared_ptr<IProgramLauncher> m_launcher;
    std::string m_supportAddress;
};

}  // namespace lw
