#pragma once

// The kit's ready-made dialogs: the title row, the attention dialog in its forms, the
// terms dialog with its two documents, the redirect to the web store and the three alerts
// of the content update. Each opens as a route of the in-window navigator; the show
// functions end with the route's result.

#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "runtime/task.h"
#include "uikit/disk_space_info.h"
#include "uikit/popup.h"

class QTextBrowser;

namespace lw {

class CircleButton;
class LWNetworkException;

// A one-line or wrapping text in the kit's font and a colour of the colour sets.
QLabel* kitText(const QString& text, double size, int weight, QRgb color, Qt::Alignment alignment = Qt::AlignCenter,
                bool wrap = true);

class DialogTitle : public QWidget {
public:
    DialogTitle(QString title, std::optional<QString> closeButtonKey = std::nullopt, bool closeButton = false,
                double fontSize = 18, QWidget* parent = nullptr);
    QString text() const { return m_title; }
    CircleButton* closeButton() const { return m_close; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_title;
    QLabel* m_label;
    CircleButton* m_close = nullptr;
};

class AttentionDialog : public PopupDialogLayout {
public:
    // Without a title the dialog reads "ATTENTION!".
    AttentionDialog(QWidget* content, QWidget* actions, std::optional<QString> title = std::nullopt,
                    bool closeButton = false);

    static AttentionDialog* interrogative(QWidget* content, std::function<void()> onNo, std::function<void()> onYes);
    static AttentionDialog* shop(QWidget* content, std::function<void()> onLater, std::function<void()> onOk);
    static AttentionDialog* yes(std::function<void()> onYes);
    static AttentionDialog* saveOptions(QWidget* content, bool saveAsOnly, std::function<void()> onSave,
                                        std::function<Task<void>()> onSaveAs);

    DialogTitle* dialogTitle() const { return m_dialogTitle; }

    // The centred 14-point text the forms and their callers use as content.
    static QLabel* contentText(const QString& text);

private:
    DialogTitle* m_dialogTitle;
};

class TermsText : public QLabel {
public:
    explicit TermsText(QWidget* parent = nullptr);
    // Opens a document's link in the browser; an absent address does nothing. A malformed
    // address or a refusal of the opener fails the task.
    static Task<void> linkOnTapHandler(std::optional<QString> address);
};

// The terms acceptance; ends with true when accepted. A tap outside does not dismiss it.
class TermsDialog {
public:
    static PopupDialogLayout* build();
    static Task<RouteResult> show(const QWidget* context);
};

enum class KitDocument { terms, privacy };

// A document dialog: a box max(500, half the window height) high with the document as
// Markdown, the loading indicator until it is read.
class DocumentDialog {
public:
    static PopupDialogLayout* build(const QWidget* context, KitDocument document);
    // The same dialog under another title and text-view key (the About screen's own
    // terms and privacy popups).
    static PopupDialogLayout* build(const QWidget* context, KitDocument document, const QString& title,
                                    const QString& viewKey);
    static Task<RouteResult> show(const QWidget* context, KitDocument document);
    static int boxHeight(const QSizeF& window);
};

class RedirectDialog {
public:
    static const QString shopUri;
    // Ends when the dialog has closed: true after "Yes", false after "No", nullopt when
    // closed otherwise. "Yes" then opens the store without waiting.
    static Task<RouteResult> show(const QWidget* context);
    static Task<void> redirectToShop();
};

QString networkErrorText(const QString& exceptionType);
QString internetErrorText();
QString insufficientStorageText(const DiskSpaceInfo& info);

Task<RouteResult> showNetworkErrorDialog(const QWidget* context, const LWNetworkException& exception,
                                         std::function<void()> onCancel, std::function<void()> onRetry);
Task<RouteResult> showInternetErrorDialog(const QWidget* context, std::function<void()> onContinue,
                                          std::function<void()> onRetry);
// "Exit" ends the application after closing the dialog; "OK" only closes it.
Task<RouteResult> showInsufficientStorageDialog(const QWidget* context, const DiskSpaceInfo& info, bool exit);

}  // namespace lw
