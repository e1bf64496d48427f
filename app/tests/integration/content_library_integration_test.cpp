// The content library over the demo universe installed into a real database and content
// folder: every installed alias is counted in exactly the category of its kind, the size
// line adds up the content folder, and the asset list groups the locations under the
// installed universe with the sizes of their folders.

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "catalogue/universe_bloc.h"
#include "content/asset_rows.h"
#include "content/installed_asset_size.h"
#include "content_install_fixture.h"
#include "menus/content_library.h"
#include "menus/menu_parts.h"
#include "uikit/navigator.h"

namespace lw::test {
namespace {

// Installs the demo packages once per test, then compares what the library screens show with
// figures the test works out itself. The fixture drives the install bloc to completion, loads the
// universes and hands both to the screens through services(). Tests open a screen on the shared
// window, wait for it with shown(), and check its tiles or rows against the package list and the
// bytes on disk. Most results arrive asynchronously, so reads of loaded state go through settle().
class ContentLibraryIntegration : public ContentInstallFixture {
protected:
    void SetUp() override {
        ContentInstallFixture::SetUp();
        window.resize(1280, 720);
        window.show();
        makeBloc();
        std::vector<InstallCandidatePtr> candidates;
        for (const ContentDemoPackage& p : s_packages) candidates.push_back(candidateOf(p));
        bloc->add(AddInstallCandidatesEvent(candidates, true));
        ASSERT_TRUE(settle([&] { return bloc->state()->phase() == InstallPhase::completed; }));
        // Built only after the install has completed, so that its load finds the installed
        // universe.
        universes = std::make_shared<UniverseBloc>(universeRepository);
        ASSERT_TRUE(settle([&] { return dynamic_cast<const UniverseLoadedState*>(universes->state().get()); }));
    }
    // Order matters: routes are removed first and their widgets deleted, and only then is the bloc
    // those screens were given closed. The size cache is static, so it is cleared to keep one
    // test's folder sizes out of the next.
    void TearDown() override {
        while (OverlayRoute* top = OverlayNavigator::of(&window).top()) OverlayNavigator::of(&window).removeRoute(top);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (universes) universes->close();
        universes.reset();
        InstalledAssetSize::clearCache();
        ContentInstallFixture::TearDown();
    }
    ContentLibraryServices services() { return {repository, universes, content}; }
    // Polls until the newest T under the window has finished loading. Pending deletions are
    // flushed on each poll, so a widget already given up with deleteLater is not picked. Returns
    // null if the last poll found no T.
    template <class T>
    T* shown() {
        T* found = nullptr;
        settle([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const auto all = descendantsOf<T>(&window);
            found = all.empty() ? nullptr : all.back();
            return found != nullptr && !found->isLoading();
        });
        return found;
    }
    static std::uint64_t filesUnder(const fs::path& folder) {
        std::uint64_t total = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            // is_regular_file() follows links, so a link to a file needs the second check to stay
            // out of the sum.
            if (entry.is_regular_file() && !entry.is_symlink()) total += entry.file_size();
        }
        return total;
    }

    QWidget window;
    std::shared_ptr<UniverseBloc> universes;
};

TEST_F(ContentLibraryIntegration, EveryInstalledAliasIsCountedOnceAndTheFolderSizeAddsUp) {
    GlobalData::instance().general.setDevMenuEnabled(true);
    ContentLibraryScreen::show(&window, services()).detach();
    ContentLibraryScreen* screen = shown<ContentLibraryScreen>();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->tiles().size(), 7u);

    std::map<ContentLibraryCategory, int> expected;
    for (const ContentDemoPackage& p : s_packages) {
        const std::optional<AssetVariantType> type = AssetVariantTypes::tryParse(p.kind);
        ASSERT_TRUE(type.has_value()) << p.kind;
        for (ContentLibraryCategory category : ContentLibraryCategories::all()) {
            const auto& kinds = ContentLibraryCategories::kinds(category);
            // A kind listed in two categories would be counted twice here, and one listed in none
            // not at all.
            if (std::find(kinds.begin(), kinds.end(), *type) != kinds.end()) ++expected[category];
        }
    }
    int total = 0;
    for (ContentLibraryCategoryTile* tile : screen->tiles()) {
        EXPECT_EQ(tile->countText(), ContentLibraryCategories::countText(expected[tile->category()]))
            << ContentLibraryCategories::label(tile->category()).toStdString();
        // operator[] yields 0 for a category without packages, so its tile must show the text for
        // zero.
        total += expected[tile->category()];
    }
    // With one kind of a single package listed twice, the total would be one above the package
    // count.
    EXPECT_EQ(total, static_cast<int>(s_packages.size()));
    EXPECT_GT(expected[ContentLibraryCategory::local], 0);

    ASSERT_TRUE(settle([&] { return screen->sizeText() != "Calculating total asset size..."; }));
    EXPECT_EQ(screen->sizeText(), contentFolderSizeText(filesUnder(content)));
    // Rules out a match between two empty totals.
    EXPECT_GT(filesUnder(content), 0u);
}

TEST_F(ContentLibraryIntegration, LocationsAreListedUnderTheInstalledUniverseWithTheirFolderSizes) {
    GlobalData::instance().general.setDevMenuEnabled(true);
    ContentLibraryScreen::show(&window, services()).detach();
    ContentLibraryScreen* screen = shown<ContentLibraryScreen>();
    ASSERT_NE(screen, nullptr);
    screen->openCategory(ContentLibraryCategory::local);
    ContentLibraryAssetListScreen* list = shown<ContentLibraryAssetListScreen>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->groups().size(), 1u);
    const ContentLibraryGroup& group = list->groups().front();
    const std::vector<Universe> installed = done(deps.universeStore->listAll());
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(group.label.toStdString(), installed[0].defaultDisplayName().value_or(*installed[0].tag()));
    EXPECT_FALSE(group.withoutUniverse);

    const std::vector<AliasWidget*> rows = descendantsOf<AliasWidget>(list);
    // Without this, missing rows would simply shorten the loop below.
    ASSERT_EQ(rows.size(), group.aliases.size());
    for (AliasWidget* row : rows) {
        const std::optional<fs::path> folder = InstalledAssetSize::folderOf(row->alias(), content);
        ASSERT_TRUE(folder.has_value());
        const QString size = QStringLiteral("Size: ") +
                             QString::fromStdString(aliasSizeText(static_cast<std::int64_t>(filesUnder(*folder))));
        // The size is filled in after the row appears, so the last line is polled until it
        // contains it.
        ASSERT_TRUE(settle([&] { return row->lines().back().text.contains(size); }))
            << row->lines().back().text.toStdString();
        EXPECT_EQ(row->lines()[1].text, "Location");
    }
}

}  // namespace
}  // namespace lw::test
