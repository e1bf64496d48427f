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

#include "devtools/email_sender.h"
#include "runtime/task.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"

class QPlainTextEdit;

namespace lw {

struct FeedbackRecord {
    std::string text;
    QByteArray screenshot;  // PNG
};

using FeedbackUpload = std::function<Task<void>(std::string text, QByteArray screenshot)>;

// E-mail first; when that fails the upload; when that fails too `showFailure` with the
// failure's message and the text is kept as the overlay's draft. Nothing is retried.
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
    // A text whose delivery failed: the next form opens with it, so the user never types
    // it again. Empty when there is none.
    static std::string& unsentText();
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
    // The e-mail sender for one feedback; an EmailSender over xdg-email when none.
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
