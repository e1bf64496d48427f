/*
 * Shows the catalogue entries that can fill the slot being edited and reports a tapped one to the
 * edit target. One list template serves locations and sounds, with a traits struct supplying what
 * differs between them. A list starts from the repository's cached entries if there are some,
 * reloads them in the background, and builds its rows anew whenever the entries, the universe or
 * the filter change. A change in the edit target only moves the highlight among the existing rows.
 */
#include "screens/catalogue_lists.h"

#include <QMouseEvent>
#include <QPainter>

#include <utility>

#include "catalogue/alias_order.h"
#include "screens/list_views.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"

namespace lw {

namespace {

constexpr int kRowInset = 20;

// Left undefined, so that a list of any other entry type fails to compile until it has its own
// specialisation.
template <class A>
struct CatalogueKind;

template <>
struct CatalogueKind<LocalAlias> {
    static constexpr PanelType panel = PanelType::main;
    static constexpr double previewVolume = 0.7;
    static Task<std::vector<LocalAlias>> reload(IAliasRepository& r) { return r.getAllLocalAliases(); }
    static const std::vector<LocalAlias>& current(const IAliasRepository& r) { return r.localAliases(); }
    static TrackViewModel model(const LocalAlias& a) { return TrackViewModel::fromLocalAlias(a); }
    // An empty string stands for an empty slot, which the list treats as having no current entry.
    static std::string slotCode(const ISlotEditTarget& t, std::int64_t i) {
        LocalPtr local = t.getLocalAtPositionIndex(i);
        return local ? local->alias().model().aliasProductionCode() : std::string();
    }
};

template <>
struct CatalogueKind<SoundAlias> {
    static constexpr PanelType panel = PanelType::sound;
    static constexpr double previewVolume = 0.5;
    static Task<std::vector<SoundAlias>> reload(IAliasRepository& r) { return r.getAllSoundAliases(); }
    static const std::vector<SoundAlias>& current(const IAliasRepository& r) { return r.soundAliases(); }
    static TrackViewModel model(const SoundAlias& a) { return TrackViewModel::fromSoundAlias(a); }
    static std::string slotCode(const ISlotEditTarget& t, std::int64_t i) {
        SoundPtr sound = t.getSoundAtPositionIndex(i);
        return sound ? sound->aliasProductionCode() : std::string();
    }
};

}  // namespace

CatalogueRow::CatalogueRow(std::optional<QString> heading, std::string aliasProductionCode, int catalogIndex,
                           Track* track, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent),
      m_heading(std::move(heading)),
      m_code(std::move(aliasProductionCode)),
      m_catalogIndex(catalogIndex),
      m_track(track),
      m_onTap(std::move(onTap)) {
    // The row becomes the track's Qt parent and so deletes it; the track must not be null.
    m_track->setParent(this);
    setObjectName(QString::fromStdString(m_code));
}

void CatalogueRow::setCurrent(bool current) {
    if (current != m_current) {
        m_current = current;
        update();
    }
}

void CatalogueRow::tap() {
    if (m_onTap) m_onTap();
}

// Without a heading the height is 0 and the entry starts at the row's top edge. With a font height
// of 18 it is 34.
int CatalogueRow::headingHeight() const { return m_heading ? QFontMetrics(kitFont(13, 600)).height() + 16 : 0; }

QSize CatalogueRow::sizeHint() const { return QSize(300, headingHeight() + m_track->sizeHint().height() + 2 * 8); }

// Uses the same margins as sizeHint: 8 above and below the track. A row 300 wide and 80 high
// without heading gives a track of 260 by 64. The width is held at 0 for rows narrower than the
// two insets.
void CatalogueRow::resizeEvent(QResizeEvent*) {
    m_track->setGeometry(kRowInset, headingHeight() + 8, std::max(0, width() - 2 * kRowInset),
                         height() - headingHeight() - 16);
}

// The entry below the universe heading is what a tap puts into the slot; the heading is
// no part of it.
QRect CatalogueRow::entryRect() const { return rect().adjusted(0, headingHeight(), 0, 0); }

// Taken on the entry, so that the release that makes the tap comes here.
void CatalogueRow::mousePressEvent(QMouseEvent* event) {
    if (!entryRect().contains(event->position().toPoint())) {
        // Drops an earlier press, so that a release after a press on the heading cannot complete
        // it as a tap.
        m_tap.reset();
        event->ignore();
        return;
    }
    event->setAccepted(m_tap.press(event));
}

void CatalogueRow::mouseReleaseEvent(QMouseEvent* event) {
    if (m_tap.release(event, QRectF(entryRect()))) tap();
}

void CatalogueRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int top = headingHeight();
    if (m_heading) {
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(kitFont(13, 600));
        painter.setPen(QColor::fromRgba(MainColors::light1));
        painter.drawText(QRectF(kRowInset, 8, width() - 2 * kRowInset, top - 8), Qt::AlignLeft | Qt::AlignVCenter,
                         *m_heading);
    }
    // Qt paints children after their parent, so the highlight lies behind the track. It fades out
    // to the right and leaves the heading uncovered.
    if (m_current) {
        const QRectF area(0, top, width(), height() - top);
        QLinearGradient highlight(area.topLeft(), area.topRight());
        highlight.setColorAt(0, withOpacity(MainColors::ultraLight, 0.2));
        highlight.setColorAt(1, Qt::transparent);
        painter.fillRect(area, highlight);
    }
}

