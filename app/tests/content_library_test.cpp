// The content library: the categories and their counts, the asset list's search, order and
// groups, the folder sizes, and the two screens over the real alias repository.

#include <gtest/gtest.h>

#include <QLabel>

#include <filesystem>
#include <fstream>

#include "catalogue/alias_repository.h"
#include "catalogue/universe_bloc.h"
#include "content/asset_rows.h"
#include "content/installed_asset_size.h"
#include "menus/content_library.h"
#include "menus/menu_text_field.h"
#include "menus_test_support.h"
#include "preset_test_support.h"
#include "selection_fakes.h"

namespace lw::test {
namespace {

namespace fs = std::filesystem;
using Category = ContentLibraryCategory;

// An installed-looking alias of a kind (its backend kind text), with an optional universe tag.
Alias contentLibraryAliasOf(const std::string& name, const std::string& kind, const std::string& universe = "",
                            std::shared_ptr<const AssetVariant> variant = nullptr) {
    // Counts up across the whole run, so no two aliases share an id or a production code: the
    // first call gives APC1 and AV1, the second APC2 and AV2.
    static int next = 0;
    std::vector<std::string> tags = {"aliasProductionCode=APC" + std::to_string(++next)};
    if (!universe.empty()) tags.push_back("universe=" + universe);
    AliasModel::Named named;
    // An empty kind leaves the field unset instead of storing an empty text; tests use this for
    // aliases of unknown kind and for those that take the kind from their variant.
    if (!kind.empty()) named.assetTypeAsString = kind;
    return Alias(AliasModel("AV" + std::to_string(next), name, std::nullopt, tags, named), std::move(variant));
}

// Builds a universe whose tag and priority travel as "key=value" texts, the same "universe=" form
// the aliases carry, which is what lets the two be matched up. Without a priority the tag is left
// out altogether, not written as 0.
Universe universeOf(const std::string& tag, std::optional<std::string> name, std::optional<std::string> priority) {
    // Starts at 500 to stay clear of the small numbers that the tests pass to testUuid by hand,
    // such as 7, 11 and 12.
    static int next = 500;
    Universe::Fields fields;
    fields.id = UuidValue(testUuid(++next));
    std::vector<std::string> tags = {"universe=" + tag};
    if (priority) tags.push_back("displayPriority=" + *priority);
    fields.tagsAsStrings = tags;
    fields.defaultDisplayName = std::move(name);
    return Universe(std::move(fields));
}

std::vector<std::string> namesOf(const ContentLibraryGroup& group) {
    std::vector<std::string> names;
    for (const Alias& alias : group.aliases) names.push_back(alias.model().name());
    return names;
}

std::vector<QString> labelsOf(const std::vector<ContentLibraryGroup>& groups) {
    std::vector<QString> labels;
    for (const ContentLibraryGroup& group : groups) labels.push_back(group.label);
    return labels;
}

class ContentLibraryTest : public AppTest {};

TEST_F(ContentLibraryTest, EveryKindBelongsToExactlyOneCategoryAndUnknownToMeta) {
    struct Case {
        std::string kind;
        Category category;
    };
    // The kinds include an empty one and several that have no tile of their own; those are all
    // expected under meta.
    const std::vector<Case> cases = {
        {"Global", Category::global},  {"Location", Category::local}, {"Music", Category::music},
        {"Preset", Category::presets}, {"Skin", Category::skins},     {"Sound", Category::sounds},
        {"Metadata", Category::meta},  {"LWMap", Category::meta},     {"LWConfig", Category::meta},
        {"Universe", Category::meta},  {"", Category::meta}};
    for (const Case& c : cases) {
        const Alias alias = contentLibraryAliasOf("x", c.kind);
        // Counting the matches over all categories catches both mistakes: 0 means a kind fell
        // through, 2 means two categories claim it. Comparing only the first match would miss an
        // overlap.
        int matched = 0;
        for (Category category : ContentLibraryCategories::all()) {
            if (ContentLibraryCategories::matches(category, alias)) {
                ++matched;
                EXPECT_EQ(category, c.category) << c.kind;
            }
        }
        EXPECT_EQ(matched, 1) << c.kind;
    }
    // Without a kind of its own the alias takes its variant's.
    GlobalAssetFields fields;
    fields.id = UuidValue(testUuid(7));
    const Alias linked = contentLibraryAliasOf("linked", "", "", std::make_shared<GlobalAsset>(std::move(fields)));
    EXPECT_EQ(ContentLibraryCategories::assetTypeOf(linked), AssetVariantType::global);
}

TEST_F(ContentLibraryTest, CountTextsAndTheVisibleCategories) {
    EXPECT_EQ(ContentLibraryCategories::countText(0), "0 Assets");
    EXPECT_EQ(ContentLibraryCategories::countText(1), "1 Asset");
    EXPECT_EQ(ContentLibraryCategories::countText(2), "2 Assets");
    // The flag adds meta to the six ordinary categories, and it has to come last.
    EXPECT_EQ(ContentLibraryCategories::visible(false).size(), 6u);
    EXPECT_EQ(ContentLibraryCategories::visible(true).size(), 7u);
    EXPECT_EQ(ContentLibraryCategories::visible(true).back(), Category::meta);
    EXPECT_EQ(ContentLibraryCategories::icon(Category::local),
              "assets/images/content library icons/locations_icon.png");
    // Meta has no icon, so callers must cope with an empty optional.
    EXPECT_EQ(ContentLibraryCategories::icon(Category::meta), std::nullopt);
}

TEST_F(ContentLibraryTest, SearchIsTrimmedAndCaseBlind) {
    const std::vector<Alias> aliases = {contentLibraryAliasOf("Red dragon lair", "Location", "Demo"),
                                        contentLibraryAliasOf("Quiet harbour", "Location", "Demo")};
    // The query has blanks on both sides and capitals, while the name has "dragon" in lower case,
    // so a hit needs both trimming and case folding.
    const auto groups = contentLibraryGroups(Category::local, aliases, QStringLiteral("  DRAGON "), {});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(namesOf(groups[0]), std::vector<std::string>{"Red dragon lair"});
    // A search without hits gives no groups at all, not one group with an empty list.
    EXPECT_TRUE(contentLibraryGroups(Category::local, aliases, QStringLiteral("castle"), {}).empty());
}

TEST_F(ContentLibraryTest, LocationGroupsFollowPriorityWithTheUniverselessGroupLast) {
    // Three cases in one list: a named universe with a positive priority, one with neither name
    // nor priority, and one with a negative priority. "Foreign" is missing on purpose, so the
    // alias with that tag has no universe to look up.
    const std::vector<Universe> universes = {universeOf("Demo", "Demo World", "1"), universeOf("Low", std::nullopt, {}),
                                             universeOf("Neg", "Negative", "-5")};
    const std::vector<Alias> aliases = {contentLibraryAliasOf("b tavern", "Location", "Demo"),
                                        contentLibraryAliasOf("A camp", "Location", "Demo"),
                                        contentLibraryAliasOf("zeta", "Location"),
                                        contentLibraryAliasOf("alpha", "Location"),
                                        contentLibraryAliasOf("foreign", "Location", "Foreign"),
                                        contentLibraryAliasOf("low", "Location", "Low"),
                                        contentLibraryAliasOf("neg", "Location", "Neg"),
                                        contentLibraryAliasOf("a sound", "Sound", "Demo")};
    const auto groups = contentLibraryGroups(Category::local, aliases, QString(), universes);
    // Demo (1), the unknown tag under itself (0), Negative (-5), Low without a name or a
    // priority (-99), and the aliases without a universe last even below -99.
    EXPECT_EQ(labelsOf(groups), (std::vector<QString>{"Demo World", "Foreign", "Negative", "Low", "All Universe"}));
    // The two were put in the other way round, so this shows sorting by name. The sound with the
    // same Demo tag is absent because the category filter applies before grouping matters.
    EXPECT_EQ(namesOf(groups[0]), (std::vector<std::string>{"A camp", "b tavern"}));
    // The flag marks this group apart from its label, and the position follows from the flag
    // rather than from a very low priority.
    EXPECT_TRUE(groups.back().withoutUniverse);
    EXPECT_EQ(namesOf(groups.back()), (std::vector<std::string>{"alpha", "zeta"}));

    // Without loaded universes every tag heads its own group at priority 0, by label.
    EXPECT_EQ(labelsOf(contentLibraryGroups(Category::local, aliases, QString(), {})),
              (std::vector<QString>{"Demo", "Foreign", "Low", "Neg", "All Universe"}));
}

TEST_F(ContentLibraryTest, MetaGroupsComeInKindOrderWhateverTheNames) {
    // The names run a to e in exactly the reverse of the expected group order, so sorting by name,
    // or keeping the input order, would fail here.
    const std::vector<Alias> aliases = {
        contentLibraryAliasOf("a unknown", ""), contentLibraryAliasOf("b universe", "Universe"),
        contentLibraryAliasOf("c config", "LWConfig"), contentLibraryAliasOf("d map", "LWMap"),
        contentLibraryAliasOf("e meta", "Metadata")};
    EXPECT_EQ(labelsOf(contentLibraryGroups(Category::meta, aliases, QString(), {})),
              (std::vector<QString>{"Metadata", "LWMap", "LWConfig", "Universe", "Unknown"}));
}

TEST_F(ContentLibraryTest, MusicIsOneListSortedByName) {
    const std::vector<Alias> aliases = {contentLibraryAliasOf("storm", "Music", "Demo"),
                                        contentLibraryAliasOf("Battle", "Music"),
                                        contentLibraryAliasOf("calm", "Music", "Other")};
    // Two of the tracks carry different universe tags and one has none, yet all three land in a
    // single group: music ignores the universe.
    const auto groups = contentLibraryGroups(Category::music, aliases, QString(), {});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(namesOf(groups[0]), (std::vector<std::string>{"Battle", "calm", "storm"}));
}

TEST_F(ContentLibraryTest, FolderSizesCountFilesOnlyAndAMissingFolderIsZero) {
    const fs::path folder = fs::path(home) / "content";
    // Asked before the folder is created, so this is the missing-folder case: 0 bytes, not an
    // error.
    EXPECT_EQ(contentFolderBytes(folder), 0u);
    EXPECT_EQ(contentFolderSizeText(contentFolderBytes(folder)), "Total Content Folder Size: 0.00 MB");
    // No value means the measuring is still running, which must read differently from a measured
    // 0.
    EXPECT_EQ(contentFolderSizeText(std::nullopt), "Calculating total asset size...");
    fs::create_directories(folder / "a" / "b");
    std::ofstream(folder / "a" / "one.bin", std::ios::binary) << std::string(1048576, 'x');
    std::ofstream(folder / "a" / "b" / "two.bin", std::ios::binary) << std::string(524288, 'y');
    // Followed links would count the same bytes again: this one would add 1048576, and the folder
    // link below another 1572864.
    fs::create_symlink(folder / "a" / "one.bin", folder / "link.bin");
    fs::create_directory_symlink(folder / "a", folder / "linked-folder");
    // 1048576 + 524288 = 1572864 bytes, which is 1.5 times 1048576 and so prints as 1.50 MB.
    EXPECT_EQ(contentFolderBytes(folder), 1572864u);
    EXPECT_EQ(contentFolderSizeText(contentFolderBytes(folder)), "Total Content Folder Size: 1.50 MB");
    // Both real files lie below "a", one of them a level deeper, so the sum is the same as for the
    // whole folder.
    EXPECT_EQ(InstalledAssetSize::measure(folder / "a"), 1572864u);
    // Unlike contentFolderBytes, measure reports a missing folder as no value, so the two can't be
    // swapped without handling that case.
    EXPECT_EQ(InstalledAssetSize::measure(folder / "missing"), std::nullopt);
}

TEST_F(ContentLibraryTest, InstalledSizesAreMeasuredOncePerFolderUntilCleared) {
    // The cache is static and outlives a single test; entries left by an earlier one would upset
    // the count of 1 checked below.
    InstalledAssetSize::clearCache();
    const fs::path content = fs::path(home) / "content";
    GlobalAssetFields fields;
    fields.id = UuidValue(testUuid(11));
    // With this id set the folder sits directly under the content folder; the variant further down
    // leaves it unset and goes under "private".
    fields.vornAssetVariantId = 5;
    auto variant = std::make_shared<GlobalAsset>(std::move(fields));
    const fs::path folder = content / testUuid(11);
    fs::create_directories(folder);
    std::ofstream(folder / "a.vyxb", std::ios::binary) << std::string(3000, 'x');
    // Both aliases point at the same variant and therefore at the same folder, which is what the
    // cache goes by.
    const Alias first = contentLibraryAliasOf("one", "Global", "", variant);
    const Alias second = contentLibraryAliasOf("two", "Global", "", variant);
    EXPECT_EQ(InstalledAssetSize::folderOf(first, content), folder);
    // Both tasks are started before either is awaited, so the second request may come while the
    // first is still running; one cache entry must be the outcome either way.
    Task<std::optional<std::uint64_t>> a = InstalledAssetSize::of(first, content);
    Task<std::optional<std::uint64_t>> b = InstalledAssetSize::of(second, content);
    ASSERT_TRUE(pumpUntil([&] { return a.isDone() && b.isDone(); }));
    EXPECT_EQ(a.result(), 3000u);
    EXPECT_EQ(b.result(), 3000u);
    EXPECT_EQ(InstalledAssetSize::cachedCount(), 1u);
    // A size measured before the files changed stays until the cache is cleared.
    std::ofstream(folder / "b.vyxb", std::ios::binary) << std::string(1000, 'x');
    // The folder now holds 3000 + 1000 bytes, but the answer is still the cached 3000. Code that
    // changes installed files has to clear the cache before 4000 shows up.
    Task<std::optional<std::uint64_t>> cached = InstalledAssetSize::of(first, content);
    ASSERT_TRUE(pumpUntil([&] { return cached.isDone(); }));
    EXPECT_EQ(cached.result(), 3000u);
    InstalledAssetSize::clearCache();
    Task<std::optional<std::uint64_t>> fresh = InstalledAssetSize::of(first, content);
    ASSERT_TRUE(pumpUntil([&] { return fresh.isDone(); }));
    EXPECT_EQ(fresh.result(), 4000u);
    InstalledAssetSize::clearCache();
    // A private variant lives under "private/"; a variant without id has no folder.
    GlobalAssetFields own;
    own.id = UuidValue(testUuid(12));
    const Alias imported = contentLibraryAliasOf("mine", "Global", "", std::make_shared<GlobalAsset>(std::move(own)));
    EXPECT_EQ(InstalledAssetSize::folderOf(imported, content), content / "private" / testUuid(12));
    // This alias has no variant at all, so there is nothing to derive a folder from.
    EXPECT_EQ(InstalledAssetSize::folderOf(contentLibraryAliasOf("none", "Global"), content), std::nullopt);
    // Exactly 1024 is still given in bytes; the larger units start above that. 1536 / 1024 gives
    // 1.5 KB and 2621440 / 1048576 gives 2.5 MB.
    EXPECT_EQ(aliasSizeText(1024), "1024 Bytes");
    EXPECT_EQ(aliasSizeText(1536), "1.5 KB");
    EXPECT_EQ(aliasSizeText(2621440), "2.5 MB");
}

// The screens over the real alias repository (aliases kept in memory) and a universe holder.
class ContentLibraryWidgetTest : public MenuWidgetTest {
protected:
    // The repository is filled before the bloc is built on it, and the loaded state is awaited so
    // that the screens can group by universe from their first build.
    void SetUp() override {
        MenuWidgetTest::SetUp();
        initLogger();
        universeRepository->all = {universeOf("Demo", "Demo", "1")};
        universes = std::make_shared<UniverseBloc>(universeRepository);
        pumpUntil([&] { return dynamic_cast<const UniverseLoadedState*>(universes->state().get()) != nullptr; });
    }
    // The base teardown runs while the bloc is still open; it is closed afterwards. The size cache
    // is emptied because it is shared by the whole process.
    void TearDown() override {
        MenuWidgetTest::TearDown();
        universes->close();
        InstalledAssetSize::clearCache();
    }
    // Each call makes a new repository over the same store, so a test sets store->aliases before
    // showing the screen. No test here creates the "no-content" folder, so its size comes out as
    // zero.
    ContentLibraryServices services() {
        return {std::make_shared<AliasRepository>(store), universes, fs::path(home) / "no-content"};
    }
    // Waits for a screen of type T that has finished loading and returns the last one found below
    // the window. The search is repeated on each turn, so the pointer comes from the latest look
    // at the widget tree. The result is null when no such screen turned up, hence the ASSERT_NE
    // after each call; T needs an isLoading().
    template <class T>
    T* shown() {
        T* found = nullptr;
        pumpUntil([&] {
            settle();
            const auto all = descendantsOf<T>(&window);
            found = all.empty() ? nullptr : all.back();
            return found != nullptr && !found->isLoading();
        });
        return found;
    }

