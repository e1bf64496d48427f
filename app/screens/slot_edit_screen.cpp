/*
 * Shows the side panel in which a sound or a location is chosen for one slot of the wheel, and
 * manages the single panel that may be current. Opening a slot either swaps the content of an
 * active panel on the same side or closes the old panel and pushes a new route; static state
 * shared by the panel functions remembers route and host, and a notifier tells which slot is being
 * edited. Inside the panel, the screen follows the edit target to rebuild the row for the chosen
 * track, and the search text and universe switch to filter the catalogue below it.
 */
#include "screens/slot_edit_screen.h"

#include <QPainter>
#include <QVBoxLayout>

#include "screens/list_views.h"
#include "screens/soundboard_layout.h"
#include "screens/track.h"
#include "services/usage_tracker.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/indicators.h"
#include "uikit/navigator.h"
#include "uikit/raised_buttons.h"
#include "uikit/responsive.h"

namespace lw {

namespace {

// The panel's content: replaced whole for another slot, so the previous content, its state
// and its preview holder go with it.
class SlotEditContentHost : public QWidget {
public:
    explicit SlotEditContentHost(SlotEditPanel::ContentBuilder builder) { replace(std::move(builder)); }
    void replace(SlotEditPanel::ContentBuilder builder) {
        // The old content is destroyed before the builder runs, so a previous SlotEditScreen has
        // closed its preview by the time the next one is created. An empty builder yields a blank
        // widget, so the host has content either way.
        delete m_content;
        m_content = builder ? builder() : new QWidget;
        m_content->setParent(this);
        m_content->setGeometry(rect());
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        m_content->show();
    }
    QWidget* content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (m_content) m_content->setGeometry(rect());
    }

private:
    QPointer<QWidget> m_content;
};

// The pointers turn null by themselves when route or host is deleted. `watches` owns the tasks
// that wait for a panel to end, so they do not depend on the widget that opened it.
struct PanelState {
    QPointer<SidePanelRoute> route;
    QPointer<SlotEditContentHost> host;
    Lifetime watches;
};

PanelState& panelState() {
    static PanelState state;
    return state;
}

// The soundboard's side panel width: the panel ends just short of the play button.
double defaultPanelWidth(const QWidget* context) {
    return SoundboardLayout::sidePanelWidth(Responsive::windowSize(context));
}

}  // namespace

// Location slots use the `main` panel type, which places them on the outer circle whatever their
// index.
SlotEditScreen* SlotEditScreen::local(std::int64_t index, SlotEditDependencies dependencies,
                                      std::shared_ptr<AudioPreviewBloc> preview, QWidget* parent) {
    return new SlotEditScreen(PanelType::main, index, std::move(dependencies), std::move(preview), parent);
}

SlotEditScreen* SlotEditScreen::sound(std::int64_t index, SlotEditDependencies dependencies,
                                      std::shared_ptr<AudioPreviewBloc> preview, QWidget* parent) {
    return new SlotEditScreen(PanelType::sound, index, std::move(dependencies), std::move(preview), parent);
}

// Sound slots 0 to 3 sit on the inner circle and those from 4 on the outer one, where counting
// starts again: sound 2 is inner position 2, sound 6 is outer position 2. A location keeps its
// index. `editMode` and `preview` may be null, but `includeOtherUniverses` is used unchecked and
// must be set.
SlotEditScreen::SlotEditScreen(PanelType panel, std::int64_t index, SlotEditDependencies dependencies,
                               std::shared_ptr<AudioPreviewBloc> preview, QWidget* parent)
    : QWidget(parent),
      m_panel(panel),
      m_buttonIndex(index),
      m_positionIndex(panel == PanelType::sound && index > 3 ? static_cast<int>(index - 4) : static_cast<int>(index)),
      m_circle(panel == PanelType::main || index > 3 ? CircleType::outer : CircleType::inner),
      m_title(panel == PanelType::main ? QStringLiteral("Select Location") : QStringLiteral("Select Sound")),
      m_d(std::move(dependencies)),
      m_preview(std::move(preview)),
      m_close(new SidePanelCloseButton(side(), this)),
      m_divider(new GradientLinear(QMarginsF(0, 11, 0, 11), this)),
      m_searchField(new ListSearchField([this](const QString& text) { setSearchText(text); }, this)),
      m_switch(new UniverseSwitchRow(
          m_d.includeOtherUniverses->state(), [this](bool value) { m_d.includeOtherUniverses->set(value); }, this)) {
    m_close->setObjectName(QStringLiteral("catalog_close_button_key"));
    m_searchField->setFill(&MainColors::middle1);
    followSlot();
    buildCatalogue();
    if (m_d.editMode) m_editStates = m_d.editMode->listen(this, [this] { followSlot(); });
    // The switch writes to this holder and is set from it in turn, so the switch and the catalogue
    // filter follow one value even when it is changed elsewhere.
    m_includeStates = m_d.includeOtherUniverses->stream().listen(this, [this](const bool& value) {
        m_switch->setValue(value);
        buildCatalogue();
    });
}

