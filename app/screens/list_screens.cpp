/*
 * Fills the music and sound lists and keeps their rows marked. On both screens rebuild() shows the
 * loading state, empties the row vectors and starts a query coroutine under a new generation
 * number; when the repository answers, an outdated query gives up and a current one filters, sorts
 * and hands new rows to the frame's body. Changes of universe or search text go through that path,
 * while a change in what plays just restyles the existing rows through markRows(). Row vectors and
 * their data vectors run parallel, so they have to be cleared and filled together.
 */
#include "screens/list_screens.h"

#include <QMouseEvent>
#include <QPainter>

#include "catalogue/alias_order.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/responsive.h"

namespace lw {

namespace {

// Returns nullopt both when no universe is selected and when the selected one has no tag;
// `selected` tells the two cases apart.
std::optional<std::string> selectedUniverseTag(const UniverseBloc& universes, bool& selected) {
    auto* state = dynamic_cast<const UniverseSelectedState*>(universes.state().get());
    selected = state != nullptr;
    return state ? state->selected.tag() : std::nullopt;
}

}  // namespace

// Follows state, situation and music in turn; a gap at any step means nothing is playing for the
// list to mark.
std::optional<std::string> PlaybackMusicListHolders::playingCode() const {
    const PlaybackControlsStatePtr& state = m_playback->state();
    if (!state || !state->situation) return std::nullopt;
    MusicPtr music = m_selection->state()->musicForSituation(*state->situation);
    if (!music) return std::nullopt;
    return music->alias().model().aliasProductionCode();
}

// Hands the pick to the bloc as an event and touches no row. The marks change when the bloc's
// streams report back to the screen.
void PlaybackMusicListHolders::pick(const std::string& aliasProductionCode) {
    m_playback->add(PlaybackControlsMusicListMusicSelected(aliasProductionCode));
}

// Two sources can move the marks: the selection changes what plays, the picked music changes what
// comes next. Their values are dropped, since the listener reads both codes afresh.
std::vector<Subscription> PlaybackMusicListHolders::listen(QObject* context, std::function<void()> onChange) {
    std::vector<Subscription> subscriptions;
    subscriptions.push_back(
        m_selection->stream().listen(context, [onChange](const MusicSelectionPtr&) { onChange(); }));
    subscriptions.push_back(
        m_playback->pickedMusicStream().listen(context, [onChange](const std::optional<std::string>&) { onChange(); }));
    return subscriptions;
}

Subscription PlaybackMusicListHolders::listenPlayback(QObject* context, std::function<void()> onState) {
    return m_playback->stream().listen(context, [onState](const PlaybackControlsStatePtr&) { onState(); });
}

// Takes the aliases by value so that the kept ones can be moved through to the result instead of
// copied.
std::vector<MusicAlias> musicListEntries(std::vector<MusicAlias> aliases, const std::optional<std::string>& selectedTag,
                                         const QString& search) {
    std::vector<std::pair<QString, MusicAlias>> kept;
    for (MusicAlias& alias : aliases) {
        const std::optional<std::string> tag = aliasUniverseTag(alias.model());
        // Untagged aliases pass this check whatever is selected. With tag "a" selected, untagged
        // and "a" stay and "b" goes; with no tag selected, each tagged alias goes.
        if (tag && (!selectedTag || *tag != *selectedTag)) continue;
        if (!aliasNameMatches(alias.model().name(), search)) continue;
        // The lower-case key is stored beside the alias so that sorting doesn't convert names at
        // each comparison. std::move is just a cast here: the alias is moved inside emplace_back,
        // after the key was made from its name.
        kept.emplace_back(QString::fromStdString(alias.model().name()).toLower(), std::move(alias));
    }
    // Stable, so names that differ only in case, such as "Rain" and "rain", keep the order the
    // repository gave them.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<MusicAlias> result;
    for (auto& [key, alias] : kept) result.push_back(std::move(alias));
    return result;
}

ListRow::ListRow(QString name, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_name(std::move(name)), m_onTap(std::move(onTap)) {
    // Lets a row be found by its text through QObject lookup; rows with equal names share the
    // object name.
    setObjectName(m_name);
}

// A heading changes the row's height, so the layout has to ask for sizeHint() again besides the
// repaint.
void ListRow::setHeading(std::optional<QString> heading) {
    m_heading = std::move(heading);
    updateGeometry();
    update();
}

// Repaints on a real change only, because markRows() sets the icon of each row whenever the
// playing set changes.
void ListRow::setIcon(std::optional<QString> icon) {
    if (icon != m_icon) {
        m_icon = std::move(icon);
        update();
    }
}

void ListRow::setMark(QString mark) {
    if (mark != m_mark) {
        m_mark = std::move(mark);
        update();
    }
}

void ListRow::setEmphasis(bool emphasis) {
    if (emphasis != m_emphasis) {
        m_emphasis = emphasis;
        update();
    }
}

void ListRow::tap() {
    if (m_onTap) m_onTap();
}

int ListRow::headingHeight() const { return m_heading ? 16 + QFontMetrics(kitFont(12, 700)).height() + 4 : 0; }

QSize ListRow::sizeHint() const {
    return QSize(300, headingHeight() + 4 + std::max(QFontMetrics(kitFont(14, 600)).height(), m_icon ? 24 : 0) + 4);
}

// Taken, so that the release that makes the tap comes here.
void ListRow::mousePressEvent(QMouseEvent* event) { event->setAccepted(m_tap.press(event)); }

void ListRow::mouseReleaseEvent(QMouseEvent* event) {
    // The area given to the tracker starts below the heading: with a heading of 35 in a row 67
    // high, it spans y 35 to 67.
    if (m_tap.release(event, QRectF(rect().adjusted(0, headingHeight(), 0, 0)))) tap();
}

void ListRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const int top = headingHeight();
    if (m_heading) {
        painter.setFont(kitFont(12, 700));
        painter.setPen(QColor::fromRgba(MainColors::light1));
        painter.drawText(QRectF(20, 16, width() - 40, top - 20), Qt::AlignLeft | Qt::AlignVCenter, *m_heading);
    }
    // What is left of the line for the name. Icon and mark each cut their share off it. In a row
    // 300 wide it starts as 20 to 280; an icon moves the left edge to 56, and a mark 40 wide moves
    // the right edge to 228, leaving 172 for the name.
    QRectF line(20, top + 4, width() - 40, height() - top - 8);
    if (m_icon) {
        KitContent::icon(*m_icon, 24, QColor::fromRgba(MainColors::light3))
            .paint(painter, QRectF(line.left(), line.center().y() - 12, 24, 24));
        line.setLeft(line.left() + 24 + 12);
    }
    QString mark = m_mark;
    if (!mark.isEmpty()) {
        // Compares with the text that MusicListScreen::markRows() sets; if the wording changes
        // there, it must change here too or the bold weight is lost.
        painter.setFont(kitFont(12, m_mark == QStringLiteral("Playing") ? 600 : 400));
        painter.setPen(QColor::fromRgba(m_emphasis ? MainColors::ultraLight : MainColors::light3));
        // Measured after setFont, since the painter's metrics depend on the weight chosen above.
        const int w = painter.fontMetrics().horizontalAdvance(mark);
        painter.drawText(QRectF(line.right() - w, line.top(), w, line.height()), Qt::AlignVCenter | Qt::AlignRight,
                         mark);
        line.setRight(line.right() - w - 12);
    }
    painter.setFont(kitFont(14, m_emphasis ? 600 : 400));
    painter.setPen(QColor::fromRgba(m_emphasis ? MainColors::ultraLight : MainColors::light3));
    painter.drawText(line, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(m_name, Qt::ElideRight, static_cast<int>(line.width())));
}

ListScreenFrame::ListScreenFrame(SidePanelSide side, QString title, SeeThroughOptionsSource options, QWidget* parent)
    : QWidget(parent),
      m_content(new QWidget),
      m_top(new ListTopArea(m_content)),
      m_header(new ListScreenHeader(side, std::move(title), m_top)),
      m_search(new ListSearchField(
          [this](const QString& text) {
              // onSearch is looked up at each change rather than copied, because the screens
              // assign it after the frame is built.
              if (onSearch) onSearch(text);
          },
          m_top)),
      m_body(new ListBody(m_content)) {
    // Set in the body because m_background is declared before m_content: in the initializer list
    // it would run first and read an unset pointer. The background becomes the parent of
    // m_content, which brings the whole tree under this frame.
    m_background = new SeeThroughListBackground(m_content, std::move(options), this);
}

// The row must not be null and now belongs to the top area. It gets its place at the next
// resizeEvent(), so set it before the frame is first laid out.
void ListScreenFrame::setExtraRow(QWidget* row) {
    m_extra = row;
    m_extra->setParent(m_top);
}

// Stacks the parts by a running y. With a header of height h the top area ends at h + 80, or at h
// + 116 with the extra row, and the list takes the rest. The widths are clamped at 0 for a frame
// narrower than its insets.
void ListScreenFrame::resizeEvent(QResizeEvent*) {
    m_background->setGeometry(rect());
    const int w = width();
    const bool landscape = Responsive::isLandscape(Responsive::windowSize(this));
    const int sideInset = landscape ? 24 : 23;
    int y = 0;
    const int headerHeight = m_header->sizeHint().height();
    m_header->setGeometry(0, y, w, headerHeight);
    y += headerHeight + 20;
    m_search->setGeometry(sideInset, y, std::max(0, w - 2 * sideInset), 48);
    y += 48 + 12;
    if (m_extra) {
        m_extra->setGeometry(sideInset, y, std::max(0, w - 2 * sideInset), 24);
        y += 24 + 12;
    }
    // Sized last, once y holds the full height. It sits at 0, 0, so the positions given to its
    // children above are also positions in the content.
    m_top->setGeometry(0, 0, w, y);
    m_body->setGeometry(0, y, w, std::max(0, height() - y));
}

MusicListScreen::MusicListScreen(std::shared_ptr<IAliasRepository> aliases, std::shared_ptr<UniverseBloc> universes,
                                 std::shared_ptr<IMusicListHolders> holders, SeeThroughOptionsSource options,
                                 QWidget* parent)
    : QWidget(parent),
      m_aliases(std::move(aliases)),
      m_universes(std::move(universes)),
      m_holders(std::move(holders)),
      m_frame(
          new ListScreenFrame(SidePanelSide::left, QStringLiteral("Tap to Select Music"), std::move(options), this)) {
    m_frame->onSearch = [this](const QString& text) { setSearchText(text); };
    // The filter depends on the selected universe, so each new state queries again.
    m_universeStates = m_universes->stream().listen(this, [this](const UniverseStatePtr&) { rebuild(); });
    // What plays and what comes next follow every playback state; the rows themselves do not
    // depend on it, and querying them again at each slider step would flash the list and drop
    // a press under way.
    m_playbackStates = m_holders->listenPlayback(this, [this] { markRows(); });
    m_markSubscriptions = m_holders->listen(this, [this] { markRows(); });
    rebuild();
}

bool MusicListScreen::isLoading() const { return m_frame->body()->isLoading(); }

// Serves both typing and calls from code. m_search is stored before setText(), because that makes
// the field report the text back here; the first check then ends the second call and the list is
// rebuilt once.
void MusicListScreen::setSearchText(const QString& text) {
    if (text == m_search) return;
    m_search = text;
    if (m_frame->searchField()->text() != text) m_frame->searchField()->edit()->setText(text);
    rebuild();
}

void MusicListScreen::rebuild() {
    m_frame->background()->refresh();
    m_frame->body()->showLoading();
    // The old row widgets live in the body until setRows() replaces them. Dropping the pointers
    // now keeps markRows() off them while the query runs.
    m_rows.clear();
    m_codes.clear();
    OwnerScope scope(m_lifetime.token());
    query(++m_generation).detach();
}

Task<void> MusicListScreen::query(std::uint64_t generation) {
    std::vector<MusicAlias> all = co_await m_aliases->getAllMusicAliases();
    // Another rebuild() began during the wait. If typing started queries 5 and 6, the answer to 5
    // finds m_generation at 6 and is dropped, whichever arrives first.
    if (generation != m_generation) co_return;
    bool selected = false;
    const std::optional<std::string> tag = selectedUniverseTag(*m_universes, selected);
    showRows(musicListEntries(std::move(all), tag, m_search));
}

void MusicListScreen::showRows(const std::vector<MusicAlias>& entries) {
    std::vector<QWidget*> widgets;
    for (const MusicAlias& alias : entries) {
        const std::string code = alias.model().aliasProductionCode();
        // The callback holds its own copy of the code, as `entries` is gone by the time the row is
        // tapped.
        auto* row = new ListRow(QString::fromStdString(alias.model().name()), [this, code] { m_holders->pick(code); });
        m_rows.push_back(row);
        m_codes.push_back(code);
        widgets.push_back(row);
    }
    m_frame->body()->setRows(widgets);
    // New rows start without marks, so they are marked at once instead of at the next playback
    // change.
    markRows();
}

void MusicListScreen::markRows() {
    const std::optional<std::string> playing = m_holders->playingCode();
    const std::optional<std::string> next = m_holders->nextCode();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const bool isPlaying = playing && m_codes[i] == *playing;
        m_rows[i]->setEmphasis(isPlaying);
        // "Playing" wins when the same music is also next.
        m_rows[i]->setMark(isPlaying                     ? QStringLiteral("Playing")
                           : next && m_codes[i] == *next ? QStringLiteral("Next")
                                                         : QString());
    }
}