    // Created with the fixture, and gtest builds a new fixture for each test, so aliases never
    // carry over from one test to the next.
    std::shared_ptr<MemoryAliasStore> store = std::make_shared<MemoryAliasStore>();
    std::shared_ptr<FakeUniverseRepository> universeRepository = std::make_shared<FakeUniverseRepository>();
    std::shared_ptr<UniverseBloc> universes;
};

TEST_F(ContentLibraryWidgetTest, OutsideDeveloperModeSixTilesWithTheirCountsAndNoSizeLine) {
    store->aliases = {contentLibraryAliasOf("Harbour", "Location", "Demo"), contentLibraryAliasOf("Storm", "Music"),
                      contentLibraryAliasOf("Rain", "Music"), contentLibraryAliasOf("Config", "LWConfig")};
    // The task is detached because the test doesn't wait for it; shown() then finds the screen
    // once it has loaded.
    ContentLibraryScreen::show(&window, services()).detach();
    ContentLibraryScreen* screen = shown<ContentLibraryScreen>();
    ASSERT_NE(screen, nullptr);
    std::vector<QString> counts;
    for (ContentLibraryCategoryTile* tile : screen->tiles()) counts.push_back(tile->countText());
    // In tile order: global, locations, music, presets, skins, sounds. The LWConfig alias belongs
    // to meta, which has no tile here, so it appears in none of the counts.
    EXPECT_EQ(counts, (std::vector<QString>{"0 Assets", "1 Asset", "2 Assets", "0 Assets", "0 Assets", "0 Assets"}));
    EXPECT_EQ(screen->sizeText(), "");
    // The label must not exist at all, which an empty text alone would not prove.
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("content_library_size_line")), nullptr);
    // Tiles share one height: a third of the grid less 30, never below 100.
    EXPECT_EQ(screen->tiles().front()->height(), screen->tileHeight());
    EXPECT_GE(screen->tileHeight(), 100);
}