// The subscriptions end first, so no callback reaches a half-destroyed screen. The screen also
// closes the preview although it is passed as a shared pointer, so that holder cannot serve
// another screen afterwards. The child widgets go later, in the QWidget destructor.
SlotEditScreen::~SlotEditScreen() {
    m_editStates.cancel();
    m_includeStates.cancel();
    if (m_preview) m_preview->close();
}

void SlotEditScreen::setSearchText(const QString& text) {
    if (text == m_search) return;
    // Stored before the field is written: should the field report the same text back, the call
    // ends at the comparison above.
    m_search = text;
    if (m_searchField->text() != text) m_searchField->edit()->setText(text);
    buildCatalogue();
}

// Before the catalogue exists both casts give null and the result is empty.
std::vector<CatalogueRow*> SlotEditScreen::catalogueRows() const {
    if (auto* list = dynamic_cast<LocalCatalogList*>(m_catalogue)) return list->rows();
    if (auto* list = dynamic_cast<SoundCatalogList*>(m_catalogue)) return list->rows();
    return {};
}

// The list is created on the first call and afterwards only given a new filter, so typing in the
// search field does not replace the widget. A null m_catalogue fails both casts and reaches the
// creating branch.
void SlotEditScreen::buildCatalogue() {
    const bool include = m_d.includeOtherUniverses->state();
    if (auto* list = dynamic_cast<LocalCatalogList*>(m_catalogue)) {
        list->setFilter(m_search, include);
    } else if (auto* list = dynamic_cast<SoundCatalogList*>(m_catalogue)) {
        list->setFilter(m_search, include);
    } else {
        CatalogueListDependencies deps{m_d.aliases, m_d.universes, m_d.editMode, m_preview};
        if (m_panel == PanelType::sound) {
            m_catalogue = new SoundCatalogList(deps, m_buttonIndex, m_search, include, this);
        } else {
            m_catalogue = new LocalCatalogList(deps, m_buttonIndex, m_search, include, this);
        }
        m_catalogue->show();
        layoutChildren();
    }
}

