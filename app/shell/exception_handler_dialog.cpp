#include "shell/exception_handler_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <vector>

#include "services/global_data.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/navigator.h"

namespace lw {

namespace {

// The error dialogs lie above every other route, also those opened after them: an error
// raised under a menu or a dialog must still be answered. The panel takes at most the
// window less a margin, so its buttons stay in sight however long the details run.
class ErrorDialogRoute : public OverlayRoute {
public:
    explicit ErrorDialogRoute(QWidget* panel) : OverlayRoute(routeOptions()), m_panel(panel) {
        setObjectName(ExceptionHandlerDialog::kOverlayName);
        panel->setParent(this);
    }
    QRect contentRect() const override { return m_panel ? m_panel->geometry() : QRect(); }

protected:
    void layoutContent() override {
        if (!m_panel) return;
        const int w = std::max(0, std::min(kMaxWidth, width() - 2 * kMargin));
        const int wanted = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(w) : m_panel->sizeHint().height();
        const int h = std::max(0, std::min(wanted, height() - 2 * kMargin));
        m_panel->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) {
            layoutContent();
            return true;
        }
        return OverlayRoute::event(event);
    }

private:
    static Options routeOptions() {
        Options options;
        options.barrierDismissible = false;
        options.barrierColor = QColor(0, 0, 0, 140);
        options.aboveAll = true;
        return options;
    }
    static constexpr int kMaxWidth = 560;
    static constexpr int kMargin = 16;
    QPointer<QWidget> m_panel;
};

// The dialog's own panel: the kit's raised tone with rounded corners.
class DialogPanel : public QWidget {
public:
    explicit DialogPanel(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(MainColors::middle2));
        painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
    }

private:
    static constexpr double kRadius = 8;
};

