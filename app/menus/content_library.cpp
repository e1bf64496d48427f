/*
 * Shows the installed assets in two steps: a page of category tiles with counts, and for each tile
 * a searchable, grouped list. ContentLibraryCategories maps asset kinds to categories, and the
 * counts, the filter and the grouping all go through that mapping. Both screens load the aliases
 * in a coroutine, show an indicator until then and create the rest of their widgets afterwards, so
 * their layout code has to cope with widgets that do not exist yet. The list screen keeps its
 * aliases and derives groups and rows anew whenever the search text or the window's orientation
 * changes.
 */
#include "menus/content_library.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QtConcurrent>

#include <algorithm>
#include <map>

#include "content/asset_rows.h"
#include "content/installed_asset_size.h"
#include "menus/menu_parts.h"
#include "menus/menu_routes.h"
#include "menus/menu_text_field.h"
#include "model/lw_alias_tag.h"
#include "services/global_data.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/indicators.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/popup.h"
#include "uikit/responsive.h"
#include "uikit/thin_scroll_bar.h"

namespace lw {

namespace fs = std::filesystem;
using LibraryCategory = ContentLibraryCategory;

// --- categories -------------------------------------------------------------------------------

const std::vector<LibraryCategory>& ContentLibraryCategories::all() {
    // This order is also the order of the tiles, filled row by row from the left, since visible()
    // only leaves entries out.
    static const std::vector<LibraryCategory> values = {
        LibraryCategory::global, LibraryCategory::local,  LibraryCategory::music, LibraryCategory::presets,
        LibraryCategory::skins,  LibraryCategory::sounds, LibraryCategory::meta};
    return values;
}

std::vector<LibraryCategory> ContentLibraryCategories::visible(bool developer) {
    std::vector<LibraryCategory> out;
    for (LibraryCategory c : all()) {
        // Outside developer mode the meta category is dropped, and with it the only place where
        // assets of unknown kind are listed.
        if (c != LibraryCategory::meta || developer) out.push_back(c);
    }
    return out;
}

QString ContentLibraryCategories::label(LibraryCategory category) {
    switch (category) {
        case LibraryCategory::global: return QStringLiteral("Global");
        case LibraryCategory::local: return QStringLiteral("Locations");
        case LibraryCategory::music: return QStringLiteral("Music");
        case LibraryCategory::presets: return QStringLiteral("Presets");
        case LibraryCategory::skins: return QStringLiteral("Skins");
        case LibraryCategory::sounds: return QStringLiteral("Sounds");
        case LibraryCategory::meta: return QStringLiteral("Meta");
    }
    // The switch has no default case, so a compiler can warn when a new category has no label.
    // This return only serves values outside the enumeration.
    return {};
}

QColor ContentLibraryCategories::color(LibraryCategory category) {
    switch (category) {
        case LibraryCategory::global: return QColor(0x21, 0x96, 0xF3);
        case LibraryCategory::local: return QColor(0x4C, 0xAF, 0x50);
        case LibraryCategory::music: return QColor(0xFF, 0x98, 0x00);
        case LibraryCategory::presets: return QColor(0xE9, 0x1E, 0x63);
        case LibraryCategory::skins: return QColor(0xFF, 0xEB, 0x3B);
        case LibraryCategory::sounds: return QColor(0x9C, 0x27, 0xB0);
        case LibraryCategory::meta: return QColor(0x00, 0xBC, 0xD4);
    }
    return {};
}

const std::vector<AssetVariantType>& ContentLibraryCategories::kinds(LibraryCategory category) {
    using T = AssetVariantType;
    // Each kind stands under exactly one category, so no asset is counted twice. Unknown belongs
    // to meta, which keeps assets without a kind countable. The order within the meta list matters
    // too: contentLibraryGroups derives the order of its groups from it.
    static const std::map<LibraryCategory, std::vector<AssetVariantType>> table = {
        {LibraryCategory::global, {T::global}},
        {LibraryCategory::local, {T::local}},
        {LibraryCategory::music, {T::music}},
        {LibraryCategory::presets, {T::preset}},
        {LibraryCategory::skins, {T::skin}},
        {LibraryCategory::sounds, {T::sound}},
        {LibraryCategory::meta, {T::meta, T::lwmap, T::lwconfig, T::universe, T::unknown}}};
    // at() throws for a category without an entry, so a new category needs one here before it is
    // used.
    return table.at(category);
}

std::optional<QString> ContentLibraryCategories::icon(LibraryCategory category) {
    switch (category) {
        case LibraryCategory::global: return QStringLiteral("assets/images/content library icons/globals_icon.PNG");
        case LibraryCategory::local: return QStringLiteral("assets/images/content library icons/locations_icon.png");
        case LibraryCategory::music: return QStringLiteral("assets/images/content library icons/music_icon.PNG");
        case LibraryCategory::presets: return QStringLiteral("assets/images/content library icons/presets_icon.PNG");
        case LibraryCategory::skins: return QStringLiteral("assets/images/content library icons/skins_icon.PNG");
        case LibraryCategory::sounds: return QStringLiteral("assets/images/content library icons/sounds_icon.png");
        // Without an icon iconRect() is empty, and the tile is painted with its gradient and texts
        // alone.
        case LibraryCategory::meta: return std::nullopt;
    }
    return std::nullopt;
}

// A factor on the icon's usual 0.6 of the tile height: presets come to 0.66 and sounds to 0.72.
double ContentLibraryCategories::iconScale(LibraryCategory category) {
    switch (category) {
        case LibraryCategory::presets: return 1.1;
        case LibraryCategory::sounds: return 1.2;
        default: return 1.0;
    }
}

bool ContentLibraryCategories::groupsByUniverse(LibraryCategory category) {
    // Music is one plain list and meta is grouped by kind. contentLibraryGroups tests for these
    // two categories itself, so a change here has to be made there as well.
    return category != LibraryCategory::music && category != LibraryCategory::meta;
}

// The alias record's own kind when it has one, else its variant's, else unknown.
AssetVariantType ContentLibraryCategories::assetTypeOf(const Alias& alias) {
    if (const auto& own = alias.model().assetType()) return *own;
    if (alias.av()) return alias.av()->getAssetVariantType();
    return AssetVariantType::unknown;
}

bool ContentLibraryCategories::matches(LibraryCategory category, const Alias& alias) {
    const std::vector<AssetVariantType>& list = kinds(category);
    // An alias whose kind cannot be determined yields unknown and therefore matches meta.
    return std::find(list.begin(), list.end(), assetTypeOf(alias)) != list.end();
}

int ContentLibraryCategories::countOf(LibraryCategory category, const std::vector<Alias>& aliases) {
    return static_cast<int>(
        std::count_if(aliases.begin(), aliases.end(), [category](const Alias& a) { return matches(category, a); }));
}

QString ContentLibraryCategories::countText(int count) {
    // Only 1 takes the singular, so an empty category reads "0 Assets".
    return count == 1 ? QStringLiteral("1 Asset") : QString::number(count) + QStringLiteral(" Assets");
}

// --- asset list contents ----------------------------------------------------------------------

namespace {

// Lower case by character code, as the list sorts and searches.
QString contentLibraryLower(const std::string& text) { return QString::fromStdString(text).toLower(); }

void sortByName(std::vector<Alias>& aliases) {
    // The sort is stable, so names that differ only in case keep the order in which they came.
    std::stable_sort(aliases.begin(), aliases.end(), [](const Alias& a, const Alias& b) {
        return contentLibraryLower(a.model().name()) < contentLibraryLower(b.model().name());
    });
}

QString kindHeading(AssetVariantType type) {
    // Unknown gets a fixed heading here and is not passed to displayName.
    if (type == AssetVariantType::unknown) return QStringLiteral("Unknown");
    return QString::fromStdString(AssetVariantTypes::displayName(type));
}

// Builds the still empty group for a universe tag. The first universe with that tag supplies label
// and priority; without a match, for instance while the universes are not loaded, the tag itself
// is the label and the priority is 0.
ContentLibraryGroup universeGroup(const std::string& tag, const std::vector<Universe>& universes) {
    for (const Universe& universe : universes) {
        if (universe.tag() != tag) continue;
        // A universe without a tag list takes the getter's default number, so it sorts like one
        // whose priority has that value.
        const std::int64_t priority =
            universe.tagItemList()
                ? LWAliasTagGetter(*universe.tagItemList()).getValueAsInt(LWAliasTag::displayPriority, false)
                : LWAliasTagGetter::defaultInt;
        return {QString::fromStdString(universe.defaultDisplayName().value_or(tag)), priority, false, {}};
    }
    return {QString::fromStdString(tag), 0, false, {}};
}

}  // namespace

// Filters by category and search text, sorts what is left by name, collects it into groups and
// then orders the groups. An empty result means that nothing matched, and groups are only created
// for an alias, so none is ever empty.
std::vector<ContentLibraryGroup> contentLibraryGroups(LibraryCategory category, const std::vector<Alias>& aliases,
                                                      const QString& search, const std::vector<Universe>& universes) {
    // The search ignores case and outer spaces: " Cave " looks for "cave" anywhere in the name,
    // and a text of spaces alone filters nothing.
    const QString needle = search.trimmed().toLower();
    std::vector<Alias> kept;
    for (const Alias& alias : aliases) {
        if (!ContentLibraryCategories::matches(category, alias)) continue;
        if (!needle.isEmpty() && !contentLibraryLower(alias.model().name()).contains(needle)) continue;
        kept.push_back(alias);
    }
    sortByName(kept);

    std::vector<ContentLibraryGroup> groups;
    if (category == LibraryCategory::music) {
        // Music has a single group without a label, for which the list shows no heading.
        if (!kept.empty()) groups.push_back({QString(), 0, false, std::move(kept)});
        return groups;
    }
    // Keyed by the kind or the universe tag; "" is the group without universe.
    std::map<std::string, ContentLibraryGroup> byKey;
    // The map would hand the groups back in key order. This list remembers the order of first
    // appearance, so groups that tie in the sort below follow the names of their first assets.
    std::vector<std::string> order;
    for (const Alias& alias : kept) {
        std::string key;
        ContentLibraryGroup fresh;
        if (category == LibraryCategory::meta) {
            const AssetVariantType type = ContentLibraryCategories::assetTypeOf(alias);
            key = AssetVariantTypes::name(type);
            const std::vector<AssetVariantType>& list = ContentLibraryCategories::kinds(category);
            const auto at = std::find(list.begin(), list.end(), type);
            // The negated position makes the descending sort by priority follow the order of
            // kinds(): meta gets 0, lwmap -1, lwconfig -2, universe -3 and unknown -4. The aliases
            // here have passed matches(), so their kind is found in the list.
            fresh = {
                kindHeading(type), at == list.end() ? 1 : -static_cast<std::int64_t>(at - list.begin()), false, {}};
        } else {
            const std::optional<std::string> tag = alias.universe().tag();
            if (!tag) {
                fresh = {QStringLiteral("All Universe"), 0, true, {}};
            } else {
                // The prefix keeps a universe whose tag is empty apart from the group without
                // universe: the keys are "u:" and "".
                key = "u:" + *tag;
                fresh = universeGroup(*tag, universes);
            }
        }
        auto found = byKey.find(key);
        if (found == byKey.end()) {
            // Only the first alias of a key brings its group along; for later ones the prepared
            // group is discarded and the existing one is filled.
            found = byKey.emplace(key, std::move(fresh)).first;
            order.push_back(key);
        }
        found->second.aliases.push_back(alias);
    }
    for (const std::string& key : order) groups.push_back(std::move(byKey.at(key)));
    std::stable_sort(groups.begin(), groups.end(), [](const ContentLibraryGroup& a, const ContentLibraryGroup& b) {
        // The group without universe goes last whatever its priority. Among the others the higher
        // priority comes first, so 5 stands before 0 and 0 before -1, and equal priorities are
        // ordered by label without regard to case.
        if (a.withoutUniverse != b.withoutUniverse) return b.withoutUniverse;
        if (a.priority != b.priority) return a.priority > b.priority;
        return a.label.toLower() < b.label.toLower();
    });
    for (ContentLibraryGroup& group : groups) sortByName(group.aliases);
    return groups;
}

QString contentFolderSizeText(std::optional<std::uint64_t> bytes) {
    // No value means that the sum is still being worked out.
    if (!bytes) return QStringLiteral("Calculating total asset size...");
    return QStringLiteral("Total Content Folder Size: ") +
           QString::number(static_cast<double>(*bytes) / 1048576.0, 'f', 2) + QStringLiteral(" MB");
}

// --- two columns ------------------------------------------------------------------------------

namespace {

// Puts one or two widgets side by side in equal columns and, as their Qt parent, owns them. With
// an odd number of items the second is null; the first then keeps its half width, so that it lines
// up with the rows above.
class TwoColumnRow : public QWidget {
public:
    TwoColumnRow(QWidget* first, QWidget* second) : m_first(first), m_second(second) {
        setObjectName(QStringLiteral("two_column_row"));
        m_first->setParent(this);
        if (m_second) m_second->setParent(this);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int half = columnWidth(width);
        // The row is as tall as the taller of its two items at column width.
        return std::max(itemHeight(m_first, half), m_second ? itemHeight(m_second, half) : 0);
    }
    QSize sizeHint() const override { return QSize(640, heightForWidth(640)); }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int half = columnWidth(width());
        m_first->setGeometry(0, 0, half, itemHeight(m_first, half));
        // The second item is placed from the right edge, so the gap takes up an odd pixel: a width
        // of 640 gives columns of 304 and a gap of 32, a width of 641 the same columns and a gap
        // of 33.
        if (m_second) m_second->setGeometry(width() - half, 0, half, itemHeight(m_second, half));
    }

private:
    // The 32 are the gap between the columns. Rows narrower than that give columns of 0 rather
    // than a negative width.
    static int columnWidth(int width) { return std::max(0, (width - 32) / 2); }
    static int itemHeight(const QWidget* item, int width) {
        return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    }
    QWidget* m_first;
    QWidget* m_second;
};

}  // namespace

