/*
 * Offers the support actions: sending the log, writing feedback and, for developers, resetting the
 * database. Feedback runs from the form through FeedbackOverlay::open(), which closes the form and
 * adds a screenshot, to the function made by AdvancedScreen::delivery(), which starts
 * deliverFeedback(). That tries e-mail first and an upload second; if both fail, the text is kept
 * in one process-wide string that fills the next form. Hooks in the screen's context take the
 * place of the default sender, upload, overlay and reset where they are set.
 */
#include "menus/advanced_screen.h"

#include <QBuffer>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <stdexcept>

#include "content/file_managers.h"
#include "menus/menu_parts.h"
#include "services/cloud_uploads.h"
#include "services/global_data.h"
#include "services/logger.h"
#include "services/lw_error.h"
#include "services/shutdown.h"
#include "services/usage_tracker.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/thin_scroll_bar.h"

namespace lw {

// The arguments are taken by value because the coroutine keeps running after the caller has
// detached it and returned.
Task<void> deliverFeedback(FeedbackRecord record, std::shared_ptr<IFeedbackSender> sender, FeedbackUpload upload,
                           std::function<void(QString)> showFailure) {
    // Kept outside the handler because C++ forbids co_await inside a catch block; the upload can
    // only be awaited once the block has been left.
    std::exception_ptr mailFailure;
    try {
        // Thrown so that a missing sender takes the same road to the upload as a mail that failed.
        if (!sender) throw std::runtime_error("No e-mail sender");
        co_await sender->sendFeedback(record.text, record.screenshot);
        co_return;
    } catch (...) {
        mailFailure = std::current_exception();
    }
    Logger::instance().warning(LogModule::general, "Feedback e-mail was not sent, uploading the feedback instead: " +
                                                       Error(mailFailure).text());
    std::exception_ptr uploadFailure;
    try {
        if (upload) {
            co_await upload(record.text, record.screenshot);
        } else {
            co_await Storage::instance().uploadFeedback(record.text, record.screenshot);
        }
    } catch (...) {
        uploadFailure = std::current_exception();
    }
    if (!uploadFailure) co_return;
    // Reached only when both ways have failed. The text is stored before the message is shown, so
    // it survives even if there is no window left to show it in.
    FeedbackOverlay::unsentText() = record.text;
    if (showFailure) showFailure(QString::fromStdString(Error(uploadFailure).text()));
}

// --- the form -------------------------------------------------------------------------

CustomFeedbackForm::CustomFeedbackForm(std::function<void(QString)> submit, QString description, QString submitText,
                                       QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* label = kitText(description, 16, 700, MainColors::ultraLight, Qt::AlignLeft);
    // Leaves room for two lines: a line spacing of 22 allows 22 * 2 + 2 = 46, and a longer
    // description gets no more height.
    label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * 2 + 2);
    layout->addWidget(label);
    m_text = new QPlainTextEdit;
    useThinScrollBars(m_text);
    m_text->setObjectName(QStringLiteral("text_input_field"));
    m_text->setFont(kitFont(15, 400));
    m_text->setFrameShape(QFrame::NoFrame);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::Base, QColor::fromRgba(MainColors::middle2));
    palette.setColor(QPalette::Text, QColor::fromRgba(MainColors::ultraLight));
    m_text->setPalette(palette);
    const int line = QFontMetrics(m_text->font()).lineSpacing();
    // Two lines of text are visible and the rest scrolls: a line spacing of 20 and a document
    // margin of 4 give 40 + 8 + 4 = 52.
    m_text->setFixedHeight(line * 2 + 2 * static_cast<int>(m_text->document()->documentMargin()) + 4);
    layout->addWidget(m_text);
    auto* button = new RoundTextButton(submitText, [this, submit = std::move(submit)] {
        if (submit) submit(m_text->toPlainText());
    });
    button->setObjectName(QStringLiteral("submit_feedback_button"));
    m_submit = button;
    layout->addWidget(button, 0, Qt::AlignHCenter);
}

