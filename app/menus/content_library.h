#pragma once

// The content library: what is installed, in seven categories with their counts, and per
// category the installed aliases with a search, grouped by universe or by asset kind. It
// only reads the alias repository and the universe holder.

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "catalogue/alias_model.h"
#include "catalogue/alias_repository.h"
#include "catalogue/universe_bloc.h"
#include "runtime/task.h"
#include "uikit/navigator.h"
#include "uikit/tap.h"

namespace lw {

class LoadingIndicator;
class MenuColumn;
class MenuTextField;

enum class ContentLibraryCategory { global, local, music, presets, skins, sounds, meta };

namespace ContentLibraryCategories {
// All seven in the overview's order.
const std::vector<ContentLibraryCategory>& all();
// The six, and Meta last in developer mode.
std::vector<ContentLibraryCategory> visible(bool developer);
QString label(ContentLibraryCategory category);
QColor color(ContentLibraryCategory category);
const std::vector<AssetVariantType>& kinds(ContentLibraryCategory category);
// The bundle name of the icon image; none for Meta.
std::optional<QString> icon(ContentLibraryCategory category);
double iconScale(ContentLibraryCategory category);
bool groupsByUniverse(ContentLibraryCategory category);
AssetVariantType assetTypeOf(const Alias& alias);
bool matches(ContentLibraryCategory category, const Alias& alias);
int countOf(ContentLibraryCategory category, const std::vector<Alias>& aliases);
// "1 Asset", otherwise the number and " Assets".
QString countText(int count);
}  // namespace ContentLibraryCategories

// One heading of the asset list and its aliases, sorted by name.
struct ContentLibraryGroup {
    QString label;
    std::int64_t priority = 0;
    bool withoutUniverse = false;
    std::vector<Alias> aliases;
};

// The asset list of a category: matching aliases, filtered by the trimmed, case-blind
// search, sorted by lower-case name and grouped (by kind for Meta, by universe tag where
// the category groups so, one group without heading for Music), groups in display order.
std::vector<ContentLibraryGroup> contentLibraryGroups(ContentLibraryCategory category,
                                                      const std::vector<Alias>& aliases, const QString& search,
                                                      const std::vector<Universe>& universes);

// "Total Content Folder Size: 1.23 MB", or "Calculating total asset size..." while none.
QString contentFolderSizeText(std::optional<std::uint64_t> bytes);

// Rows of two: the first item, a gap of 32 and the second, each half of the remaining
// width and aligned to the top; an odd last item beside an empty cell.
std::vector<QWidget*> arrangeInTwoColumns(const std::vector<QWidget*>& items);

struct ContentLibraryServices {
    std::shared_ptr<IAliasRepository> aliases;
    std::shared_ptr<UniverseBloc> universes;
    // GlobalData's content folder when none.
    std::optional<std::filesystem::path> contentFolder;
};

// The main menu's "Content Library" entry (MenuScreens::contentLibrary): the overview as a
// dialog over the menu that a tap outside closes.
std::function<void(const QWidget*)> contentLibraryMenuEntry(ContentLibraryServices services);

class ContentLibraryCategoryTile : public QWidget {
public:
    ContentLibraryCategoryTile(ContentLibraryCategory category, int count, std::function<void()> onTap,
                               QWidget* parent = nullptr);
    ContentLibraryCategory category() const { return m_category; }
    QString countText() const { return ContentLibraryCategories::countText(m_count); }
    // The icon's box in the tile's coordinates (empty without an icon).
    QRectF iconRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ContentLibraryCategory m_category;
    int m_count;
    std::function<void()> m_onTap;
    TapTracker m_tap;
};

class ContentLibraryScreen : public QWidget {
public:
    explicit ContentLibraryScreen(ContentLibraryServices services, QWidget* parent = nullptr);
    static Task<RouteResult> show(const QWidget* context, ContentLibraryServices services);

    bool isLoading() const { return !m_aliases.has_value(); }
    std::vector<ContentLibraryCategoryTile*> tiles() const { return m_tiles; }
    // The size line's text; empty outside developer mode.
    QString sizeText() const;
    int tileHeight() const;
    void openCategory(ContentLibraryCategory category);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Task<void> loadAliases();
    Task<void> sumFolder();
    void build();
    void layoutBody();

    ContentLibraryServices m_services;
    bool m_developer;
    std::optional<std::vector<Alias>> m_aliases;
    std::optional<std::uint64_t> m_folderBytes;
    QWidget* m_bar;
    LoadingIndicator* m_loading;
    QWidget* m_scroll = nullptr;
    QWidget* m_grid = nullptr;
    QWidget* m_sizeLine = nullptr;
    QWidget* m_close = nullptr;
    std::vector<ContentLibraryCategoryTile*> m_tiles;
    Lifetime m_lifetime;
};

class ContentLibraryAssetListScreen : public QWidget {
public:
    ContentLibraryAssetListScreen(ContentLibraryCategory category, ContentLibraryServices services,
                                  QWidget* parent = nullptr);

    bool isLoading() const { return !m_aliases.has_value(); }
    void setSearch(const QString& text);
    MenuTextField* searchField() const { return m_search; }
    // What the body shows: "loading", "none installed", "no match" or "list".
    QString bodyState() const;
    QString messageText() const;
    const std::vector<ContentLibraryGroup>& groups() const { return m_groups; }
    // The group headings as shown ("Demo (3)"); none for Music.
    std::vector<QString> headingTexts() const;
    // The list's rows (two-column rows in landscape).
    std::vector<QWidget*> rows() const { return m_rows; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Task<void> loadAliases();
    void rebuildList();
    void layoutBody();

    ContentLibraryCategory m_category;
    ContentLibraryServices m_services;
    QString m_searchText;
    std::optional<std::vector<Alias>> m_aliases;
    std::vector<ContentLibraryGroup> m_groups;
    std::vector<QWidget*> m_rows;
    // The window's orientation the rows were arranged for.
    std::optional<bool> m_landscape;
    QWidget* m_bar;
    LoadingIndicator* m_loading;
    MenuTextField* m_search = nullptr;
    QWidget* m_scroll = nullptr;
    MenuColumn* m_column = nullptr;
    QWidget* m_message = nullptr;
    Lifetime m_lifetime;
};

}  // namespace lw