std::vector<QWidget*> arrangeInTwoColumns(const std::vector<QWidget*>& items) {
    std::vector<QWidget*> rows;
    // Pairs are filled from left to right: five items become three rows, the last one with its
    // right half empty.
    for (std::size_t i = 0; i < items.size(); i += 2) {
        rows.push_back(new TwoColumnRow(items[i], i + 1 < items.size() ? items[i + 1] : nullptr));
    }
    return rows;
}

// --- category tile ----------------------------------------------------------------------------

namespace {

// The icons' artwork: a Material Icons glyph per category, standing in for the bundle image.
QString iconGlyph(LibraryCategory category) {
    switch (category) {
        case LibraryCategory::global: return QStringLiteral("public");
        case LibraryCategory::local: return QStringLiteral("place");
        case LibraryCategory::music: return QStringLiteral("music_note");
        case LibraryCategory::presets: return QStringLiteral("tune");
        case LibraryCategory::skins: return QStringLiteral("palette");
        case LibraryCategory::sounds: return QStringLiteral("graphic_eq");
        case LibraryCategory::meta: return {};
    }
    return {};
}

fs::path contentFolderOf(const ContentLibraryServices& services) {
    return services.contentFolder.value_or(fs::path(GlobalData::instance().filePaths.contentPath));
}

// Returns a copy of the universes known at this moment, or none when there is no bloc, it has not
// loaded or its list is null. Grouping then falls back to the raw tags.
std::vector<Universe> loadedUniverses(const std::shared_ptr<UniverseBloc>& bloc) {
    if (!bloc) return {};
    const auto* loaded = dynamic_cast<const UniverseLoadedState*>(bloc->state().get());
    if (!loaded || !loaded->universes) return {};
    return *loaded->universes;
}

QScrollArea* plainScroll(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    useThinScrollBars(scroll);
    KineticScroll::enable(scroll);
    scroll->setFrameShape(QFrame::NoFrame);
    // The held widget takes the width of the viewport, which suits the list; the tile page
    // switches this off again and sizes its grid itself.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

}  // namespace

ContentLibraryCategoryTile::ContentLibraryCategoryTile(LibraryCategory category, int count, std::function<void()> onTap,
                                                       QWidget* parent)
    : QWidget(parent), m_category(category), m_count(count), m_onTap(std::move(onTap)) {
    // The name comes from the label and not from the enumerator, so the tile of the local category
    // is "content_library_tile_locations".
    setObjectName(QStringLiteral("content_library_tile_") + ContentLibraryCategories::label(category).toLower());
    setCursor(Qt::PointingHandCursor);
}

QRectF ContentLibraryCategoryTile::iconRect() const {
    if (!ContentLibraryCategories::icon(m_category)) return {};
    // Presets on a tile of 300 by 100 give a side of 66, placed at x 222 and y 17, that is 12 from
    // the right edge and centred in height.
    const double side = 0.6 * ContentLibraryCategories::iconScale(m_category) * height();
    return QRectF(width() - side - 12, (height() - side) / 2, side, side);
}

void ContentLibraryCategoryTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    const QColor colour = ContentLibraryCategories::color(m_category);
    const QColor toward(static_cast<int>(colour.red() * 0.45), static_cast<int>(colour.green() * 0.45),
                        static_cast<int>(colour.blue() * 0.45));
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, colour);
    gradient.setColorAt(1, toward);
    p.fillPath(shape, gradient);
    // A black layer of about 30 percent darkens the gradient, so that the white texts stand out on
    // bright colours such as the yellow of the skins.
    p.fillPath(shape, QColor(0, 0, 0, 77));
    if (!iconRect().isEmpty()) {
        p.save();
        // The clip keeps the glyph within the rounded corners on a tile too narrow for it.
        p.setClipPath(shape);
        KitContent::icon(iconGlyph(m_category), iconRect().height(), QColor(255, 255, 255, 38))
            .paint(p, iconRect(), true);
        p.restore();
    }
    const QFont labelFont = kitFont(20, 700);
    const QFont countFont = kitFont(14, 400);
    const double countHeight = QFontMetricsF(countFont).height();
    const double labelHeight = QFontMetricsF(labelFont).height();
    // The texts are stacked from the bottom: the count ends 14 above the lower edge, and the label
    // sits directly on top of it.
    const QRectF countBox(16, height() - 14 - countHeight, width() - 32, countHeight);
    const QRectF labelBox(16, countBox.top() - labelHeight, width() - 32, labelHeight);
    p.setPen(Qt::white);
    p.setFont(labelFont);
    p.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter, ContentLibraryCategories::label(m_category));
    p.setPen(QColor(255, 255, 255, 210));
    p.setFont(countFont);
    p.drawText(countBox, Qt::AlignLeft | Qt::AlignVCenter, countText());
}

