/*
 * Assembles the kit's dialogs from titles, texts and action rows and shows them as routes through
 * showKitDialog. A button closes its dialog by popping the navigator, and the value given to pop
 * becomes the result of the show task. The forms of AttentionDialog add no closing to the
 * callbacks they are given, so a caller's callback has to close the dialog itself, as those of
 * RedirectDialog do. Links in the terms text open a document dialog, whose own links go to the
 * browser through TermsText::linkOnTapHandler. Asynchronous work started from a click is detached,
 * since no caller is there to await it.
 */
#include "uikit/dialogs.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "services/asset_loader.h"
#include "services/lw_exceptions.h"
#include "services/shutdown.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/indicators.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/responsive.h"
#include "uikit/thin_scroll_bar.h"
#include "uikit/url_opener.h"

namespace lw {

namespace {

// The close icon of the dialogs: a white cross, drawn at twice its size for sharp edges.
QImage closeIcon24() {
    static const QImage icon = [] {
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(14, 14), QPointF(34, 34));
        painter.drawLine(QPointF(34, 14), QPointF(14, 34));
        painter.end();
        // The ratio makes the 48-pixel image measure 24 logical units. Set before painting, it
        // would also double the drawing coordinates and push part of the cross out of the image.
        image.setDevicePixelRatio(2);
        return image;
    }();
    return icon;
}

// A centred row of actions.
QWidget* actionRow(std::initializer_list<QWidget*> items) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
    for (QWidget* item : items) {
        // Adding an item makes the row its parent, so deleting the row deletes the buttons too.
        layout->addWidget(item, 0, Qt::AlignVCenter);
    }
    layout->addStretch();
    return row;
}

QWidget* hGap(int width) {
    auto* gap = new QWidget;
    gap->setFixedWidth(width);
    return gap;
}

OverlayNavigator& navigatorOf(const QWidget* context) { return OverlayNavigator::of(context); }

// The toolkit's alert dialog in the kit's dark colour: a title, a text and one row of
// actions.
PopupDialogLayout* alertDialog(const QString& title, const QString& text, QWidget* actions) {
    auto* dialog = new PopupDialogLayout(
        kitText(title, 20, 400, MainColors::ultraLight, Qt::AlignLeft),
        {kitText(text, 16, 400, MainColors::light3, Qt::AlignLeft), dialogGap(24), actions}, QMarginsF(24, 0, 24, 0));
    // A window 400 wide gives 320, one 900 wide stops at 420, and one narrower than 80 gives 0
    // instead of a negative width.
    dialog->setWidthRule([](const QSizeF& window) { return std::max(0.0, std::min(window.width() - 80, 420.0)); });
    return dialog;
}

}  // namespace

