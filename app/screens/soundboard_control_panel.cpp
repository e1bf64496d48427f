/*
 * Builds the soundboard's control panel: two wheels, their sliders and buttons, and a global
 * ambience sheet at the foot. The container makes the intensity, mood and switch holders and the
 * icon cache once, then makes the widgets around them in a landscape or a paged layout, again
 * whenever the window's orientation changes. What the user does goes to the passed-in holders as
 * events; their streams bring the new state back to the widgets. Each subscription made for a
 * widget hangs on that widget or one of its children, so throwing a layout away ends its listening
 * too. Widgets refer to the holders directly and must go before them.
 */
#include "screens/soundboard_control_panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

#include "catalogue/alias_order.h"
#include "presets/recover_snapshot.h"
#include "screens/panel_buttons.h"
#include "screens/playback_controls.h"
#include "screens/slider_views.h"
#include "screens/slot_edit_screen.h"
#include "screens/soundboard_side_panels.h"
#include "screens/volume_mixer.h"
#include "screens/wheel_pages.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/file_image.h"
#include "uikit/indicators.h"
#include "uikit/responsive.h"
#include "uikit/responsive_builder.h"
#include "uikit/tabs.h"

namespace lw {

namespace {

// Keeps subscriptions for as long as the widget it hangs on.
class Subscriptions : public QObject {
public:
    // The owner becomes the QObject parent, so the owner's destructor deletes this holder and the
    // vector of subscriptions goes with it. Nobody has to keep or delete the returned reference.
    explicit Subscriptions(QObject* owner) : QObject(owner) {}
    void add(Subscription subscription) { m_all.push_back(std::move(subscription)); }

private:
    std::vector<Subscription> m_all;
};

// A holder of its own for each call: the class has no meta-object, so it cannot be found
// again among the widget's children.
Subscriptions& subscriptionsOf(QWidget* widget) { return *new Subscriptions(widget); }

// A column of the title "Global Ambiences" over the slider.
class TitledColumn : public QWidget {
public:
    // Adding the two widgets to the layout makes them children of this column, which from then on
    // deletes them.
    TitledColumn(QWidget* title, QWidget* body, QWidget* parent = nullptr) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        layout->addWidget(title, 0, Qt::AlignLeft);
        layout->addWidget(body);
    }
};

// Two groups stacked on each other in the same place: the intensity and mood sliders,
// and the sound volume slider. The page shows one of them; the hidden one keeps its
// size, so both pages' slider areas are equally high.
class SliderArea : public QWidget {
public:
    // Takes over the parts as children; a part that is missing is skipped here and in every
    // measurement below. Reparenting hides a widget in Qt, so the visibility has to be set after
    // it. The explicit hide also keeps the other group hidden when the page itself is shown.
    SliderArea(const SoundboardComponents& parts, PageKey page, QWidget* parent) : QWidget(parent), m_parts(parts) {
        for (QWidget* part : {parts.intensitySlider.data(), parts.moodSlider.data(), parts.volumeControls.data()}) {
            if (part) part->setParent(this);
        }
        const bool locations = page == PageKey::locationAndSituation;
        if (parts.intensitySlider) parts.intensitySlider->setVisible(locations);
        if (parts.moodSlider) parts.moodSlider->setVisible(locations);
        if (parts.volumeControls) parts.volumeControls->setVisible(!locations);
    }

    QSize sizeHint() const override {
        // The height is that of the taller group, whichever one is shown. With sliders 60 high and
        // volume controls 50 high, a normal window gives max(60 + 20 + 60 + 16, 50) + 0 = 156, and
        // a small one max(60 + 2 + 60 + 0, 50) + 8 = 130. Page turns therefore leave the wheel
        // above at the same size.
        const int pairHeight = hintHeight(m_parts.intensitySlider) + gap() + hintHeight(m_parts.moodSlider) + below();
        const int volumeHeight = hintHeight(m_parts.volumeControls);
        return QSize(200, std::max(pairHeight, volumeHeight) + bottomInset());
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        // Both groups are placed, the hidden one too, each centred by itself in the height above
        // the bottom inset. In a normal window 200 high with sliders of 60, the pair takes 156, so
        // intensity starts at (200 - 156) / 2 = 22 and mood at 22 + 60 + 20 = 102. When the area
        // is too low, the top stays at 0 and the overflow is at the bottom.
        const int inner = width() - 40;
        const int available = height() - bottomInset();
        const int pair = hintHeight(m_parts.intensitySlider) + gap() + hintHeight(m_parts.moodSlider) + below();
        int y = std::max(0, (available - pair) / 2);
        if (m_parts.intensitySlider) {
            m_parts.intensitySlider->setGeometry(20, y, inner, hintHeight(m_parts.intensitySlider));
            y += hintHeight(m_parts.intensitySlider) + gap();
        }
        if (m_parts.moodSlider) {
            m_parts.moodSlider->setGeometry(20, y, inner, hintHeight(m_parts.moodSlider));
        }
        if (m_parts.volumeControls) {
            const int h = hintHeight(m_parts.volumeControls);
            m_parts.volumeControls->setGeometry(20, std::max(0, (available - h) / 2), inner, h);
        }
    }

private:
    // The QPointer turns null when its widget is deleted, and such a part counts as 0 high instead
    // of being read.
    static int hintHeight(const QPointer<QWidget>& widget) { return widget ? widget->sizeHint().height() : 0; }
    // Read at every layout: the window is known only once the page is shown in it.
    bool small() const {
        return ResponsiveBuilder::choose(Responsive::windowSize(this).toSize(), true, true) ==
               ResponsiveBuilder::Choice::small;
    }
    int gap() const { return small() ? 2 : 20; }
    int below() const { return small() ? 0 : 16; }
    int bottomInset() const { return small() ? 8 : 0; }