// A press that the tap tracker does not take is left unaccepted, so Qt offers it to the parent
// widget.
void ContentLibraryCategoryTile::mousePressEvent(QMouseEvent* event) { event->setAccepted(m_tap.press(event)); }

void ContentLibraryCategoryTile::mouseReleaseEvent(QMouseEvent* event) {
    if (m_tap.release(event, this) && m_onTap) m_onTap();
}

// --- overview ---------------------------------------------------------------------------------

ContentLibraryScreen::ContentLibraryScreen(ContentLibraryServices services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)), m_developer(Util::isDeveloper()) {
    setObjectName(QStringLiteral("content_library_screen"));
    m_bar = menuPageBar(QStringLiteral("Content Library"), this);
    m_loading = new LoadingIndicator(this);
    OwnerScope scope(m_lifetime.token());
    loadAliases().detach();
    // The sum runs beside the loading of the aliases, and either may finish first. build() uses a
    // sum that is already stored, and sumFolder() updates the line if it already exists.
    if (m_developer) sumFolder().detach();
}

Task<RouteResult> ContentLibraryScreen::show(const QWidget* context, ContentLibraryServices services) {
    auto* screen = new ContentLibraryScreen(std::move(services));
    return showKitDialog(context, screen, true);
}

std::function<void(const QWidget*)> contentLibraryMenuEntry(ContentLibraryServices services) {
    // The services are copied into the entry, so it can be called long after the caller's own
    // object is gone.
    return [services](const QWidget* context) { ContentLibraryScreen::show(context, services).detach(); };
}

