// The asset rows' texts and sizes, the texts and views of the update pages, and the
// developer update log's view.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "content/installed_asset_size.h"
#include "model/asset_variant.h"
#include "services/global_data.h"
#include "test_support.h"
#include "uikit/buttons.h"
#include "update/dev_content_text_area.h"
#include "update/update_pages.h"
#include "update_plan_test_support.h"
#include "widget_queries.h"

namespace lw {
namespace {

namespace fs = std::filesystem;
using test::PlanAlias;

// The unit changes only above a full 1024 of the smaller one: 1024 is still "1024 Bytes" and
// 1048576 is "1024.0 KB", while 1025 / 1024 rounds to "1.0 KB". Above bytes the text keeps at
// least one decimal, and a second one when it is not zero: 1310720 / 1048576 is "1.25 MB", but
// 1572864 / 1048576 is "1.5 MB". An unknown size is a dash, which differs from a known size of 0.
TEST(AssetRows, SizeTextTable) {
    struct Case {
        std::optional<std::int64_t> bytes;
        std::string text;
    };
    const Case cases[] = {
        {std::nullopt, "-"}, {0, "0 Bytes"},         {1024, "1024 Bytes"},    {1025, "1.0 KB"},
        {1536, "1.5 KB"},    {1048576, "1024.0 KB"}, {3 * 1048576, "3.0 MB"}, {1048576 + 262144, "1.25 MB"},
        {1572864, "1.5 MB"},
    };
    for (const Case& c : cases) EXPECT_EQ(aliasSizeText(c.bytes), c.text) << c.bytes.value_or(-1);
}

class AssetRowsTest : public test::AppTest {};

// A local variant that carries just a uuid and perhaps a backend id, the two values by which the
// folder test tells its assets apart. The hash and the production code stay empty, so nothing in
// that test can rest on them.
class FolderVariant : public AssetVariant {
public:
    FolderVariant(std::string uuid, std::optional<std::int64_t> backendId) : m_uuid(uuid), m_id(backendId) {}
    std::optional<UuidValue> uuid() const override { return m_uuid; }
    std::optional<std::int64_t> vornAssetVariantId() const override { return m_id; }
    std::optional<std::string> vornAssetVariantHash() const override { return std::nullopt; }
    std::optional<std::string> vornAssetVariantProductionCode() const override { return std::nullopt; }
    AssetVariantType getAssetVariantType() const override { return AssetVariantType::local; }

private:
    UuidValue m_uuid;
    std::optional<std::int64_t> m_id;
};

// A row has the name and the kind, and a third line of details once the developer menu is on. The
// same builder serves both halves, so the setting has to be read when getTextList runs and not
// kept from construction.
TEST_F(AssetRowsTest, LinesByKindAndDeveloperMode) {
    const PlanAlias forest{1, 10, "FOREST", "Forest", {}, std::nullopt, false, "Location"};
    const PlanAlias odd{2, 20, "ODD", "Odd", {}, std::nullopt, false, std::nullopt};
    const auto query = test::planQuery({forest}, 1536);
    AliasItemTextListBuilder builder([query] { return query; });

    std::vector<AliasTextLine> lines = builder.getTextList(forest.model());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Forest");
    EXPECT_EQ(lines[1].text, "Location");
    EXPECT_EQ(lines[1].color, assetKindColor(AssetVariantType::local));

    lines = builder.getTextList(odd.model());
    EXPECT_EQ(lines[1].text, "");
    EXPECT_EQ(lines[1].color, assetKindColor(AssetVariantType::unknown));

    GlobalData::instance().general.setDevMenuEnabled(true);
    lines = builder.getTextList(forest.model());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].text, "[APC: FOREST, Size: 1.5 KB, Tags:{aliasProductionCode=FOREST}]");
    // A size passed by the caller replaces the catalogue's: 3 * 1048576 bytes give "3.0 MB" where
    // the call before gave "1.5 KB" from 1536.
    lines = builder.getTextList(forest.model(), 3 * 1048576);
    EXPECT_EQ(lines[2].text, "[APC: FOREST, Size: 3.0 MB, Tags:{aliasProductionCode=FOREST}]");
}

