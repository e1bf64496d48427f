/*
 * Checks three outputs made from one small vault: the item counts per table, the full dump written
 * to the log, and the summary widget built on those counts. The fixture opens a vault in the
 * test's home directory and registers it with the service locator; fill() then writes a few
 * records whose values are picked to show how commas, nested records and secrets are treated. The
 * dump is checked through lines(), which removes the log prefix so that whole lines can be
 * compared. The widget tests wait for the user lookup to end before they read the text.
 */
#include "devtools/database_dumper.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QTest>

#include "backend/user_schema.h"
#include "catalogue/alias_schema.h"
#include "database/vault_startup.h"
#include "services/service_locator.h"
#include "test_support.h"

namespace lw::test {
namespace {

class DatabaseDumperTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        VaultConfiguration config;
        config.schemas = VaultStartup::latestSchemaList();
        config.path = home + "/dump.vault";
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = {3};
        vault = Vault::open(config);
        // LogData::logDatabaseStats() is given no vault, which is why one is registered here
        // besides being kept in the fixture.
        ServiceLocator::instance().registerSingleton<Vault>(vault);
    }
    void TearDown() override {
        ServiceLocator::instance().reset();
        AppTest::TearDown();
    }

    // Writes all records in one write call. The local asset is only attached to the alias and
    // never added by itself, yet the tests expect one LOCAL item, so adding an alias must store
    // its variant too.
    void fill() {
        vault->write([&] {
            LocalAssetSchema local;
            local.id = "l-1";
            // The comma is there on purpose: the dump has to turn it into a semicolon.
            local.assetName = "harbour, north";
            local.localSituations = {LocalSituationSchema{"relaxed", "page", {}}};
            AliasSchema alias;
            alias.aliasProductionCode = "LOC-1";
            alias.name = "Harbour";
            alias.tags = {"a=1", "b=2"};
            alias.localAssetVariant = local;
            vault->add(alias);
            UserSchema user;
            user.id = "u1";
            user.email = "gm@example.org";
            // Password and token both contain "secret", so that one search over the log finds
            // either.
            user.password = "secret-password";
            user.accessToken = "secret-token";
            user.userName = "gm";
            vault->add(user);
            vault->add(LocSitMusicMapSchema{"LOC-1", "relaxed", "MUS-1", 0.5, std::nullopt, std::nullopt});
        });
    }

    // Drops everything up to and including the first " A ". In "12 A I: x" it stands at index 2,
    // so substr(5) leaves "I: x". Lines without the marker, such as the later lines of a message
    // that spans several, are kept whole.
    std::vector<std::string> lines() const {
        std::vector<std::string> found;
        for (const std::string& line : logLines()) {
            const auto at = line.find(" A ");
            found.push_back(at == std::string::npos ? line : line.substr(at + 3));
        }
        return found;
    }

    std::shared_ptr<Vault> vault;
};

// Empty tables must be listed with 0 as well. The log has to show the same text, its first table
// directly below the heading.
TEST_F(DatabaseDumperTest, TheStatisticsCountEveryTableInOrder) {
    fill();
    EXPECT_EQ(DatabaseDumper(vault).getStatisticsString(),
              "  Schema ALIAS  :    1 items\n"
              "  Schema UNIVERSE  :    0 items\n"
              "  Schema LOCAL  :    1 items\n"
              "  Schema MUSIC  :    0 items\n"
              "  Schema GLOBAL  :    0 items\n"
              "  Schema SOUND  :    0 items\n"
              "  Schema SKIN  :    0 items\n"
              "  Schema PRESET  :    0 items\n"
              "  Schema LOCSITMUSICMAP  :    1 items\n"
              "  Schema USER  :    1 items\n");
    LogData::logDatabaseStats();
    const auto all = lines();
    // std::find compares whole lines, so the blank at the end of the heading is part of what is
    // expected.
    const auto at = std::find(all.begin(), all.end(), "I: [Vault] Database stats   : ");
    ASSERT_NE(at, all.end());
    EXPECT_EQ(*(at + 1), "  Schema ALIAS  :    1 items");
}