void MusicListScreen::resizeEvent(QResizeEvent*) { m_frame->setGeometry(rect()); }

SoundListScreen::SoundListScreen(std::shared_ptr<SoundSelectionBloc> soundSelection,
                                 std::shared_ptr<IAliasRepository> aliases, std::shared_ptr<UniverseBloc> universes,
                                 std::shared_ptr<CurrentPlayingSoundListCubit> playing,
                                 std::shared_ptr<IncludeOtherUniversesCubit> includeOthers,
                                 SeeThroughOptionsSource options, QWidget* parent)
    : QWidget(parent),
      m_soundSelection(std::move(soundSelection)),
      m_aliases(std::move(aliases)),
      m_universes(std::move(universes)),
      m_playing(std::move(playing)),
      m_includeOthers(std::move(includeOthers)),
      m_frame(
          new ListScreenFrame(SidePanelSide::right, QStringLiteral("Tap to Play Sound"), std::move(options), this)) {
    m_frame->onSearch = [this](const QString& text) { setSearchText(text); };
    // Tapping the switch sets the cubit, whose stream calls setValue() below. That doesn't call
    // back, so the loop ends there.
    m_switch = new UniverseSwitchRow(m_includeOthers->state(), [this](bool value) { m_includeOthers->set(value); });
    m_frame->setExtraRow(m_switch);
    m_universeStates = m_universes->stream().listen(this, [this](const UniverseStatePtr&) { rebuild(); });
    m_includeStates = m_includeOthers->stream().listen(this, [this](const bool& value) {
        m_switch->setValue(value);
        rebuild();
    });
    m_playingStates = m_playing->stream().listen(this, [this](const std::set<std::string>&) { markRows(); });
    rebuild();
}