// The model's own kind text wins when it parses; a text that does not, or none, leaves the
// kind to the catalogue's asset, and without the catalogue the kind is unknown.
TEST_F(AssetRowsTest, AKindTextThatDoesNotParseFallsBackToTheCataloguesAsset) {
    const PlanAlias music{1, 10, "SONG", "Song", {}, std::nullopt, false, "Music"};
    const PlanAlias garbled{2, 20, "ODD", "Odd", {}, std::nullopt, false, "Loc@tion"};
    const PlanAlias plain{3, 30, "PLAIN", "Plain", {}, std::nullopt, false, std::nullopt};
    const auto query = test::planQuery({music, garbled, plain});
    VornAssetReceived received;
    received.id = 5;
    received.assetType = AssetVariantType::sound;
    // All variants share an asset of kind sound, a kind that none of the aliases names. A row that
    // shows sound has therefore taken it from the catalogue, and one that shows music from the
    // model's own text.
    for (const auto& [id, variant] : query->assetVariants()) variant->setAsset(std::make_shared<VornAsset>(received));
    const AliasItemTextListBuilder withCatalogue([query] { return query; });
    const AliasItemTextListBuilder withoutCatalogue([] { return std::shared_ptr<const VornAssetQuery>(); });

    struct Case {
        const PlanAlias& alias;
        const AliasItemTextListBuilder& builder;
        AssetVariantType kind;
    };
    const Case cases[] = {
        {music, withCatalogue, AssetVariantType::music},
        {garbled, withCatalogue, AssetVariantType::sound},
        {plain, withCatalogue, AssetVariantType::sound},
        {garbled, withoutCatalogue, AssetVariantType::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias.name);
        const std::vector<AliasTextLine> lines = c.builder.getTextList(c.alias.model());
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1].color, assetKindColor(c.kind));
        EXPECT_EQ(lines[1].text.toStdString(),
                  c.kind == AssetVariantType::unknown ? "" : AssetVariantTypes::displayName(c.kind));
    }
}

// Three calls for two folders leave two cache entries: the second call for the same alias shares
// the entry of the first, and the folder that does not exist is remembered as well, with an empty
// result.
TEST_F(AssetRowsTest, InstalledSizeIsMeasuredOncePerFolderOffTheEventLoop) {
    GlobalData::instance().filePaths.contentPath = home + "/content";
    // The cache is static and outlives a test. Clearing it here keeps entries of earlier tests out
    // of the count below, and clearing it at the end keeps these from later ones.
    InstalledAssetSize::clearCache();
    const Alias alias(PlanAlias{1, 7, "A"}.model(),
                      std::make_shared<FolderVariant>("0b5d3c1e-8f7a-4c2b-9d6e-1a2b3c4d5e6f", 7));
    const Alias privateAlias(PlanAlias{2, 8, "B"}.model(),
                             std::make_shared<FolderVariant>("1b5d3c1e-8f7a-4c2b-9d6e-1a2b3c4d5e6f", std::nullopt));

    const fs::path folder = *InstalledAssetSize::folderOf(alias, home + "/content");
    EXPECT_EQ(folder, fs::path(home + "/content/0b5d3c1e-8f7a-4c2b-9d6e-1a2b3c4d5e6f"));
    EXPECT_EQ(fs::path(*InstalledAssetSize::folderOf(privateAlias, home + "/content")),
              fs::path(home + "/content/private/1b5d3c1e-8f7a-4c2b-9d6e-1a2b3c4d5e6f"));
    // Just the first alias gets a folder. Its files hold 1000 bytes at the top and 24 in a
    // subfolder, so the expected 1024 is reached only if the measuring descends.
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "a.ogg", std::ios::binary) << std::string(1000, 'a');
    std::ofstream(folder / "sub" / "b.ogg", std::ios::binary) << std::string(24, 'b');

    Task<std::optional<std::uint64_t>> first = InstalledAssetSize::of(alias, home + "/content");
    Task<std::optional<std::uint64_t>> second = InstalledAssetSize::of(alias, home + "/content");
    Task<std::optional<std::uint64_t>> missing = InstalledAssetSize::of(privateAlias, home + "/content");
    ASSERT_TRUE(test::pumpUntil([&] { return first.isDone() && second.isDone() && missing.isDone(); }));
    EXPECT_EQ(first.result(), 1024u);
    EXPECT_EQ(second.result(), 1024u);
    EXPECT_EQ(missing.result(), std::nullopt);
    EXPECT_EQ(InstalledAssetSize::cachedCount(), 2u);
    InstalledAssetSize::clearCache();
}

