/*
 * Provides two buttons: one leaves the demo mode and logs the previous account back in, the other
 * opens the store. Confirming in the first one's dialog switches it to a loading face and starts a
 * detached run of quitDemoMode(), which closes the dialog after success and after a failed login
 * alike. That run works on its own copy of the holders, not on the button. The store button blends
 * its shadows over time and paints from a cached image, redrawn when its look changes.
 */
#include "screens/app_bar_buttons.h"

#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

#include <algorithm>

#include "presets/skin_bloc.h"
#include "runtime/bounded_wait.h"
#include "services/logger.h"
#include "services/lw_error.h"
#include "services/lw_exceptions.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/indicators.h"
#include "uikit/popup.h"
#include "uikit/responsive.h"
#include "uikit/url_opener.h"

namespace lw {

namespace {

constexpr std::chrono::milliseconds kShadowChange{80};
constexpr double kBandMargin = 12;
constexpr double kBandRadius = 29;

// A route for the quit confirmation: not dismissed by a tap outside, the window blurred
// behind a light black veil.
class QuitDemoRoute : public DialogRoute {
public:
    // options() is static because it runs before the base class has been constructed.
    explicit QuitDemoRoute(QWidget* content) : DialogRoute(content, options()) {}
    static Options options() {
        Options o;
        o.barrierDismissible = false;
        o.barrierColor = QColor(0, 0, 0, qRound(0.3 * 255));
        o.backdropBlurSigma = 5;
        return o;
    }
};

}  // namespace

Task<void> QuitDemoModeButton::quitDemoMode(const DemoModeHolders& holders) {
    // Read before requestDisable() and kept in the coroutine, so the login below does not have to
    // ask the holder again. With no previous account nothing is sent, and the caller just closes
    // the dialog.
    const std::optional<PreviousAccount> previous = holders.demoMode->demoEnabledAccount();
    if (!previous) {
        co_return;
    }
    // Listening starts before the login is sent, so an answer at once is not missed.
    std::function<bool(const IUserHolder::Answer&)> any = [](const IUserHolder::Answer&) { return true; };
    std::string timeout = "The previous account did not answer its login within " +
                          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(holders.loginLimit).count()) +
                          " seconds.";
    Task<IUserHolder::Answer> answer = firstWhereWithin<IUserHolder::Answer>(holders.user->answers(), std::move(any),
                                                                             holders.loginLimit, std::move(timeout));
    holders.demoMode->requestDisable();
    if (previous->isAnonymous) {
        holders.user->logInAnonymous();
    } else {
        holders.user->logInIndividual(previous->email, previous->password);
    }
    // The first answer of any kind decides: everything but signedIn throws, and the content
    // download below is not started.
    if (co_await std::move(answer) != IUserHolder::Answer::signedIn) {
        Logger::instance().info(LogModule::deeplink, "Demo Mode Button: Re-login of previous user failed.");
        throw LWException("Failed to restore previous user account.");
    }
    Logger::instance().info(LogModule::deeplink, "Demo Mode Button: Trigger content download.");
    holders.contentUpdate->startPlainUpdate();
}

QuitDemoModeButton::QuitDemoModeButton(DemoModeHolders holders, SkinBloc* skins, QWidget* parent)
    : QWidget(parent), m_holders(std::move(holders)), m_skins(skins) {
    rebuild();
    if (m_skins != nullptr) {
        m_skinWatch = m_skins->stream().listen(this, [this](const auto&) { rebuild(); });
    }
}

// Replaces the whole button. The old one is hidden at once but left for the event loop to delete,
// as it may still be handling an event. A child added to a visible parent stays hidden until
// show() is called, and the geometry is set here because no resize of the parent need follow.
void QuitDemoModeButton::rebuild() {
    if (m_button != nullptr) {
        m_button->deleteLater();
        m_button->hide();
    }
    m_button = new GradientElevatedButton(
        QStringLiteral("Quit Demo"), [this] { showQuitDialog().detach(); }, false, this);
    m_button->setObjectName(QStringLiteral("demo_mode_quit_button_key"));
    m_button->setGeometry(rect());
    m_button->show();
}

QSize QuitDemoModeButton::sizeHint() const { return m_button->sizeHint(); }

void QuitDemoModeButton::resizeEvent(QResizeEvent*) { m_button->setGeometry(rect()); }