Task<void> ContentLibraryScreen::loadAliases() {
    QPointer<ContentLibraryScreen> self(this);
    std::vector<Alias> aliases = co_await m_services.aliases->getAllAliases();
    // The screen may have been closed during the wait; no member may be touched in that case.
    if (!self) co_return;
    self->m_aliases = std::move(aliases);
    self->build();
}

Task<void> ContentLibraryScreen::sumFolder() {
    QPointer<ContentLibraryScreen> self(this);
    // The path is fetched before the wait and copied into the worker's lambda, so the pool thread
    // that walks the folder does not touch the widget.
    const fs::path folder = contentFolderOf(m_services);
    // Named locals: g++ 12 mishandles temporaries with captures inside a co_await.
    auto summing = whenFinished(QtConcurrent::run([folder] { return contentFolderBytes(folder); }));
    std::optional<std::uint64_t> bytes = co_await std::move(summing);
    // Without a result the line keeps its "Calculating" text.
    if (!self || !bytes) co_return;
    self->m_folderBytes = bytes;
    if (auto* label = qobject_cast<QLabel*>(self->m_sizeLine)) label->setText(contentFolderSizeText(bytes));
}

QString ContentLibraryScreen::sizeText() const {
    return m_developer ? contentFolderSizeText(m_folderBytes) : QString();
}