// The size here has two fixed decimals, "1.50 KB" for 1536, unlike the "1.5 KB" of the asset rows.
// The two progress texts count differently: downloadProgressText prints its first number as given,
// and picks singular or plural by it, while installProgressText adds one, so (1, 3) reads "2 of
// 3".
TEST(UpdatePageTexts, CountsAndWords) {
    EXPECT_EQ(downloadConfirmationText(1, 1536),
              "You have <b>1</b> new Asset (1.50 KB) to update. Would you like to update it now or later?");
    EXPECT_TRUE(downloadConfirmationText(2, 1536).contains("<b>2</b> new Assets ("));
    EXPECT_EQ(downloadProgressText(1, 5), "Downloading asset (1 of 5)");
    EXPECT_EQ(downloadProgressText(2, 5), "Downloading assets (2 of 5)");
    EXPECT_EQ(installReadyText(0), "");
    EXPECT_EQ(installReadyText(1), "The following assets are ready to install.");
    EXPECT_EQ(installReadyText(3), "The following 3 assets are ready to install.");
    EXPECT_EQ(installProgressText(1, 3), "Installing assets 2 of 3");
}

// True when a label anywhere below root has exactly this text. isVisibleTo asks whether the label
// would show if root did, so it also works for pages that a test never shows; isVisible would be
// false for all of their labels.
bool showsText(QWidget* root, const QString& text) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisibleTo(root)) return true;
    }
    return false;
}

std::vector<QString> buttonLabels(QWidget* root) {
    std::vector<QString> labels;
    for (GradientElevatedButton* button : test::childrenOf<GradientElevatedButton>(root)) {
        if (button->isVisibleTo(root)) labels.push_back(button->text());
    }
    return labels;
}

class UpdatePagesWidgetTest : public test::AppTest {};

// The limit is the height: 619 is compact, 620 is not. The page is never shown, so compact() must
// answer from the size set by resize without waiting for a layout on screen. 1610612736 bytes are
// 1.5 * 1024^3, hence "1.50 GB".
TEST_F(UpdatePagesWidgetTest, WelcomePageIsCompactBelow620) {
    const PlanAlias forest{1, 10, "FOREST", "Forest"};
    WelcomePage page({}, 1610612736, {}, {});
    page.resize(375, 619);
    EXPECT_TRUE(page.compact());
    page.resize(375, 620);
    EXPECT_FALSE(page.compact());
    EXPECT_TRUE(showsText(&page, "We're glad you're here."));
    EXPECT_TRUE(showsText(&page, welcomeDownloadText(1610612736)));
    EXPECT_TRUE(welcomeDownloadText(1610612736).contains("<b>1.50 GB</b>"));
}

// An empty state has to read as up to date. With tasks, the successes and the failures are counted
// apart, and the text for an empty run must go.
TEST_F(UpdatePagesWidgetTest, SummaryWithoutTasksAndWithAFailure) {
    InstallSummaryPage page({}, {});
    page.setState(std::make_shared<const InstallState>());
    QApplication::processEvents();
    EXPECT_TRUE(showsText(&page, "You are using the latest assets."));
    EXPECT_TRUE(showsText(&page, "Nothing was updated."));

    InstallTasks tasks;
    for (int i = 0; i < 2; ++i) {
        auto candidate = std::make_shared<DownloadedInstallCandidate>();
        candidate->aliasModel = PlanAlias{i + 1, 10 + i, "C" + std::to_string(i)}.model();
        tasks.emplace_back(candidate,
                           i == 0 ? InstallTask(InstallCompleted{}) : InstallTask(InstallFailed{Error("x")}));
    }
    page.setState(std::make_shared<const InstallState>(tasks, true));
    QApplication::processEvents();
    EXPECT_TRUE(showsText(&page, "Successfully installed: 1 assets."));
    EXPECT_TRUE(showsText(&page, "Failed to install: 1 latest assets"));
    EXPECT_FALSE(showsText(&page, "Nothing was updated."));
    EXPECT_EQ(buttonLabels(&page), std::vector<QString>{"Close"});
}

