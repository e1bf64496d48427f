// The developer screens as a developer meets them: the date picker's range by the injected
// clock, the alias audit's verdict and sections.

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QTest>

#include "devtools/dev_screens.h"
#include "fake_secure_store.h"
#include "model/formula.h"
#include "storage/persistent_storage.h"
#include "test_support.h"
#include "uikit/responsive_builder.h"

namespace lw::test {
namespace {

class DevtoolsScreensWidget : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        secure = std::make_shared<InMemorySecureStore>();
        persistent = std::make_unique<PersistentStorage>(secure);
        devToolsServices() = DevToolsServices{};
        devToolsServices().storage = persistent.get();
        devToolsServices().markPublicLWMapsDirty = [this]() -> Task<void> {
            ++dirtyMarks;
            co_return;
        };
        ResponsiveBuilder::setForceStandardLayout(false);
        useAlternativeFormula8 = false;
    }
    void TearDown() override {
        devToolsServices() = DevToolsServices{};
        ResponsiveBuilder::setForceStandardLayout(false);
        useAlternativeFormula8 = false;
        AppTest::TearDown();
    }
    // A settings screen shown in a window of `size`, loaded.
    DevSettingsScreen* settings(QSize size) {
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto* screen = new DevSettingsScreen(window.get());
        screen->setGeometry(QRect(QPoint(), size));
        window->show();
        EXPECT_TRUE(pumpUntil([&] { return screen->loaded(); }));
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        return screen;
    }
    static std::vector<QString> titles(DevSettingsScreen* screen) {
        std::vector<QString> found;
        for (DevSwitchTile* tile : screen->tiles()) found.push_back(tile->title());
        return found;
    }

    std::shared_ptr<InMemorySecureStore> secure;
    std::unique_ptr<PersistentStorage> persistent;
    std::unique_ptr<QWidget> window;
    int dirtyMarks = 0;
};

// The picker's last day follows the clock: with the clock in 2031 today can be picked.
TEST_F(DevtoolsScreensWidget, DatePickerReachesTodayAfter2027) {
    time.setWallTime(localWallTime(2031, 2, 3, 10, 0, 0, 0));
    DevDatePicker picker(QDate(2031, 2, 3), [](QDate) {});
    EXPECT_EQ(picker.calendar()->minimumDate(), QDate(2000, 1, 1));
    EXPECT_EQ(picker.calendar()->maximumDate(), QDate(2041, 2, 3));
    EXPECT_EQ(picker.calendar()->selectedDate(), QDate(2031, 2, 3));
}

TEST_F(DevtoolsScreensWidget, AuditVerdictAndSectionTitles) {
    AliasAuditResult clean;
    clean.total = 0;
    AliasProductionCodeAuditScreen empty(clean);
    EXPECT_EQ(empty.summary()->title(),
              "All 0 aliases have a unique aliasProductionCode. Ready for production-code keying.");

    AliasAuditResult found;
    found.total = 3;
    AliasSchema a;
    a.aliasProductionCode = "X";
    a.name = "One";
    a.tags = {"aliasProductionCode=Y"};
    found.mismatches = {a};
    AliasProductionCodeAuditScreen issues(found);
    EXPECT_EQ(issues.summary()->title(), "3 aliases checked. Issues found - see sections below.");
    const std::vector<DevExpandableSection*> sections = issues.sections();
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[0]->header()->title(), "Missing aliasProductionCode (0)");
    EXPECT_EQ(sections[2]->header()->title(), "Stored column differs from tag list (1)");
    EXPECT_FALSE(sections[2]->isExpanded());
    auto* entry = dynamic_cast<DevTextRow*>(sections[2]->rows().at(0));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->title(), "X: One");
    EXPECT_EQ(entry->subtitle(), "column: \"X\", tag: \"Y\"");
}

}  // namespace
}  // namespace lw::test