// The label comes back without a parent; whoever calls this has to place it in a layout or parent
// it, as otherwise nothing deletes it.
QLabel* kitText(const QString& text, double size, int weight, QRgb color, Qt::Alignment alignment, bool wrap) {
    auto* label = new QLabel(text);
    label->setFont(kitFont(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(color));
    palette.setColor(QPalette::Text, QColor::fromRgba(color));
    label->setPalette(palette);
    label->setAlignment(alignment);
    label->setWordWrap(wrap);
    // Plain text keeps QLabel from reading markup in a text it is given, such as an exception's
    // type name.
    label->setTextFormat(Qt::PlainText);
    return label;
}

DialogTitle::DialogTitle(QString title, std::optional<QString> closeButtonKey, bool closeButton, double fontSize,
                         QWidget* parent)
    : QWidget(parent), m_title(std::move(title)) {
    m_label = kitText(m_title, fontSize, 700, 0xFFFFFFFF);
    m_label->setParent(this);
    // Without the button m_close stays null, which the size methods test, and a closeButtonKey has
    // no effect.
    if (closeButton) {
        // The navigator is looked up at the click, because a title constructed without a parent is
        // not yet inside any route.
        m_close = new CircleButton(
            KitContent::image(closeIcon24(), QSizeF(24, 24)),
            [this] {
                // The topmost dialog route closes, without a result.
                navigatorOf(this).pop();
            },
            32, 48, std::nullopt, this);
        if (closeButtonKey) {
            m_close->setObjectName(*closeButtonKey);
        }
    }
}

QSize DialogTitle::sizeHint() const {
    const QSize text = m_label->sizeHint();
    // The text is centred over the full row, so the button's 48 is reserved on both sides: a text
    // of 200 by 20 asks for 296 by 48.
    return QSize(text.width() + (m_close ? 96 : 0), std::max(text.height(), m_close ? 48 : 0));
}

int DialogTitle::heightForWidth(int width) const { return std::max(m_label->heightForWidth(width), m_close ? 48 : 0); }

void DialogTitle::resizeEvent(QResizeEvent*) {
    m_label->setGeometry(rect());
    if (m_close) {
        // Over the left end of the row, vertically centred.
        m_close->setGeometry(0, (height() - 48) / 2, 48, 48);
        // The label covers the whole row, so the button must lie above it to receive clicks.
        m_close->raise();
    }
}

QLabel* AttentionDialog::contentText(const QString& text) { return kitText(text, 14, 400, MainColors::ultraLight); }

namespace {
DialogTitle* attentionTitle(const std::optional<QString>& title, bool closeButton) {
    return new DialogTitle(title.value_or(QStringLiteral("ATTENTION!")), std::nullopt, closeButton, 18);
}
}  // namespace

AttentionDialog::AttentionDialog(QWidget* content, QWidget* actions, std::optional<QString> title, bool closeButton)
    : PopupDialogLayout(attentionTitle(title, closeButton),
                        {dialogGap(28), content, dialogGap(33), actions, dialogGap(16)}) {
    // The cast holds because attentionTitle created the title passed to the base class; another
    // title type there would make it undefined. The this-> is needed since the parameter hides the
    // method.
    m_dialogTitle = static_cast<DialogTitle*>(this->title());
}

// The parameters run no, yes while the buttons run Yes, No, so keep the two orders apart when
// calling or editing. The title's cross pops the dialog without a result and runs neither
// callback.
AttentionDialog* AttentionDialog::interrogative(QWidget* content, std::function<void()> onNo,
                                                std::function<void()> onYes) {
    return new AttentionDialog(content,
                               actionRow({new GradientElevatedButton(QStringLiteral("Yes"), std::move(onYes)), hGap(32),
                                          new RoundTextButton(QStringLiteral("No"), std::move(onNo))}),
                               std::nullopt, true);
}

AttentionDialog* AttentionDialog::shop(QWidget* content, std::function<void()> onLater, std::function<void()> onOk) {
    return new AttentionDialog(content,
                               actionRow({new GradientElevatedButton(QStringLiteral("OK"), std::move(onOk)), hGap(32),
                                          new RoundTextButton(QStringLiteral("LATER"), std::move(onLater))}),
                               std::nullopt, true);
}

// Declining has no button of its own: the cross closes the dialog without running onYes.
AttentionDialog* AttentionDialog::yes(std::function<void()> onYes) {
    return new AttentionDialog(
        contentText(QStringLiteral("If you cancel without saving, your changes will be lost. Are you sure? ")),
        actionRow({new RoundTextButton(QStringLiteral("Yes"), std::move(onYes))}), std::nullopt, true);
}

AttentionDialog* AttentionDialog::saveOptions(QWidget* content, bool saveAsOnly, std::function<void()> onSave,
                                              std::function<Task<void>()> onSaveAs) {
    auto* saveAs = new RoundTextButton(QStringLiteral("Save as"), [onSaveAs = std::move(onSaveAs)] {
        if (onSaveAs) {
            // Its failure reaches the uncaught-error handler; nothing follows in the dialog.
            onSaveAs().detach();
        }
    });
    // saveAs goes into exactly one of the two rows and is owned by it; with saveAsOnly the onSave
    // callback is dropped.
    QWidget* actions =
        saveAsOnly
            ? actionRow({saveAs})
            : actionRow({new GradientElevatedButton(QStringLiteral("Save"), std::move(onSave)), hGap(32), saveAs});
    return new AttentionDialog(content, actions, QStringLiteral("Save changes"), true);
}

TermsText::TermsText(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    setFont(kitFont(16, 400));
    // The lw-doc addresses are just markers for the handler below. QLabel emits linkActivated
    // because opening external links is left at its default, off.
    setText(QStringLiteral(
        "<span style='color:#ffffff; font-size:16px'>By clicking continue, you agree to our </span>"
        "<a href='lw-doc:terms' style='color:#ffffff; font-size:16px; text-decoration:underline'>Terms and "
        "Conditions</a>"
        "<span style='color:#ffffff; font-size:18px'> and </span>"
        "<a href='lw-doc:privacy' style='color:#ffffff; font-size:16px; text-decoration:underline'>Privacy "
        "Policy</a>"));
    QObject::connect(this, &QLabel::linkActivated, this, [this](const QString& link) {
        // Every link other than lw-doc:terms falls to the privacy policy, so a further link needs
        // its own case.
        const KitDocument document = link == QStringLiteral("lw-doc:terms") ? KitDocument::terms : KitDocument::privacy;
        DocumentDialog::show(this, document).detach();
    });
}

// The address is taken by value so that the coroutine owns it, even when the caller detaches the
// task and its own string is gone.
Task<void> TermsText::linkOnTapHandler(std::optional<QString> address) {
    if (!address) {
        co_return;
    }
    const QUrl url(*address, QUrl::StrictMode);
    if (!url.isValid()) {
        throw std::invalid_argument("Invalid link address: " + address->toStdString());
    }
    if (!urlOpener().open(url, true)) {
        throw std::runtime_error("Could not launch " + address->toStdString());
    }
}

PopupDialogLayout* TermsDialog::build() {
    auto* terms = new TermsText;
    auto* margin = new QWidget;
    auto* marginLayout = new QVBoxLayout(margin);
    marginLayout->setContentsMargins(24, 0, 24, 0);
    marginLayout->addWidget(terms);
    // The button closes the dialog with the answer true.
    auto self = std::make_shared<QPointer<QWidget>>();
    // The button does not exist yet when its callback is made, so the callback shares a holder
    // that is filled right after. The holder is a QPointer: it neither owns the button nor dangles
    // once the button is deleted.
    auto* accept = new GradientElevatedButton(QStringLiteral("ACCEPT & CONTINUE"), [self] {
        if (*self) navigatorOf(*self).pop(true);
    });
    *self = accept;
    accept->setFixedHeight(32);
    auto* dialog =
        new PopupDialogLayout(kitText(QStringLiteral("Terms and Privacy Policy"), 20, 400, 0xFFFFFFFF, Qt::AlignLeft),
                              {dialogGap(20), margin, dialogGap(20), accept, dialogGap(10)}, QMarginsF(0, 0, 0, 0));
    // Inset 40 from the window's left and right edges, however wide the window.
    dialog->setWidthRule([](const QSizeF& window) { return std::max(0.0, window.width() - 80); });
    return dialog;
}

Task<RouteResult> TermsDialog::show(const QWidget* context) { return showKitDialog(context, build(), false, 6); }

// Windows up to 1000 high get 500; above that half the height counts, with the fraction cut off,
// so 1201 gives 600.
int DocumentDialog::boxHeight(const QSizeF& window) { return static_cast<int>(std::max(500.0, window.height() / 2)); }

namespace {

// The loading indicator until the document is read, then the document as Markdown.
class DocumentBox : public QWidget {
public:
    DocumentBox(int height, QString key, QString path) : m_key(std::move(key)), m_path(std::move(path)) {
        setFixedHeight(height);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_loading = new LoadingIndicator(this);
        layout->addWidget(m_loading);
        QPointer<DocumentBox> self(this);
        // Loading is posted so that the constructor can return with the indicator in place; the
        // QPointer covers a box deleted before the posted call runs.
        post([self] {
            if (self) {
                self->load();
            }
        });
    }

private:
    void load() {
        const auto text = assetLoader().loadString(m_path.toStdString());
        auto* view = new QTextBrowser(this);
        useThinScrollBars(view);
        KineticScroll::enable(view);
        view->setObjectName(m_key);
        // Left on, QTextBrowser would try to load a clicked link into itself; anchorClicked is
        // still emitted for the handler connected below.
        view->setOpenLinks(false);
        view->setFrameShape(QFrame::NoFrame);
        view->document()->setDocumentMargin(16);
        QPalette palette = view->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, QColor::fromRgba(MainColors::ultraLight));
        view->setPalette(palette);
        view->viewport()->setAutoFillBackground(false);
        view->setFont(kitFont(14, 400));
        // When no text comes back, the box ends as an empty view with the indicator removed, not
        // as an error.
        view->setMarkdown(QString::fromStdString(text.value_or(std::string())));
        QObject::connect(view, &QTextBrowser::anchorClicked, view,
                         [](const QUrl& url) { TermsText::linkOnTapHandler(url.toString()).detach(); });
        // replaceWidget returns the old layout item, which the caller must delete; the item does
        // not own the indicator, so that is deleted separately.
        delete layout()->replaceWidget(m_loading, view);
        delete m_loading;
        m_loading = nullptr;
    }

    QString m_key;
    QString m_path;
    QWidget* m_loading;
};

}  // namespace