TEST_F(ContentLibraryWidgetTest, DeveloperModeAddsMetaLastAndTheSizeOfAMissingFolder) {
    // Set before the screen is shown, since the tiles and the size line depend on it.
    GlobalData::instance().general.setDevMenuEnabled(true);
    store->aliases = {contentLibraryAliasOf("Config", "LWConfig"), contentLibraryAliasOf("Mystery", "")};
    ContentLibraryScreen::show(&window, services()).detach();
    ContentLibraryScreen* screen = shown<ContentLibraryScreen>();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->tiles().size(), 7u);
    EXPECT_EQ(screen->tiles().back()->category(), Category::meta);
    // Both an alias with a meta kind and one without any kind count here.
    EXPECT_EQ(screen->tiles().back()->countText(), "2 Assets");
    // The size arrives later than the tiles, so isLoading() turning false is not enough; the test
    // waits until the placeholder text has gone.
    ASSERT_TRUE(pumpUntil([&] {
        settle();
        return screen->sizeText() != "Calculating total asset size...";
    }));
    EXPECT_EQ(screen->sizeText(), "Total Content Folder Size: 0.00 MB");
    auto* line = screen->findChild<QLabel*>(QStringLiteral("content_library_size_line"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), screen->sizeText());
}

TEST_F(ContentLibraryWidgetTest, ACategoryWithoutAssetsSaysSoWithoutASearchField) {
    // One location is stored, so the library as a whole isn't empty and the message has to come
    // from the chosen category.
    store->aliases = {contentLibraryAliasOf("Harbour", "Location", "Demo")};
    ContentLibraryScreen::show(&window, services()).detach();
    ContentLibraryScreen* screen = shown<ContentLibraryScreen>();
    ASSERT_NE(screen, nullptr);
    screen->openCategory(Category::skins);
    ContentLibraryAssetListScreen* list = shown<ContentLibraryAssetListScreen>();
    ASSERT_NE(list, nullptr);
    // "none installed" is a different state from "no match" in the next test: here there is
    // nothing to search, so the field is left out too.
    EXPECT_EQ(list->bodyState(), "none installed");
    EXPECT_EQ(list->messageText(), "No Skins assets installed.");
    EXPECT_EQ(list->searchField(), nullptr);
}