// The details of an error: a stack trace runs to dozens of frames, more than a window holds,
// so the text scrolls inside the panel while the title and the buttons stay in sight. The
// box asks for the text's whole height and gives way to the room the window leaves. It
// reports no height-for-width: a vertical box layout takes such a height as the item's
// minimum, and the box would then push the buttons out of the panel instead of giving way.
class DetailsBox : public QWidget {
public:
    DetailsBox(QLabel* text, QWidget* parent) : QWidget(parent), m_text(text) {
        m_area = KineticScroll::plainArea(text, this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override {
        const int w = width() > 0 ? width() : kPreferredWidth;
        return {kPreferredWidth, m_text->heightForWidth(w)};
    }
    QSize minimumSizeHint() const override { return {0, 3 * m_text->fontMetrics().lineSpacing()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        m_area->setGeometry(rect());
        m_text->resize(width(), std::max(height(), m_text->heightForWidth(width())));
        // The wanted height follows the width the panel gave.
        if (event->oldSize().width() != width()) updateGeometry();
    }

private:
    static constexpr int kPreferredWidth = 520;
    QLabel* m_text;
    QScrollArea* m_area;
};

struct DialogSpec {
    QString title;
    QString titleColor;
    QString body;
    QString details;  // empty: no details
    std::vector<QString> buttons;
};

// Pushes the dialog; `choose` receives the index of the pressed button, and a back request
// answers `backAnswer` (none: the dialog refuses it).
QWidget* buildDialog(QWidget* host, const DialogSpec& spec, Completer<int> choose, std::optional<int> backAnswer) {
    auto* panel = new DialogPanel(nullptr);
    panel->setObjectName("exception_dialog_panel");

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);
    auto* title = kitText(spec.title, 16, 700, QColor(spec.titleColor).rgba());
    title->setObjectName(ExceptionHandlerDialog::kTitleName);
    layout->addWidget(title);

    auto* body = kitText(spec.body, 14, 400, MainColors::ultraLight, Qt::AlignLeft | Qt::AlignTop);
    body->setObjectName(ExceptionHandlerDialog::kBodyName);
    layout->addWidget(body);

    if (!spec.details.isEmpty()) {
        auto* details = kitText(spec.details, 12, 400, MainColors::ultraLight, Qt::AlignLeft | Qt::AlignTop);
        details->setObjectName(ExceptionHandlerDialog::kDetailsName);
        details->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* box = new DetailsBox(details, panel);
        box->setObjectName(ExceptionHandlerDialog::kDetailsAreaName);
        layout->addWidget(box, 1);
    }

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch();
    for (std::size_t i = 0; i < spec.buttons.size(); ++i) {
        auto* button =
            new RoundTextButton(spec.buttons[i], [choose, i]() mutable { choose.complete(static_cast<int>(i)); });
        button->setParent(panel);
        row->addWidget(button);
    }
    layout->addLayout(row);

    auto* route = new ErrorDialogRoute(panel);
    route->setOnBackRequest([choose, backAnswer]() mutable {
        if (backAnswer && !choose.isCompleted()) choose.complete(*backAnswer);
    });
    // A dialog that goes with its window before a button was pressed ends the wait by
    // cancellation, so the coroutine awaiting it does not stay suspended past the program's
    // last event (its frame would leak) and nothing after the dialog runs for a gone window.
    QObject::connect(route, &QObject::destroyed, [choose]() mutable {
        if (!choose.isCompleted()) choose.completeError(std::make_exception_ptr(TaskCancelled{}));
    });
    OverlayNavigator::of(host).push(route).detach();
    return route;
}

// The route goes when the dialog has its answer, whichever way it came.
struct OverlayGuard {
    QPointer<QWidget> overlay;
    ~OverlayGuard() {
        auto* route = dynamic_cast<OverlayRoute*>(overlay.data());
        if (route != nullptr && route->navigator() != nullptr) {
            route->navigator()->removeRoute(route);
        }
        // The answer resumes its waiter from the queue, never inside the button's own click.
        delete overlay.data();
    }
};

}  // namespace

Task<DevErrorDialogChoice> ExceptionHandlerDialog::showDevErrorDialog(std::shared_ptr<const LWExceptionData> data) {
    if (m_host.isNull()) {
        co_return DevErrorDialogChoice::ok;
    }
    const QString dataText = QString::fromStdString(data->toString());
    DialogSpec spec;
    spec.title = "Error (Dev)";
    spec.titleColor = "red";
    spec.body = "An error has occurred. \n";
    if (dataText.contains("Health check failed")) {
        spec.title = "Health Check Failed";
        spec.titleColor = "yellow";
        spec.body = QString::fromStdString(data->error.text());
    }
    if (Util::isDeveloper()) {
        spec.details = dataText;
    }
    spec.buttons = {"Ignore this type", "Ignore all", "OK"};
    Completer<int> choice;
    // Going back from the dialog is its plain close, "OK".
    OverlayGuard guard{buildDialog(m_host, spec, choice, 2)};
    switch (co_await choice) {
        case 0: co_return DevErrorDialogChoice::ignoreThisType;
        case 1: co_return DevErrorDialogChoice::ignoreAll;
        default: co_return DevErrorDialogChoice::ok;
    }
}

Task<SevereErrorDialogChoice> ExceptionHandlerDialog::showSevereErrorDialog(std::shared_ptr<const LWExceptionData> data,
                                                                            bool databaseVariant) {
    if (m_host.isNull()) {
        co_return SevereErrorDialogChoice::continueRunning;
    }
    DialogSpec spec;
    spec.title = "Severe Error";
    spec.titleColor = "red";
    if (databaseVariant) {
        spec.body =
            "A serious database error has occurred.\n\n"
            "Lorewell must be closed due to a severe database error. At the next start of Lorewell, the "
            "database will be fixed.\n";
        spec.buttons = {"Quit"};
    } else {
        spec.body =
            "A serious internal error has occurred.\n\n"
            "Please quit and restart Lorewell since proper app operation cannot be guaranteed if you "
            "continue.\nNevertheless, you may try to continue.\n";
        spec.buttons = {"Quit", "Continue"};
    }
    if (Util::isDeveloper()) {
        spec.details = "\nDetails:\n" + QString::fromStdString(data->toString());
    }
    Completer<int> choice;
    // Going back from the dialog continues, as "Continue" does; the database variant has no
    // answer but "Quit", whose data cannot be trusted any more, so it refuses back requests.
    OverlayGuard guard{buildDialog(m_host, spec, choice, databaseVariant ? std::nullopt : std::optional<int>(1))};
    const int pressed = co_await choice;
    co_return pressed == 0 ? SevereErrorDialogChoice::quit : SevereErrorDialogChoice::continueRunning;
}

}  // namespace lw