PopupDialogLayout* DocumentDialog::build(const QWidget* context, KitDocument document) {
    const bool terms = document == KitDocument::terms;
    return build(context, document, terms ? QStringLiteral("Terms and Conditions") : QStringLiteral("Privacy Policy"),
                 terms ? QStringLiteral("terms") : QStringLiteral("policy"));
}

PopupDialogLayout* DocumentDialog::build(const QWidget* context, KitDocument document, const QString& title,
                                         const QString& viewKey) {
    const QString path = document == KitDocument::terms ? QStringLiteral("assets/docs/Terms_and_Conditions.md")
                                                        : QStringLiteral("assets/docs/Privacy_Policy.md");
    auto* box = new DocumentBox(boxHeight(Responsive::windowSize(context)), viewKey, path);
    return new PopupDialogLayout(new DialogTitle(title, std::nullopt, true, 18), {box});
}

Task<RouteResult> DocumentDialog::show(const QWidget* context, KitDocument document) {
    return showKitDialog(context, build(context, document), true);
}

const QString RedirectDialog::shopUri = QStringLiteral("https://lorewell.app/shop");

Task<RouteResult> RedirectDialog::show(const QWidget* context) {
    // Both callbacks need the navigator, so it is found before the dialog is built; the guard
    // turns null if it is destroyed while the question is open.
    OverlayNavigator* navigator = &navigatorOf(context);
    QPointer<OverlayNavigator> guard(navigator);
    auto* dialog = AttentionDialog::interrogative(
        AttentionDialog::contentText(QStringLiteral("You are about to be taken to an external website. \n Do you "
                                                    "want to continue to the Lorewell page?")),
        [guard] {
            if (guard) guard->pop(false);
        },
        [guard] {
            // The answer is given first, then the store is opened in a detached task, so show can
            // end with true even if the redirect fails.
            if (guard) guard->pop(true);
            redirectToShop().detach();
        });
    Task<RouteResult> shown = showKitDialog(context, dialog, true);
    RouteResult result = co_await shown;
    co_return result;
}