// Runs once, after m_aliases has been set, since the tile counts read it. The widgets come too
// late for earlier resize events, so the layout has to be done at the end.
void ContentLibraryScreen::build() {
    m_loading->hide();
    auto* scroll = plainScroll(this);
    m_scroll = scroll;
    m_grid = new QWidget;
    m_grid->setObjectName(QStringLiteral("content_library_grid"));
    scroll->setWidget(m_grid);
    // layoutBody() sizes the grid itself, so that it can be taller than the viewport and scroll.
    scroll->setWidgetResizable(false);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // QScrollArea fills what it holds with the palette's window colour.
    m_grid->setAutoFillBackground(false);
    for (LibraryCategory category : ContentLibraryCategories::visible(m_developer)) {
        auto* tile = new ContentLibraryCategoryTile(
            category, ContentLibraryCategories::countOf(category, *m_aliases),
            [this, category] { openCategory(category); }, m_grid);
        m_tiles.push_back(tile);
    }
    if (m_developer) {
        QLabel* line = kitText(contentFolderSizeText(m_folderBytes), 14, 400, MainColors::light2);
        line->setObjectName(QStringLiteral("content_library_size_line"));
        line->setParent(this);
        m_sizeLine = line;
    }
    auto* close = new GradientElevatedButton(
        QStringLiteral("Close"), [this] { closeRouteOf(this); }, false, this);
    close->setObjectName(QStringLiteral("content_library_close_button"));
    m_close = close;
    // Qt does not show children that are added to an already visible parent by itself.
    scroll->show();
    if (m_sizeLine) m_sizeLine->show();
    close->show();
    layoutBody();
}

