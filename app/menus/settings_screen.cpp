/*
 * Shows the settings as rows of switches in a dialog and has each change stored as it is made. The
 * constructor puts starting values into m_values and a loading indicator into the body, then
 * starts loadFromStorage, which reads the stored values and calls build to put the rows in place.
 * A tap goes through toggle to set, which updates the value, the switch and the running app before
 * the value is saved. Saves run detached, so work that outlasts the screen checks m_alive before
 * it touches a member.
 */
#include "menus/settings_screen.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include "menus/audio_device_screen.h"
#include "menus/menu_parts.h"
#include "screens/playback_controls.h"
#include "screens/scene_details_config.h"
#include "services/shutdown.h"
#include "storage/persistent_storage.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/indicators.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/navigator.h"
#include "uikit/responsive.h"
#include "uikit/tap.h"
#include "uikit/thin_scroll_bar.h"

namespace lw {

namespace {

constexpr int kBarHeight = 56;

// The enumerator's number is the index into m_values and m_switches, so the Setting values must
// stay within the bounds of both arrays.
int indexOf(SettingsScreen::Setting s) { return static_cast<int>(s); }

// A title over a subtitle with the switch at the right; the whole row taps.
class SwitchTile : public QWidget {
public:
    // The switch must not be null: it becomes a child of the tile here and is then deleted along
    // with it.
    SwitchTile(QString title, QString subtitle, GradientSwitch* toggle, std::function<void()> onTap)
        : m_title(std::move(title)), m_subtitle(std::move(subtitle)), m_switch(toggle), m_onTap(std::move(onTap)) {
        m_switch->setParent(this);
        setCursor(Qt::PointingHandCursor);
    }
    bool hasHeightForWidth() const override { return true; }
    // Uses the same measures as paintEvent, and the two must change together: 12 above the title,
    // 4 between the texts, 12 below. The text column gives up 44 for the switch and 32 for gaps,
    // so a 300 wide row wraps its subtitle at 224. The floor of 40 keeps the wrapping width
    // positive in a very narrow row.
    int heightForWidth(int width) const override {
        const int textWidth = std::max(40, width - 44 - 32);
        const QFontMetrics title(kitFont(16, 700));
        const QFontMetrics sub(kitFont(13, 400));
        return 12 + title.height() + 4 +
               sub.boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap, m_subtitle).height() + 12;
    }
    QSize sizeHint() const override { return QSize(300, heightForWidth(300)); }
    // The scale the title is drawn at in a text column this wide.
    double titleScale(int textWidth) const {
        // The height limit is the title's own height, so only a lack of width can make the title
        // shrink.
        const QFontMetricsF title(kitFont(16, 700));
        BoxConstraints column;
        column.maxWidth = textWidth;
        column.maxHeight = title.height();
        return RenderShrinkToFit::scaleToFit(QSizeF(title.horizontalAdvance(m_title), title.height()), column);
    }

protected:
    // In a 300 wide row the switch starts at 248 and the text column ends at 8 + 224 = 232, which
    // leaves a gap of 16 between them.
    void resizeEvent(QResizeEvent*) override { m_switch->move(width() - 44 - 8, (height() - 24) / 2); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int textWidth = std::max(40, width() - 44 - 32);
        p.setFont(kitFont(16, 700));
        p.setPen(QColor::fromRgba(MainColors::ultraLight));
        const QFontMetrics title(p.font());
        // A title wider than its column is scaled down to fit, never cut or wrapped.
        const double scale = titleScale(textWidth);
        p.save();
        p.translate(8, 12);
        p.scale(scale, scale);
        // The painter is scaled, so the column width is divided by the scale to cover the same
        // pixels: at 0.8 a 224 column becomes 280 units, drawn 224 wide.
        p.drawText(QRectF(0, 0, textWidth / scale, title.height()), Qt::AlignLeft | Qt::AlignVCenter, m_title);
        p.restore();
        p.setFont(kitFont(13, 400));
        p.setPen(QColor::fromRgba(MainColors::light2));
        p.drawText(QRect(8, 12 + title.height() + 4, textWidth, height()), Qt::AlignLeft | Qt::TextWordWrap,
                   m_subtitle);
    }
    // A press the tracker turns down stays unaccepted, and Qt then offers it to the parent widget.
    void mousePressEvent(QMouseEvent* event) override { event->setAccepted(m_tap.press(event)); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Calling an empty std::function throws, hence the second test.
        if (m_tap.release(event, this) && m_onTap) m_onTap();
    }

private:
    QString m_title;
    QString m_subtitle;
    GradientSwitch* m_switch;
    std::function<void()> m_onTap;
    TapTracker m_tap;
};

// The way to another screen: title, subtitle and a chevron.
class NavigationTile : public QWidget {
public:
    // The object name is set here and not by the caller, so all tiles of this class share it;
    // build makes one.
    NavigationTile(QString title, QString subtitle, std::function<void()> onTap)
        : m_title(std::move(title)), m_subtitle(std::move(subtitle)), m_onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("settings_audio_output_row"));
    }
    // A fixed height is enough here, unlike in SwitchTile: the subtitle stays on one line and is
    // shortened with an ellipsis instead of wrapping.
    QSize sizeHint() const override { return QSize(300, 64); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(kitFont(16, 700));
        p.setPen(QColor::fromRgba(MainColors::ultraLight));
        p.drawText(QRect(8, 10, width() - 48, 24), Qt::AlignLeft | Qt::AlignVCenter, m_title);
        p.setFont(kitFont(13, 400));
        p.setPen(QColor::fromRgba(MainColors::light2));
        // The 48 is the left margin of 8 plus the 40 at the right kept for the chevron, so in a
        // 300 wide row both the text and its ellipsis end at 260, where the chevron's box begins.
        p.drawText(QRect(8, 34, width() - 48, 22), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(m_subtitle, Qt::ElideRight, width() - 48));
        QFont icons(QStringLiteral("Material Icons"));
        icons.setPixelSize(26);
        p.setFont(icons);
        p.setPen(QColor::fromRgba(MainColors::light3));
        // The icon font turns this word into a single glyph by ligature; in an ordinary font the
        // word itself would be drawn.
        p.drawText(QRect(width() - 40, 0, 32, height()), Qt::AlignCenter, QStringLiteral("chevron_right"));
    }
    void mousePressEvent(QMouseEvent* event) override { event->setAccepted(m_tap.press(event)); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (m_tap.release(event, this) && m_onTap) m_onTap();
    }