Task<void> RedirectDialog::redirectToShop() {
    const QUrl url(shopUri);
    if (!urlOpener().canOpen(url)) {
        throw std::runtime_error("Could not launch " + shopUri.toStdString());
    }
    urlOpener().open(url, false);
    co_return;
}

QString networkErrorText(const QString& exceptionType) {
    return QStringLiteral("A network error occurred. \nType: ") + exceptionType +
           QStringLiteral("\nWould you like to retry?");
}

QString internetErrorText() {
    return QStringLiteral(
        "Could not establish an online connection. Please check your device's Internet connection and tap Retry "
        "to try again.");
}

QString insufficientStorageText(const DiskSpaceInfo& info) {
    // Each arg call fills the lowest marker left, so the order counts: with 120 available and 500
    // required the text reads "just 120 MB" and "at least 500 MB".
    return QStringLiteral(
               "There is just %1 MB of free storage capacity available.\n\nFor downloading and installing "
               "the content, there must be at least %2 MB free space of storage.\nFree up the storage "
               "and try again.")
        .arg(info.availableStorage)
        .arg(info.requiredStorage);
}

namespace {

// Cancel-or-continue on the left leaves closing to its callback; Retry closes first.
Task<RouteResult> showRetryAlert(const QWidget* context, const QString& title, const QString& text,
                                 const QString& leftLabel, std::function<void()> onLeft,
                                 std::function<void()> onRetry) {
    // This is no coroutine: the navigator is looked up at once, during the call, and later clicks
    // use only the guard.
    QPointer<OverlayNavigator> guard(&navigatorOf(context));
    auto* actions = actionRow({new RoundTextButton(leftLabel, onLeft), hGap(16),
                               new GradientElevatedButton(QStringLiteral("Retry"), [guard, onRetry] {
                                   // Closing comes first because pop takes the topmost route: if
                                   // onRetry opened another dialog before it, that one would close
                                   // instead.
                                   if (guard) guard->pop();
                                   if (onRetry) onRetry();
                               })});
    // Going back is the left answer: closing the question without one would leave its
    // opener waiting for an answer that never comes.
    return showKitDialog(context, alertDialog(title, text, actions), false, 0, [onLeft] {
        if (onLeft) onLeft();
    });
}

}  // namespace