int ContentLibraryScreen::tileHeight() const {
    if (!m_scroll) return 0;
    // Three rows with two gaps of 15 fill the scroll area: a height of 480 gives tiles of 150. In
    // low windows tiles stop shrinking at 100 and the page scrolls.
    return std::max(100, (m_scroll->height() - 30) / 3);
}

void ContentLibraryScreen::layoutBody() {
    layoutMenuPageBar(m_bar, width());
    const QRect body(16, kMenuPageBarHeight + 8, width() - 32, height() - kMenuPageBarHeight - 24);
    m_loading->setGeometry(body);
    // Resize events arrive before the aliases do; until build() has run there is only the bar and
    // the indicator to place.
    if (!m_scroll) return;
    int bottom = body.bottom();
    const int closeHeight = 48;
    const int closeWidth = std::min(body.width(), 220);
    // The body is filled from the bottom up: the button, then the size line if there is one, and
    // the scroll area gets the rest. QRect::bottom() is the last row inside the rectangle, hence
    // the +1 in these sums.
    m_close->setGeometry(body.center().x() - closeWidth / 2, bottom - closeHeight + 1, closeWidth, closeHeight);
    bottom -= closeHeight + 12;
    if (m_sizeLine) {
        m_sizeLine->setGeometry(body.left(), bottom - 24 + 1, body.width(), 24);
        bottom -= 24 + 8;
    }
    // This has to come before tileHeight(), which reads the height of the scroll area.
    m_scroll->setGeometry(body.left(), body.top(), body.width(), bottom - body.top() + 1);
    const int tile = tileHeight();
    const int columnWidth = (body.width() - 10) / 2;
    // Rounds up: seven tiles need four rows, six need three. With tiles of 150 four rows come to
    // 600 plus three gaps of 15, so 645.
    const int rows = (static_cast<int>(m_tiles.size()) + 1) / 2;
    m_grid->resize(body.width(), rows * tile + std::max(0, rows - 1) * 15);
    for (std::size_t i = 0; i < m_tiles.size(); ++i) {
        const int row = static_cast<int>(i) / 2;
        const int column = static_cast<int>(i) % 2;
        m_tiles[i]->setGeometry(column * (columnWidth + 10), row * (tile + 15), columnWidth, tile);
    }
}