// The width is a set 360 whatever the text; only the height follows the content.
QSize CustomFeedbackForm::sizeHint() const { return QSize(360, layout()->sizeHint().height()); }

// Grabs the whole top-level window around the widget, not just the widget. A null context gives
// empty bytes.
QByteArray FeedbackOverlay::grabPng(const QWidget* context) {
    QByteArray bytes;
    if (context == nullptr || context->window() == nullptr) return bytes;
    const QPixmap shot = context->window()->grab();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    shot.save(&buffer, "PNG");
    return bytes;
}

Task<RouteResult> FeedbackOverlay::open(const QWidget* context, std::function<void(FeedbackRecord)> deliver) {
    QPointer<OverlayNavigator> navigator(&OverlayNavigator::of(context));
    QPointer<QWidget> window(context->window());
    auto* form = new CustomFeedbackForm([navigator, window, deliver](const QString& text) {
        // Cleared before delivery starts, because a failed delivery writes the text back; clearing
        // afterwards could wipe it.
        unsentText().clear();
        if (navigator) navigator->pop();
        // The screenshot shows the application without the form.
        QByteArray png = window ? grabPng(window) : QByteArray();
        if (deliver) deliver({text.toStdString(), std::move(png)});
    });
    // Brings back text that could not be delivered. Closing the form without submitting leaves the
    // stored copy in place for the next time.
    form->textField()->setPlainText(QString::fromStdString(unsentText()));
    return showKitDialog(
        context,
        new PopupDialogLayout(new DialogTitle(QStringLiteral("Feedback"), std::nullopt, true), {form, dialogGap(8)}),
        true);
}

// The static lives until the process ends and is not written to disk. Callers get a reference and
// change it directly.
std::string& FeedbackOverlay::unsentText() {
    static std::string text;
    return text;
}

// --- the reset dialog -----------------------------------------------------------------

QWidget* DatabaseResetDialog::build(std::function<void()> onCancel, std::function<void()> onDelete) {
    auto* cancel = new RoundTextButton(QStringLiteral("Cancel"), std::move(onCancel));
    cancel->setObjectName(QStringLiteral("database_reset_cancel_button"));
    auto* remove = new GradientElevatedButton(QStringLiteral("Delete"), std::move(onDelete));
    remove->setObjectName(QStringLiteral("database_reset_delete_button"));
    auto* dialog = new PopupDialogLayout(
        new DialogTitle(QStringLiteral("Database Reset")),
        {kitText(QStringLiteral("Are you sure you want to reset the database?"), 16, 400, MainColors::ultraLight),
         dialogGap(24), menuButtonRow({cancel, remove}, 20), dialogGap(8)});
    dialog->setObjectName(QStringLiteral("database_reset_dialog"));
    return dialog;
}

// "Cancel" pops the dialog. "Delete" does not pop it: it runs `reset` when one is given and
// otherwise the default that ends in the shut-down.
Task<RouteResult> DatabaseResetDialog::show(const QWidget* context, std::function<void()> reset) {
    QPointer<OverlayNavigator> navigator(&OverlayNavigator::of(context));
    return showKitDialog(context,
                         build(
                             [navigator] {
                                 if (navigator) navigator->pop();
                             },
                             [reset] {
                                 if (reset) {
                                     reset();
                                 } else {
                                     resetAndShutDown();
                                 }
                             }),
                         true);
}

void DatabaseResetDialog::resetAndShutDown() {
    // Reported first, as the next call sets off the shut-down.
    UsageTracker::instance().report(UsageEvent::ResetDatabase);
    // Closes the database, removes its files and starts the forced shut-down.
    Util::deleteDatabase().detach();
}

// --- the screen -----------------------------------------------------------------------

namespace {
GradientElevatedButton* advancedButton(const QString& label, const char* key, std::function<void()> onTap) {
    auto* button = new GradientElevatedButton(label, std::move(onTap));
    if (key) button->setObjectName(QString::fromLatin1(key));
    return button;
}
}  // namespace