// The dialog's constructor needs both callbacks, so they are built around a shared pointer that is
// still empty and is filled just before the push. The QPointer turns null when the dialog is
// destroyed, after which close and confirm do nothing.
Task<void> QuitDemoModeButton::showQuitDialog() {
    // Shared with the confirmation's run, which may outlast this wait.
    auto dialog = std::make_shared<QPointer<QuitDemoDialog>>();
    const DemoModeHolders holders = m_holders;
    // Wherever the dialog stands: a failed login opens the internet dialog above it, and the
    // loading face, which no tap closes, must not stay behind once the quit has ended.
    auto close = [dialog] {
        if (*dialog) {
            if (OverlayRoute* route = OverlayNavigator::routeOf(dialog->data())) {
                route->navigator()->removeRoute(route);
            }
        }
    };
    auto confirm = [dialog, holders, close]() {
        // setQuitting() raises this flag before the run starts, so a second tap on Confirm cannot
        // send a second login.
        if (!*dialog || (*dialog)->isQuitting()) {
            return;
        }
        (*dialog)->setQuitting();
        // The values go in as parameters, not captures: the coroutine frame keeps its parameters,
        // while the lambda object dies at the end of this statement. quitDemoMode() takes the
        // holders by reference, and h outlives that call.
        [](DemoModeHolders h, std::function<void()> done) -> Task<void> {
            try {
                co_await quitDemoMode(h);
            } catch (const TaskCancelled&) {
                // Cancellation leaves here without calling done(); other failures are logged and
                // go on to close the dialog.
                throw;
            } catch (...) {
                Logger::instance()
                    .atClass("QuitDemoModeButton")
                    .level(Level::debug)
                    .log("Quit demo failed: " + Error(std::current_exception()).text());
            }
            done();
        }(holders, close)
                                                                 .detach();
    };
    *dialog = new QuitDemoDialog(confirm, close);
    co_await OverlayNavigator::of(this).push(new QuitDemoRoute(dialog->data()));
}

QuitDemoDialog::QuitDemoDialog(std::function<void()> onConfirm, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent) {
    auto* confirm = new GradientElevatedButton(QStringLiteral("Confirm"), std::move(onConfirm));
    auto* cancel = new RoundTextButton(QStringLiteral("Cancel"), std::move(onCancel));
    auto* actions = new QWidget;
    confirm->setParent(actions);
    cancel->setParent(actions);
    m_question = new PopupDialogLayout(
        new DialogTitle(QStringLiteral("Quit Demo")),
        {AttentionDialog::contentText(QStringLiteral("You are about to leave the demo mode. This will remove demo "
                                                     "content and restore your previous content.")),
         actions});
    m_question->setParent(this);
    // The row has no QLayout to report its children's sizes, so its height comes from the taller
    // button.
    actions->setMinimumHeight(std::max(confirm->sizeHint().height(), cancel->sizeHint().height()));
    m_loading = new LoadingIndicator(this);
    m_loading->hide();
    // Side by side, each half the width, 8 between them, laid out whenever the row is resized.
    class PairLayout : public QObject {
    public:
        PairLayout(QWidget* row, QWidget* a, QWidget* b) : QObject(row), m_row(row), m_a(a), m_b(b) {
            row->installEventFilter(this);
        }
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Resize) {
                // The second button takes the odd pixel: a row 301 wide is split into 146, the gap
                // of 8, and 147.
                const int half = (m_row->width() - 8) / 2;
                m_a->setGeometry(0, 0, half, m_row->height());
                m_b->setGeometry(half + 8, 0, m_row->width() - half - 8, m_row->height());
            }
            return false;
        }

    private:
        QWidget* m_row;
        QWidget* m_a;
        QWidget* m_b;
    };
    new PairLayout(actions, confirm, cancel);
}

// Nothing here switches back to the question. The flag must be set before updateGeometry(),
// because sizeHint() chooses the face by it.
void QuitDemoDialog::setQuitting() {
    m_quitting = true;
    m_question->hide();
    m_loading->show();
    updateGeometry();
    update();
}

QSize QuitDemoDialog::sizeHint() const {
    // The loading face keeps the dialog's width and takes the indicator's whole column: the
    // logo with its glow, the gap and the "Loading" line.
    const QSize question = m_question->sizeHint();
    return m_quitting ? QSize(question.width(), m_loading->sizeHint().height()) : question;
}

void QuitDemoDialog::paintEvent(QPaintEvent*) {}

void QuitDemoDialog::resizeEvent(QResizeEvent*) {
    m_question->setGeometry(rect());
    m_loading->setGeometry(rect());
}