void ContentLibraryScreen::openCategory(LibraryCategory category) {
    showKitDialog(this, new ContentLibraryAssetListScreen(category, m_services), true).detach();
}

QSize ContentLibraryScreen::sizeHint() const { return menuPageSize(this); }

void ContentLibraryScreen::resizeEvent(QResizeEvent*) { layoutBody(); }

void ContentLibraryScreen::paintEvent(QPaintEvent*) { paintMenuPage(this); }

// --- asset list -------------------------------------------------------------------------------

ContentLibraryAssetListScreen::ContentLibraryAssetListScreen(LibraryCategory category, ContentLibraryServices services,
                                                             QWidget* parent)
    : QWidget(parent), m_category(category), m_services(std::move(services)) {
    setObjectName(QStringLiteral("content_library_asset_list"));
    m_bar = menuPageBar(ContentLibraryCategories::label(category), this);
    m_loading = new LoadingIndicator(this);
    // Each opening drops the cached sizes before a row is built, so a size from an earlier visit
    // is not reused.
    InstalledAssetSize::clearCache();
    OwnerScope scope(m_lifetime.token());
    loadAliases().detach();
}

Task<void> ContentLibraryAssetListScreen::loadAliases() {
    QPointer<ContentLibraryAssetListScreen> self(this);
    std::vector<Alias> aliases = co_await m_services.aliases->getAllAliases();
    if (!self) co_return;
    self->m_aliases = std::move(aliases);
    self->m_loading->hide();
    self->rebuildList();
}

void ContentLibraryAssetListScreen::setSearch(const QString& text) {
    // A new text goes through the field, whose change signal stores it and rebuilds; returning
    // here avoids a second rebuild. Without a field, or when it already holds the text, no signal
    // would come, so the lines below do the work.
    if (m_search && m_search->text() != text) {
        m_search->setText(text);  // the field's change handler rebuilds
        return;
    }
    m_searchText = text;
    rebuildList();
}

QString ContentLibraryAssetListScreen::bodyState() const {
    if (!m_aliases) return QStringLiteral("loading");
    // This is asked before the groups, because they are empty in both cases and only the count
    // tells an empty category from a search without hits.
    if (ContentLibraryCategories::countOf(m_category, *m_aliases) == 0) return QStringLiteral("none installed");
    if (m_groups.empty()) return QStringLiteral("no match");
    return QStringLiteral("list");
}

QString ContentLibraryAssetListScreen::messageText() const {
    // isVisible() also depends on the ancestors, so the text is empty as long as the screen itself
    // is not shown.
    if (auto* label = qobject_cast<QLabel*>(m_message); label && label->isVisible()) return label->text();
    return {};
}

std::vector<QString> ContentLibraryAssetListScreen::headingTexts() const {
    std::vector<QString> out;
    if (m_category == LibraryCategory::music) return out;
    for (const ContentLibraryGroup& group : m_groups) {
        // Headings and groups share their index, which rebuildList() relies on. The number counts
        // the assets that passed the search, not all that are installed.
        out.push_back(group.label + QStringLiteral(" (") + QString::number(group.aliases.size()) + QStringLiteral(")"));
    }
    return out;
}

namespace {

// A group's heading: the label with its count over a divider line.
class GroupHeading : public QWidget {
public:
    explicit GroupHeading(QString text) : m_text(std::move(text)) {
        setObjectName(QStringLiteral("content_library_group_heading"));
        setFixedHeight(40);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(kitFont(16, 700));
        p.setPen(QColor::fromRgba(MainColors::ultraLight));
        p.drawText(QRectF(4, 0, width() - 8, height() - 8), Qt::AlignLeft | Qt::AlignVCenter, m_text);
        p.fillRect(QRectF(0, height() - 4, width(), 1), QColor::fromRgba(MainColors::light1));
    }

private:
    QString m_text;
};

}  // namespace