// Called while the base class of AdvancedScreen is still being built, when m_context does not
// exist yet. So `self` may only be stored in the tap handlers here, not used.
static MenuColumn* advancedRows(AdvancedScreen* self) {
    auto* column = new MenuColumn(16);
    column->add(
        advancedButton(QStringLiteral("Send Lorewell Log"), "menu_send_log_button", [self] { self->sendLog(); }));
    column->add(
        advancedButton(QStringLiteral("Feedback"), "menu_feedback_button_key", [self] { self->sendFeedback(); }));
    // Checked once, while the rows are built; a change of developer status shows up when the
    // screen is next opened.
    if (Util::isDeveloper()) {
        column->add(advancedButton(QStringLiteral("Reset Database"), "menu_reset_database_button",
                                   [self] { self->openResetDialog(); }));
    }
    return column;
}

AdvancedScreen::AdvancedScreen(AdvancedScreenContext context, QWidget* parent)
    : PopupDialogLayout(new DialogTitle(QStringLiteral("Advanced"), std::nullopt, true), {advancedRows(this)},
                        QMarginsF(40, 0, 40, 16), parent),
      m_context(std::move(context)) {
    setObjectName(QStringLiteral("advanced_screen"));
}

Task<RouteResult> AdvancedScreen::show(const QWidget* context, AdvancedScreenContext screenContext) {
    return showKitDialog(context, new AdvancedScreen(std::move(screenContext)), true);
}

std::vector<QString> AdvancedScreen::buttonLabels() const {
    std::vector<QString> labels;
    for (GradientElevatedButton* b : descendantsOf<GradientElevatedButton>(items().front()))
        labels.push_back(b->text());
    return labels;
}

// The usage event is counted even when no hook is set to open the log screen.
void AdvancedScreen::sendLog() {
    UsageTracker::instance().report(UsageEvent::SendLog);
    if (m_context.openSendLog) m_context.openSendLog(this);
}

// The hooks are copied and `this` is not captured, so the returned function still works after the
// screen has closed. Only the window is watched, through a QPointer.
std::function<void(FeedbackRecord)> AdvancedScreen::delivery() {
    auto makeSender = m_context.makeSender;
    auto files = m_context.feedbackFiles;
    auto upload = m_context.upload;
    QPointer<QWidget> window(this->window());
    return [makeSender, files, upload, window](FeedbackRecord record) {
        // A sender is made for each record, so the support address setting is looked up when
        // feedback is sent, not when the screen opens.
        std::shared_ptr<IFeedbackSender> sender =
            makeSender ? makeSender()
                       : std::make_shared<EmailSender>(files, std::make_shared<ProcessLauncher>(),
                                                       EmailSender::supportAddressSetting());
        deliverFeedback(std::move(record), sender, upload, [window](const QString& message) {
            // With the window gone there is nowhere to show the message; deliverFeedback() has
            // already stored the text by then.
            if (!window) return;
            auto* dialog = new AttentionDialog(AttentionDialog::contentText(message), new QWidget,
                                               QStringLiteral("Fail upload feedback"), true);
            dialog->setObjectName(QStringLiteral("feedback_upload_failed_dialog"));
            showKitDialog(window, dialog, true).detach();
        }).detach();
    };
}

void AdvancedScreen::sendFeedback() {
    UsageTracker::instance().report(UsageEvent::FeedbackButton);
    if (m_context.openFeedbackOverlay) {
        m_context.openFeedbackOverlay(this, delivery());
    } else {
        FeedbackOverlay::open(this, delivery()).detach();
    }
}

// An empty resetDatabase hook is passed on as it is; DatabaseResetDialog::show() then falls back
// to resetAndShutDown().
void AdvancedScreen::openResetDialog() { DatabaseResetDialog::show(this, m_context.resetDatabase).detach(); }

}  // namespace lw