    SoundboardComponents m_parts;
};

// The top-left corner of a page: the mixer button, and the cancel-edit button in its place
// while edit mode is on.
class MixerOrCancelCorner : public QWidget {
public:
    // Becomes the parent of both buttons. The state at this moment is applied by hand and the
    // listener takes the later changes, so the right button shows from the start.
    MixerOrCancelCorner(QWidget* mixer, QWidget* cancel, EditModeBloc& editMode, QWidget* parent = nullptr)
        : QWidget(parent), m_mixer(mixer), m_cancel(cancel) {
        mixer->setParent(this);
        cancel->setParent(this);
        show(editMode.state().isEditMode);
        subscriptionsOf(this).add(
            editMode.stream().listen(this, [this](const EditModeState& state) { show(state.isEditMode); }));
    }
    // The larger of both hints, so that swapping the buttons does not change the room the corner
    // asks for.
    QSize sizeHint() const override { return m_mixer->sizeHint().expandedTo(m_cancel->sizeHint()); }

protected:
    void resizeEvent(QResizeEvent*) override {
        m_mixer->setGeometry(rect());
        m_cancel->setGeometry(rect());
    }

private:
    // Sets both visibilities from one flag, so exactly one button is meant to be seen. Inside this
    // class the name hides QWidget::show(), which has to be called with its class name here.
    void show(bool editing) {
        m_mixer->setVisible(!editing);
        m_cancel->setVisible(editing);
    }
    QWidget* m_mixer;
    QWidget* m_cancel;
};

// The selected preset's name for the locations wheel.
QString locationsTitleOf(const PresetStatePtr& state) {
    // The cast gives null for a null state as well as for any other kind of state, so both end at
    // the fallback title, as does a selected preset with an empty name.
    if (const auto* selected = dynamic_cast<const PresetSelectedState*>(state.get())) {
        const std::string& name = selected->preset.data().locsitPanelName();
        if (!name.empty()) return QString::fromStdString(name);
    }
    return QStringLiteral("Locations");
}

// Reads the copy being edited, not the selected preset, so a rename shows while it is still part
// of the edit. Without such a copy the plain title stands.
QString soundsTitleOf(const EditModeState& state) {
    return state.newPreset ? QString::fromStdString(state.newPreset->data().soundPanelName())
                           : QStringLiteral("Sounds");
}

// The sounds title: the edited preset's name for the sound wheel, which edit mode lets the
// game master rename in place. `active` says whether the title may offer its editor now.
EditableExtendedText* editableSoundsTitle(EditModeBloc& editMode, bool active) {
    // The callback keeps a bare pointer to the edit mode holder, which must outlive the title. A
    // rename is only sent as an event; the title's text follows when the holder's next state
    // reaches the listeners that call rebuild().
    EditModeBloc* holder = &editMode;
    auto* title = new EditableExtendedText(
        soundsTitleOf(editMode.state()), editMode.state().isEditMode, active,
        [holder](const QString& text) { holder->add(EditModeSoundPanelRenamed(text.toStdString())); });
    title->setObjectName(QStringLiteral("sound_tab_key"));
    return title;
}

}  // namespace

// --- GlobalAmbienceIconButton ------------------------------------------------------------

QImage GlobalAmbienceIconCache::icon(const std::string& iconPath) {
    // Answers at once, with the image or with a null one while it is still to be read. The first
    // request for a path puts it into m_asked and starts the load; a second request before the
    // load ends finds the path there and starts nothing. A failed load leaves the path in m_asked,
    // so asking again does not read the file again.
    if (auto found = m_icons.find(iconPath); found != m_icons.end()) {
        return found->second;
    }
    if (m_files && m_asked.insert(iconPath).second) {
        spawn(m_lifetime, [this, iconPath] { return load(iconPath); });
    }
    return {};
}

// The path is taken by value because the coroutine goes on after the caller has returned: its
// frame needs a string of its own across the co_await.
Task<void> GlobalAmbienceIconCache::load(std::string iconPath) {
    QImage image;
    try {
        const std::filesystem::path file = co_await m_files->getFile(iconPath);
        image = readFileImage(file.string());
    } catch (const std::exception&) {
        // An icon that cannot be read leaves its button without one.
    }
    if (image.isNull()) {
        co_return;
    }
    // Store first, announce second: a listener answers the announcement by calling icon() for this
    // path and must find the image there. An image that could not be read is neither stored nor
    // announced, so the buttons waiting for it stay as they are.
    m_icons[iconPath] = image;
    m_loaded.add(iconPath);
}