// Reads what the slot holds now and rebuilds the track row and indicator if that changed. A
// missing edit target counts as an empty slot, which leaves `code` without a value.
void SlotEditScreen::followSlot() {
    std::optional<std::string> code;
    std::string name;
    TrackViewModel model;
    if (m_panel == PanelType::sound) {
        SoundPtr sound = m_d.editMode ? m_d.editMode->getSoundAtPositionIndex(m_buttonIndex) : nullptr;
        model = TrackViewModel::fromSound(sound);
        if (sound) {
            code = sound->aliasProductionCode();
            name = sound->alias().model().name();
        }
    } else {
        LocalPtr local = m_d.editMode ? m_d.editMode->getLocalAtPositionIndex(m_buttonIndex) : nullptr;
        model = TrackViewModel::fromLocal(local);
        if (local) {
            code = local->alias().model().aliasProductionCode();
            name = local->alias().model().name();
        }
    }
    std::optional<std::string>& reported = m_panel == PanelType::sound ? m_reportedSound : m_reportedLocation;
    // Reports a choice once, not on each notification. Clearing the slot leaves `reported` as it
    // is, so putting the same item back sends nothing, while A, then B, then A sends three events.
    // The text reads like "Rain(APC:R1)".
    if (code && code != reported) {
        reported = code;
        UsageTracker::instance().report(m_panel == PanelType::sound ? UsageEvent::SoundScreenSoundSelected
                                                                    : UsageEvent::LocationScreenLocationSelected,
                                        std::make_shared<UsageTrackerData>(name + "(APC:" + *code + ")"));
    }
    // The edit target also notifies about changes that do not touch this slot; without this return
    // the row would be rebuilt for those as well.
    if (m_track && m_track->model() == model && m_shownCode == code) return;
    m_shownCode = code;
    delete m_track;
    delete m_indicator;
    Track::Options options;
    const std::string suffix = code.value_or("");
    options.playKey = QString::fromStdString("catalog_play_preview_" + suffix);
    options.removeKey = QString::fromStdString("catalog_deselect_" + suffix);
    options.removeShown = true;
    options.descriptionShown = false;
    options.previewVolume = m_panel == PanelType::sound ? 0.5 : 0.7;
    // The remove action holds the target weakly and copies panel and index instead of capturing
    // the screen, so it neither prolongs the target's life nor depends on this object.
    std::weak_ptr<ISlotEditTarget> target = m_d.editMode;
    const PanelType panel = m_panel;
    const std::int64_t button = m_buttonIndex;
    options.removeAction = [target, panel, button] {
        if (auto t = target.lock()) t->slotRemoved(panel, button);
    };
    m_track = new Track(model, options, m_preview, this);
    // An empty slot still gets its indicator; !code tells it that nothing is selected.
    m_indicator = m_circle == CircleType::outer ? SectorPositionIndicator::big(m_positionIndex, !code, this)
                                                : SectorPositionIndicator::small(m_positionIndex, !code, this);
    m_track->show();
    m_indicator->show();
    layoutChildren();
}

void SlotEditScreen::resizeEvent(QResizeEvent*) { layoutChildren(); }

// Places everything from top to bottom with one running y. The title and the "Catalog" heading are
// not widgets: only their space is reserved here, and paintEvent() draws them. It first runs
// before the catalogue exists, hence the null checks.
void SlotEditScreen::layoutChildren() {
    const int w = width();
    const QMarginsF header = SidePanelCloseButton::headerPadding(this, QMarginsF(23, 15, 23, 15));
    const QSize close = m_close->sizeHint();
    // The button sits on the panel's inner edge: at the right of a left panel and at the left of a
    // right one.
    const int closeX = side() == SidePanelSide::left ? w - static_cast<int>(header.right()) - close.width()
                                                     : static_cast<int>(header.left());
    int y = static_cast<int>(header.top());
    m_close->setGeometry(closeX, y, close.width(), close.height());
    y += close.height() + static_cast<int>(header.bottom());
    const int inset = 24;
    const int titleHeight = QFontMetrics(kitFont(20, 700)).height();
    y += titleHeight + 12;  // title
    if (m_track && m_indicator) {
        const QSize indicator = m_indicator->sizeHint();
        // The row is as tall as the taller of its two parts, with the indicator centred in it. At
        // a width of 400 and an indicator 60 wide, the track gets 400 - 48 - 20 - 60 = 272.
        const int rowHeight = std::max(indicator.height(), m_track->sizeHint().height());
        m_track->setGeometry(inset, y, std::max(0, w - 2 * inset - 20 - indicator.width()), rowHeight);
        m_indicator->setGeometry(w - inset - indicator.width(), y + (rowHeight - indicator.height()) / 2,
                                 indicator.width(), indicator.height());
        y += rowHeight;
    }
    m_divider->setGeometry(inset, y, std::max(0, w - 2 * inset), m_divider->sizeHint().height());
    y += m_divider->sizeHint().height();
    // Kept for paintEvent(), which has no other way to know where the heading goes; the update()
    // at the end repaints it after a move.
    m_catalogHeadingY = y;
    y += titleHeight + 12;  // "Catalog"
    m_searchField->setGeometry(inset, y, std::max(0, w - 2 * inset), 48);
    y += 48 + 12;
    m_switch->setGeometry(inset, y, std::max(0, w - 2 * inset), 24);
    y += 24 + 12;
    // The list spans the full width without the inset and takes the height that is left, or none
    // in a very short panel.
    if (m_catalogue) m_catalogue->setGeometry(0, y, w, std::max(0, height() - y));
    update();
}

void SlotEditScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(MainColors::dark));
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(kitFont(20, 700));
    painter.setPen(QColor::fromRgba(MainColors::ultraLight));
    const int titleHeight = painter.fontMetrics().height();
    // Must give the same y that layoutChildren() reserved for the title. QRect::bottom() is the
    // last row inside the rectangle, so 1 is added: a button at 15 with a height of 40 has bottom
    // 54, and the space below starts at 55.
    const int titleY = m_close->geometry().bottom() + 1 +
                       static_cast<int>(SidePanelCloseButton::headerPadding(this, QMarginsF(23, 15, 23, 15)).bottom());
    painter.drawText(QRect(24, titleY, width() - 48, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    painter.drawText(QRect(24, m_catalogHeadingY, width() - 48, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Catalog"));
}

// One notifier for the whole program; an empty value means that no slot is being edited.
EditedSlotNotifier& SlotEditPanel::editedSlot() {
    static EditedSlotNotifier notifier;
    return notifier;
}

SidePanelRoute* SlotEditPanel::currentRoute() { return panelState().route.data(); }

QWidget* SlotEditPanel::currentContent() {
    PanelState& state = panelState();
    return state.route && state.host ? state.host->content() : nullptr;
}

void SlotEditPanel::open(const QWidget* context, ContentBuilder builder, SidePanelSide side, WheelSlot slot) {
    PanelState& state = panelState();
    // An active panel on the same side stays open and only changes content, so no route is closed
    // or pushed. A panel on the other side, or one already ending, is replaced.
    if (state.route && state.host && state.route->isActive() && state.route->side() == side) {
        state.host->replace(std::move(builder));
        editedSlot().set(slot);
        return;
    }
    close();
    QPointer<SlotEditContentHost> host;
    // The lambda writes to the local `host` by reference, so it works only if the route builds its
    // content inside its constructor, before state.host is set below. It also moves the builder
    // away and can therefore run just once.
    auto* route = new SidePanelRoute(
        [&host, builder = std::move(builder)]() mutable -> QWidget* {
            host = new SlotEditContentHost(std::move(builder));
            return host;
        },
        side, width ? width : SidePanelRoute::WidthFunction(defaultPanelWidth));
    state.route = route;
    state.host = host;
    editedSlot().set(slot);
    // The waiting task is tied to the panel state's lifetime and then detached, as nobody awaits
    // it here.
    OwnerScope scope(state.watches.token());
    watch(route, OverlayNavigator::of(context).push(route)).detach();
}

// The route is passed as a QPointer by value, so it stays usable across the wait and reads null if
// the route is deleted meanwhile.
Task<void> SlotEditPanel::watch(QPointer<SidePanelRoute> route, Task<RouteResult> pushed) {
    co_await pushed;
    PanelState& state = panelState();
    // Only the end of the current panel clears the marker: a panel closed to make room for
    // one on the other side ends after the new one became current.
    if (!state.route || state.route == route) {
        state.route = nullptr;
        state.host = nullptr;
        editedSlot().set(std::nullopt);
    }
}

// Also works with no panel open, when it just clears the marker. The state is emptied before the
// route is removed, so code that runs during the removal already finds no current panel, and a
// route that is no longer active is left to finish by itself.
void SlotEditPanel::close() {
    PanelState& state = panelState();
    QPointer<SidePanelRoute> route = state.route;
    state.route = nullptr;
    state.host = nullptr;
    editedSlot().set(std::nullopt);
    if (route && route->isActive() && route->navigator()) route->navigator()->removeRoute(route);
}

}  // namespace lw