// A developer sees what the run deleted as a group of its own, set apart by a line from the
// rows of what it installed.
TEST_F(UpdatePagesWidgetTest, TheDeletedAssetsOfTheSummaryFollowALine) {
    const PlanAlias gone{3, 30, "GONE", "Gone"};
    UpdatePageHooks hooks;
    hooks.deletedAliases = [gone] { return std::vector<Alias>{Alias(gone.model(), nullptr)}; };
    InstallTasks tasks;
    auto candidate = std::make_shared<DownloadedInstallCandidate>();
    candidate->aliasModel = PlanAlias{1, 10, "C0"}.model();
    tasks.emplace_back(candidate, InstallTask(InstallCompleted{}));
    // Finds the group's heading by its text, including the count, and the line by its object name;
    // either is null when absent. The test depends on both strings staying as the page sets them.
    const auto headingAndLine = [&](QWidget* page) {
        QWidget* heading = nullptr;
        for (QLabel* label : test::childrenOf<QLabel>(page)) {
            if (label->text() == "Deleted Assets (1):") heading = label;
        }
        return std::make_pair(heading, page->findChild<QWidget*>("update_summary_deleted_divider"));
    };

    InstallSummaryPage plain(hooks, {});
    plain.setState(std::make_shared<const InstallState>(tasks, true));
    EXPECT_EQ(headingAndLine(&plain), std::make_pair(static_cast<QWidget*>(nullptr), static_cast<QWidget*>(nullptr)));

    GlobalData::instance().general.setDevMenuEnabled(true);
    InstallSummaryPage page(hooks, {});
    page.resize(600, 800);
    page.setState(std::make_shared<const InstallState>(tasks, true));
    page.show();
    QApplication::processEvents();
    const auto [heading, line] = headingAndLine(&page);
    ASSERT_NE(heading, nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    // Both edges are mapped to page coordinates, since the widgets may have different parents. The
    // y just below the line must not exceed the heading's top, so the line lies wholly above the
    // heading.
    const int lineBottom = line->mapTo(&page, QPoint(0, line->height())).y();
    EXPECT_LE(lineBottom, heading->mapTo(&page, QPoint(0, 0)).y());
    EXPECT_GT(line->width(), page.width() / 2);
}

// One queued, unconfirmed task puts the page in its confirmation view. Without the
// first-installation hook its button reads "Update", not "Download"; demo mode takes away the
// later button and leaves that one.
TEST_F(UpdatePagesWidgetTest, DownloadConfirmationOffersLaterOutsideDemoMode) {
    DownloadState::Fields fields;
    const PlanAlias forest{1, 10, "FOREST", "Forest"};
    auto candidate = std::make_shared<DownloadCandidate>(forest.model(), test::planLink(10, "h"),
                                                         DownloadReason::install, 0, nullptr);
    fields.tasks.emplace_back(candidate, DownloadTask{candidate, DownloadQueued{}});
    fields.totalSize = 1536;
    std::vector<std::vector<DownloadCandidatePtr>> started;
    bool cancelled = false;
    for (bool demo : {false, true}) {
        UpdatePageHooks hooks;
        hooks.demoModeEnabled = [demo] { return demo; };
        DownloadPage::Actions actions;
        actions.start = [&](std::vector<DownloadCandidatePtr> candidates) { started.push_back(candidates); };
        actions.cancelDownloads = [&] { cancelled = true; };
        DownloadPage page(hooks, actions);
        page.setState(std::make_shared<const DownloadState>(fields));
        QApplication::processEvents();
        bool later = false;
        for (RoundTextButtonV2* button : test::childrenOf<RoundTextButtonV2>(&page)) {
            later = later || button->isVisibleTo(&page);
        }
        EXPECT_EQ(later, !demo);
        EXPECT_EQ(buttonLabels(&page), std::vector<QString>{"Update"});
    }
}

// The download page is built again on every download and install state; the welcome page
// of a first installation stays while the confirmation shows it, so a "Download" whose terms
// dialog is open meanwhile goes on once the terms are accepted, with the plan of that moment.
// A page that has moved on to another view sends nothing.
TEST_F(UpdatePagesWidgetTest, AWelcomeDownloadWaitingForTheTermsOutlivesTheRebuildsOfItsPage) {
    const auto candidate = [](int id, const char* code) {
        return std::make_shared<DownloadCandidate>(PlanAlias{id, 10 + id, code, code}.model(),
                                                   test::planLink(10 + id, "h"), DownloadReason::install, 0, nullptr);
    };
    const DownloadCandidatePtr forest = candidate(1, "FOREST");
    const DownloadCandidatePtr river = candidate(2, "RIVER");
    // With progress set the tasks run at 0.5 and the state is confirmed, which takes the page out
    // of the confirmation view; otherwise they are queued and wait for the user.
    const auto state = [](std::vector<DownloadCandidatePtr> queued, std::int64_t total, bool progress = false) {
        DownloadState::Fields fields;
        for (const DownloadCandidatePtr& c : queued) {
            fields.tasks.emplace_back(
                c, progress ? DownloadTask{c, DownloadInProgress{0.5}} : DownloadTask{c, DownloadQueued{}});
        }
        fields.totalSize = total;
        fields.confirmed = progress;
        return std::make_shared<const DownloadState>(fields);
    };
    // Pointers are compared, so the page must send the very candidates of the state it holds once
    // the terms are accepted, not those it had at the click: forest and river in the second case,
    // though the click saw only forest.
    struct Case {
        const char* name;
        DownloadStatePtr meanwhile;
        std::vector<DownloadCandidatePtr> sent;
    };
    const Case cases[] = {
        {"the same state again", state({forest}, 1536), {forest}},
        {"a plan grown meanwhile", state({forest, river}, 4096), {forest, river}},
        {"the downloads already running", state({forest}, 1536, true), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stands for the open dialog: the download waits on this future until the test completes
        // it. It and the other locals that the callbacks capture by reference are declared before
        // the page, so they are destroyed after it.
        Completer<bool> terms;
        int asked = 0;
        UpdatePageHooks hooks;
        hooks.isFirstInstallation = [] { return true; };
        hooks.acceptTerms = [&](const QWidget*) -> Task<bool> {
            ++asked;
            co_return co_await terms.future();
        };
        std::vector<std::vector<DownloadCandidatePtr>> started;
        DownloadPage::Actions actions;
        actions.start = [&](std::vector<DownloadCandidatePtr> candidates) { started.push_back(candidates); };
        DownloadPage page(hooks, actions);
        page.resize(375, 667);
        page.show();
        page.setState(state({forest}, 1536));
        QApplication::processEvents();
        // Every button shown has its size: a press on one never misses.
        GradientElevatedButton* download = nullptr;
        for (GradientElevatedButton* button : test::childrenOf<GradientElevatedButton>(&page)) {
            if (!button->isVisible()) continue;
            EXPECT_FALSE(button->rect().isEmpty()) << button->text().toStdString();
            if (button->text() == "Download") download = button;
        }
        ASSERT_NE(download, nullptr);
        QTest::mouseClick(download, Qt::LeftButton, {}, download->rect().center());
        // The click has reached the terms question and is now waiting there; the next state
        // arrives during this wait.
        ASSERT_EQ(asked, 1);
        page.setState(c.meanwhile);
        // Widgets that a rebuild handed to deleteLater are destroyed now, before the terms are
        // accepted. processEvents leaves such events alone, and a continuation tied to a replaced
        // widget could otherwise still pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        terms.complete(true);
        // The condition is never true, so this pumps for the whole 50 ms and gives a wanted or an
        // unwanted start time to arrive. The result carries no news and is ignored.
        test::pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        if (c.sent.empty()) {
            EXPECT_TRUE(started.empty());
        } else {
            ASSERT_EQ(started.size(), 1u);
            EXPECT_EQ(started[0], c.sent);
        }
        // Only the grown plan totals 4096 and is still being confirmed, so the new size must
        // appear in that case and in no other.
        EXPECT_EQ(showsText(&page, welcomeDownloadText(4096)),
                  c.meanwhile->f.totalSize == 4096 && c.meanwhile->phase() == DownloadPhase::confirmation);
    }
}

TEST_F(UpdatePagesWidgetTest, DeveloperLogFollowsTheTextAndClears) {
    auto log = std::make_shared<DevContentUpdateInfo>();
    {
        DevContentTextArea hidden(log);
        EXPECT_EQ(hidden.maximumHeight(), 0);
    }
    GlobalData::instance().general.setDevMenuEnabled(true);
    DevContentTextArea area(log);
    EXPECT_TRUE(showsText(&area, "Dev: update info"));
    log->start();
    log->updateSync("Deleting 5 Assets");
    // The area may catch up with the log through the event loop, so the test waits up to 5 seconds
    // instead of reading at once. The cursor must then sit at the end, which keeps the newest line
    // in view.
    test::pumpUntil([&] { return area.shownText().contains("Deleting 5 Assets"); }, std::chrono::seconds(5));
    EXPECT_EQ(area.shownText().toStdString(), log->text());
    EXPECT_EQ(area.cursorPosition(), area.shownText().size());
    log->clear();
    test::pumpUntil([&] { return area.shownText().isEmpty(); }, std::chrono::seconds(5));
    EXPECT_TRUE(area.shownText().isEmpty());
}

}  // namespace
}  // namespace lw