GlobalAmbienceIconButton::GlobalAmbienceIconButton(QString name, QImage icon, bool selected, int position,
                                                   std::function<void()> onTap, QWidget* parent)
    : KitButton(parent),
      m_label(name.replace(QLatin1Char(' '), QLatin1Char('\n'))),
      m_icon(std::move(icon)),
      m_selected(selected),
      m_onTap(std::move(onTap)) {
    // The position in the object name tells the buttons of one grid apart. The label got a line
    // break for each space of the name, so "Heavy Rain" takes two lines and the cell's height
    // depends on the number of words.
    setObjectName(QStringLiteral("global_ambiences_button_%1_key").arg(position));
    setCursor(Qt::PointingHandCursor);
    // Without this flag a Qt layout would not ask heightForWidth(), and cells would not grow with
    // their circle and label.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void GlobalAmbienceIconButton::setIcon(QImage icon) {
    m_icon = std::move(icon);
    update();
}

namespace {

constexpr double kAmbienceCircleTop = 4;
constexpr double kAmbienceLabelGap = 6;
constexpr double kAmbienceLabelFoot = 6;
// The circle's share of the cell's width, and its largest size on wide cells.
constexpr double kAmbienceCircleShare = 0.64;
constexpr double kAmbienceCircleLargest = 96;
// A word wider than its cell makes its label smaller, never below this size.
constexpr double kAmbienceLabelSize = 11;
constexpr double kAmbienceLabelSmallest = 9;

}  // namespace

// Grows with the cell until it reaches the largest size: a cell 100 wide gets a circle of 64, and
// from 150 on (150 * 0.64 = 96) it stays at 96. The lower bound keeps a negative width from giving
// a negative circle.
double GlobalAmbienceIconButton::circleDiameter(double width) {
    return std::clamp(width * kAmbienceCircleShare, 0.0, kAmbienceCircleLargest);
}

// Starts at the normal size and goes down a step at a time while the longest word is wider than
// the cell less 4. In a cell 60 wide the limit is 56: a word of 62 at size 11 and 57 at size 10
// ends at size 9. There the loop stops whether the word fits or not.
QFont GlobalAmbienceIconButton::labelFontFor(double width) const {
    QFont font = kitFont(kAmbienceLabelSize, 500);
    const QStringList lines = m_label.split(QLatin1Char('\n'));
    const auto widest = [&lines](const QFont& f) {
        const QFontMetricsF metrics(f);
        double most = 0;
        for (const QString& line : lines) most = std::max(most, metrics.horizontalAdvance(line));
        return most;
    };
    for (double size = kAmbienceLabelSize - 1; size >= kAmbienceLabelSmallest && widest(font) > width - 4; size -= 1) {
        font = kitFont(size, 500);
    }
    return font;
}

QFont GlobalAmbienceIconButton::labelFont() const { return labelFontFor(width()); }

// Counts lines and line height just as paintEvent() draws them. The two must change together, or
// labels would be cut off or leave a gap.
double GlobalAmbienceIconButton::labelHeight(const QFont& font) const {
    const int lines = static_cast<int>(m_label.count(QLatin1Char('\n'))) + 1;
    return lines * QFontMetricsF(font).height();
}

// Works from the width it is asked about, not the button's present one, since the layout asks
// before it sets the size. At width 100 with two label lines of 13.2 it adds 4 + 64 + 6 + 26.4 + 6
// = 106.4, rounded up to 107 so that the last line keeps its full height.
int GlobalAmbienceIconButton::heightForWidth(int width) const {
    const double needed = kAmbienceCircleTop + circleDiameter(width) + kAmbienceLabelGap +
                          labelHeight(labelFontFor(width)) + kAmbienceLabelFoot;
    return static_cast<int>(std::ceil(needed));
}

QRectF GlobalAmbienceIconButton::circleRect() const {
    const double d = circleDiameter(width());
    return QRectF((width() - d) / 2, kAmbienceCircleTop, d, d);
}

QRectF GlobalAmbienceIconButton::labelRect() const {
    const double top = circleRect().bottom() + kAmbienceLabelGap;
    return QRectF(0, top, width(), labelHeight(labelFont()));
}

// Recolours a copy: SourceIn replaces the colour of each pixel and keeps the icon's alpha, so the
// shape and its soft edges stay. Painting detaches the image data, which leaves the icon held by
// the cache unchanged. The icon must not be null, which the caller checks.
QImage GlobalAmbienceIconButton::tinted(const QImage& icon, const QColor& color) {
    QImage out = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), color);
    return out;
}

void GlobalAmbienceIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle = circleRect();
    BoxDecoration d;
    d.shape = BoxShape::circle;
    if (m_selected) {
        d.color = QColor::fromRgba(MainColors::middle1);
        d.gradient = GradientSpec{QPointF(-1, 0),
                                  QPointF(1, 0),
                                  {{0.0, QColor::fromRgba(GradientColors::gradientAccentStart())},
                                   {1.0, QColor::fromRgba(GradientColors::gradientAccentEnd())}}};
    } else {
        d.color = QColor::fromRgba(MainColors::useOldColorPalette ? MainColors::middle1 : MainColors::buttonColor);
    }
    d.boxShadow = ButtonShadows::circle();
    face(std::move(d));
    paintFace(painter, circle);
    // Set after the face is painted, so this opacity applies to the icon and the label drawn below
    // and not to the disc.
    painter.setOpacity(hoverOpacity());
    if (!m_icon.isNull() && circle.width() > 0) {
        const QImage shown = m_selected ? tinted(m_icon, QColor::fromRgba(AccentColors::icon)) : m_icon;
        // The icon fits into a square of 0.6 of the circle and keeps its proportions: in a circle
        // of 64 the square is 38.4, and an icon of 100 by 50 is drawn 38.4 by 19.2 around the
        // centre.
        const double side = circle.width() * 0.6;
        const QSizeF size = QSizeF(shown.size()).scaled(QSizeF(side, side), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(circle.center() - QPointF(size.width() / 2, size.height() / 2), size), shown);
    }
    const QFont font = labelFont();
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(m_selected ? MainColors::ultraLight : MainColors::light1));
    // Line by line at the font's own height: the default leading would spread a long name
    // over more room than its cell has.
    const double pitch = QFontMetricsF(font).height();
    QRectF line = labelRect();
    line.setHeight(pitch);
    for (const QString& text : m_label.split(QLatin1Char('\n'))) {
        painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop, text);
        line.translate(0, pitch);
    }
}

void GlobalAmbienceIconButton::onTapUp() {
    if (m_onTap) m_onTap();
}

// --- SoundboardControlPanelView ----------------------------------------------------------

SoundboardControlPanelView::SoundboardControlPanelView(PageKey pageKey, QWidget* wheel, SoundboardComponents parts,
                                                       std::vector<QWidget*> cornerButtons, QWidget* parent)
    : QWidget(parent), m_pageKey(pageKey), m_wheel(wheel), m_parts(parts), m_corners(std::move(cornerButtons)) {
    setObjectName(pageKey == PageKey::locationAndSituation ? QStringLiteral("control_panel_locations_page")
                                                           : QStringLiteral("control_panel_sounds_page"));
    // The page takes over the wheel, the corner buttons and, through the slider area, the slider
    // parts. All of it must stand before arrange(), which uses the wheel and the slider area
    // without a check.
    m_wheel->setParent(this);
    for (QWidget* corner : m_corners) {
        if (corner) corner->setParent(this);
    }
    m_sliderArea = new SliderArea(m_parts, pageKey, this);
    arrange();
}

bool SoundboardControlPanelView::isSmall() const {
    const QSize window = Responsive::windowSize(this).toSize();
    return ResponsiveBuilder::choose(window, true, true) == ResponsiveBuilder::Choice::small;
}

void SoundboardControlPanelView::resizeEvent(QResizeEvent*) { arrange(); }

// The page places its children by hand and has no QLayout. Qt sends it a LayoutRequest when a
// visible child's size hint changes, and without this answer the child would keep its old geometry
// until the next resize.
bool SoundboardControlPanelView::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        arrange();
    }
    return QWidget::event(event);
}

// The sliders get the height they ask for and the wheel the rest: in a page 600 high with sliders
// of 156, the wheel takes 444 and the sliders start there. A page lower than its sliders leaves
// the wheel no height, never a negative one.
void SoundboardControlPanelView::arrange() {
    const int sliders = m_sliderArea->sizeHint().height();
    const int wheelHeight = std::max(0, height() - sliders);
    m_wheel->setGeometry(0, 0, width(), wheelHeight);
    m_sliderArea->setGeometry(0, wheelHeight, width(), sliders);
    // Two rows of corner buttons over the wheel, 18 in from either side.
    constexpr int inset = 18;
    // The index decides the place: 0 top left, 1 top right, 2 bottom left, 3 bottom right. A null
    // entry leaves its place empty without moving the others, and entries after the fourth are not
    // placed. In a page 400 wide, a right-hand button of 48 starts at 400 - 18 - 48 = 334.
    for (std::size_t i = 0; i < m_corners.size() && i < 4; ++i) {
        QWidget* corner = m_corners[i];
        if (!corner) continue;
        const QSize size = corner->sizeHint().expandedTo(QSize(48, 48));
        const bool right = i % 2 == 1;
        const bool bottom = i >= 2;
        corner->setGeometry(right ? width() - inset - size.width() : inset, bottom ? wheelHeight - size.height() : 0,
                            size.width(), size.height());
        corner->raise();
    }
}

// --- SoundboardControlPanelContainerView -------------------------------------------------

