/*
 * Builds the main menu as a scrolling list under a fixed app bar, and rebuilds that list whenever
 * an observed state changes or the window turns between portrait and landscape. State streams and
 * dialog closings lead to `rebuild`, which discards the old entries, creates new ones and ends in
 * `layoutEntries`, which places them and clamps the scroll offset. Every entry is identified by
 * its object name: taps carry it to `press`, and the layout reads it to decide position and size.
 * Scrolling by wheel or drag goes through `scrollTo`, which also refreshes the flags that the edge
 * fades read. `DrawerScreen` wraps the menu in an opaque full-size widget that is shown as a
 * route.
 */
#include "menus/main_menu.h"

#include <QEnterEvent>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollEvent>
#include <QScrollPrepareEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "menus/menu_routes.h"
#include "menus/universe_screen.h"
#include "screens/list_icons.h"
#include "services/global_data.h"
#include "services/usage_tracker.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/file_image.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/raised_buttons.h"
#include "uikit/responsive.h"
#include "uikit/url_opener.h"

namespace lw {

// The look is described by two ends, `m_from` and `m_to`, and the animation's value says how far
// the picture has moved from one to the other.
PressablePicture::PressablePicture(Painter child, std::function<void()> onTap, double borderRadius, bool showShadow,
                                   QWidget* parent)
    : QWidget(parent),
      m_child(std::move(child)),
      m_onTap(std::move(onTap)),
      m_radius(borderRadius),
      m_showShadow(showShadow) {
    if (isEnabledControl()) setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Both ends are equal and the animation is at its end, so the first paint shows the resting
    // look without a transition.
    m_from = m_to = targetLook();
    m_animation.setValue(1.0);
}

// Works out the look that the current flags call for. A disabled control gets the resting look
// whatever the flags say, and a press wins over a hover, so the dark veil replaces the light one.
PressablePicture::Look PressablePicture::targetLook() const {
    const bool enabled = isEnabledControl();
    const bool pressed = m_pressed && enabled;
    Look look{QColor(0, 0, 0, 0), pressed ? 1.0 : 5.0, pressed ? 4.0 : 12.0, pressed ? 0.985 : 1.0};
    if (pressed) {
        // 255 * 0.25 is 63.75, which rounds to an alpha of 64; the hover veil below comes to 31 in
        // the same way.
        look.veil = QColor(0, 0, 0, static_cast<int>(std::lround(255 * 0.25)));
    } else if (m_hovered && enabled) {
        look.veil = QColor(255, 255, 255, static_cast<int>(std::lround(255 * 0.12)));
    }
    return look;
}

// Mixes the two ends linearly by the animation's value. Halfway from rest to pressed, the shadow
// offset is 3 (between 5 and 1), the blur 8 (between 12 and 4) and the scale 0.9925.
PressablePicture::Look PressablePicture::shownLook() const {
    const double t = m_animation.value();
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    const auto channel = [&mix](int a, int b) { return static_cast<int>(std::lround(mix(a, b))); };
    return Look{QColor(channel(m_from.veil.red(), m_to.veil.red()), channel(m_from.veil.green(), m_to.veil.green()),
                       channel(m_from.veil.blue(), m_to.veil.blue()), channel(m_from.veil.alpha(), m_to.veil.alpha())),
                mix(m_from.shadowOffset, m_to.shadowOffset), mix(m_from.shadowBlur, m_to.shadowBlur),
                mix(m_from.scale, m_to.scale)};
}

QColor PressablePicture::veil() const { return shownLook().veil; }

double PressablePicture::scale() const { return shownLook().scale; }

double PressablePicture::shadowOffset() const { return shownLook().shadowOffset; }

double PressablePicture::shadowBlur() const { return shownLook().shadowBlur; }

// Starts a transition from what is on screen at this moment, so a press that interrupts a hover
// fade doesn't jump. The shown look must be read first: it depends on both the old ends and the
// old animation value, which the next lines overwrite.
void PressablePicture::animate() {
    m_from = shownLook();
    m_to = targetLook();
    m_animation.setValue(0.0);
    m_animation.animateTo(1.0, [this] { update(); });
    update();
}

void PressablePicture::enterEvent(QEnterEvent*) {
    m_hovered = true;
    animate();
}

// Leaving also drops the pressed look, so the picture doesn't stay dark and shrunk while the
// pointer is elsewhere.
void PressablePicture::leaveEvent(QEvent*) {
    m_hovered = false;
    m_pressed = false;
    animate();
}

void PressablePicture::mousePressEvent(QMouseEvent* event) {
    if (isEnabledControl() && m_tap.press(event)) {
        m_pressed = true;
        animate();
    }
    // Accepted even when the control is disabled or the tracker refuses the press, so the event
    // doesn't travel on to the parent widget.
    event->accept();
}

// Asks the tracker first, because it decides both whether this was a tap and whether a press is
// still going on; in the latter case the pressed look stays.
void PressablePicture::mouseReleaseEvent(QMouseEvent* event) {
    const bool tapped = m_tap.release(event, this);
    if (m_tap.pressed()) return;
    m_pressed = false;
    animate();
    // The callback comes last, after the look is reset, because it can lead to a rebuild of the
    // menu that discards this widget. Nothing here touches the widget afterwards.
    if (tapped && isEnabledControl()) m_onTap();
}

// Paints from back to front: the shadow, the picture through the child painter, then the veil. All
// of them use the same scaled box, so they shrink together on a press.
void PressablePicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The shadow needs room inside the widget, as painting is clipped to it: 14 pixels are kept
    // free at the left, right and bottom, and none at the top.
    const double margin = m_showShadow ? 14 : 0;
    QRectF box = QRectF(rect()).adjusted(margin, 0, -margin, -margin);
    const double s = scale();
    // Scales about the centre, so the picture shrinks evenly from all sides instead of toward its
    // top left corner.
    box = QRectF(box.center().x() - box.width() * s / 2, box.center().y() - box.height() * s / 2, box.width() * s,
                 box.height() * s);
    QPainterPath shape;
    shape.addRoundedRect(box, m_radius, m_radius);
    if (m_showShadow) {
        const double offset = shadowOffset();
        const double blur = shadowBlur();
        // Imitates a blur with six translucent rounded boxes, each larger and fainter than the one
        // before. At rest, with a blur of 12, they grow by 2, 4 and so on up to 12 pixels, while
        // the alpha falls from 25 to 4. They overlap, so the shadow is darkest next to the
        // picture.
        for (int i = 0; i < 6; ++i) {
            const double grow = blur * (i + 1) / 6.0;
            QPainterPath ring;
            ring.addRoundedRect(box.translated(0, offset).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2),
                                m_radius + grow / 2, m_radius + grow / 2);
            p.fillPath(ring, QColor(0, 0, 0, static_cast<int>(153 / 6.0 * (1.0 - i / 6.0))));
        }
    }
    p.save();
    // The clip keeps the child's drawing inside the rounded corners. The surrounding save and
    // restore also undo painter settings that the child changes, such as the opacity set by the
    // universe tile.
    p.setClipPath(shape);
    if (m_child) m_child(p, box);
    p.fillPath(shape, veil());
    p.restore();
}