Task<RouteResult> showNetworkErrorDialog(const QWidget* context, const LWNetworkException& exception,
                                         std::function<void()> onCancel, std::function<void()> onRetry) {
    // The exception is read while this call runs and only its type name goes into the text, so the
    // reference need not outlive the call.
    return showRetryAlert(context, QStringLiteral("Network Error"),
                          networkErrorText(QString::fromStdString(exception.exceptionTypeAsString())),
                          QStringLiteral("Cancel"), std::move(onCancel), std::move(onRetry));
}

Task<RouteResult> showInternetErrorDialog(const QWidget* context, std::function<void()> onContinue,
                                          std::function<void()> onRetry) {
    // Going back counts as Continue here and runs onContinue.
    return showRetryAlert(context, QStringLiteral("Internet Not Available"), internetErrorText(),
                          QStringLiteral("Continue"), std::move(onContinue), std::move(onRetry));
}

Task<RouteResult> showInsufficientStorageDialog(const QWidget* context, const DiskSpaceInfo& info, bool exit) {
    QPointer<OverlayNavigator> guard(&navigatorOf(context));
    auto* actions =
        actionRow({new GradientElevatedButton(exit ? QStringLiteral("Exit") : QStringLiteral("OK"), [guard, exit] {
            if (guard) guard->pop();
            if (exit) Util::killApp().detach();
        })});
    // Unlike the retry alerts, no callback for going back is passed, so killApp is tied to the
    // button alone.
    return showKitDialog(
        context, alertDialog(QStringLiteral("Not Enough Storage"), insufficientStorageText(info), actions), false, 0);
}

}  // namespace lw