SoundboardControlPanelContainerView::SoundboardControlPanelContainerView(ControlPanelHolders holders, QWidget* parent)
    : QWidget(parent), m_h(std::move(holders)) {
    setObjectName(QStringLiteral("soundboard_control_panel"));
    const PlaybackControlsStatePtr& music = m_h.music.state();
    // These holders live as long as the container, not as long as a layout, so the values survive
    // a change of orientation. They start from the music state, or from 0.5 and 1 when there is
    // none yet.
    m_intensity = std::make_unique<IntensityCubit>(music ? music->intensity : 0.5, m_h.sceneParameters);
    m_mood = std::make_unique<MoodCubit>(music ? music->mood : 1, m_h.sceneParameters);
    m_switch = std::make_unique<SwitchCubit>();
    m_icons = std::make_shared<GlobalAmbienceIconCache>(m_h.files);

    // The global ambience sheet at the foot, dimmed while editing, on every window size.
    std::vector<PanelBuilder> sheetParts = {[this] { return buildGlobalAmbienceSlider(); },
                                            [this] { return buildGlobalAmbienceIcons(); }};
    m_sheet = new CustomBottomSheet(std::move(sheetParts), QMarginsF(25, 0, 25, 10), true);
    m_sheetHolder = boundToEditMode(m_sheet);
    m_sheetHolder->setParent(this);

    // Leaving edit mode in landscape closes the slot editor's panel.
    m_editWatch = m_h.editMode.stream().listen(
        this, [this, editing = m_h.editMode.state().isEditMode](const EditModeState& state) mutable {
            // The lambda keeps the previous flag in `editing`, so the panel closes on the step
            // from editing to not editing and not on every state outside edit mode. The flag is
            // updated in portrait too, which keeps the comparison right after the window has
            // turned.
            if (editing && !state.isEditMode && m_landscape) {
                SlotEditPanel::close();
            }
            editing = state.isEditMode;
        });
    // Comes last because it uses what was made above: the sliders need the intensity and mood
    // holders, the buttons the switch holder, and its closing arrange() the sheet.
    rebuildPanel();
}

SoundboardControlPanelContainerView::~SoundboardControlPanelContainerView() {
    m_editWatch.cancel();
    // The parts and buttons listen to the three holders: they go first.
    delete m_panel;
    m_panel = nullptr;
    delete m_sheetHolder;
    m_sheetHolder = nullptr;
    // The timer has no context object and its lambda captures nothing, so the call still runs once
    // this container is gone.
    if (m_landscape) {
        // Side panels opened from the landscape layout go with it, after this frame.
        QTimer::singleShot(0, [] { SoundboardSidePanels::closeAll(); });
    }
    m_intensity->close();
    m_mood->close();
}

// Returns the wrapper, not the control: callers must place and keep the wrapper, which carries the
// dimming. It starts from the current edit mode and follows the stream for as long as it exists.
QWidget* SoundboardControlPanelContainerView::boundToEditMode(QWidget* control) {
    auto* mock = new IgnoreMock(control, m_h.editMode.state().isEditMode);
    subscriptionsOf(mock).add(
        m_h.editMode.stream().listen(mock, [mock](const EditModeState& state) { mock->setIgnore(state.isEditMode); }));
    return mock;
}

void SoundboardControlPanelContainerView::followEditModeAndSkin(SoundboardControlWheelView* wheel) {
    // While a preset is edited the centre must not open the music or sound list; a new skin's
    // accent colours show on the accent disc at once.
    wheel->setEditMode(m_h.editMode.state().isEditMode);
    // Hung on the wheel, so a wheel thrown away with its layout stops listening. The skin holder
    // is optional; without one, just the edit mode is followed.
    Subscriptions& subscriptions = subscriptionsOf(wheel);
    subscriptions.add(m_h.editMode.stream().listen(
        wheel, [wheel](const EditModeState& state) { wheel->setEditMode(state.isEditMode); }));
    if (m_h.skins) {
        subscriptions.add(m_h.skins->stream().listen(wheel, [wheel](const SkinStatePtr&) { wheel->refreshSkin(); }));
    }
}

QWidget* SoundboardControlPanelContainerView::buildGlobalAmbienceSlider() {
    auto* title = kitText(QStringLiteral("Global Ambiences"), 16, 500, MainColors::light2, Qt::AlignLeft);
    auto* column = new TitledColumn(title, new GlobalAmbienceSliderView(m_h.globals, m_h.music, m_h.recover));
    column->setObjectName(QStringLiteral("globalAmbienceSliderView"));
    return column;
}