private:
    QString m_title;
    QString m_subtitle;
    std::function<void()> m_onTap;
    TapTracker m_tap;
};

// The 0 passed as the colour does not matter, since the palette's WindowText entry set below gives
// the heading its accent colour.
QWidget* sectionHeading(const QString& text) {
    auto* label = kitText(text, 13, 700, 0, Qt::AlignLeft, false);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, GradientColors::gradientAccentStart());
    label->setPalette(palette);
    label->setContentsMargins(8, 16, 0, 4);
    return label;
}

}  // namespace

SettingsScreen::SettingsScreen(SettingsScreenContext context, QWidget* parent)
    : QWidget(parent), m_context(std::move(context)) {
    setObjectName(QStringLiteral("settings_screen"));
    // These values hold until the stored ones arrive, and value() answers with them meanwhile. The
    // palette and the glow start from the app's current state, the other two from true.
    m_values[indexOf(Setting::legacyColors)] = MainColors::useOldColorPalette;
    m_values[indexOf(Setting::blur)] = true;
    m_values[indexOf(Setting::pulsatingPlayButton)] = enablePulsatingPlayButton;
    m_values[indexOf(Setting::autoContentUpdateCheck)] = true;

    m_bar = new QWidget(this);
    auto* close = new CircleButton(
        KitContent::icon(QStringLiteral("close"), 24, Qt::white),
        [this] {
            // Naming the route closes this screen even if another one lies above it, and the
            // isActive test keeps a second tap from popping a route that is already on its way
            // out.
            if (OverlayRoute* route = OverlayNavigator::routeOf(this); route && route->isActive())
                route->navigator()->popRoute(route);
        },
        40, 48, std::nullopt, m_bar);
    close->setObjectName(QStringLiteral("settings_close_button"));
    close->setGeometry(4, (kBarHeight - 48) / 2, 48, 48);
    auto* title =
        kitText(QStringLiteral("Settings"), 20, 700, MainColors::ultraLight, Qt::AlignLeft | Qt::AlignVCenter, false);
    title->setParent(m_bar);
    title->setGeometry(60, 0, 240, kBarHeight);

    m_scroll = new QScrollArea(this);
    useThinScrollBars(m_scroll);
    KineticScroll::enable(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the scroll area leave their backgrounds unpainted so that the colour from
    // paintEvent shows through.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_body = new MenuColumn(0);
    m_scroll->setWidget(m_body);
    // setWidget() turns the body's own background on; the rows sit on the screen's.
    m_body->setAutoFillBackground(false);
    m_body->add(new LoadingIndicator);
    // Comes last because the load ends in build, which needs m_body to exist.
    loadFromStorage().detach();
}

Task<RouteResult> SettingsScreen::show(const QWidget* context, SettingsScreenContext screenContext) {
    return showKitDialog(context, new SettingsScreen(std::move(screenContext)), true);
}

// The storage from the context takes precedence over the shared instance. Callers keep the
// reference across suspensions, so a storage passed in must outlive the saves and loads started on
// it.
PersistentStorage& SettingsScreen::storage() const {
    return m_context.storage ? *m_context.storage : PersistentStorage::instance();
}

Task<void> SettingsScreen::loadFromStorage() {
    // Taken before the first suspension, while the screen surely exists. Until the check after the
    // last read, the coroutine uses only locals, because the screen may be destroyed during any of
    // the waits. Nothing suspends after that check, so one is enough.
    std::weak_ptr<bool> alive = m_alive;
    PersistentStorage& store = storage();
    const bool legacy = co_await store.loadUseOldColorPalette();
    const bool pulsating = co_await store.loadEnablePulsatingPlayButton();
    const bool blur = co_await store.loadSceneBlurEnabled();
    const bool autoCheck = co_await store.loadAutoContentUpdateCheckEnabled();
    if (alive.expired()) co_return;
    m_values[indexOf(Setting::legacyColors)] = legacy;
    m_values[indexOf(Setting::pulsatingPlayButton)] = pulsating;
    m_values[indexOf(Setting::blur)] = blur;
    m_values[indexOf(Setting::autoContentUpdateCheck)] = autoCheck;
    enablePulsatingPlayButton = pulsating;
    m_loaded = true;
    build();
}

void SettingsScreen::build() {
    m_body->clear();
    auto tile = [this](Setting s, const char* title, const char* subtitle) {
        // The switch and its row get the same action, so a tap on either flips the value; one tap
        // must reach only one of them, or the value would flip back. The callbacks copy the
        // setting because they run long after build has returned.
        auto* knob = new GradientSwitch(m_values[indexOf(s)], [this, s] { toggle(s); });
        m_switches[indexOf(s)] = knob;
        return new SwitchTile(QString::fromUtf8(title), QString::fromUtf8(subtitle), knob, [this, s] { toggle(s); });
    };
    m_body->add(sectionHeading(QStringLiteral("Appearance")));
    m_body->add(
        tile(Setting::legacyColors, "Use Legacy Colors", "Requires an app restart for all screens to refresh."));
    m_body->add(tile(Setting::blur, "Blur", "Blur the background behind lists and menus."));
    m_body->add(sectionHeading(QStringLiteral("Playback")));
    m_body->add(tile(Setting::pulsatingPlayButton, "Pulsating Play Button",
                     "Show the pulsating colored glow around the play button while audio is playing."));
    m_body->add(sectionHeading(QStringLiteral("Updates")));
    m_body->add(tile(Setting::autoContentUpdateCheck, "Automatic content update check",
                     "Check for new or updated content automatically when the app starts. You can always trigger a "
                     "check manually from the menu."));
    m_body->add(sectionHeading(QStringLiteral("Audio")));
    m_audioRow = new NavigationTile(QStringLiteral("Audio Output"),
                                    QStringLiteral("Choose the device Lorewell plays its audio on."),
                                    [this] { openAudioOutput(); });
    m_body->add(m_audioRow);
    // The rows have changed the body's height, on which sizeHint depends, so the size has to be
    // asked for again.
    m_body->updateGeometry();
    updateGeometry();
    refreshPopup(this);
}

bool SettingsScreen::value(Setting setting) const { return m_values[indexOf(setting)]; }

GradientSwitch* SettingsScreen::switchOf(Setting setting) const { return m_switches[indexOf(setting)]; }

void SettingsScreen::toggle(Setting setting) { set(setting, !m_values[indexOf(setting)]); }

void SettingsScreen::set(Setting setting, bool value) {
    m_values[indexOf(setting)] = value;
    // Moves the knob here as well, so that a call to set that did not come from a tap still shows
    // on the switch.
    if (GradientSwitch* s = m_switches[indexOf(setting)]) s->setValue(value);
    PersistentStorage& store = storage();
    switch (setting) {
        case Setting::legacyColors:
            MainColors::applyPalette(value);
            // The restart offer waits until the value is stored, so "OK" cannot end the
            // application before the next start can read it.
            [](PersistentStorage& store, bool value, std::weak_ptr<bool> alive,
               QPointer<SettingsScreen> self) -> Task<void> {
                // The lambda captures nothing and takes what it needs as parameters: a coroutine
                // keeps its parameters across a suspension, whereas captures would die with the
                // temporary lambda at the end of the statement.
                co_await store.saveUseOldColorPalette(value);
                // If the screen was closed during the save, the value is stored all the same and
                // no restart is offered.
                if (!alive.expired() && self) self->showRestartDialog();
            }(store, value, m_alive, QPointer<SettingsScreen>(this))
                                                     .detach();
            break;
        case Setting::blur:
            if (m_context.sceneDetails) {
                // The options store the value themselves.
                m_context.sceneDetails->setBlurEnabled(value);
            } else {
                // Without scene options nothing else would store the value, so it is saved
                // directly; each branch stores it once.
                store.saveSceneBlurEnabled(value).detach();
            }
            break;
        case Setting::pulsatingPlayButton:
            enablePulsatingPlayButton = value;
            store.saveEnablePulsatingPlayButton(value).detach();
            break;
        case Setting::autoContentUpdateCheck: store.saveAutoContentUpdateCheckEnabled(value).detach(); break;
    }
}

void SettingsScreen::showRestartDialog() {
    // The dialog's callbacks hold the navigator weakly and a copy of killApp instead of the
    // screen, so they still work if the screen goes first.
    QPointer<OverlayNavigator> navigator(&OverlayNavigator::of(this));
    auto killApp = m_context.killApp;
    auto* dialog = AttentionDialog::shop(
        AttentionDialog::contentText(
            QStringLiteral("Color palette changed.\nTo apply the change everywhere, the app needs to restart.")),
        [navigator] {
            if (navigator) navigator->pop();
        },
        [killApp] {
            // A killApp given in the context replaces the app's own shutdown.
            if (killApp) {
                killApp();
            } else {
                Util::killApp().detach();
            }
        });
    dialog->setObjectName(QStringLiteral("settings_restart_dialog"));
    showKitDialog(this, dialog, true).detach();
}

void SettingsScreen::openAudioOutput() {
    AudioDeviceScreen::show(this, {m_context.audioDevices, m_context.shutDown}).detach();
}

// The 32 taken from the width is the scroll area's margin of 16 on each side in resizeEvent, so
// the body is measured at the width it will get. The height is capped 32 below the window's: a
// body of 500 asks for 500 + 56 + 16 = 572, but in a window 480 high the screen gets 448 and the
// rest scrolls.
QSize SettingsScreen::sizeHint() const {
    const QSizeF window = Responsive::windowSize(this);
    const int width = static_cast<int>(PopupWidth::of(window));
    const int content = m_body->heightForWidth(width - 32) + kBarHeight + 16;
    return QSize(width, std::min(content, static_cast<int>(window.height()) - 32));
}

void SettingsScreen::resizeEvent(QResizeEvent*) {
    m_bar->setGeometry(0, 0, width(), kBarHeight);
    m_scroll->setGeometry(16, kBarHeight, width() - 32, height() - kBarHeight - 8);
}

void SettingsScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    p.fillPath(shape, QColor::fromRgba(MainColors::middle1));
    // The bar's colour goes on after the rounded shape, which would otherwise cover it.
    p.fillRect(QRect(0, 0, width(), kBarHeight), QColor::fromRgba(MainColors::dark));
}

}  // namespace lw