// Brings the widgets in line with aliases, search text and orientation. The message, the search
// field and the scroll area are created when first needed and then reused, while groups and rows
// are made anew on each call.
void ContentLibraryAssetListScreen::rebuildList() {
    if (!m_aliases) return;
    const int installed = ContentLibraryCategories::countOf(m_category, *m_aliases);
    if (!m_message) {
        QLabel* message = kitText(QString(), 16, 400, MainColors::ultraLight);
        message->setObjectName(QStringLiteral("content_library_message"));
        message->setParent(this);
        m_message = message;
    }
    auto* message = static_cast<QLabel*>(m_message);
    // With nothing installed there is nothing to search, so the field and the scroll area are not
    // created and the message gets the whole body.
    if (installed == 0) {
        message->setText(QStringLiteral("No ") + ContentLibraryCategories::label(m_category) +
                         QStringLiteral(" assets installed."));
        message->show();
        layoutBody();
        return;
    }
    // The field must survive a rebuild: its own change signal triggers this method, and a new
    // field would lose the focus and the typed text.
    if (!m_search) {
        m_search = new MenuTextField({QStringLiteral("Search..."), QStringLiteral("search"), false, {}}, this);
        m_search->setObjectName(QStringLiteral("content_library_search"));
        QObject::connect(m_search->edit(), &QLineEdit::textChanged, this, [this](const QString& text) {
            m_searchText = text;
            rebuildList();
        });
        m_search->show();
        auto* scroll = plainScroll(this);
        m_column = new MenuColumn(4);
        scroll->setWidget(m_column);
        m_column->setAutoFillBackground(false);
        m_scroll = scroll;
        scroll->show();
    }
    m_groups = contentLibraryGroups(m_category, *m_aliases, m_searchText, loadedUniverses(m_services.universes));
    m_column->clear();
    // These pointers refer to widgets of the column, so the two are emptied together.
    m_rows.clear();
    const bool landscape = Responsive::isLandscape(Responsive::windowSize(this));
    // Remembered for resizeEvent(), which rebuilds the rows when the window no longer has this
    // orientation.
    m_landscape = landscape;
    const fs::path folder = contentFolderOf(m_services);
    const std::vector<QString> headings = headingTexts();
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
        if (!headings.empty()) m_column->add(new GroupHeading(headings[g]));
        std::vector<QWidget*> items;
        for (const Alias& alias : m_groups[g].aliases) {
            auto* row = new AliasWidget(alias, folder);
            row->layout()->setContentsMargins(8, 6, 8, 6);
            items.push_back(row);
        }
        // Pairing happens within a group, so three assets fill two rows and the next group starts
        // below its own heading. In landscape m_rows therefore holds the paired rows and not the
        // single assets.
        if (landscape) items = arrangeInTwoColumns(items);
        for (QWidget* row : items) {
            m_column->add(row);
            m_rows.push_back(row);
        }
    }
    message->setText(QStringLiteral("No assets match your search."));
    message->setVisible(m_groups.empty());
    // The message and the list take the same place, and exactly one of them is visible.
    m_scroll->setVisible(!m_groups.empty());
    layoutBody();
}

void ContentLibraryAssetListScreen::layoutBody() {
    layoutMenuPageBar(m_bar, width());
    const QRect body(16, kMenuPageBarHeight + 8, width() - 32, height() - kMenuPageBarHeight - 24);
    m_loading->setGeometry(body);
    if (m_message) m_message->setGeometry(body);
    // The scroll area and the message exist whenever the field does, because rebuildList() creates
    // all of them before it lays out; the lines below use them without a check.
    if (!m_search) return;
    const int fieldHeight = m_search->heightForWidth(body.width());
    m_search->setGeometry(body.left(), body.top(), body.width(), fieldHeight);
    const QRect below(body.left(), body.top() + fieldHeight + 8, body.width(), body.height() - fieldHeight - 8);
    m_scroll->setGeometry(below);
    m_message->setGeometry(below);
}

QSize ContentLibraryAssetListScreen::sizeHint() const { return menuPageSize(this); }

void ContentLibraryAssetListScreen::resizeEvent(QResizeEvent*) {
    // The list may have been built before the screen was in its window, and the window
    // may turn: the rows follow its orientation.
    if (m_landscape && *m_landscape != Responsive::isLandscape(Responsive::windowSize(this))) {
        rebuildList();
        return;
    }
    layoutBody();
}

void ContentLibraryAssetListScreen::paintEvent(QPaintEvent*) { paintMenuPage(this); }

}  // namespace lw
