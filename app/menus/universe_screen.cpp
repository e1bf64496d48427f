/*
 * Shows the universes as picture tiles and leads from a tapped one to its presets. Each new holder
 * state makes rebuild() copy the list and start lookUp(), which marks the universes that have
 * factory presets and calls rebuild() again to show the grid or an error. An empty list first
 * triggers one attempt to create universes, then a choice between the content update page and a
 * dialog; flags outside the screen remember how far that went. Work that waits holds guarded
 * pointers, because the screen may close meanwhile. The start-up variant also closes itself when
 * an update begins.
 */
#include "menus/universe_screen.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "menus/menu_routes.h"
#include "screens/list_icons.h"
#include "screens/name_field.h"
#include "services/global_data.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/file_image.h"
#include "uikit/indicators.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/responsive.h"

namespace lw {

namespace {

void universeInfo(const std::string& text) { Logger::instance().info(LogModule::universe, text); }
void universeWarning(const std::string& text) { Logger::instance().warning(LogModule::universe, text); }

std::int64_t displayPriority(const Universe& universe) {
    // A universe without a tag list gets the getter's own default, so it can still be sorted among
    // the others.
    if (!universe.tagItemList()) return LWAliasTagGetter::defaultInt;
    return LWAliasTagGetter(*universe.tagItemList()).getValueAsInt(LWAliasTag::displayPriority, false);
}

QString universeScreenNameOf(const Universe& universe) {
    return QString::fromStdString(universe.defaultDisplayName().value_or(""));
}

bool updateRunning(IMenuContentUpdate::Phase phase) {
    // A background download counts as running here, unlike in the start-up screen's own test
    // further down.
    return phase != IMenuContentUpdate::Phase::idle && phase != IMenuContentUpdate::Phase::completed;
}

// Closes every route above the soundboard, the menu's drawer included.
void closeAllRoutes(const QWidget* context) {
    OverlayNavigator& navigator = OverlayNavigator::of(context);
    while (OverlayRoute* top = navigator.top()) navigator.removeRoute(top);
}

}  // namespace

// Looks in the folder named after the universe's id below the content folder and takes the first
// PNG by name. The suffix is compared in lower case, so of "b.PNG" and "a.png" both count and
// "a.png" wins. No id, no folder or no match gives none.
std::optional<std::string> UniverseImage::findImageFile(const Universe& universe, const std::string& contentFolder) {
    const std::optional<UuidValue> id = universe.uuid();
    if (!id) {
        return std::nullopt;
    }
    const QDir folder(QString::fromStdString(contentFolder) + QLatin1Char('/') + QString::fromStdString(id->text()));
    if (!folder.exists()) return std::nullopt;
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (entry.filePath().toLower().endsWith(QStringLiteral(".png"))) return entry.filePath().toStdString();
    }
    return std::nullopt;
}

// Each channel is 100 plus a remainder from 0 to 155, so it lies between 100 and 255 and is never
// dark. The standard fixes the numbers mt19937 yields for a seed, so a seed gives the same colour
// everywhere; the three draws are separate statements to keep their order fixed.
QColor UniverseImage::colorFor(std::uint32_t seed) {
    std::mt19937 generator(seed);
    const int r = static_cast<int>(generator() % 156);
    const int g = static_cast<int>(generator() % 156);
    const int b = static_cast<int>(generator() % 156);
    return QColor(100 + r, 100 + g, 100 + b);
}

// Adds up the bytes of the name: "AB" gives 65 + 66 = 131, and so does "BA". No name gives 0. The
// cast keeps bytes above 127 from counting as negative where char is signed.
std::uint32_t UniverseImage::gradientSeed(const std::optional<std::string>& displayName) {
    std::uint32_t sum = 0;
    for (const char c : displayName.value_or("")) sum += static_cast<unsigned char>(c);
    return sum;
}

QImage UniverseImage::toGreyscale(const QImage& image) {
    // In this format each pixel is a plain QRgb with colours not multiplied by alpha, which the
    // loop below relies on.
    QImage grey = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb c = line[x];
            // Weighted by how bright each colour looks: full red becomes 54, full green 182. Alpha
            // is kept, so transparent parts stay transparent.
            const int l = std::clamp(
                static_cast<int>(std::lround(0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c))), 0, 255);
            line[x] = qRgba(l, l, l, qAlpha(c));
        }
    }
    return grey;
}