TEST_F(ContentLibraryWidgetTest, TheSearchFieldFiltersAtOnceAndSaysWhenNothingMatches) {
    store->aliases = {contentLibraryAliasOf("Red dragon lair", "Location", "Demo"),
                      contentLibraryAliasOf("Quiet harbour", "Location", "Demo"),
                      contentLibraryAliasOf("Old road", "Location")};
    ContentLibraryScreen::show(&window, services()).detach();
    ContentLibraryScreen* screen = shown<ContentLibraryScreen>();
    ASSERT_NE(screen, nullptr);
    screen->openCategory(Category::local);
    ContentLibraryAssetListScreen* list = shown<ContentLibraryAssetListScreen>();
    ASSERT_NE(list, nullptr);
    // Each heading carries the number of aliases in its group; the two Demo aliases come first and
    // the one without a universe follows at the end.
    EXPECT_EQ(list->headingTexts(), (std::vector<QString>{"Demo (2)", "All Universe (1)"}));
    ASSERT_NE(list->searchField(), nullptr);
    list->searchField()->setText(QStringLiteral(" HARBOUR"));
    // No settling between setText and this check, so the list has to be rebuilt within the call.
    // The count drops from 2 to 1, and the other group disappears along with its heading.
    EXPECT_EQ(list->headingTexts(), (std::vector<QString>{"Demo (1)"}));
    list->searchField()->setText(QStringLiteral("castle"));
    EXPECT_EQ(list->bodyState(), "no match");
    EXPECT_EQ(list->messageText(), "No assets match your search.");
}