// Passes the base class a painter that holds its own copies of the image and label, so it doesn't
// depend on the constructor's arguments staying alive.
PictureButton::PictureButton(QImage image, QString label, std::function<void()> onTap, double height,
                             QPointF imageAlignment, QWidget* parent)
    : PressablePicture(
          [image, label, imageAlignment](QPainter& p, const QRectF& box) {
              if (!image.isNull()) {
                  // The larger ratio makes the image cover the box, and the excess is cut off by
                  // the clip. A 1824 x 912 image in a 912 x 150 box gets max(0.5, 0.16) = 0.5 and
                  // is drawn at 912 x 456.
                  const double scale = std::max(box.width() / image.width(), box.height() / image.height());
                  const QSizeF drawn(image.width() * scale, image.height() * scale);
                  // An alignment of -1 keeps the left or top edge in view, 0 the centre and 1 the
                  // right or bottom edge. With -0.55 vertically, the 306 excess pixels of the
                  // example above are split by (−0.55 + 1) / 2 = 0.225, so about 69 are cut at the
                  // top and 237 at the bottom.
                  const double x = box.left() + (box.width() - drawn.width()) * (imageAlignment.x() + 1) / 2;
                  const double y = box.top() + (box.height() - drawn.height()) * (imageAlignment.y() + 1) / 2;
                  p.drawImage(QRectF(QPointF(x, y), drawn), image);
              } else {
                  p.fillRect(box, GradientColors::gradientAccent(box));
              }
              // Darkens the picture toward the bottom, where the white label is drawn, so the
              // label can be read on a bright image.
              QLinearGradient dark(box.topLeft(), box.bottomLeft());
              dark.setColorAt(0.0, QColor(0, 0, 0, 0));
              dark.setColorAt(1.0, QColor(0, 0, 0, 190));
              p.fillRect(box, dark);
              p.setPen(Qt::white);
              p.setFont(kitFont(20, 700));
              p.drawText(box.adjusted(0, 0, 0, -14), Qt::AlignHCenter | Qt::AlignBottom, label);
          },
          std::move(onTap), 10, true, parent),
      m_height(height),
      m_picture(image) {}

// The extra 14 pixels are the bottom margin that the base class keeps for the shadow; without them
// the picture would be drawn 14 pixels lower than the height asked for.
QSize PictureButton::sizeHint() const { return QSize(940, static_cast<int>(m_height) + 14); }

namespace {

// Turns a missing text into an empty string, so callers can show the result without checking.
QString orNothing(const std::optional<std::string>& text) { return QString::fromStdString(text.value_or("")); }

QLabel* sectionTitle(const QString& text) { return kitText(text, 13, 700, MainColors::light1, Qt::AlignLeft); }

// The line between the store and the columns.
class SeparatorLine : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The line is one pixel high and sits near the top of the strip. The layout gives the
        // strip 25 pixels, so what remains below the line is the gap before the columns.
        p.fillRect(QRectF(0, 4, width(), 1), withOpacity(MainColors::light1, 0.3));
    }
};