template <class A>
CatalogueList<A>::CatalogueList(CatalogueListDependencies dependencies, std::int64_t buttonIndex, QString searchText,
                                bool includeOtherUniverses, QWidget* parent)
    : QWidget(parent),
      m_d(std::move(dependencies)),
      m_buttonIndex(buttonIndex),
      m_search(std::move(searchText)),
      m_includeOthers(includeOtherUniverses),
      m_body(new ListBody(this)) {
    const std::vector<A>& current = CatalogueKind<A>::current(*m_d.aliases);
    // An empty cache may just mean nothing has been loaded yet, so m_aliases stays unset and the
    // loading state is shown. The cached list is copied, as rebuild needs it after this call.
    if (!current.empty()) m_aliases = current;
    m_universeStates = m_d.universes->stream().listen(this, [this](const UniverseStatePtr&) { rebuild(); });
    if (m_d.editMode) m_editStates = m_d.editMode->listen(this, [this] { markCurrent(); });
    // load() uses members after its wait, so it is started under a scope that holds this list's
    // lifetime token.
    OwnerScope scope(m_lifetime.token());
    load().detach();
    rebuild();
}

template <class A>
Task<void> CatalogueList<A>::load() {
    std::vector<A> reloaded = co_await CatalogueKind<A>::reload(*m_d.aliases);
    // Set even when the result is empty: from here on an empty catalogue shows no rows instead of
    // the loading state.
    m_aliases = std::move(reloaded);
    rebuild();
}

template <class A>
void CatalogueList<A>::setFilter(QString searchText, bool includeOtherUniverses) {
    m_search = std::move(searchText);
    m_includeOthers = includeOtherUniverses;
    rebuild();
}

template <class A>
bool CatalogueList<A>::isLoading() const {
    return m_body->isLoading();
}

template <class A>
std::vector<CatalogueRow*> CatalogueList<A>::rows() const {
    return m_rows;
}

template <class A>
std::string CatalogueList<A>::currentCode() const {
    return m_d.editMode ? CatalogueKind<A>::slotCode(*m_d.editMode, m_buttonIndex) : std::string();
}

template <class A>
void CatalogueList<A>::rebuild() {
    // Rows need both the entries and a selected universe, whose tag the filter takes. Whichever
    // arrives last triggers the rebuild that replaces the loading state.
    auto* selected = dynamic_cast<const UniverseSelectedState*>(m_d.universes->state().get());
    if (!m_aliases || !selected) {
        m_rows.clear();
        m_body->showLoading();
        return;
    }
    // Sorted in a copy, which also keeps the whole catalogue at hand for the index lookup below.
    std::vector<A> full = *m_aliases;
    sortByAliasName(full);
    const std::vector<A> shown = filterForUniverseList(full, selected->selected.tag(), m_search, m_includeOthers);
    const std::string current = currentCode();
    std::vector<QWidget*> widgets;
    m_rows.clear();
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const A& entry = shown[k];
        const std::string code = entry.model().aliasProductionCode();
        // The index reported to the edit target is the place in the whole sorted catalogue, not in
        // the filtered list. If only the third of three entries passes the filter, it is row 0 but
        // has index 2. Of entries sharing a code, the first one's index is used.
        int catalogIndex = 0;
        for (std::size_t i = 0; i < full.size(); ++i) {
            if (full[i].model().aliasProductionCode() == code) {
                catalogIndex = static_cast<int>(i);
                break;
            }
        }
        Track::Options options;
        options.previewVolume = CatalogueKind<A>::previewVolume;
        options.descriptionShown = true;
        auto* track = new Track(CatalogueKind<A>::model(entry), options, m_d.preview);
        // Headings appear only when other universes are included. They depend on the place in the
        // filtered list, hence k and not catalogIndex.
        std::optional<QString> heading = m_includeOthers ? universeHeadingAt(shown, k) : std::nullopt;
        // Held weakly, so that a row does not keep the edit target alive. If the target is gone or
        // was null from the start, a tap does nothing.
        std::weak_ptr<ISlotEditTarget> target = m_d.editMode;
        const std::int64_t button = m_buttonIndex;
        auto* row =
            new CatalogueRow(std::move(heading), code, catalogIndex, track, [target, button, catalogIndex, code] {
                if (auto t = target.lock()) t->slotSelected(CatalogueKind<A>::panel, button, catalogIndex, code);
            });
        // The check for empty keeps an entry without a code from being marked when the slot is
        // empty.
        row->setCurrent(!current.empty() && code == current);
        m_rows.push_back(row);
        widgets.push_back(row);
    }
    m_body->setRows(widgets);
}

// Keeps the row objects and their tracks, as a new slot content changes neither the entries nor
// their order.
template <class A>
void CatalogueList<A>::markCurrent() {
    const std::string current = currentCode();
    for (CatalogueRow* row : m_rows) row->setCurrent(!current.empty() && row->aliasProductionCode() == current);
}

template <class A>
void CatalogueList<A>::resizeEvent(QResizeEvent*) {
    m_body->setGeometry(rect());
}

// The member definitions are in this source file and the header declares these instantiations
// extern, so a further entry type needs a line here as well as its traits.
template class CatalogueList<LocalAlias>;
template class CatalogueList<SoundAlias>;

}  // namespace lw
