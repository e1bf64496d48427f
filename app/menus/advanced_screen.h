#pragma once

// The support functions: sending the log package, feedback with a screenshot (by e-mail
// through the desktop's composer, falling back to the cloud upload), and in developer
// mode the database reset. Also the feedback form and the reset dialog the about screen
// shares.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "runtime/task.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"

class QPlainTextEdit;

namespace lw {

class IFeedbackFileManager;

struct FeedbackRecord {
    std::string text;
    QByteArray screenshot;  // PNG
};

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
class FeedbackMailer : public IFeedbackSender {
public:
    FeedbackMailer(std::shared_ptr<IFeedbackFileManager> files, std::shared_ptr<IProgramLauncher> launcher,
                   std::string supportAddress);
    // The support address of the protected settings (LWSIKey::SupportEmailAddress), from
    // the store the service locator holds.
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

using FeedbackUpload = std::function<Task<void>(std::string text, QByteArray screenshot)>;

// E-mail first; when that fails the upload; when that fails too `showFailure` with the
// failure's message. Nothing is retried.
Task<void> deliverFeedback(FeedbackRecord record, std::shared_ptr<IFeedbackSender> sender, FeedbackUpload upload,
                           std::function<void(QString)> showFailure);

// The overlay's form: a description, a two-line text field and the submit button.
class CustomFeedbackForm : public QWidget {
public:
    explicit CustomFeedbackForm(std::function<void(QString)> submit,
                                QString description = QStringLiteral("What's wrong?"),
                                QString submitText = QStringLiteral("Submit"), QWidget* parent = nullptr);
    QPlainTextEdit* textField() const { return m_text; }
    QWidget* submitButton() const { return m_submit; }
    QSize sizeHint() const override;

private:
    QPlainTextEdit* m_text;
    QWidget* m_submit;
};

// A plain feedback overlay for where no root wrapper hosts one: the form in a dialog; on
// submit it grabs the window and calls `deliver`.
class FeedbackOverlay {
public:
    static Task<RouteResult> open(const QWidget* context, std::function<void(FeedbackRecord)> deliver);
    static QByteArray grabPng(const QWidget* context);
};

// "Database Reset": "Cancel" closes it; "Delete" runs `reset` and stays open.
class DatabaseResetDialog {
public:
    static QWidget* build(std::function<void()> onCancel, std::function<void()> onDelete);
    static Task<RouteResult> show(const QWidget* context, std::function<void()> reset);
    // Reports ResetDatabase, closes and deletes the database and shuts the application down.
    static void resetAndShutDown();
};

struct AdvancedScreenContext {
    // Opens the log package screen; the usage event is reported before.
    std::function<void(const QWidget*)> openSendLog;
    // Opens the feedback overlay with a delivery action; FeedbackOverlay when none.
    std::function<void(const QWidget*, std::function<void(FeedbackRecord)>)> openFeedbackOverlay;
    std::shared_ptr<IFeedbackFileManager> feedbackFiles;
    // The e-mail sender for one feedback; a FeedbackMailer over xdg-email when none.
    std::function<std::shared_ptr<IFeedbackSender>()> makeSender;
    // Storage::uploadFeedback when none.
    FeedbackUpload upload;
    // DatabaseResetDialog::resetAndShutDown when none.
    std::function<void()> resetDatabase;
};

class AdvancedScreen : public PopupDialogLayout {
public:
    explicit AdvancedScreen(AdvancedScreenContext context, QWidget* parent = nullptr);
    static Task<RouteResult> show(const QWidget* context, AdvancedScreenContext screenContext);

    std::vector<QString> buttonLabels() const;
    void sendLog();
    void sendFeedback();
    void openResetDialog();
    // The delivery the overlay calls on submit.
    std::function<void(FeedbackRecord)> delivery();

private:
    AdvancedScreenContext m_context;
};

}  // namespace lw