UniverseImage::UniverseImage(Universe universe, bool greyscale, std::string contentFolder, QWidget* parent)
    : QWidget(parent),
      m_universe(std::move(universe)),
      m_greyscale(greyscale),
      m_contentFolder(std::move(contentFolder)) {
    // Mouse events pass through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resolve();
}

void UniverseImage::setUniverse(Universe universe, bool greyscale) {
    // Compared before the members are overwritten. Only these three decide the picture, so other
    // changes do not read the file again.
    const bool again = !(universe.id() == m_universe.id()) ||
                       universe.defaultDisplayName() != m_universe.defaultDisplayName() || greyscale != m_greyscale;
    m_universe = std::move(universe);
    m_greyscale = greyscale;
    if (again) resolve();
    update();
}

// Finds the picture in falling order: a file from the content folder, a built-in asset named after
// the universe in lower case, then a drawn gradient. m_source records which one it was. Without an
// id there is no picture at all, not even a gradient.
void UniverseImage::resolve() {
    m_picture = QImage();
    if (!m_universe.uuid()) {
        m_source = QStringLiteral("none");
        return;
    }
    if (const auto file = findImageFile(m_universe, m_contentFolder)) {
        m_picture = readFileImage(*file);
        if (!m_picture.isNull()) m_source = QStringLiteral("content");
    }
    // The test is on the picture, not on the file: one that was found but cannot be read also
    // falls through to the asset.
    if (m_picture.isNull()) {
        m_picture.load(QStringLiteral(":/assets/images/universe/") + universeScreenNameOf(m_universe).toLower() +
                       QStringLiteral(".png"));
        m_source = m_picture.isNull() ? QStringLiteral("gradient") : QStringLiteral("asset");
    }
    if (m_source == QStringLiteral("gradient")) {
        // The name is the seed, so a universe keeps its gradient from one run to the next. The far
        // colour uses half the seed, for example 65 for 131, and the last fifth of the gradient is
        // that colour alone.
        const std::uint32_t seed = gradientSeed(m_universe.defaultDisplayName());
        QImage gradient(256, 128, QImage::Format_ARGB32);
        QPainter p(&gradient);
        QLinearGradient fill(QPointF(0, 0), QPointF(256, 128));
        fill.setColorAt(0.0, colorFor(seed));
        fill.setColorAt(0.8, colorFor(seed / 2));
        fill.setColorAt(1.0, colorFor(seed / 2));
        p.fillRect(gradient.rect(), fill);
        p.end();
        m_picture = gradient;
    }
    // Comes last so that it covers all three sources, the gradient included.
    if (m_greyscale && !m_picture.isNull()) m_picture = toGreyscale(m_picture);
}

void UniverseImage::paintEvent(QPaintEvent*) {
    if (m_picture.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaled to cover the box, centred.
    const QSizeF box = size();
    // The larger ratio wins, so no edge of the box stays bare. A 100 by 100 picture in a 200 by
    // 100 box is scaled by 2 to 200 by 200 and starts at y = -50; the overhang falls outside the
    // widget.
    const double scale = std::max(box.width() / m_picture.width(), box.height() / m_picture.height());
    const QSizeF drawn(m_picture.width() * scale, m_picture.height() * scale);
    p.drawImage(QRectF(QPointF((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2), drawn),
                m_picture);
}

UniverseTile::UniverseTile(Universe universe, bool greyscale, std::string contentFolder, std::function<void()> onTap,
                           QWidget* parent)
    : QWidget(parent), m_universe(std::move(universe)), m_greyscale(greyscale), m_onTap(std::move(onTap)) {
    // The tile paints the picture itself, under its veil and name.
    m_image = new UniverseImage(m_universe, greyscale, std::move(contentFolder), this);
    m_image->hide();
    setCursor(Qt::PointingHandCursor);
    Logger::instance().info(LogModule::universe, "Showing universe " + m_universe.defaultDisplayName().value_or(""),
                            "Gui");
}

void UniverseTile::tap() {
    if (m_onTap) m_onTap();
}

void UniverseTile::resizeEvent(QResizeEvent*) { m_image->setGeometry(rect()); }

// A press that the tap helper does not take stays unaccepted, and Qt then offers it to the parent
// widget.
void UniverseTile::mousePressEvent(QMouseEvent* event) { event->setAccepted(m_tap.press(event)); }

void UniverseTile::mouseReleaseEvent(QMouseEvent* event) {
    if (m_tap.release(event, this)) tap();
}

void UniverseTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 12, 12);
    // The clip rounds the picture's corners; restore() lifts it again before the name is drawn.
    p.save();
    p.setClipPath(box);
    const QImage& picture = m_image->picture();
    if (!picture.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double scale = std::max(width() / double(picture.width()), height() / double(picture.height()));
        const QSizeF drawn(picture.width() * scale, picture.height() * scale);
        p.drawImage(QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn), picture);
    }
    // A black veil of about 30 percent (77 of 255) sets the light name off from the picture.
    p.fillPath(box, QColor(0, 0, 0, 77));
    p.restore();
    p.setPen(QColor::fromRgba(MainColors::ultraLight));
    // The name grows with the tile within limits: a height of 100 gives size 16, while 200 would
    // give 32 and is held at 26.
    p.setFont(kitFont(std::clamp(height() * 0.16, 14.0, 26.0), 700));
    p.drawText(QRectF(16, 0, width() - 32, height() - 12), Qt::AlignLeft | Qt::AlignBottom,
               universeScreenNameOf(m_universe));
}