// The top and bottom fades over the list.
class EdgeGradients : public QWidget {
public:
    explicit EdgeGradients(MainMenuScreen* menu) : QWidget(menu), m_menu(menu) {
        // The widget covers the whole list, so without this it would take the clicks meant for the
        // entries below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // Reads the menu's edge flags at paint time and stores nothing itself, so it has to be
    // repainted whenever those flags change; `handleScrollStatus` does that.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Leaves 40 pixels free on either side. The lower limit of 0 keeps the width from going
        // negative in a window narrower than 80 pixels.
        const QRectF band(40, 0, std::max(0, width() - 80), 64);
        if (!m_menu->atTop()) {
            QLinearGradient top(band.topLeft(), band.bottomLeft());
            top.setColorAt(0, QColor::fromRgba(MainColors::dark));
            top.setColorAt(1, withOpacity(MainColors::dark, 0));
            p.fillRect(band, top);
        }
        if (!m_menu->atEnd()) {
            const QRectF bottom = band.translated(0, height() - 64);
            // Runs from the bottom edge upward, so the solid colour lies at the edge and the list
            // fades out toward it.
            QLinearGradient fade(bottom.bottomLeft(), bottom.topLeft());
            fade.setColorAt(0, QColor::fromRgba(MainColors::dark));
            fade.setColorAt(1, withOpacity(MainColors::dark, 0));
            p.fillRect(bottom, fade);
        }
    }

private:
    MainMenuScreen* m_menu;
};

// The app bar: the close button, the staging title and, in landscape, the logo.
class MenuAppBar : public QWidget {
public:
    MenuAppBar(std::function<void()> onClose, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("menu_app_bar"));
        const QImage close = listIconImage(ListIcon::close, 24, QColor::fromRgba(MainColors::ultraLight));
        m_close = new RoundRaisedButton2(KitContent::image(close, QSizeF(24, 24)),
                                         KitContent::image(close, QSizeF(24, 24)), std::move(onClose), this);
        m_close->setObjectName(QStringLiteral("menu_exit_button_key"));
    }
    // There are three cases: no value shows no logo, a null image shows the drawn mark, and a
    // usable image is shown itself. A logo file that fails to load therefore ends in the mark, not
    // in an empty place.
    void setLogo(std::optional<QImage> logo) {
        m_logo = std::move(logo);
        update();
    }
    void setStaging(bool staging) {
        if (staging == m_staging) return;
        m_staging = staging;
        update();
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const QSize hint = m_close->sizeHint();
        m_close->setGeometry(8, (height() - hint.height()) / 2, hint.width(), hint.height());
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), m_staging ? QColor(Qt::yellow) : QColor::fromRgba(MainColors::dark));
        if (m_staging) {
            p.setPen(QColor(Qt::red));
            p.setFont(kitFont(18, 700));
            p.drawText(QRectF(rect()), Qt::AlignCenter, QStringLiteral("Vorn Staging"));
        }
        if (m_logo) {
            const QRectF box(width() - 56 - 12, (height() - 40) / 2.0, 56, 40);
            if (!m_logo->isNull()) {
                // The smaller ratio fits the whole logo into the 56 x 40 box without distorting
                // it. A 112 x 40 image is halved to 56 x 20 and centred vertically; a narrower one
                // is pushed against the right edge.
                const double scale = std::min(box.width() / m_logo->width(), box.height() / m_logo->height());
                const QSizeF drawn(m_logo->width() * scale, m_logo->height() * scale);
                p.drawImage(QRectF(QPointF(box.right() - drawn.width(), box.center().y() - drawn.height() / 2), drawn),
                            *m_logo);
            } else {
                // The application's mark in the accent gradient.
                QPainterPath mark;
                mark.addEllipse(QRectF(box.right() - 36, box.top() + 2, 36, 36));
                p.fillPath(mark, GradientColors::gradientAccent(mark.boundingRect()));
                p.setPen(Qt::white);
                p.setFont(kitFont(14, 700));
                p.drawText(mark.boundingRect(), Qt::AlignCenter, QStringLiteral("LW"));
            }
        }
    }

private:
    bool m_staging = false;
    RoundRaisedButton2* m_close;
    std::optional<QImage> m_logo;
};