TEST_F(DatabaseDumperTest, TheDumpWritesEveryRecordWithoutCommasOrLeftOutFields) {
    fill();
    // The dumper is a temporary that is gone after this statement, so the dump must not need it
    // later; the next line asserts that it has already finished.
    Task<void> dump = DatabaseDumper(vault).dump();
    ASSERT_TRUE(dump.isDone());
    const auto all = lines();
    const auto start = std::find(all.begin(), all.end(), "I: [General] Start dumping table Alias");
    ASSERT_NE(start, all.end());
    // Fields are parted by semicolons, unset values are written as null, an empty string as
    // nothing, and the nested local asset only by its id.
    EXPECT_EQ(
        *(start + 1),
        "ALIAS ITEM: {aliasProductionCode: LOC-1; aliasIsPrivate: false; name: Harbour; comment: null; tags: [a=1; "
        "b=2]; "
        "assetVariantProductionCode: ; assetVariantIsPrivate: false; packageIds: []; globalAssetVariant: null; "
        "localAssetVariant: {id: l-1}; musicAssetVariant: null; soundAssetVariant: null; presetAssetVariant: null; "
        "skinAssetVariant: null; locSitMusicAssetVariant: null; universeAssetVariant: null}");
    EXPECT_EQ(*(start + 2), "I: [General] ALIAS ITEMS COUNT: 1");
    EXPECT_EQ(*(start + 3), "I: [General] End dumping table Alias ------------------------------");

    const auto universe = std::find(all.begin(), all.end(), "I: [General] Start dumping table Universe");
    ASSERT_NE(universe, all.end());
    EXPECT_EQ(*(universe + 1), "I: [General] UNIVERSE ITEMS COUNT: 0") << "an empty table has only its frame";

    const auto local = std::find(all.begin(), all.end(), "I: [General] Start dumping table Local");
    ASSERT_NE(local, all.end());
    // fill() gives the local asset one situation, but the record must leave that field out.
    EXPECT_EQ((local + 1)->find("localSituations"), std::string::npos);
    EXPECT_NE((local + 1)->find("assetName: harbour; north"), std::string::npos) << *(local + 1);

    // Covers every line logged so far, not only the USER table, so a secret that slips out
    // elsewhere is caught too.
    for (const std::string& line : all) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
    // The dump ends with a block of nine counts. Their order differs from that of the statistics,
    // and PRESET is not among them.
    const std::vector<std::string> counts(all.end() - 9, all.end());
    EXPECT_EQ(counts,
              (std::vector<std::string>{"I: [General] ALIAS items count: 1", "I: [General] UNIVERSE items count: 0",
                                        "I: [General] LOCAL items count: 1", "I: [General] MUSIC items count: 0",
                                        "I: [General] LOCSITMUSICMAP items count: 1",
                                        "I: [General] GLOBAL items count: 0", "I: [General] SOUND items count: 0",
                                        "I: [General] SKIN items count: 0", "I: [General] USER items count: 1"}));
}

TEST_F(DatabaseDumperTest, TheSummaryWidgetShowsTheUserAndTheStatistics) {
    // The completer holds the user lookup open, so the loading state can be seen before the answer
    // comes. The lambda captures a copy, and completing the original still resumes it.
    Completer<DatabaseSummaryWidget::CurrentUser> user;
    DatabaseSummaryWidget widget(vault,
                                 [user]() -> Task<DatabaseSummaryWidget::CurrentUser> { co_return co_await user; });
    EXPECT_TRUE(widget.isLoading());
    user.complete({std::string("gm"), "gm@example.org"});
    ASSERT_TRUE(pumpUntil([&] { return !widget.isLoading(); }));
    EXPECT_EQ(widget.text().toStdString(),
              "User: gm\nEmail: gm@example.org\nDatabase:\n" + DatabaseDumper(vault).getStatisticsString());

    DatabaseSummaryWidget failing(vault, []() -> Task<DatabaseSummaryWidget::CurrentUser> {
        throw std::runtime_error("no user store");
        // Never reached, but it makes the lambda a coroutine: the exception then ends up in the
        // task the widget awaits instead of leaving the call itself.
        co_return DatabaseSummaryWidget::CurrentUser{};
    });
    ASSERT_TRUE(pumpUntil([&] { return !failing.isLoading(); }));
    EXPECT_EQ(failing.text().toStdString(), "Error loading database summary: no user store");
}

// The summary is there to be copied into a report: a drag selects its text and Ctrl+C
// copies the selection.
TEST_F(DatabaseDumperTest, TheSummaryTextIsSelectedByADragAndCopied) {
    DatabaseSummaryWidget widget(vault, []() -> Task<DatabaseSummaryWidget::CurrentUser> {
        co_return DatabaseSummaryWidget::CurrentUser{std::string("gm"), "gm@example.org"};
    });
    widget.resize(600, 400);
    widget.show();
    ASSERT_TRUE(pumpUntil([&] { return !widget.isLoading(); }));
    // At its own height, so that the text's first line starts at the label's top.
    widget.adjustSize();
    // Applies the new geometry at once; otherwise the label could still have its old size when the
    // drag points are worked out.
    widget.layout()->activate();
    QLabel* text = nullptr;
    // The label is found by its text, so the test does not depend on how the widget arranges its
    // children.
    for (QLabel* label : widget.findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == widget.text()) text = label;
    }
    ASSERT_NE(text, nullptr);
    // The drag runs along the middle of the first line, from 2 pixels in to 2 pixels past the
    // measured width of "User: gm", so the last letter is included and the next line is not
    // touched.
    const int line = text->fontMetrics().height();
    const QPoint from(2, line / 2);
    const QPoint to(text->fontMetrics().horizontalAdvance(QStringLiteral("User: gm")) + 2, line / 2);
    QTest::mousePress(text, Qt::LeftButton, {}, from);
    QTest::mouseMove(text, to);
    // A drag selects only while the move event reports the left button as held. This event says so
    // explicitly: no button changed, left button down.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), text->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(text, &move);
    QTest::mouseRelease(text, Qt::LeftButton, {}, to);
    EXPECT_EQ(text->selectedText(), QStringLiteral("User: gm"));
    // Emptied first, so that the text found afterwards can only come from the key press.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("User: gm"));
}

}  // namespace
}  // namespace lw::test