// A universe is selectable when at least one factory preset carries its tag. A user's own preset
// with that tag is not enough, and a universe without a tag never qualifies.
bool UniverseScreen::isSelectable(const Universe& universe, const std::vector<Preset>& presets) {
    if (!universe.tag()) return false;
    return std::any_of(presets.begin(), presets.end(), [&](const Preset& preset) {
        return preset.data().tags().containsValue(LWTagQueryInput(LWAliasTag::universe), *universe.tag()) &&
               preset.isFactory();
    });
}

namespace {

// The places of the universes in the order the grid shows them: the selectable ones first,
// each group by display priority, equal priorities in their listed order.
std::vector<std::size_t> orderedPlaces(const std::vector<Universe>& universes, const std::vector<bool>& selectable) {
    // Works with places instead of universes, so the caller can look up both the universe and its
    // mark. Priorities 5, 9, 7 with marks true, false, true give the places 2, 0, 1: the 9 comes
    // last because it is not selectable.
    std::vector<std::size_t> first;
    std::vector<std::size_t> rest;
    // A place beyond the end of the marks counts as not selectable.
    for (std::size_t i = 0; i < universes.size(); ++i) {
        (i < selectable.size() && selectable[i] ? first : rest).push_back(i);
    }
    auto byPriority = [&universes](std::size_t a, std::size_t b) {
        // Higher priorities come first. The comparison must stay strict: with >= equal entries
        // would each precede the other, which the sort does not allow.
        return displayPriority(universes[a]) > displayPriority(universes[b]);
    };
    std::stable_sort(first.begin(), first.end(), byPriority);
    std::stable_sort(rest.begin(), rest.end(), byPriority);
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

}  // namespace

std::vector<Universe> UniverseScreen::order(const std::vector<Universe>& universes,
                                            const std::vector<bool>& selectable) {
    std::vector<Universe> ordered;
    for (const std::size_t place : orderedPlaces(universes, selectable)) ordered.push_back(universes[place]);
    return ordered;
}

int UniverseScreen::columnsFor(const QSizeF& window) { return Responsive::isLandscape(window) ? 2 : 1; }

// A third of the tile's width, at most 200. A grid of 810 in two columns has tiles of (810 - 10) /
// 2 = 400 and a height of about 133; a single column of 900 would reach 300 and is held at 200.
double UniverseScreen::tileHeight(double gridWidth, int columns) {
    return std::min((gridWidth - (columns - 1) * 10.0) / columns / 3.0, 200.0);
}

UniverseScreen::UniverseScreen(bool showCloseButton, bool showRestoreButton, UniverseScreenServices services,
                               QWidget* parent)
    : QWidget(parent),
      m_showCloseButton(showCloseButton),
      m_showRestoreButton(showRestoreButton),
      m_services(std::move(services)) {
    setObjectName(QStringLiteral("universe_screen"));
    // It paints its whole box: the screens under it are out of sight and hold still.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Developers get the close button even where the caller asked for none. Without it the pointer
    // is null, which resizeEvent() checks.
    if (m_showCloseButton || Util::isDeveloper()) {
        auto* close = new CircleButton(
            KitContent::image(listIconImage(ListIcon::close, 20, QColor::fromRgba(MainColors::ultraLight)),
                              QSizeF(20, 20)),
            [this] { closeSelf(); }, 32, 48, std::nullopt, this);
        close->setObjectName(QStringLiteral("menu_universe_close_button_key"));
        m_close = close;
    }
    m_loading = new LoadingIndicator(this);
    m_error = kitText(QString(), 16, 400, MainColors::ultraLight);
    m_error->setParent(this);
    // The tiles go on below the area's foot when there are more universes than rows in
    // sight: the grid scrolls under a drag and the wheel.
    m_grid = new QWidget;
    m_gridArea = KineticScroll::plainArea(m_grid, this);
    m_gridArea->setObjectName(QStringLiteral("universe_grid"));
    // rebuild() shows, hides and places the widgets made above, so neither listening nor the first
    // rebuild may move before them.
    m_subscription = m_services.universes->stream().listen(this, [this](const UniverseStatePtr&) { rebuild(); });
    rebuild();
}

Task<RouteResult> UniverseScreen::show(const QWidget* context, UniverseScreen* screen) {
    // The start-up chooser stays until something is chosen: a back request would leave an
    // empty board behind it.
    std::function<void()> onBackRequest;
    if (dynamic_cast<UniverseScreenStartupScreen*>(screen) != nullptr) {
        onBackRequest = [] {};
    }
    return showMenuRoute(context, screen, MenuRoute::fill, true, 0, {}, std::move(onBackRequest));
}

QString UniverseScreen::areaState() const {
    // Read from the explicit hidden flags and not from isVisible(), which is false for every child
    // while the screen itself is not on show. The error is asked first.
    if (!m_error->isHidden()) return QStringLiteral("error");
    if (!m_loading->isHidden()) return QStringLiteral("loading");
    return QStringLiteral("grid");
}

bool UniverseScreen::showsRestoreButton() const { return m_restore != nullptr && !m_restore->isHidden(); }

void UniverseScreen::closeSelf() { closeRouteOf(this); }

// In a route the screen counts as shown only while that route is active; outside one, its plain
// visibility decides. The delayed callbacks ask this before they act.
bool UniverseScreen::isShown() const {
    if (const OverlayRoute* route = OverlayNavigator::routeOf(this)) return route->isActive();
    return isVisible();
}

Task<void> UniverseScreen::lookUp(UniverseList list) {
    // The screen may be deleted while the store is read, so it is reached only through this
    // pointer afterwards. The list is shared and held by the coroutine itself, and stays valid
    // either way.
    QPointer<UniverseScreen> self = this;
    std::vector<bool> selectable(list->size(), false);
    std::optional<QString> failure;
    try {
        // The inner block takes ordinary failures of the store: they are reported, and the grid
        // still appears with every universe unselectable. Only what gets past it sets the error
        // text.
        try {
            Task<std::vector<PresetData>> reading = m_services.presetStore->getAllPresets();
            const std::vector<PresetData> records = co_await std::move(reading);
            std::vector<Preset> presets;
            presets.reserve(records.size());
            for (const PresetData& record : records) presets.emplace_back(record);
            for (std::size_t i = 0; i < list->size(); ++i) {
                const Universe& universe = (*list)[i];
                // Only a warning: isSelectable() then answers false, and the tile appears grey
                // among the rest.
                if (!universe.tag()) {
                    universeWarning("Universe \"" + universe.defaultDisplayName().value_or("") +
                                    "\" has no universe tag — treating as universe without presets");
                }
                selectable[i] = isSelectable(universe, presets);
            }
        } catch (const std::exception&) {
            LWExceptionHandler::instance().reportError(Error(std::current_exception()),
                                                       "Universe preset lookup failed");
            // The loop may have stopped half way, so marks that were already set are cleared too.
            std::fill(selectable.begin(), selectable.end(), false);
        }
    } catch (const TaskCancelled&) {
        // Cancellation has to pass through; the handler below would report it and show it as a
        // failure.
        throw;
    } catch (...) {
        // What the store's own failures do not cover (a throw of another kind, or the
        // report itself failing) ends the lookup: the area says so instead of a grid.
        const Error error(std::current_exception());
        LWExceptionHandler::instance().reportError(error, "Universe screen preset lookup failed");
        failure = QString::fromStdString(error.text());
    }
    // The pointers are compared, not the contents. If a newer state has replaced the list, that
    // state has its own lookup, and these marks would belong to the wrong places.
    if (!self || self->m_lookupList != list) co_return;
    self->m_selectable = std::move(selectable);
    self->m_lookupError = failure;
    self->rebuild();
}

Task<void> UniverseScreen::readSnapshot() {
    QPointer<UniverseScreen> self = this;
    Task<RecoverSnapshot> reading = m_services.recover->snapshot();
    const RecoverSnapshot snapshot = co_await std::move(reading);
    if (!self) co_return;
    // An empty preset id means there is nothing to restore.
    const bool has = !snapshot.presetId.empty();
    if (has != self->m_hasSnapshot) {
        self->m_hasSnapshot = has;
        if (self->m_restore) self->m_restore->setVisible(has);
        // The restore button takes room from the foot of the area, so its coming or going needs a
        // new layout. The null event is fine because resizeEvent() does not read it.
        self->resizeEvent(nullptr);
    }
}

void UniverseScreen::restore() {
    m_services.selection->add(SelectionManagerRecoverEvent());
    closeSelf();
}

void UniverseScreen::pick(const Universe& universe) {
    // The selection is sent before the preset manager opens. Without a manager callback that is
    // all, and the screen stays open.
    m_services.universes->add(UniverseSelectEvent(universe));
    if (m_services.openPresetManager) {
        // The callback may run after this screen is gone, so it holds the window, guarded, and
        // clears the routes from there.
        QPointer<QWidget> window = this->window();
        m_services.openPresetManager(this, [window] {
            if (window) closeAllRoutes(window);
        });
    }
}

// Runs several times for one state. The first pass stores the state and starts the lookup; the
// pass the lookup triggers finds marks or an error and fills the area. A pass in between only
// keeps the loading indicator.
void UniverseScreen::rebuild() {
    const UniverseStatePtr state = m_services.universes->state();
    const auto* loaded = dynamic_cast<const UniverseLoadedState*>(state.get());
    std::string line = "[NoUniverseDbg] BlocBuilder rebuild: universeState=" + typeName(*state);
    if (loaded != nullptr) line += " count=" + std::to_string(loaded->universes->size());
    universeInfo(line);

    if (m_showRestoreButton) {
        // Made once and then kept. It starts out hidden unless an earlier read has found a
        // snapshot, and readSnapshot() looks again at each rebuild.
        if (m_restore == nullptr) {
            auto* button = new GradientElevatedButton(
                QStringLiteral("Restore Last Settings"), [this] { restore(); }, false, this);
            button->setObjectName(QStringLiteral("restore_last_settings_button"));
            button->setVisible(m_hasSnapshot);
            m_restore = button;
        }
        OwnerScope scope(m_lifetime.token());
        readSnapshot().detach();
    }

    // A tile's own tap can lead here through pick(), so deletion waits for the event loop.
    // Clearing the name keeps a search by object name from finding an outgoing tile.
    for (UniverseTile* tile : m_tiles) {
        tile->setObjectName(QString());
        tile->hide();
        tile->deleteLater();
    }
    m_tiles.clear();
    // Loading is the base state: each early return below leaves it in place, apart from the error,
    // which replaces it.
    m_error->hide();
    m_loading->show();
    m_gridArea->hide();
    if (loaded == nullptr) {
        resizeEvent(nullptr);
        return;
    }
    // Every state the holder delivers is a new list in the holder's terms, and presets may have
    // come since the last one (factory presets of a content update), so each is looked up
    // anew. The repository refills one list in place, so the lookup works on a copy of it.
    if (!m_lookupList || m_lookupState != state) {
        // State and list are stored before the lookup starts. It may end at once and call
        // rebuild() from inside, which would start one lookup after another if it still saw the
        // old state.
        m_lookupState = state;
        m_lookupList = std::make_shared<const std::vector<Universe>>(loaded->universes ? *loaded->universes
                                                                                       : std::vector<Universe>{});
        // The old marks go by place in the old list and would mislabel the new one.
        m_selectable.reset();
        m_lookupError.reset();
        // The lookup rebuilds when it ends, which may be at once.
        lookUp(m_lookupList).detach();
        return;
    }
    if (m_lookupError) {
        m_loading->hide();
        static_cast<QLabel*>(m_error)->setText(QStringLiteral("Failed to load universes: ") + *m_lookupError);
        m_error->show();
        return;
    }
    // The lookup for this state is still under way and will call rebuild() when it ends.
    if (!m_selectable) {
        resizeEvent(nullptr);
        return;
    }
    // The list and its marks are held here, and tiles are made by place: building a tile may
    // deliver events that replace the screen's list while the loop runs.
    const UniverseList list = m_lookupList;
    const std::vector<bool> marks = *m_selectable;
    const std::vector<std::size_t> ordered = orderedPlaces(*list, marks);
    // With nothing to show, creating universes is tried first and the loading indicator stays.
    // Once that has been attempted, the method goes on to an empty grid and scheduleDecision().
    if (ordered.empty() && !UniverseRecoveryFlags::universeRecoveryAttempted) {
        scheduleRecovery();
        return;
    }
    m_loading->hide();
    m_gridArea->show();
    for (const std::size_t place : ordered) {
        const Universe& universe = (*list)[place];
        const bool selectable = place < marks.size() && marks[place];
        // Universes that are not selectable are only drawn grey; their tap leads to pick() as
        // well. The tap holds a copy of the universe, so it does not depend on the list.
        auto* tile = new UniverseTile(
            universe, !selectable, m_services.contentFolder, [this, universe] { pick(universe); }, m_grid);
        tile->setObjectName(QStringLiteral("universe_tile_") + universeScreenNameOf(universe));
        tile->show();
        m_tiles.push_back(tile);
    }
    resizeEvent(nullptr);
    if (ordered.empty()) {
        universeInfo(
            "[NoUniverseDbg] BUILD: 0 universes AND recovery already attempted → scheduling decision (dialog vs "
            "contentUpdate)");
        scheduleDecision();
    }
}

void UniverseScreen::scheduleRecovery() {
    // The flag is set before the work is put off, so further rebuilds in the meantime do not queue
    // a second run. Each way out below has to clear it, or no recovery could start again.
    if (UniverseRecoveryFlags::universeRecoveryRunning) return;
    UniverseRecoveryFlags::universeRecoveryRunning = true;
    universeInfo(
        "[NoUniverseDbg] BUILD: 0 universes, first recovery attempt → LoadingIndicator (scheduling "
        "createAllUniverses)");
    QPointer<UniverseScreen> self = this;
    // Copied because the recovery may outlast the screen.
    UniverseScreenServices services = m_services;
    // A delay of zero runs this from the event loop, after the current rebuild has finished.
    QTimer::singleShot(0, [self, services] {
        // Giving up here leaves the attempted flag unset, so a later rebuild can try again.
        if (!self || !self->isShown()) {
            UniverseRecoveryFlags::universeRecoveryRunning = false;
            universeWarning(
                "[NoUniverseDbg] recovery callback: context not mounted — aborting, recovery stays available");
            return;
        }
        // The values come in as parameters and not as captures: a coroutine keeps its parameters
        // in its own frame, while captures would vanish with the temporary lambda at the first
        // suspension.
        [](QPointer<UniverseScreen> screen, UniverseScreenServices s) -> Task<void> {
            universeInfo("[NoUniverseDbg] recovery: No universes found, attempting to create from presets...");
            try {
                std::vector<std::string> codes;
                // Without an alias store the list of codes stays empty, and the creation is still
                // asked for.
                if (s.aliases) {
                    Task<std::vector<Alias>> reading = s.aliases->getAllAliases();
                    const std::vector<Alias> aliases = co_await std::move(reading);
                    for (const Alias& alias : aliases) codes.push_back(alias.model().aliasProductionCode());
                }
                universeInfo("[NoUniverseDbg] recovery: found " + std::to_string(codes.size()) +
                             " local aliases to derive universes from");
                if (s.universeService) {
                    Task<void> creating = s.universeService->createAllUniverses(codes);
                    co_await std::move(creating);
                }
            } catch (const std::exception&) {
                LWExceptionHandler::instance().reportError(Error(std::current_exception()),
                                                           "Universe recovery (createAllUniverses) failed");
            }
            // Set after a failure too. Otherwise a list that stays empty would start the recovery
            // again on every rebuild and never get to the decision.
            UniverseRecoveryFlags::universeRecoveryAttempted = true;
            UniverseRecoveryFlags::universeRecoveryRunning = false;
            if (screen && screen->isShown()) {
                universeInfo(
                    "[NoUniverseDbg] recovery: createAllUniverses done → dispatching UniverseLoadEvent to force a "
                    "rebuild");
                // The new state this brings starts a fresh lookup, which shows either the tiles or
                // the decision.
                s.universes->add(UniverseLoadEvent());
            } else {
                universeWarning(
                    "[NoUniverseDbg] recovery: context not mounted after createAllUniverses — cannot reload");
            }
        }(self, services)
                                                                             .detach();
    });
}

void UniverseScreen::scheduleDecision() {
    QPointer<UniverseScreen> self = this;
    QTimer::singleShot(0, [self] {
        if (!self || !self->isShown()) {
            universeWarning("[NoUniverseDbg] decision callback: context not mounted — no dialog shown");
            return;
        }
        // No update service counts as completed, which leads to the dialog.
        const auto phase =
            self->m_services.update ? self->m_services.update->phase() : IMenuContentUpdate::Phase::completed;
        const bool running = updateRunning(phase);
        universeInfo("[NoUniverseDbg] decision: orchestrator phase=" + phaseName(phase) +
                     ", isUpdateRunning=" + (running ? "true" : "false"));
        if (running) {
            universeInfo("[NoUniverseDbg] decision: update running → closing universe screen and go(/contentUpdate)");
            // Copied before the route is removed, since that may destroy the screen and its
            // services with it.
            MenuScreens screens = self->m_services.screens;
            OverlayNavigator& navigator = OverlayNavigator::of(self);
            if (OverlayRoute* top = navigator.top()) navigator.removeRoute(top);
            if (screens.goToContentUpdate) screens.goToContentUpdate();
            return;
        }
        universeInfo("[NoUniverseDbg] decision: no update running → show No-Universe dialog");
        showNoUniverseDialog(self, self->m_services.update, self->m_services.screens);
    });
}

void showNoUniverseDialog(const QWidget* context, std::shared_ptr<IMenuContentUpdate> update, MenuScreens screens) {
    // One dialog at a time: rebuilds can ask for it repeatedly while it is open. The flag is
    // cleared only when its route ends.
    if (UniverseRecoveryFlags::noUniverseDialogOpen) return;
    UniverseRecoveryFlags::noUniverseDialogOpen = true;
    const QString title = QStringLiteral("No Universe Available");
    universeWarning("[NoUniverseDbg] _showNoUniverseDialog() invoked — presenting \"" + title.toStdString() +
                    "\" dialog");
    // The buttons are made before the dialog that holds them. They share this holder, which is
    // filled in once the dialog exists and turns null when it is deleted.
    auto dialogRef = std::make_shared<QPointer<QWidget>>();
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* updateButton = new GradientElevatedButton(QStringLiteral("Update"), [dialogRef, update, screens] {
        universeWarning("User requested content update");
        if (*dialogRef) closeDialogOf(*dialogRef);
        // The phase is read at the tap, not when the dialog opened, as an update may have begun
        // since. If one is running, the tap goes to its page and does not start another.
        const auto phase = update ? update->phase() : IMenuContentUpdate::Phase::completed;
        if (!updateRunning(phase)) {
            if (update) update->start(false);
        } else if (screens.goToContentUpdate) {
            screens.goToContentUpdate();
        }
    });
    updateButton->setObjectName(QStringLiteral("no_universe_update_button"));
    auto* quit = new RoundTextButton(QStringLiteral("Quit"), [screens] {
        universeWarning("User quit application due to missing universes");
        if (screens.killApp) screens.killApp();
    });
    quit->setObjectName(QStringLiteral("no_universe_quit_button"));
    layout->addStretch();
    layout->addWidget(updateButton);
    layout->addWidget(quit);
    layout->addStretch();
    auto* dialog = new AttentionDialog(
        AttentionDialog::contentText(
            QStringLiteral("No universe could be found. Lorewell cannot continue without at least one universe.")),
        row, title, false);
    dialog->setObjectName(QStringLiteral("no_universe_dialog"));
    *dialogRef = dialog;
    // Waits for the dialog to end and then lets it be shown again. The task is passed as a
    // parameter so that it lives in the coroutine's frame.
    [](Task<RouteResult> shown) -> Task<void> {
        co_await shown;
        UniverseRecoveryFlags::noUniverseDialogOpen = false;
    }(showKitDialog(context, dialog, false))
                                       .detach();
}

void UniverseScreen::layoutGrid() {
    const QSizeF window = Responsive::windowSize(this);
    // The number of columns follows the window's shape, while the tile sizes follow the area's
    // width.
    const int columns = columnsFor(window);
    // No frame and no scroll bars: the viewport is as wide as the area, even before it is shown.
    const double w = m_gridArea->width();
    const double h = tileHeight(w, columns);
    const double tileWidth = (w - (columns - 1) * 10.0) / columns;
    // Tiles fill row by row, 10 apart across and 15 down. In an area of 810 with two columns they
    // are 400 wide, and the third one starts the second row at about y = 148.
    for (std::size_t i = 0; i < m_tiles.size(); ++i) {
        const int column = static_cast<int>(i) % columns;
        const int row = static_cast<int>(i) / columns;
        m_tiles[i]->setGeometry(QRectF(column * (tileWidth + 10), row * (h + 15), tileWidth, h).toRect());
    }
    // Rounds up: three tiles in two columns give (3 + 1) / 2 = 2 rows. The last row needs no gap
    // below it, hence the 15 taken off; with no tiles that would be -15, so the height is held at
    // 0.
    const int rows = (static_cast<int>(m_tiles.size()) + columns - 1) / columns;
    m_grid->resize(static_cast<int>(w), std::max(0, static_cast<int>(std::ceil(rows * (h + 15) - 15))));
}

void UniverseScreen::resizeEvent(QResizeEvent*) {
    // The title band that paintEvent() fills with text has the same height; the two must change
    // together.
    const int bar = 64;
    if (m_close != nullptr) m_close->setGeometry(8, 8, 48, 48);
    int bottom = height();
    if (m_restore != nullptr && !m_restore->isHidden()) {
        const int bw = std::min(320, width() - 32);
        m_restore->setGeometry((width() - bw) / 2, height() - 16 - 48, bw, 48);
        // The area ends above the button. At a height of 600 the button starts at 536 and bottom
        // is 520, so the area runs from 72 to 512; without the button it runs to 592.
        bottom = height() - 16 - 48 - 16;
    }
    const QRect area(8, bar + 8, width() - 16, std::max(0, bottom - bar - 16));
    m_loading->setGeometry(area);
    m_error->setGeometry(area);
    // The grid's area must have its new width before layoutGrid(), which derives the tile sizes
    // from it.
    m_gridArea->setGeometry(area);
    layoutGrid();
}

void UniverseScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(MainColors::dark));
    p.setPen(QColor::fromRgba(MainColors::ultraLight));
    p.setFont(kitFont(20, 700));
    p.drawText(QRectF(0, 0, width(), 64), Qt::AlignCenter, QStringLiteral("Select a Universe"));
}