QWidget* SoundboardControlPanelContainerView::buildGlobalAmbienceIcons() {
    // The grid's callbacks keep references to the selection holder and the repository, which must
    // outlive the grid, while the icon cache is shared and kept alive by them. A position is
    // always an index into repository.globals(): the entries, the buttons and the selection below
    // rely on that one order.
    GlobalSelectionBloc& globals = m_h.globals;
    const IGlobalAssetMetadataRepository& repository = m_h.globalRepository;
    std::shared_ptr<GlobalAmbienceIconCache> icons = m_icons;
    auto* grid = new GlobalAmbienceIconsView(
        [&globals, &repository, icons](const GlobalAmbienceEntry& entry, bool selected, int position) -> QWidget* {
            // The list is read anew at each call, so a position from an earlier build may lie past
            // its end; there is no button for it then.
            const auto& loaded = repository.globals();
            if (position < 0 || position >= static_cast<int>(loaded.size())) return nullptr;
            const std::string iconPath = loaded[static_cast<std::size_t>(position)]->iconPath();
            auto* button = new GlobalAmbienceIconButton(
                entry.name, icons->icon(iconPath), selected, position, [&globals, &repository, position] {
                    // A tap after the holder closed does nothing.
                    if (globals.stream().isClosed()) return;
                    // Looks the ambience up again at the moment of the tap, and asks the holder's
                    // present state instead of the `selected` the button was built with. A
                    // selected ambience is taken out, any other is selected, and without a state
                    // it counts as not selected.
                    const auto& loaded = repository.globals();
                    if (position < 0 || position >= static_cast<int>(loaded.size())) return;
                    const GlobalPtr& global = loaded[static_cast<std::size_t>(position)];
                    if (globals.state() && globals.state()->isSelected(global)) {
                        globals.add(GlobalSelectionGlobalUnselected(global));
                    } else {
                        globals.add(GlobalSelectionGlobalSelected(global));
                    }
                });
            // A button whose icon is not there yet waits for it. The stream announces every path
            // that was read, so the button compares it with its own before it asks the cache
            // again.
            if (!button->hasIcon()) {
                subscriptionsOf(button).add(icons->loaded().listen(button, [button, icons, iconPath](const auto& read) {
                    if (read == iconPath) button->setIcon(icons->icon(iconPath));
                }));
            }
            return button;
        });
    grid->setObjectName(QStringLiteral("globalAmbienceIconsView"));
    std::vector<GlobalAmbienceEntry> entries;
    for (const GlobalPtr& global : repository.globals()) {
        const std::optional<std::string> tag = aliasUniverseTag(global->alias().model());
        entries.push_back({QString::fromStdString(global->name()),
                           tag ? std::optional<QString>(QString::fromStdString(*tag)) : std::nullopt});
    }
    std::optional<QString> universeTag;
    // With no universe holder, another kind of state or a universe without a tag, `universeTag`
    // stays empty and the grid is built without one.
    if (const auto* selected =
            m_h.universes ? dynamic_cast<const UniverseSelectedState*>(m_h.universes->state().get()) : nullptr) {
        if (const std::optional<std::string> tag = selected->selected.tag()) universeTag = QString::fromStdString(*tag);
    }
    grid->build(entries, universeTag);
    // Turns a selection into positions for the grid: with the first and third of three ambiences
    // selected it gives {0, 2}. A null state stops the loop at once and gives an empty set.
    auto selectedPositions = [&repository](const GlobalSelectionStatePtr& state) {
        std::set<int> positions;
        const auto& loaded = repository.globals();
        for (std::size_t i = 0; state && i < loaded.size(); ++i) {
            if (state->isSelected(loaded[i])) positions.insert(static_cast<int>(i));
        }
        return positions;
    };
    // Marks what is selected already; the listener below brings the later changes.
    grid->setSelected(selectedPositions(globals.state()));
    subscriptionsOf(grid).add(
        globals.stream().listen(grid, [grid, selectedPositions](const GlobalSelectionStatePtr& state) {
            grid->setSelected(selectedPositions(state));
        }));
    return grid;
}

SoundboardComponents SoundboardControlPanelContainerView::buildComponents() {
    SoundboardComponents parts = buildSliders(SliderForwarding::forwards);
    parts.globalAmbienceIcons = buildGlobalAmbienceIcons();
    parts.globalAmbienceSlider = buildGlobalAmbienceSlider();
    return parts;
}

// Makes a fresh set of widgets at each call, as a widget can have just one parent, but all sets
// share the same intensity and mood holders. `forwarding` goes to the intensity and mood sliders;
// the volume slider has no such choice.
SoundboardComponents SoundboardControlPanelContainerView::buildSliders(SliderForwarding forwarding) {
    SoundboardComponents parts;
    Stream<SkinStatePtr>* skins = m_h.skins ? &m_h.skins->stream() : nullptr;
    auto* intensity = new IntensityControlsView(*m_intensity, m_h.music, m_h.localSelection, skins, forwarding);
    intensity->setObjectName(QStringLiteral("intensitySliderView"));
    parts.intensitySlider = boundToEditMode(intensity);
    auto* mood =
        new MoodsControlsView(*m_mood, m_h.music, m_h.localSelection, &m_h.situation.stream(), skins, forwarding);
    mood->setObjectName(QStringLiteral("moodSliderView"));
    parts.moodSlider = boundToEditMode(mood);
    VolumeControlsBloc& volumes = m_h.volumes;
    // Two separate callbacks: the first changes the volume through the holder, the second records
    // the value for recovery under "soundVolume".
    auto* volume = new VolumeControlSliderView(
        volumes, [&volumes](double value) { volumes.add(VolumeControlsSoundVolumeChanged(value)); },
        [recover = m_h.recover](double value) { recordSliderValue(recover, "soundVolume", value); });
    parts.volumeControls = boundToEditMode(volume);
    return parts;
}