// A closed route is only hidden until the event loop deletes it, which an open nested loop
// or a busy queue may put off: what follows the close is told when the route leaves.
class RouteCloseWatch : public QObject {
public:
    // The route is the parent, so the watch is destroyed together with it and `m_route` can't
    // outlive the route.
    RouteCloseWatch(OverlayRoute* route, std::function<void()> closed)
        : QObject(route), m_route(route), m_closed(std::move(closed)) {
        route->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Being hidden isn't enough by itself: a route that is still active may be hidden for
        // another reason, and that must not count as closing.
        if (watched == m_route && event->type() == QEvent::Hide && !m_route->isActive() && m_closed) {
            // The callback is moved out and cleared before it runs, so a second hide event, even
            // one caused by the callback, can't run it again.
            std::function<void()> closed = std::move(m_closed);
            m_closed = nullptr;
            closed();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    OverlayRoute* m_route;
    std::function<void()> m_closed;
};

void whenRouteCloses(OverlayRoute* route, std::function<void()> closed) {
    // No pointer is kept, because the route owns the watch.
    new RouteCloseWatch(route, std::move(closed));
}

// Waits on the window's route layer for the next route to come and hands it to `whenRouteCloses`;
// it goes with its owner when no route comes.
class NextRouteWatch : public QObject {
public:
    // The owner is the parent, while the event filter sits on the host, so the two lifetimes are
    // independent.
    NextRouteWatch(QWidget* host, QObject* owner, std::function<void()> closed)
        : QObject(owner), m_host(host), m_closed(std::move(closed)) {
        host->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_host && event->type() == QEvent::ChildAdded && m_closed) {
            // Other children may be added to the host in the meantime; they are passed over and
            // the wait goes on.
            if (auto* route = dynamic_cast<OverlayRoute*>(static_cast<QChildEvent*>(event)->child())) {
                whenRouteCloses(route, std::move(m_closed));
                m_closed = nullptr;
                // The watch serves one route. It is removed with `deleteLater` because it is still
                // inside its own event filter here, and deleting it at once would leave the code
                // below running on a destroyed object.
                m_host->removeEventFilter(this);
                deleteLater();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The host may be destroyed before the owner, so it is held by a pointer that then becomes
    // null.
    QPointer<QWidget> m_host;
    std::function<void()> m_closed;
};

}  // namespace

// Creates the fixed parts first, then subscribes, then builds the entries. The order matters
// because `rebuild` needs the app bar and the content widget, and a subscription can lead to it.
MainMenuScreen::MainMenuScreen(MainMenuDependencies dependencies, QWidget* parent)
    : QWidget(parent), m_d(std::move(dependencies)) {
    setObjectName(QStringLiteral("hamburger_menu_key"));
    m_appBar = new MenuAppBar(
        [this] {
            UsageTracker::instance().report(UsageEvent::CloseButton);
            goToPreviousScreen();
        },
        this);
    m_content = new QWidget(this);
    // The list scrolls beneath the app bar, which stays on top of it.
    m_appBar->raise();
    // Not kept in a member: the parent owns it, and `resizeEvent` and `handleScrollStatus` find it
    // among the children by its type.
    new EdgeGradients(this);
    // All state holders share one reaction, which ignores the new value: `rebuild` reads the
    // current states itself. Holders that are absent are skipped.
    auto follow = [this](auto&) { rebuild(); };
    if (m_d.update) m_subscriptions.push_back(m_d.update->phaseStream().listen(this, follow));
    if (m_d.universes) m_subscriptions.push_back(m_d.universes->stream().listen(this, follow));
    if (m_d.selection) m_subscriptions.push_back(m_d.selection->stream().listen(this, follow));
    if (m_d.skins) m_subscriptions.push_back(m_d.skins->stream().listen(this, follow));
    if (m_d.user) m_subscriptions.push_back(m_d.user->stream().listen(this, follow));
    auto changed = [this] { rebuild(); };
    if (m_d.watchDemoMode) m_subscriptions.push_back(m_d.watchDemoMode(this, changed));
    if (m_d.watchEnvironment) m_subscriptions.push_back(m_d.watchEnvironment(this, changed));
    // Fills the list at once, without waiting for a first change from one of the holders.
    rebuild();
    // The list follows a drag from anywhere on it, an entry included.
    KineticScroll::enable(this, Qt::Vertical);
    QPointer<MainMenuScreen> self = this;
    // Works out the edge flags again once the event loop runs, after the code that created the
    // menu has had a chance to size it.
    QTimer::singleShot(0, this, [self] {
        if (self) self->handleScrollStatus();
    });
}

// Removes whichever route is on top of the navigator, and does nothing when there is none.
void MainMenuScreen::goToPreviousScreen() {
    OverlayNavigator& navigator = OverlayNavigator::of(this);
    if (OverlayRoute* top = navigator.top()) navigator.removeRoute(top);
}

bool MainMenuScreen::isLandscape() const { return Responsive::isLandscape(Responsive::windowSize(this)); }

// Gives the width of one landscape column, and no value in portrait, where entries use their own
// size. The list has 24 pixels of margin per side, is at most 940 wide and has a gap of 60 between
// columns. A window 1000 wide gives (940 - 60) / 2 = 440, and one 800 wide gives (752 - 60) / 2 =
// 346.
std::optional<double> MainMenuScreen::buttonWidth() const {
    if (!isLandscape()) return std::nullopt;
    const double w = Responsive::windowSize(this).width();
    return (std::min(w - 48, 940.0) - 60) / 2;
}

// Without an update object this answers true, and `isSelectionLocked` then does too.
bool MainMenuScreen::isUpdateRunning() const {
    return !m_d.update || m_d.update->phase() != IMenuContentUpdate::Phase::completed;
}

bool MainMenuScreen::isBackgroundDownload() const {
    return m_d.update && m_d.update->phase() == IMenuContentUpdate::Phase::backgroundDownload;
}

// Universe, preset and skins can be chosen when the update is completed or continues in the
// background; in other phases they are locked.
bool MainMenuScreen::isSelectionLocked() const { return isUpdateRunning() && !isBackgroundDownload(); }

// Says "Account" just for a ready user who isn't anonymous, outside demo mode. An unknown,
// unfinished or anonymous user is offered "Login".
QString MainMenuScreen::accountLabel() const {
    const bool demo = m_d.demoEnabled && m_d.demoEnabled();
    if (m_d.user && !demo) {
        if (const auto* ready = dynamic_cast<const UserReadyState*>(m_d.user->state().get())) {
            if (!ready->user.isAnonymous) return QStringLiteral("Account");
        }
    }
    return QStringLiteral("Login");
}

QString MainMenuScreen::universeLabel() const {
    // Checked before the state, so a selection that is still known isn't shown by name while the
    // update holds the lock. With no lock and no selection the label is empty.
    if (isSelectionLocked()) return QStringLiteral("updating...");
    if (const auto* selected = dynamic_cast<const UniverseSelectedState*>(m_d.universes->state().get())) {
        return orNothing(selected->selected.defaultDisplayName());
    }
    return {};
}

QString MainMenuScreen::presetLabel() const {
    if (isSelectionLocked()) return QStringLiteral("updating...");
    if (const auto* playing = dynamic_cast<const SelectionManagerSelectedState*>(m_d.selection->state().get())) {
        return QString::fromStdString(playing->preset.name());
    }
    return {};
}

// Handles the taps of all entries that carry a key. The callbacks hold a guarded pointer, because
// a dialog may finish after the menu is gone. An action that isn't supplied is skipped, and an
// unknown key does nothing.
void MainMenuScreen::press(const QString& key) {
    QPointer<MainMenuScreen> self = this;
    auto close = [self] {
        if (self) self->goToPreviousScreen();
    };
    // What the dialog changed is shown once it has closed: a universe or a preset changes the
    // list's length, and developer mode, switched in the account form that About and the
    // account dialog open, adds or removes an entry that no state holder announces.
    const QPointer<OverlayRoute> below = OverlayNavigator::of(this).top();
    // Must be called after the dialog was asked for, as it compares the top route now with the one
    // noted before. A different top route is the dialog and is watched directly; the same one
    // means that the dialog is still to come, so the host is watched for it.
    auto afterDialog = [self, below] {
        if (!self) return;
        auto rebuild = [self] {
            if (self) self->rebuild();
        };
        OverlayNavigator& navigator = OverlayNavigator::of(self);
        OverlayRoute* opened = navigator.top();
        if (opened != nullptr && opened != below) {
            whenRouteCloses(opened, rebuild);
        } else if (navigator.host() != nullptr) {
            // The dialog's route is pushed by a task that runs later.
            new NextRouteWatch(navigator.host(), self, rebuild);
        }
    };
    UsageTracker& usage = UsageTracker::instance();
    if (key == QStringLiteral("menu_universe_button_key")) {
        usage.report(UsageEvent::UniverseButton);
        if (m_d.openUniverse) m_d.openUniverse(this);
        afterDialog();
    } else if (key == QStringLiteral("menu_presets_button_key")) {
        usage.report(UsageEvent::PresetButton);
        if (m_d.openPresets) m_d.openPresets(this, close);
        afterDialog();
    } else if (key == QStringLiteral("menu_skins_button_key")) {
        usage.report(UsageEvent::SkinsButton);
        if (m_d.openSkins) m_d.openSkins(this, close);
    } else if (key == QStringLiteral("login_button_key")) {
        usage.report(UsageEvent::LoginButton);
        if (m_d.screens.account) m_d.screens.account(this);
        afterDialog();
    } else if (key == QStringLiteral("menu_content_library_key")) {
        usage.report(UsageEvent::ContentLibrary);
        if (m_d.screens.contentLibrary) m_d.screens.contentLibrary(this);
    } else if (key == QStringLiteral("menu_content_update_button_key")) {
        if (m_d.update) {
            // A download already running in the background is brought back instead of starting an
            // update anew.
            if (isBackgroundDownload()) {
                m_d.update->resumeBackgroundDownload();
            } else {
                m_d.update->start(true);
            }
        }
        usage.report(UsageEvent::CheckDownloadButton);
    } else if (key == QStringLiteral("menu_tutorial_button_key")) {
        if (m_d.screens.tutorial) m_d.screens.tutorial(this, close);
        afterDialog();
    } else if (key == QStringLiteral("menu_about_button_key")) {
        usage.report(UsageEvent::AboutMenu);
        if (m_d.screens.about) m_d.screens.about(this);
        afterDialog();
    } else if (key == QStringLiteral("menu_settings_button")) {
        if (m_d.screens.settings) m_d.screens.settings(this);
    } else if (key == QStringLiteral("menu_advanced_button_key")) {
        usage.report(UsageEvent::AdvancedMenu);
        if (m_d.screens.advanced) m_d.screens.advanced(this);
    } else if (key == QStringLiteral("menu_developer_menu_button_key")) {
        usage.report(UsageEvent::DeveloperMenuButton);
        if (m_d.screens.developerMenu) m_d.screens.developerMenu(this, close);
    } else if (key == QStringLiteral("visit_store")) {
        IUrlOpener& opener = urlOpener();
        // The store is opened when the address is valid and the opener can handle it; otherwise
        // the tap has no visible effect.
        if (m_d.storeAddress.isValid() && opener.canOpen(m_d.storeAddress)) opener.open(m_d.storeAddress, true);
    }
}

// Replaces all entries instead of updating them, so labels, locks and the set of entries follow
// from the current state alone. The scroll offset survives, and `layoutEntries` clamps it to the
// new length.
void MainMenuScreen::rebuild() {
    for (QWidget* entry : m_entries) {
        // The old entries live on until the event loop deletes them, since this may run from the
        // tap handler of one of them. Until then they must not be seen, nor found by name in place
        // of their successors.
        entry->setObjectName(QString());
        entry->hide();
        entry->deleteLater();
    }
    m_entries.clear();
    const bool landscape = isLandscape();
    // Records which set of entries is being built; `resizeEvent` compares it with the window to
    // notice a change of orientation.
    m_builtLandscape = landscape;
    const bool locked = isSelectionLocked();
    const bool demo = m_d.demoEnabled && m_d.demoEnabled();
    QPointer<MainMenuScreen> self = this;
    // Makes the tap callback for a key. It holds the key by value and the menu by guarded pointer,
    // so it stays valid after this method returns.
    auto action = [self](QString key) {
        return [self, key] {
            if (self) self->press(key);
        };
    };
    auto v2 = [&](const QString& label, const QString& key, bool disabled, std::optional<QString> value = {}) {
        auto* button = new RoundTextButtonV2(label, action(key), disabled, std::move(value));
        button->setObjectName(key);
        return static_cast<QWidget*>(button);
    };
    auto v1 = [&](const QString& label, const QString& key) {
        auto* button = new RoundTextButton(label, action(key));
        button->setObjectName(key);
        return static_cast<QWidget*>(button);
    };

    // The picture is loaded on the first build and kept for later ones. If loading fails it stays
    // null, the next build tries again, and the button shows its gradient meanwhile.
    if (m_d.storePicture.isNull()) m_d.storePicture = QImage(QStringLiteral(":/assets/images/visit_store.jpg"));
    auto* store = new PictureButton(m_d.storePicture, QStringLiteral("Visit Store"),
                                    action(QStringLiteral("visit_store")), 150, QPointF(0, -0.55));
    store->setObjectName(QStringLiteral("visit_store"));
    m_entries.push_back(store);
    if (demo && m_d.screens.quitDemoButton) {
        QWidget* quit = m_d.screens.quitDemoButton();
        // The button comes from outside and is given a name here, so it can be found by its key
        // like the other entries.
        quit->setObjectName(QStringLiteral("demo_mode_quit_button_key"));
        m_entries.push_back(quit);
    }
    const QString update = isBackgroundDownload() ? QStringLiteral("Show Download") : QStringLiteral("Content Update");
    std::vector<QWidget*> experience;
    std::vector<QWidget*> account;
    if (!landscape) {
        // In portrait the order of insertion is the order on screen, and the current universe and
        // preset are shown in labels under their buttons.
        m_entries.push_back(v2(QStringLiteral("Universe"), QStringLiteral("menu_universe_button_key"), locked));
        QLabel* universe = kitText(universeLabel(), 15, 400, MainColors::light1);
        universe->setObjectName(QStringLiteral("menu_universe_label"));
        m_entries.push_back(universe);
        m_entries.push_back(v2(QStringLiteral("Preset"), QStringLiteral("menu_presets_button_key"), locked));
        QLabel* preset = kitText(presetLabel(), 15, 400, MainColors::light1);
        preset->setObjectName(QStringLiteral("menu_preset_label"));
        m_entries.push_back(preset);
        m_entries.push_back(v2(QStringLiteral("Skins"), QStringLiteral("menu_skins_button_key"), locked));
        if (!demo) m_entries.push_back(v1(accountLabel(), QStringLiteral("login_button_key")));
        m_entries.push_back(v2(QStringLiteral("Content Library"), QStringLiteral("menu_content_library_key"), false));
        m_entries.push_back(v2(update, QStringLiteral("menu_content_update_button_key"), false));
        m_entries.push_back(v2(QStringLiteral("Tutorial"), QStringLiteral("menu_tutorial_button_key"), false));
        m_entries.push_back(v1(QStringLiteral("About"), QStringLiteral("menu_about_button_key")));
        m_entries.push_back(v1(QStringLiteral("Settings"), QStringLiteral("menu_settings_button")));
        m_entries.push_back(v1(QStringLiteral("Advanced"), QStringLiteral("menu_advanced_button_key")));
        if (Util::isDeveloper()) {
            m_entries.push_back(v1(QStringLiteral("Developer Menu"), QStringLiteral("menu_developer_menu_button_key")));
        }
    } else {
        // The names of the separator and the two column titles steer `layoutEntries`: entries
        // after a title belong to its column. An entry inserted on the wrong side of a title would
        // land in the wrong column.
        auto* line = new SeparatorLine;
        line->setObjectName(QStringLiteral("menu_separator"));
        m_entries.push_back(line);
        QLabel* left = sectionTitle(QStringLiteral("EXPERIENCE"));
        left->setObjectName(QStringLiteral("column_experience"));
        m_entries.push_back(left);
        std::optional<Universe> universe;
        if (const auto* selected = dynamic_cast<const UniverseSelectedState*>(m_d.universes->state().get())) {
            universe = selected->selected;
        }
        // Shared, so copies of the painter below use the same picture. It stays null when no
        // universe is selected, and the tile then gets a plain fill.
        std::shared_ptr<QImage> picture;
        if (universe) {
            UniverseImage image(*universe, false, m_d.contentFolder);
            picture = std::make_shared<QImage>(image.picture());
        }
        const QString name = universeLabel();
        // Draws the current universe as a tile with its name at the lower right. While the
        // selection is locked the tile is half transparent and gets no tap action.
        auto* tile = new PressablePicture(
            [picture, name, locked](QPainter& p, const QRectF& box) {
                if (locked) p.setOpacity(0.5);
                if (picture && !picture->isNull()) {
                    // Covers the box as the store picture does, but centred, so the excess is cut
                    // equally on opposite sides.
                    const double scale = std::max(box.width() / picture->width(), box.height() / picture->height());
                    const QSizeF drawn(picture->width() * scale, picture->height() * scale);
                    p.drawImage(QRectF(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), *picture);
                } else {
                    p.fillRect(box, QColor::fromRgba(MainColors::buttonColor));
                }
                // Darkens picture and plain fill alike by about 30% (77 of 255), which keeps the
                // white text readable.
                p.fillRect(box, QColor(0, 0, 0, 77));
                p.setPen(Qt::white);
                p.setFont(kitFont(15, 700));
                const QRectF row = box.adjusted(14, 0, -14, -8);
                p.drawText(row, Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Universe"));
                // The name may take 60% of the row and is shortened beyond that, leaving the rest
                // for the word on the left. In a tile 440 wide the row is 412, so the name gets
                // 247 pixels.
                const QString value = p.fontMetrics().elidedText(name + QStringLiteral(" \u203A"), Qt::ElideRight,
                                                                 static_cast<int>(row.width() * 0.6));
                p.drawText(row, Qt::AlignRight | Qt::AlignBottom, value);
            },
            locked ? std::function<void()>{} : action(QStringLiteral("menu_universe_button_key")), 10, false);
        tile->setObjectName(QStringLiteral("menu_universe_button_key"));
        m_entries.push_back(tile);
        experience = {tile};
        // Entries of both columns also go into `m_entries`, which is what the layout and the next
        // cleanup walk through.
        auto add = [&](std::vector<QWidget*>& column, QWidget* w) {
            column.push_back(w);
            m_entries.push_back(w);
        };
        add(experience, v2(QStringLiteral("Preset"), QStringLiteral("menu_presets_button_key"), locked, presetLabel()));
        add(experience, v2(QStringLiteral("Skins"), QStringLiteral("menu_skins_button_key"), locked));
        add(experience, v2(update, QStringLiteral("menu_content_update_button_key"), false));
        add(experience, v2(QStringLiteral("Tutorial"), QStringLiteral("menu_tutorial_button_key"), false));
        QLabel* right = sectionTitle(QStringLiteral("ACCOUNT & APP"));
        right->setObjectName(QStringLiteral("column_account"));
        m_entries.push_back(right);
        if (!demo) add(account, v1(accountLabel(), QStringLiteral("login_button_key")));
        add(account, v2(QStringLiteral("Content Library"), QStringLiteral("menu_content_library_key"), false));
        add(account, v1(QStringLiteral("About"), QStringLiteral("menu_about_button_key")));
        add(account, v1(QStringLiteral("Settings"), QStringLiteral("menu_settings_button")));
        add(account, v1(QStringLiteral("Advanced"), QStringLiteral("menu_advanced_button_key")));
        if (Util::isDeveloper()) {
            add(account, v1(QStringLiteral("Developer Menu"), QStringLiteral("menu_developer_menu_button_key")));
        }
    }
    for (QWidget* entry : m_entries) {
        // The entries were created without a parent. Setting one leaves a widget hidden, so each
        // must be shown explicitly.
        entry->setParent(m_content);
        entry->show();
    }
    if (auto* bar = dynamic_cast<MenuAppBar*>(m_appBar)) {
        // The bar is marked for every environment other than production. Without a way to ask for
        // the environment it stays unmarked.
        bar->setStaging(m_d.selectedEnvironment && m_d.selectedEnvironment() != EnvironmentKey::production);
        // Stays without a value in portrait, which clears a logo left from landscape.
        std::optional<QImage> logo;
        if (landscape) {
            logo = QImage(QStringLiteral(":/assets/images/logo2.png"));
            if (const auto* skin =
                    dynamic_cast<const SkinSelectedState*>(m_d.skins ? m_d.skins->state().get() : nullptr);
                skin != nullptr && skin->skin.iconImage()) {
                const QImage icon = readFileImage(*skin->skin.iconImage());
                // A skin's icon replaces the default logo when it can be read; otherwise the
                // default stays.
                if (!icon.isNull()) logo = icon;
            }
        }
        bar->setLogo(logo);
    }
    layoutEntries();
}

std::vector<QString> MainMenuScreen::entryKeys() const {
    std::vector<QString> keys;
    for (QWidget* entry : m_entries) keys.push_back(entry->objectName());
    return keys;
}

int MainMenuScreen::contentHeight() const { return m_content->height(); }

// Stacks the entries from the top in the order of `m_entries`: one centred column in portrait, and
// in landscape a centred head followed by two columns. It then sizes the content widget to fit,
// which sets how far the list can scroll.
void MainMenuScreen::layoutEntries() {
    const int listWidth = std::max(0, width() - 48);
    int y = 12;
    if (!isLandscape()) {
        for (QWidget* entry : m_entries) {
            QSize hint = entry->sizeHint();
            int w = std::min(listWidth, hint.width());
            if (entry->objectName() == QStringLiteral("visit_store")) w = std::min(listWidth, 940);
            // An entry whose height depends on its width, such as wrapping text, is measured at
            // the width it really gets.
            const int h = entry->hasHeightForWidth() ? entry->heightForWidth(w) : hint.height();
            entry->setGeometry((listWidth - w) / 2, y, w, h);
            y += h + 14;
        }
    } else {
        const double bw = buttonWidth().value_or(300);
        const int pair = static_cast<int>(2 * bw + 60);
        // Centres the pair of columns. With a list 952 wide and columns of 440, the pair is 940
        // wide and starts at 6, and the right column starts at 6 + 440 + 60 = 506.
        const int x0 = (listWidth - pair) / 2;
        int leftY = 0;
        int rightY = 0;
        // Changes when a column title is met and holds for the entries that follow it, the title
        // included.
        enum class Place { top, left, right } place = Place::top;
        for (QWidget* entry : m_entries) {
            const QString key = entry->objectName();
            if (key == QStringLiteral("column_experience")) {
                place = Place::left;
                // Both columns start at the same height, directly below the head; from here on
                // each advances by itself.
                leftY = y;
                rightY = y;
            } else if (key == QStringLiteral("column_account")) {
                place = Place::right;
            }
            QSize hint = entry->sizeHint();
            if (place == Place::top) {
                if (key == QStringLiteral("menu_separator")) {
                    entry->setGeometry(x0, y, pair, 25);
                    y += 25;
                    continue;
                }
                const int w =
                    key == QStringLiteral("visit_store") ? std::min(listWidth, 940) : std::min(listWidth, hint.width());
                entry->setGeometry((listWidth - w) / 2, y, w, hint.height());
                y += hint.height() + 14;
                continue;
            }
            // A reference, so the addition at the end of the loop moves the column the entry
            // belongs to and leaves the other alone.
            int& column = place == Place::left ? leftY : rightY;
            const int x = place == Place::left ? x0 : x0 + static_cast<int>(bw) + 60;
            int h = hint.height();
            // The universe tile keeps a ratio of 4 to 1, for example 440 x 110, in place of its
            // own size hint.
            if (key == QStringLiteral("menu_universe_button_key")) h = static_cast<int>(bw / 4);
            if (key.startsWith(QStringLiteral("column_"))) h = 24;
            entry->setGeometry(x, column, static_cast<int>(bw), h);
            column += h + 14;
        }
        // The longer column decides where the content ends.
        y = std::max({y, leftY, rightY});
    }
    m_content->setGeometry(24, 56 - m_offset, listWidth, y + 12);
    // A taller window or a shorter list leaves less to scroll: an offset kept from before
    // would leave the top of the list cut off with no way to scroll back.
    scrollTo(m_offset);
}

// Clamps the request to what can be scrolled, then moves the content. In a menu 800 high, 744
// remain below the app bar; content of 1000 allows offsets from 0 to 256, and content that fits
// allows 0 alone.
void MainMenuScreen::scrollTo(int offset) {
    const int viewport = std::max(0, height() - 56);
    m_offset = std::clamp(offset, 0, std::max(0, m_content->height() - viewport));
    m_content->move(24, 56 - m_offset);
    handleScrollStatus();
}

// Compares the offset with both ends of its range. When the content fits, the range is just 0, so
// both flags are set and neither fade is drawn.
void MainMenuScreen::handleScrollStatus() {
    const int viewport = std::max(0, height() - 56);
    const int largest = std::max(0, m_content->height() - viewport);
    m_atTop = m_offset == 0;
    m_atEnd = m_offset == largest;
    update();
    for (QObject* child : children()) {
        if (auto* edges = dynamic_cast<EdgeGradients*>(child)) edges->update();
    }
}

// Places the fixed parts, then the entries. The fades start below the app bar and are raised above
// the content.
void MainMenuScreen::resizeEvent(QResizeEvent*) {
    m_appBar->setGeometry(0, 0, width(), 56);
    for (QObject* child : children()) {
        if (auto* edges = dynamic_cast<EdgeGradients*>(child)) {
            edges->setGeometry(0, 56, width(), height() - 56);
            edges->raise();
        }
    }
    // Portrait and landscape hold different entries.
    if (isLandscape() != m_builtLandscape) {
        // `rebuild` ends with the layout for the new size, so a second one isn't needed.
        rebuild();
        return;
    }
    layoutEntries();
}

void MainMenuScreen::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch reports 120, which moves the list by 60 pixels. Turning the wheel up
    // gives a positive value and lowers the offset.
    scrollTo(m_offset - event->angleDelta().y() / 2);
    event->accept();
}

// Answers the two events through which Qt's kinetic scroller drives a widget: the first asks for
// the limits, the second delivers positions.
bool MainMenuScreen::event(QEvent* event) {
    if (event->type() == QEvent::ScrollPrepare) {
        auto* prepare = static_cast<QScrollPrepareEvent*>(event);
        const int viewport = std::max(0, height() - 56);
        prepare->setViewportSize(QSizeF(width(), viewport));
        // The same range that `scrollTo` clamps to; if they differed, the scroller would run on
        // while the list stood still.
        prepare->setContentPosRange(QRectF(0, 0, 0, std::max(0, m_content->height() - viewport)));
        prepare->setContentPos(QPointF(0, m_offset));
        // The scroller begins a gesture only if the prepare event is accepted.
        prepare->accept();
        return true;
    }
    if (event->type() == QEvent::Scroll) {
        // The scroller works with fractions and may overshoot the ends; the position is rounded,
        // and `scrollTo` cuts off the overshoot.
        scrollTo(static_cast<int>(std::lround(static_cast<QScrollEvent*>(event)->contentPos().y())));
        return true;
    }
    return QWidget::event(event);
}

void MainMenuScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(MainColors::dark));
}

DrawerScreen::DrawerScreen(MainMenuDependencies dependencies, QWidget* parent) : QWidget(parent) {
    // It paints its whole box: the soundboard under it is out of sight and holds still.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The menu is a child, so it is destroyed with the drawer.
    m_menu = new MainMenuScreen(std::move(dependencies), this);
}

// Hands the drawer to the menu route and returns that route's task, through which the caller can
// wait for the result.
Task<RouteResult> DrawerScreen::open(const QWidget* context, DrawerScreen* drawer) {
    return showMenuRoute(context, drawer, MenuRoute::fill, false, 0);
}

void DrawerScreen::resizeEvent(QResizeEvent*) { m_menu->setGeometry(rect()); }

void DrawerScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Has to cover the full box: the constructor declares the widget opaque, so Qt doesn't clear
    // the background, and an unpainted area could show stale pixels.
    p.fillRect(rect(), QColor::fromRgba(MainColors::dark));
}

}  // namespace lw