// Offers no close button, but the restore button. The services go to the base as a copy, so the
// parameter can still be read for the first phase.
UniverseScreenStartupScreen::UniverseScreenStartupScreen(UniverseScreenServices services, QWidget* parent)
    : UniverseScreen(false, true, services, parent),
      m_lastPhase(services.update ? services.update->phase() : IMenuContentUpdate::Phase::completed) {
    // A background download is quiet here: it neither closes the chooser nor counts as the start
    // of an update.
    auto quiet = [](IMenuContentUpdate::Phase phase) {
        return phase == IMenuContentUpdate::Phase::idle || phase == IMenuContentUpdate::Phase::completed ||
               phase == IMenuContentUpdate::Phase::backgroundDownload;
    };
    if (!services.update) return;
    QPointer<UniverseScreenStartupScreen> self = this;
    // During construction the screen is in no route yet, so an update that already runs can only
    // close it from the event loop. If it is not on show by then, nothing is removed.
    QTimer::singleShot(0, this, [self, quiet] {
        if (!self || !self->isShown()) return;
        const auto phase = self->m_lastPhase;
        if (!quiet(phase)) {
            universeWarning("[NoUniverseDbg] startup universe dialog opened while update is running (phase=" +
                            phaseName(phase) + ") → closing it");
            OverlayNavigator& navigator = OverlayNavigator::of(self);
            if (OverlayRoute* top = navigator.top()) navigator.removeRoute(top);
        }
    });
    m_updates = services.update->phaseStream().listen(this, [this, quiet](const IMenuContentUpdate::Phase& phase) {
        // Only the step from quiet to busy closes the chooser. Idle to background download does
        // not, nor does a change between two busy phases.
        const bool started = quiet(m_lastPhase) && !quiet(phase);
        // Stored before the route is removed, since the screen may not outlive that.
        m_lastPhase = phase;
        if (started) {
            universeWarning("[NoUniverseDbg] update started while startup universe dialog is open (phase=" +
                            phaseName(phase) + ") → closing it");
            OverlayNavigator& navigator = OverlayNavigator::of(this);
            if (OverlayRoute* top = navigator.top()) navigator.removeRoute(top);
        }
    });
}

}  // namespace lw