bool SoundListScreen::isLoading() const { return m_frame->body()->isLoading(); }

void SoundListScreen::setSearchText(const QString& text) {
    if (text == m_search) return;
    m_search = text;
    if (m_frame->searchField()->text() != text) m_frame->searchField()->edit()->setText(text);
    rebuild();
}

void SoundListScreen::rebuild() {
    m_frame->background()->refresh();
    m_frame->body()->showLoading();
    m_rows.clear();
    m_shown.clear();
    OwnerScope scope(m_lifetime.token());
    query(++m_generation).detach();
}

Task<void> SoundListScreen::query(std::uint64_t generation) {
    std::vector<SoundAlias> all = co_await m_aliases->getAllSoundAliases();
    if (generation != m_generation) co_return;
    showRows(std::move(all));
}

// Reads the switch once, so that the filter and the headings agree on whether other universes are
// shown.
void SoundListScreen::showRows(std::vector<SoundAlias> aliases) {
    bool selected = false;
    const std::optional<std::string> tag = selectedUniverseTag(*m_universes, selected);
    const bool includeOthers = m_includeOthers->state();
    sortByAliasName(aliases);
    m_shown = filterForUniverseList(aliases, tag, m_search, includeOthers);
    std::vector<QWidget*> widgets;
    for (std::size_t n = 0; n < m_shown.size(); ++n) {
        // The row keeps an index into m_shown, not a code, so m_shown must not be reordered while
        // its rows are in use.
        auto* row = new ListRow(QString::fromStdString(m_shown[n].model().name()), [this, n] { play(n); });
        if (includeOthers) row->setHeading(universeHeadingAt(m_shown, n));
        m_rows.push_back(row);
        widgets.push_back(row);
    }
    m_frame->body()->setRows(widgets);
    markRows();
}

void SoundListScreen::markRows() {
    const std::set<std::string>& playing = m_playing->state();
    for (std::size_t n = 0; n < m_rows.size(); ++n) {
        const bool isPlaying = playing.count(m_shown[n].model().aliasProductionCode()) != 0;
        m_rows[n]->setIcon(isPlaying ? QStringLiteral("pause_circle_outline") : QStringLiteral("play_circle_outline"));
    }
}

void SoundListScreen::play(std::size_t n) {
    // A row from before a rebuild() can still exist while m_shown is already empty; its tap then
    // ends here.
    if (n >= m_shown.size()) return;
    SoundPtr sound = Sound::fromAlias(m_shown[n]);
    m_playing->addPlaying(sound->aliasProductionCode());
    // Without a bloc the sound is still marked as playing, but nobody is asked to play it.
    if (m_soundSelection) m_soundSelection->add(SoundSelectionSoundListPressed(sound));
}

void SoundListScreen::resizeEvent(QResizeEvent*) { m_frame->setGeometry(rect()); }

}  // namespace lw