std::vector<QWidget*> SoundboardControlPanelContainerView::cornerButtons() {
    VolumeControlsBloc& volumes = m_h.volumes;
    std::shared_ptr<RecoverService> recover = m_h.recover;
    // Null when there is no skin holder or it is of another type; the mixer button is handed the
    // pointer in either case.
    auto* skin = dynamic_cast<SkinBloc*>(m_h.skins);
    // The small page's corner opens the mixer without recording it.
    auto* mixer = new SoundboardVolumeMixerButton(
        m_h.editMode, volumes, skin,
        [&volumes, recover, seeThrough = m_h.seeThrough] {
            return new VolumeMixerScreen(volumes, recover, nullptr, seeThrough);
        },
        nullptr,
        [](const QWidget* button) {
            return ResponsiveBuilder::choose(Responsive::windowSize(button).toSize(), true, true) !=
                   ResponsiveBuilder::Choice::small;
        });
    auto* topLeft = new MixerOrCancelCorner(mixer, new SoundboardCancelEditButton(m_h.editMode), m_h.editMode);
    PanelBuilder scenes = m_h.sceneListEditor ? m_h.sceneListEditor : PanelBuilder([] { return new QWidget; });
    // The order is the one SoundboardControlPanelView::arrange() places by: mixer or cancel top
    // left, edit mode top right, combat bottom left, scene list bottom right. Each page calls this
    // for buttons of its own.
    return {topLeft, new SoundboardEditModeButton(m_h.editMode),
            new SoundboardCombatButton(m_h.editMode, m_h.combat, m_h.presets, *m_switch),
            new SoundboardSceneListButton(m_h.editMode, scenes)};
}

// Throws the current layout away and makes the one that fits the window now. State lives in the
// holders, so the new widgets take it up from there; the sheet is kept and not rebuilt.
void SoundboardControlPanelContainerView::rebuildPanel() {
    const QSizeF window = Responsive::windowSize(this);
    const bool wasLandscape = m_landscape;
    m_landscape = Responsive::isLandscape(window);
    // The old panel must go before the factories are replaced below: its wheels were built from
    // them, and assigning a new factory destroys the old one. The page pointers are cleared
    // because the pages went with the panel.
    delete m_panel;
    m_panel = nullptr;
    m_pages.clear();
    if (wasLandscape && !m_landscape) {
        // The side panels opened beside the landscape wheels go with that layout.
        QTimer::singleShot(0, [] { SoundboardSidePanels::closeAll(); });
    }
    // Each layout makes its own factories, as each owns the buttons they build.
    m_localFactory = std::make_unique<LocalButtonFactory>(m_h.wheelHolders());
    m_situationFactory = std::make_unique<SituationButtonFactory>(m_h.wheelHolders());
    m_soundFactory = std::make_unique<SoundButtonFactory>(m_h.wheelHolders());
    auto* mainPanel = SoundboardMainControlPanelView(*m_localFactory, *m_situationFactory).build();
    auto* soundPanel = SoundboardSoundControlPanelView(*m_soundFactory).build();
    for (SoundboardControlWheelView* wheel : {mainPanel, soundPanel}) {
        followEditModeAndSkin(wheel);
    }
    if (m_landscape) {
        const SoundboardComponents parts = buildSliders(SliderForwarding::forwards);
        SoundboardLandscapeLayout::Views views;
        views.locationsTitle = m_h.locationsTitle;
        views.soundsTitle = m_h.soundsTitle;
        views.mainPanel = mainPanel;
        views.soundPanel = soundPanel;
        auto* controls = new PlaybackControlsView(
            PlaybackControlsView::Holders{m_h.music, m_h.audioService, m_h.favorite, m_h.repeatMode,
                                          m_h.skins ? &m_h.skins->stream() : nullptr},
            &SoundboardLayout::centerColumnWidth);
        views.centerColumn = boundToEditMode(controls);
        views.centerColumn->setObjectName(QStringLiteral("center_column"));
        VolumeControlsBloc& volumes = m_h.volumes;
        std::shared_ptr<RecoverService> recover = m_h.recover;
        views.cancelEditButton = new SoundboardCancelEditButton(m_h.editMode);
        views.editModeButton = new SoundboardEditModeButton(m_h.editMode);
        views.combatButton = new SoundboardCombatButton(m_h.editMode, m_h.combat, m_h.presets, *m_switch);
        views.sceneListButton = new SoundboardSceneListButton(
            m_h.editMode, m_h.sceneListEditor ? m_h.sceneListEditor : PanelBuilder([] { return new QWidget; }));
        views.volumeMixerButton =
            new SoundboardVolumeMixerButton(m_h.editMode, volumes, dynamic_cast<SkinBloc*>(m_h.skins),
                                            [&volumes, recover, seeThrough = m_h.seeThrough] {
                                                return new VolumeMixerScreen(volumes, recover, nullptr, seeThrough);
                                            });
        views.components = {parts.intensitySlider, parts.moodSlider, parts.volumeControls};
        // Both wheels are in view here, so the title is always active and edit mode alone decides
        // whether it can be renamed. The paged layout has to follow the shown page as well.
        EditableExtendedText* sounds = editableSoundsTitle(m_h.editMode, true);
        views.soundsTitleView = sounds;
        auto* layout = new SoundboardLandscapeLayout(views, this);
        layout->locationsTitle()->setObjectName(QStringLiteral("location_and_sound_tab_key"));
        layout->setLocationsTitle(locationsTitleOf(m_h.presets.state()));
        Subscriptions& titles = subscriptionsOf(layout);
        titles.add(m_h.presets.stream().listen(
            layout, [layout](const PresetStatePtr& state) { layout->setLocationsTitle(locationsTitleOf(state)); }));
        titles.add(m_h.editMode.stream().listen(sounds, [sounds](const EditModeState& state) {
            sounds->rebuild(soundsTitleOf(state), state.isEditMode, true);
        }));
        m_panel = layout;
    } else {
        std::vector<SoundboardControlPanelView*> pages;
        // The order sets the numbers used below: page and tab 0 are the locations, 1 the sounds,
        // and the pager's state is compared with 1 to tell whether the sounds are shown.
        for (const auto& [key, wheel] : {std::pair<PageKey, QWidget*>{PageKey::locationAndSituation, mainPanel},
                                         std::pair<PageKey, QWidget*>{PageKey::sounds, soundPanel}}) {
            // The ambience parts live in the sheet below the pages. The sounds page's mood and
            // intensity pair is hidden and only keeps the slider area's height: the shown
            // pair alone sends the values on.
            const SoundboardComponents parts = buildSliders(
                key == PageKey::locationAndSituation ? SliderForwarding::forwards : SliderForwarding::showsOnly);
            pages.push_back(new SoundboardControlPanelView(key, wheel, parts, cornerButtons()));
        }
        m_pages = pages;
        auto* paged = new SoundboardPagedPanel(m_h.pages, {locationsTitleOf(m_h.presets.state()), m_h.soundsTitle},
                                               pages[0], pages[1], this);
        MyTabBar* tabs = paged->tabBar();
        tabs->titleWidget(0)->setObjectName(QStringLiteral("location_and_sound_tab_key"));
        // The sounds title offers its editor only while the sounds page is shown.
        EditModeBloc& editMode = m_h.editMode;
        PageViewCubit& pager = m_h.pages;
        EditableExtendedText* sounds = editableSoundsTitle(editMode, pager.state() == 1);
        tabs->setTitleWidget(1, sounds);
        // The title depends on two holders, so both streams call this and it reads both present
        // states, whichever one changed. Turning from page 0 to page 1 in edit mode makes the
        // title active, and turning back makes it inactive while edit mode stays on. It captures
        // references to the holders, not the container.
        auto refreshSounds = [sounds, &editMode, &pager] {
            sounds->rebuild(soundsTitleOf(editMode.state()), editMode.state().isEditMode, pager.state() == 1);
        };
        Subscriptions& titles = subscriptionsOf(tabs);
        titles.add(m_h.presets.stream().listen(
            tabs, [tabs](const PresetStatePtr& state) { tabs->setTitle(0, locationsTitleOf(state)); }));
        titles.add(editMode.stream().listen(sounds, [refreshSounds](const EditModeState&) { refreshSounds(); }));
        titles.add(pager.stream().listen(sounds, [refreshSounds](const int&) { refreshSounds(); }));
        m_panel = paged;
    }
    // A child added to a widget that is already visible stays hidden until it is shown. The new
    // panel also lies on top of its siblings, so the sheet is raised again, and no resize event is
    // due, so arrange() has to give the panel its size here.
    m_panel->show();
    m_sheetHolder->raise();
    arrange();
}

