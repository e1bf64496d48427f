/*
 * Shows why the start failed and lets the user end the process. The constructor builds the whole
 * screen from the stored error: messageFor() picks the advice, detailsFor() the technical text.
 * The button leads to close(), which reports the exit and calls the function held in exitSlot().
 * That function is shared by the whole process, not kept per widget, and setExitProcess() replaces
 * it.
 */
#include "shell/startup_failed_app.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

#include "services/logger.h"
#include "services/lw_exceptions.h"
#include "services/usage_tracker.h"
#include "uikit/buttons.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/thin_scroll_bar.h"

namespace lw {

namespace {

// The static is created at the first call, so it is ready whichever of close() and
// setExitProcess() comes first. std::_Exit() runs no destructors or exit handlers and need not
// write out buffered streams, hence the std::fflush(nullptr) before it.
StartupFailedApp::ExitProcess& exitSlot() {
    static StartupFailedApp::ExitProcess exit = [](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
    };
    return exit;
}

const QColor kBackground(0x12, 0x12, 0x12);
const QColor kForeground(0xFF, 0xFF, 0xFF);
const QColor kSecondary(0xB3, 0xB3, 0xB3);
const QColor kError(0xCF, 0x66, 0x79);

// The outlined error sign: a ring with an exclamation mark.
class ErrorIcon : public QWidget {
public:
    explicit ErrorIcon(QWidget* parent) : QWidget(parent) { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset of 6 leaves a ring 52 wide around the centre (32, 32), with room for the half
        // of the 4-pixel pen that falls outside it. The bar runs from y 18 to 36 and the dot from
        // 40 to 46, a gap of 4.
        const QRectF box = QRectF(rect()).adjusted(6, 6, -6, -6);
        painter.setPen(QPen(kError, 4));
        painter.drawEllipse(box);
        // From here on shapes are filled without an outline, which would make them larger. The
        // brush is set only after the ring, which has to stay hollow.
        painter.setPen(Qt::NoPen);
        painter.setBrush(kError);
        const QPointF c = box.center();
        painter.drawRoundedRect(QRectF(c.x() - 2.5, c.y() - 14, 5, 18), 2.5, 2.5);
        painter.drawEllipse(QPointF(c.x(), c.y() + 11), 3, 3);
    }
};

// The label belongs to `parent`, so callers need not delete it.
QLabel* textLabel(const QString& text, double pixelSize, int weight, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setFont(kitFont(pixelSize, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
    return label;
}

}  // namespace

bool StartupFailedApp::_isAudioDeviceError(const Error& error) {
    // Both conditions are needed: another kind of error that mentions "AudioDevice", or a bridge
    // error without that exact spelling, gets the general message.
    return error.as<VyxApiErrorException>() != nullptr && error.text().find("AudioDevice") != std::string::npos;
}

QString StartupFailedApp::messageFor(const Error& error) {
    if (_isAudioDeviceError(error)) {
        return QStringLiteral(
            "No audio output device could be opened.\n\nPlease check that speakers or headphones are connected and "
            "enabled in the sound settings, then start Lorewell again.");
    }
    return QStringLiteral("An error occurred while starting Lorewell.\n\nPlease start the app again.");
}

QString StartupFailedApp::detailsFor(const Error& error) {
    // Trimmed before the log line is added, so that line breaks at the end of the error do not
    // widen the gap: "failed\n" becomes "failed", a blank line and the path.
    QString details = QString::fromStdString(error.text()).trimmed();
    if (Logger::instance().isInitialised()) {
        details += QStringLiteral("\n\nLog file: ") + QString::fromStdString(Logger::logPath());
    }
    return details;
}

void StartupFailedApp::setExitProcess(ExitProcess exit) {
    // An empty function restores the default exit. Stored as it is, it would make close() throw
    // std::bad_function_call.
    exitSlot() = exit ? std::move(exit) : [](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
    };
}

// `error` is moved into m_error, so the code below must read m_error; the parameter no longer
// holds the error reliably.
StartupFailedApp::StartupFailedApp(Error error, QWidget* parent) : QWidget(parent), m_error(std::move(error)) {
    setObjectName(QStringLiteral("startup_failed_app"));
    // The toolkit's plain dark theme: this screen needs nothing of the application's own.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, kBackground);
    dark.setColor(QPalette::Base, kBackground);
    dark.setColor(QPalette::WindowText, kForeground);
    dark.setColor(QPalette::Text, kForeground);
    setPalette(dark);
    setAutoFillBackground(true);
    auto* scroll = new QScrollArea(this);
    useThinScrollBars(scroll);
    KineticScroll::enable(scroll);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page grow to the size of the viewport, which gives the two stretches room to centre
    // the column vertically. Details too long for the window scroll instead.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);

    // Created without a parent, because setWidget() below takes ownership.
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* column = new QWidget(page);
    // Keeps the lines readable in a wide window; a narrower one makes the labels wrap.
    column->setMaximumWidth(kMaxContentWidth);
    outer->addWidget(column);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(16);
    layout->addStretch(1);
    layout->addWidget(new ErrorIcon(column), 0, Qt::AlignHCenter);

    QLabel* title = textLabel(QString::fromUtf8(kTitle), 22, 400, kForeground, column);
    title->setObjectName(QStringLiteral("startup_failed_title"));
    layout->addWidget(title);
    QLabel* message = textLabel(messageFor(m_error), 16, 400, kSecondary, column);
    message->setObjectName(QStringLiteral("startup_failed_message"));
    layout->addWidget(message);
    QLabel* details = textLabel(detailsFor(m_error), 12, 400, kSecondary, column);
    details->setObjectName(QStringLiteral("startup_failed_details"));
    // Labels are not selectable by default, and the user should be able to copy the error and the
    // log path.
    details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(details);

    auto* closeButton = new RoundTextButton(
        QStringLiteral("Close"), [this] { close(); }, std::nullopt, std::nullopt, std::nullopt,
        QMarginsF(31, 6.5, 31, 6.5), column);
    closeButton->setObjectName(QStringLiteral("startup_failed_close"));
    layout->addWidget(closeButton, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // Called once the page has its layout and contents, as QScrollArea expects: a layout added
    // after setWidget() would leave the page invisible.
    scroll->setWidget(page);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(scroll);
}

// Hides QWidget::close(), which is not virtual, so a call through a QWidget pointer does not come
// here.
void StartupFailedApp::close() {
    // Reported first, because the default exit function does not return. A replacement may return,
    // and close() then simply ends with the screen still there.
    UsageTracker::instance().report(UsageEvent::AppExit);
    exitSlot()(1);
}

void StartupFailedApp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
}

}  // namespace lw