TEST_F(ContentLibraryWidgetTest, InLandscapeAnOddLastRowLeavesItsRightHalfEmpty) {
    store->aliases = {contentLibraryAliasOf("a", "Music"), contentLibraryAliasOf("b", "Music"),
                      contentLibraryAliasOf("c", "Music")};
    ContentLibraryScreen::show(&window, services()).detach();
    ContentLibraryScreen* screen = shown<ContentLibraryScreen>();
    ASSERT_NE(screen, nullptr);
    screen->openCategory(Category::music);
    ContentLibraryAssetListScreen* list = shown<ContentLibraryAssetListScreen>();
    ASSERT_NE(list, nullptr);
    settle();
    // Music is a single group and shows no heading above it.
    EXPECT_TRUE(list->headingTexts().empty());
    // Two aliases to a row, so three need two rows: a and b in the first, c alone in the second.
    ASSERT_EQ(list->rows().size(), 2u);
    const QWidget* last = list->rows().back();
    const std::vector<AliasWidget*> items = descendantsOf<AliasWidget>(last);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->alias().model().name(), "c");
    // The single item must keep to its column and not stretch over the full row.
    EXPECT_LE(items[0]->geometry().right(), last->width() / 2);
    const std::vector<AliasWidget*> pair = descendantsOf<AliasWidget>(list->rows().front());
    ASSERT_EQ(pair.size(), 2u);
    // QRect::right() is x + width - 1, so the extra 1 is taken off to get the true gap. With the
    // first item at 0 and 384 wide, right() is 383; a second at 416 gives 416 - 383 - 1 = 32.
    EXPECT_EQ(pair[1]->x() - pair[0]->geometry().right() - 1, 32);
}

}  // namespace
}  // namespace lw::test
