/*
 * Lists the skins as buttons and passes a tap on to the holders. The constructor listens to the
 * skin stream, asks for a load and calls rebuild(); each later skin state calls rebuild() again.
 * That filters the skins by the selected universe's tag, lets one of them stand for the default,
 * and makes new buttons which resizeEvent() places. The universe is read only during a rebuild,
 * since the screen does not listen to it. A choice reaches the holders before the routes close.
 */
#include "menus/skin_screen.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <stdexcept>

#include "menus/menu_routes.h"
#include "screens/edit_mode_bloc.h"
#include "screens/list_icons.h"
#include "services/logger.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/popup.h"

namespace lw {

void KitSkinAccentColors::changeColor(const std::string& primary, const std::string& secondary,
                                      const std::optional<std::string>& foreground) {
    // Skin texts may carry one leading "#"; the kit reads bare digits.
    auto digits = [](const std::string& text) {
        QString value = QString::fromStdString(text);
        if (value.startsWith(QLatin1Char('#'))) value.remove(0, 1);
        return value;
    };
    // Stays empty when the skin names no foreground, so the kit is told "none" and not handed an
    // empty text.
    std::optional<QString> fore;
    if (foreground) fore = digits(*foreground);
    try {
        AccentColors::changeColor(digits(primary), digits(secondary), fore);
    } catch (const std::invalid_argument&) {
        // Only the complaint about unreadable digits ends here, as a warning; other exceptions go
        // on to the caller.
        Logger::instance().warning(LogModule::skin,
                                   "Skin colours that are no hexadecimal numbers: " + primary + ", " + secondary);
    }
}

void KitSkinAccentColors::updateGradientAccent() { GradientColors::updateGradientAccent(); }

std::optional<QColor> SkinScreen::hexColor(const std::optional<std::string>& text) {
    if (!text) return QColor::fromRgba(MainColors::ultraLight);
    // The qualified name reaches the namespace's function; a bare hexColor would find this member
    // instead.
    const std::optional<QRgb> rgba = lw::hexColor(QString::fromStdString(*text));
    if (!rgba) return std::nullopt;
    return QColor::fromRgba(*rgba);
}

std::vector<Skin> SkinScreen::offeredSkins(const std::vector<Skin>& skins,
                                           const std::optional<std::string>& universeTag) {
    if (!universeTag) return skins;
    std::vector<Skin> offered;
    for (const Skin& skin : skins) {
        // Untagged means no tags at all. With the tag "a", a skin without tags and one tagged "a"
        // are offered, one tagged "b" is not.
        const bool untagged = skin.tags().items().empty();
        const bool ours = skin.tags().getTagValue(LWTagQueryInput(LWAliasTag::universe)) == *universeTag;
        if (untagged || ours) offered.push_back(skin);
    }
    return offered;
}

std::optional<Skin> SkinScreen::defaultSkinOf(const std::vector<Skin>& offered) {
    for (const Skin& skin : offered) {
        // Leaving out the first letter matches both "Default" and "default" without folding the
        // case.
        if (skin.assetName().find("efault") != std::string::npos) return skin;
    }
    return std::nullopt;
}

namespace {

// A gradient from `from` to `to`, left to right; a colour that cannot be read falls back
// to the palette's button colour, so the row still shows.
GradientSpec rowGradient(const std::optional<QColor>& from, const std::optional<QColor>& to) {
    GradientSpec spec;
    const QColor fallback = QColor::fromRgba(MainColors::buttonColor);
    // Each end falls back by itself, so one unreadable colour does not cost the row the other.
    spec.stops = {{0.0, from.value_or(fallback)}, {1.0, to.value_or(fallback)}};
    return spec;
}

}  // namespace

SkinScreen::SkinScreen(SkinScreenHolders holders, std::function<void()> closeMenu, QWidget* parent)
    : QWidget(parent), m_holders(std::move(holders)), m_closeMenu(std::move(closeMenu)) {
    setObjectName(QStringLiteral("skin_screen"));
    auto* close = new MyIconButton(
        KitContent::image(listIconImage(ListIcon::close, 24, QColor::fromRgba(MainColors::ultraLight)), QSizeF(24, 24)),
        [this] { closeRouteOf(this); }, this);
    close->setObjectName(QStringLiteral("menu_skins_close_button_key"));
    m_close = close;
    // The title and the buttons scroll below the top bar: a universe may have more skins
    // than the window has room for.
    m_column = new QWidget;
    m_scroll = KineticScroll::plainArea(m_column, this);
    m_scroll->setObjectName(QStringLiteral("skin_screen_body"));
    m_title = kitText(QStringLiteral("Choose a Skin"), 20, 700, MainColors::ultraLight);
    m_title->setParent(m_column);
    // Listening comes before the load request, so that the state it brings is not missed. The
    // widgets that rebuild() and resizeEvent() touch must exist by now.
    m_subscription = m_holders.skins->stream().listen(this, [this](const SkinStatePtr&) { rebuild(); });
    m_holders.skins->add(SkinLoad());
    rebuild();
}

Task<RouteResult> SkinScreen::show(const QWidget* context, SkinScreen* screen) {
    return showMenuRoute(context, screen, MenuRoute::tall(560), true);
}

std::vector<QString> SkinScreen::buttonLabels() const {
    std::vector<QString> labels;
    for (RoundTextButton* button : m_buttons) labels.push_back(button->text());
    return labels;
}

void SkinScreen::rebuild() {
    // A rebuild may come from within a button's own tap, so deletion waits for the event loop.
    // Until then the old buttons are hidden and nameless, and a search by object name finds the
    // new ones.
    for (RoundTextButton* button : m_buttons) {
        button->setObjectName(QString());
        button->hide();
        button->deleteLater();
    }
    m_buttons.clear();
    std::vector<Skin> all;
    // A state without loaded skins leaves the list empty, and only the "Default" button is made.
    if (const auto* loaded = dynamic_cast<const SkinAnyLoadedState*>(m_holders.skins->state().get())) {
        if (loaded->skins) all = *loaded->skins;
    }
    std::optional<std::string> tag;
    if (const auto* selected = dynamic_cast<const UniverseSelectedState*>(m_holders.universes->state().get())) {
        // A selected universe without a tag gives an empty text, which still filters; only the
        // lack of a selection leaves the tag unset and offers every skin.
        tag = selected->selected.tag().value_or("");
    }
    const std::vector<Skin> offered = offeredSkins(all, tag);
    const std::optional<Skin> fallback = defaultSkinOf(offered);

    GradientSpec defaultFill = rowGradient(hexColor(std::string(SkinDefaults::primaryColor)),
                                           hexColor(std::string(SkinDefaults::secondaryColor)));
    // The fixed default colours hold unless a default skin is offered that brings its own; then
    // its first colour set is used.
    if (fallback && !fallback->colors().empty()) {
        defaultFill =
            rowGradient(hexColor(fallback->colors().front().color1), hexColor(fallback->colors().front().color2));
    }
    auto* defaultButton = new RoundTextButton(
        QStringLiteral("Default"), [this] { chooseDefault(); }, defaultFill);
    defaultButton->setObjectName(QStringLiteral("skin_button_default"));
    m_buttons.push_back(defaultButton);
    for (const Skin& skin : offered) {
        // This skin is already represented by the "Default" button and would otherwise be listed
        // twice.
        if (fallback && fallback->id() == skin.id()) continue;
        GradientSpec fill = rowGradient(std::nullopt, std::nullopt);
        std::optional<QColor> label = QColor::fromRgba(MainColors::ultraLight);
        if (!skin.colors().empty()) {
            const SkinColors& set = skin.colors().front();
            fill = rowGradient(hexColor(set.color1), hexColor(set.color2));
            label = hexColor(set.foregroundColor);
        }
        // The tap keeps its own copy of the skin, because the offered list ends with this method.
        auto* button = new RoundTextButton(
            QString::fromStdString(skin.name()), [this, skin] { choose(skin); }, fill,
            label.value_or(QColor::fromRgba(MainColors::ultraLight)));
        button->setObjectName(QStringLiteral("skin_button_") + QString::fromStdString(skin.id()));
        m_buttons.push_back(button);
    }
    for (RoundTextButton* button : m_buttons) {
        // Qt hides a widget when its parent changes, so show() has to follow.
        button->setParent(m_column);
        button->show();
    }
    // The null event asks for the layout alone. A real size change would request a load, whose
    // state calls rebuild() again.
    resizeEvent(nullptr);
    update();
}

void SkinScreen::choose(const Skin& skin) {
    m_holders.skins->add(SkinSelect(skin));
    m_holders.presets->add(PresetSkinSelectedEvent(skin));
    if (m_holders.editMode) m_holders.editMode->add(EditModeSkinSelected(skin));
    closeAll();
}

void SkinScreen::chooseDefault() {
    m_holders.skins->add(SkinDefaultSelected());
    m_holders.presets->add(PresetDefaultSkinSelectedEvent());
    if (m_holders.editMode) m_holders.editMode->add(EditModeSkinSelected(std::nullopt));
    closeAll();
}

void SkinScreen::closeAll() {
    // The chooser's route goes first, then the menu under it; without a menu callback only the
    // chooser closes.
    closeRouteOf(this);
    if (m_closeMenu) m_closeMenu();
}

void SkinScreen::resizeEvent(QResizeEvent* event) {
    // A new size builds the screen again, and every build reloads the installed skins (the
    // first build, at creation, already asked).
    if (event != nullptr && event->oldSize().isValid() && event->oldSize() != event->size()) {
        m_holders.skins->add(SkinLoad());
    }
    m_close->setGeometry(8, 8, 44, 44);
    m_scroll->setGeometry(0, kBarHeight, width(), std::max(0, height() - kBarHeight));
    m_title->setGeometry(0, 4, width(), 36);
    // Buttons are 48 high in steps of 64, which leaves gaps of 16. Two buttons sit at 54 and 118
    // and y ends at 182, so the column keeps the same 16 below the last one. A width of 360 gives
    // buttons of 312 at x 24.
    int y = 54;
    const int w = std::min(320, width() - 48);
    for (RoundTextButton* button : m_buttons) {
        button->setGeometry((width() - w) / 2, y, w, 48);
        y += 64;
    }
    // Never shorter than the visible area; only a longer list makes it scroll.
    m_column->resize(width(), std::max(y, m_scroll->height()));
}

QScrollArea* SkinScreen::body() const { return m_scroll; }

void SkinScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(panel, QColor::fromRgba(MainColors::dark));
    p.setPen(QPen(withOpacity(MainColors::light1, 0.25), 1));
    p.drawPath(panel);
}

}  // namespace lw