StoreButton::StoreButton(SkinBloc* skins, QWidget* parent) : KitButton(parent) {
    m_from = SubscribeButtonShadows::getUnpressedBoxShadow();
    if (skins != nullptr) {
        m_skinWatch = skins->stream().listen(this, [this](const auto&) { update(); });
    }
    setObjectName(QStringLiteral("store_button_key"));
}

int StoreButton::heightFor(const QSizeF& window) { return Responsive::isTablet(window) ? 72 : 54; }

QSize StoreButton::sizeHint() const { return QSize(400, heightFor(Responsive::windowSize(this))); }

// Blends from m_from towards the shadows of the current state: 20 ms into a change t is 0.25, and
// from 80 ms on it stays 1.
std::vector<BoxShadow> StoreButton::currentShadows() const {
    const std::vector<BoxShadow> target =
        m_pressed ? SubscribeButtonShadows::getPressedBoxShadow() : SubscribeButtonShadows::getUnpressedBoxShadow();
    const double t =
        std::clamp(std::chrono::duration<double>(timeSource().now() - m_changeStart) / kShadowChange, 0.0, 1.0);
    return lerpShadows(m_from, target, t);
}

void StoreButton::setPressed(bool pressed) {
    if (pressed == m_pressed) {
        return;
    }
    // Taken before m_pressed and m_changeStart change, since currentShadows() reads both. A
    // release 40 ms into a press thus starts from the half-blended shadows instead of jumping.
    m_from = currentShadows();
    m_pressed = pressed;
    m_changeStart = timeSource().now();
    m_frames.startPeriodic(std::chrono::milliseconds(16), [this] {
        // The last tick still reaches update() after cancelling, so the finished shadows get
        // painted.
        if (timeSource().now() - m_changeStart >= kShadowChange) {
            m_frames.cancel();
        }
        update();
    });
    update();
}

void StoreButton::onTapDown() { setPressed(true); }

void StoreButton::onTapCancel() { setPressed(false); }

void StoreButton::onTapUp() {
    setPressed(false);
    const QUrl store(RedirectDialog::shopUri);
    if (urlOpener().canOpen(store)) {
        urlOpener().open(store, true);
    }
}

// Compares every member, so any new input to the drawing has to be added to Look, or paintEvent()
// goes on copying an outdated image.
bool StoreButton::Look::operator==(const Look& other) const = default;

void StoreButton::paintEvent(QPaintEvent*) {
    // The button lies under the play button's glow: every frame of the glow repaints part of
    // it, so its face and label are drawn once per look and afterwards only copied.
    const double ratio = devicePixelRatioF();
    Look look{size(),
              ratio,
              currentShadows(),
              MainColors::middle1,
              GradientColors::gradientAccentStart(),
              GradientColors::gradientAccentEnd(),
              AccentColors::fontColor,
              hoverOpacity(),
              Responsive::isTablet(Responsive::windowSize(this))};
    if (m_drawn.isNull() || !(look == m_look)) {
        // Sized in device pixels, 600 by 81 for a 400 by 54 button at ratio 1.5; with the ratio
        // set on the image, the painting below stays in widget units.
        m_drawn = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        m_drawn.setDevicePixelRatio(ratio);
        // A new QImage holds uninitialised pixels, and the strips above and below the band need a
        // transparent ground.
        m_drawn.fill(Qt::transparent);
        QPainter painter(&m_drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, kBandMargin, width(), std::max(0.0, height() - 2 * kBandMargin));
        BoxDecoration candidate;
        candidate.color = QColor::fromRgba(look.base);
        candidate.borderRadius = BorderRadius::circular(kBandRadius);
        candidate.boxShadow = look.shadows;
        GradientSpec accent;
        const QLinearGradient resolved = GradientColors::gradientAccent(QRectF(0, 0, 1, 1));
        for (const QGradientStop& stop : resolved.stops()) {
            accent.stops.emplace_back(stop.first, stop.second);
        }
        candidate.gradient = accent;
        face(std::move(candidate));
        paintFace(painter, box);
        // Set after the face is drawn, so the hover opacity applies to the label alone.
        painter.setOpacity(look.hoverOpacity);
        painter.setFont(kitFont(look.tablet ? 16 : 14, 500));
        painter.setPen(QColor::fromRgba(look.fontColor));
        painter.drawText(box, Qt::AlignCenter, QStringLiteral("Store"));
        m_look = std::move(look);
    }
    QPainter(this).drawImage(QPointF(0, 0), m_drawn);
}

}  // namespace lw