void SoundboardControlPanelContainerView::resizeEvent(QResizeEvent*) {
    if (Responsive::isLandscape(Responsive::windowSize(this)) != m_landscape && !isVisible()) {
        // Placed in its window before it is shown: the layout guessed without a window goes
        // before any of it was on the screen.
        rebuildPanel();
        return;
    }
    // The old layout is fitted to the new size in the meantime, so the window never waits for the
    // rebuild with widgets of the wrong size. Nothing more is queued if a rebuild is waiting
    // already or the orientation still matches.
    arrange();
    if (m_rebuildQueued || Responsive::isLandscape(Responsive::windowSize(this)) == m_landscape) {
        return;
    }
    // A window resized by hand passes through many sizes before the loop runs again: the
    // other layout is made once, for the size it ends at, and none is made for a size only
    // passed through and thrown away before its first frame.
    m_rebuildQueued = true;
    // With this container as its context, the timer is dropped if the container goes first. The
    // orientation is compared again when it fires: a window dragged to landscape and back to
    // portrait within one pass keeps its layout. The flag is cleared first, so a later resize can
    // queue the next rebuild.
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        if (Responsive::isLandscape(Responsive::windowSize(this)) != m_landscape) {
            rebuildPanel();
        }
    });
}

// The sheet gets the height it asks for and the panel what is left: at a height of 800 with a
// sheet of 120, the panel takes 680 and the sheet starts there. In a container lower than the
// sheet the panel has no height and the sheet starts at the top.
void SoundboardControlPanelContainerView::arrange() {
    const int sheet = m_sheetHolder->sizeHint().height();
    m_panel->setGeometry(0, 0, width(), std::max(0, height() - sheet));
    m_sheetHolder->setGeometry(0, std::max(0, height() - sheet), width(), sheet);
}

}  // namespace lw
