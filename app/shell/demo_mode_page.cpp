/*
 * Turns a demo link into a login and a request to the demo mode holder. The link is parsed once,
 * in the constructor, and the stored result decides the headline, the developer lines and what the
 * continue button does. That button starts accountStep, which waits for the login's answer and
 * reports only failures; success takes another path, the subscription made in the constructor,
 * which leaves the page when DemoEnabled arrives. A failure dialog answered with OK leads back to
 * "/".
 */
#include "shell/demo_mode_page.h"

#include <QPainter>
#include <QPointer>

#include <optional>

#include "runtime/bounded_wait.h"
#include "services/lw_exceptions.h"
#include "services/util.h"
#include "shell/lorewell_router.h"
#include "storage/preferences.h"
#include "uikit/app_theme.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/indicators.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"

namespace lw {

namespace {

const QString kEnabledText = QStringLiteral("Demo mode enabled");
const QString kInvalidText = QStringLiteral("Demo mode cannot be activated.\nInvalid URL.\n");

QFont pageFont(int pixelSize, bool bold) {
    QFont font(appTheme().fontFamily);
    font.setPixelSize(pixelSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

}  // namespace

// With no reason and a required "user" that is not set, the text ends in "Invalid or missing
// parameter(s):" and "• user (missing)". A parameter that is set but not valid is listed as
// invalid, and an optional one that is not set is passed over.
std::string demoFailureText(const std::string& reason, const LWUrlParseResult& result) {
    std::string text = "Demo mode cannot be activated.";
    if (!reason.empty()) {
        text += "\n\n" + reason;
    }
    std::string listed;
    if (result.parameterSet) {
        for (const auto& [name, value] : result.parameters()) {
            const LWParameter* parameter = result.parameterSet->find(name);
            if (parameter->required() && !parameter->isSet()) {
                listed += "\n• " + name + " (missing)";
            } else if (parameter->isSet() && !parameter->valid()) {
                listed += "\n• " + name + " (invalid)";
            }
        }
    }
    if (!listed.empty()) {
        text += "\n\nInvalid or missing parameter(s):" + listed;
    } else if (reason.empty()) {
        text += "\nInvalid URI parameters.";
    }
    return text;
}

DemoModeScreen::DemoModeScreen(std::string address, DemoModePageContext context, QWidget* parent)
    : QWidget(parent), m_address(std::move(address)), m_context(std::move(context)) {
    if (m_context.startAccount) {
        m_context.startAccount();
    }
    // Reads the members, not the constructor's arguments: those were moved from in the initializer
    // list. The parse comes before the buttons because its result decides whether there is a
    // cancel button.
    LWUrlParameterHandler handler(m_context.linkSettings);
    m_result = handler.parse(m_address);

    m_continue = new GradientElevatedButton(
        QStringLiteral("Click to continue."), [this] { onContinue(); }, false, this);
    // Without developer mode or without parameters m_cancel stays null, so each later use of it
    // checks first.
    if (m_context.developerMode && !m_result.parameters().empty()) {
        m_cancel = new GradientElevatedButton(
            QStringLiteral("[Cancel demo mode]"),
            [this] {
                if (m_context.go) m_context.go("/", {});
            },
            false, this);
    }
    m_indicator = new LoadingIndicator(this);
    m_indicator->hide();

    if (m_context.demoMode != nullptr) {
        m_demoSubscription = m_context.demoMode->stream().listen(this, [this](const DemoModeStatePtr& state) {
            const auto* enabled = dynamic_cast<const DemoEnabled*>(state.get());
            if (enabled == nullptr || !m_context.go) {
                return;
            }
            // An absent and an empty code both lead to the plain route; a code "abc" gives
            // "/content_update?presetPC=abc".
            const std::optional<std::string> code = Preferences::instance().deeplinkPresetProductionCode();
            m_context.go(code && !code->empty() ? "/content_update?presetPC=" + *code : "/content_update",
                         enabled->planResult);
        });
    }
}

QString DemoModeScreen::headline() const { return m_result.valid ? kEnabledText : kInvalidText; }

QStringList DemoModeScreen::developerLines() const {
    QStringList lines;
    if (!m_context.developerMode || m_result.parameters().empty()) {
        return lines;
    }
    for (const auto& [name, value] : m_result.parameters()) {
        // An empty password is shown as it is, so a developer can see that the link gave none.
        const std::string shown = name == "password" && !value.empty() ? Util::obfuscatePassword(value) : value;
        lines << QString::fromStdString(name + ": " + shown);
    }
    lines << QString::fromStdString(m_result.description).split(QLatin1Char('\n'));
    return lines;
}

// The headline and the developer lines are painted, not child widgets, so hiding the buttons does
// not remove them: paintEvent reads m_loading, and update() makes it run again.
void DemoModeScreen::setLoading(bool loading) {
    m_loading = loading;
    m_indicator->setVisible(loading);
    m_continue->setVisible(!loading);
    if (m_cancel != nullptr) {
        m_cancel->setVisible(!loading);
    }
    update();
}

void DemoModeScreen::onContinue() {
    if (!m_result.valid) {
        // The empty reason makes demoFailureText explain the failure by the parameters alone. The
        // lambda only returns the task and is no coroutine itself, so its capture need not outlive
        // the call.
        spawn(m_lifetime, [this] { return showFailure(std::string()); });
        return;
    }
    if (m_context.demoMode != nullptr && m_context.demoMode->isEnabled()) {
        spawn(m_lifetime, [this] { return showAlreadyRunning(); });
        return;
    }
    // Hides the continue button before the login starts, so a second click cannot start a second
    // accountStep.
    setLoading(true);
    spawn(m_lifetime, [this] { return accountStep(); });
}

Task<void> DemoModeScreen::accountStep() {
    // The outcome is carried out of the handlers in these two variables because C++ does not allow
    // co_await inside a catch block, and the failure dialog has to be awaited.
    std::string reason;
    bool failed = false;
    try {
        if (m_context.user != nullptr && m_context.demoMode != nullptr) {
            // Copies the current user into the event before the login goes out; afterwards the
            // account holder may already report the demo account, and that is not the one to
            // restore on leaving.
            if (const auto* ready = dynamic_cast<const UserReadyState*>(m_context.user->state().get())) {
                m_context.demoMode->add(DemoEnableRequested(ready->user, m_address));
            }
        }
        // Listening before the login goes out: a login that fails at once (no network) is
        // answered before the next await, and would otherwise be seen only as the time-out.
        std::optional<Task<UserStatePtr>> answering;
        if (m_context.user != nullptr) {
            // Both outcomes end the wait, so a refused login is reported at once and not after the
            // full 30 seconds. Other states are passed over.
            answering.emplace(firstWhereWithin<UserStatePtr>(
                m_context.user->stream(),
                [](const UserStatePtr& s) {
                    return dynamic_cast<const UserReadyState*>(s.get()) != nullptr ||
                           dynamic_cast<const UserAuthorizedError*>(s.get()) != nullptr;
                },
                std::chrono::seconds(30), "Demo mode login"));
        }
        if (m_context.login) {
            m_context.login(m_result.value("user"), m_result.value("password"));
        }
        if (answering) {
            const UserStatePtr answer = co_await std::move(*answering);
            // Thrown so that a refused login takes the same way to the dialog as the other
            // failures, through the LWException handler below.
            if (dynamic_cast<const UserAuthorizedError*>(answer.get()) != nullptr) {
                throw LWException(kDemoLoginFailed);
            }
        }
    } catch (const TaskCancelled&) {
        // A cancelled wait is no failed login: it is passed on, and no dialog is shown.
        throw;
    } catch (const WaitTimedOut&) {
        failed = true;
        reason = kDemoLoginTimedOut;
    } catch (const LWException& error) {
        failed = true;
        reason = error.message().empty() ? error.toString() : error.message();
    } catch (const std::exception& error) {
        failed = true;
        // std::current_exception() has to be read here, inside the handler; after it there is no
        // current exception to turn into text.
        reason = Error(std::current_exception()).text();
    }
    // The wait may end after the router has replaced the page but before Qt deletes it: the
    // dialog would then lie over the page that replaced this one.
    if (failed && isShownRoute(this)) {
        // Brings the buttons back under the dialog. After a successful login the indicator stays,
        // since the page is then left through DemoEnabled.
        setLoading(false);
        co_await showFailure(reason);
    }
}

// The reason is taken by value so that the coroutine's frame owns it; onContinue passes a
// temporary that is gone before the dialog is answered.
Task<void> DemoModeScreen::showFailure(std::string reason) {
    // The button's callback may run when the navigator no longer exists, so it holds a QPointer
    // and checks it. The value popped here is the result awaited below; without a result the page
    // stays.
    QPointer<OverlayNavigator> navigator(&OverlayNavigator::of(this));
    auto* ok = new GradientElevatedButton(QStringLiteral("OK"), [navigator] {
        if (navigator) navigator->pop(QVariant(true));
    });
    auto* dialog =
        new AttentionDialog(AttentionDialog::contentText(QString::fromStdString(demoFailureText(reason, m_result))), ok,
                            QStringLiteral("Failure"));
    const RouteResult result = co_await showKitDialog(this, dialog, false);
    if (result && m_context.go) {
        m_context.go("/", {});
    }
}

// Works as showFailure does, with a fixed text. The running demo mode is left as it is.
Task<void> DemoModeScreen::showAlreadyRunning() {
    QPointer<OverlayNavigator> navigator(&OverlayNavigator::of(this));
    auto* ok = new GradientElevatedButton(QStringLiteral("OK"), [navigator] {
        if (navigator) navigator->pop(QVariant(true));
    });
    auto* dialog = new AttentionDialog(AttentionDialog::contentText(QStringLiteral(
                                           "A demo mode is already running. Please exit it before starting another.")),
                                       ok, QStringLiteral("Demo Mode Already Running"));
    const RouteResult result = co_await showKitDialog(this, dialog, false);
    if (result && m_context.go) {
        m_context.go("/", {});
    }
}

// In a window of 800 by 600 this is 672 by 132 at (64, 108). The 60 pixel minimum takes over below
// a height of about 273.
QRectF DemoModeScreen::headlineRect() const {
    const double h = std::max(60.0, height() * 0.22);
    return QRectF(width() * 0.08, height() * 0.18, width() * 0.84, h);
}

void DemoModeScreen::resizeEvent(QResizeEvent*) {
    const QRectF headline = headlineRect();
    // Leaves 20 pixels at either side in a narrow window: a width of 300 gives a button of 260, a
    // width of 800 the full 280.
    const int buttonWidth = std::min(280, width() - 40);
    const int buttonHeight = m_continue->heightForWidth(buttonWidth);
    m_continue->setGeometry((width() - buttonWidth) / 2, static_cast<int>(headline.bottom() + 24), buttonWidth,
                            buttonHeight);
    if (m_cancel != nullptr) {
        m_cancel->setGeometry((width() - buttonWidth) / 2, height() - buttonHeight - 24, buttonWidth, buttonHeight);
    }
    m_indicator->setGeometry(rect());
}

void DemoModeScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), GradientColors::background(QRectF(rect())));
    if (m_loading) {
        return;
    }
    painter.setPen(QColor::fromRgba(MainColors::ultraLight));
    // The size follows the width within 18 to 40 pixels: a width of 800 gives 36.
    painter.setFont(pageFont(std::clamp(width() / 22, 18, 40), true));
    painter.drawText(headlineRect(), Qt::AlignCenter | Qt::TextWordWrap, headline());

    const QStringList lines = developerLines();
    if (lines.isEmpty()) {
        return;
    }
    painter.setFont(pageFont(12, false));
    painter.setPen(QColor::fromRgba(MainColors::light1));
    const double top = m_continue->geometry().bottom() + 24;
    const double bottom = m_cancel != nullptr ? m_cancel->geometry().top() - 12 : height() - 12;
    // In a low window the two buttons can meet or overlap, which would make the height negative;
    // it is held at zero.
    painter.drawText(QRectF(width() * 0.08, top, width() * 0.84, std::max(0.0, bottom - top)),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, lines.join(QLatin1Char('\n')));
}

}  // namespace lw
