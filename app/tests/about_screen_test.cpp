/*
 * Checks the licence catalogue, the version lines and the menu screens that show them. The plain
 * tests call the catalogue and the text rules directly, with a licence folder or with literal
 * version strings. The widget tests open the about screen as a dialog whose callbacks only count,
 * click its entries, call settle() and then inspect the topmost route. Time is advanced by hand,
 * so the wait that tells a single tap from a double tap is under the test's control.
 */
#include "menus/about_screen.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <fstream>

#include "menus_test_support.h"
#include "services/usage_tracker.h"
#include "uikit/buttons.h"
#include "uikit/dialogs.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

// Run once against the build tree's copy and, by its own CTest entry, against the
// folder that `cmake --install` wrote.
TEST(LicenceCatalogueInstalled, EveryListedLicenceIsPresentWithItsText) {
    const std::string folder = LicenceCatalogue::folder();
    // Without the variable the folder comparison is skipped, and only the contents of the folder
    // the catalogue found are tested.
    if (const char* installed = std::getenv("LW_LICENCE_DIR")) {
        EXPECT_EQ(folder, installed);
    }
    const std::vector<LicencePackage> packages = LicenceCatalogue::load(folder);
    // Stops here on an empty list, because the loop below would then pass without checking
    // anything.
    ASSERT_FALSE(packages.empty());
    std::vector<std::string> names;
    for (const LicencePackage& p : packages) {
        names.push_back(p.name);
        // A file that is present but holds 100 bytes or fewer fails as well, which catches an
        // empty or cut-off text.
        EXPECT_GT(p.licenceText.size(), 100u) << p.name;
        EXPECT_FALSE(p.description.empty()) << p.name;
    }
    // The names are compared exactly as the index spells them, so "qt" is lower case here although
    // the licence list shows "Qt".
    for (const char* shipped :
         {"qt", "SDL2", "libvorbis", "lua", "SQLCipher", "nlohmann-json", "yaml-cpp", "libzip", "OpenSSL", "Poppins"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), shipped), names.end()) << shipped;
    }
    const std::string engine = LicenceCatalogue::engineDocument(folder);
    EXPECT_NE(engine.find("## SDL2"), std::string::npos);
    EXPECT_NE(engine.find("## libvorbis"), std::string::npos);
}

class LicenceFolderTest : public AppTest {
protected:
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next load. Writing the same name again replaces the old content.
    void write(const std::string& name, const std::string& text) { std::ofstream(home + "/" + name) << text; }
};

TEST_F(LicenceFolderTest, AnIndexThatIsMissingOrLeavesItsFolderIsRefused) {
    // Must come before the first write, while the folder has no index yet.
    EXPECT_THROW(LicenceCatalogue::load(home), std::runtime_error);
    // The third tab-separated field names the licence file. An entry that climbs out of the folder
    // fails the whole load instead of being skipped.
    write("licences.tsv", "zlib\tCompression\t../../etc/passwd\n");
    EXPECT_THROW(LicenceCatalogue::load(home), std::runtime_error);
    write("licences.tsv", "zlib\tCompression\tzlib.txt\n");
    write("zlib.txt", "zlib licence");
    const auto packages = LicenceCatalogue::load(home);
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0].licenceText, "zlib licence");
    // Only the first letter is raised and the rest stays as it is; an empty name has no first
    // letter and comes back empty.
    EXPECT_EQ(LicenceCatalogue::displayName("qt Multimedia"), "Qt Multimedia");
    EXPECT_EQ(LicenceCatalogue::displayName(""), "");
}

TEST(VersionText, TheBuildNumberLineOnlyForFourPartsAndTheConfigurationAsFallback) {
    // Four parts are split: 1.40.0 becomes the version and 152703 gets its own line before the
    // device id.
    EXPECT_EQ(VersionText::lines("1.40.0.152703", nullptr, "3.2.1", "abc"),
              (std::vector<QString>{"Lore Well Version: 1.40.0", "Vyx Engine Version: 3.2.1", "Build number: 152703",
                                    "Device Id: abc"}));
    EXPECT_EQ(VersionText::lines("1.40.0", nullptr, "3.2.1", "abc"),
              (std::vector<QString>{"Lore Well Version: 1.40.0", "Vyx Engine Version: 3.2.1", "Device Id: abc"}));
    EXPECT_EQ(
        VersionText::lines(" ", std::make_shared<const ConfigurationLoadedState>(PackageInfo{"lw", "2.1.0.7", "7"}),
                           "e", "d")[0],
        "Lore Well Version: 2.1.0");
    EXPECT_EQ(VersionText::lines("", nullptr, "e", "d")[0], "Lore Well Version: version unknown");
}

// Keeps the event names in the order they were reported and drops their data, so a test can
// compare the whole sequence.
class RecordingUsage : public UsageApplicationBase {
public:
    void report(UsageEvent event, const UsageData&) override { events.emplace_back(usageEventName(event)); }
    std::vector<std::string> events;
};

class AboutScreenWidgetTest : public MenuWidgetTest {
protected:
    void SetUp() override {
        MenuWidgetTest::SetUp();
        // The tracker is shared by the whole process; the reset drops what an earlier test
        // registered before this test's recorder is added.
        UsageTracker::resetInstance();
        UsageTracker::instance().registerApplication(usage);
    }
    void TearDown() override {
        MenuWidgetTest::TearDown();
        UsageTracker::resetInstance();
    }
    AboutScreen* open() {
        AboutScreenContext context;
        context.engineVersion = [] { return std::string("9.9.9"); };
        context.openLogin = [this](const QWidget*) { ++logins; };
        context.resetDatabase = [this] { ++resets; };
        auto* screen = new AboutScreen(context);
        // The dialog's result is not waited for, because the test has to go on while the dialog is
        // open.
        showKitDialog(&window, screen, true).detach();
        settle();
        return screen;
    }
    std::shared_ptr<RecordingUsage> usage = std::make_shared<RecordingUsage>();
    int logins = 0;
    int resets = 0;
};

TEST_F(AboutScreenWidgetTest, ASingleTapOpensTheVersionOnlyAfterTheDoubleTapIntervalAndADoubleTapOpensTheLogin) {
    AboutScreen* screen = open();
    RoundTextButton* version = screen->entry("Version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->objectName(), "version_button_key");
    QTest::mouseClick(version, Qt::LeftButton);
    settle();
    // The tap must not act yet, since a second one could still turn it into a double tap.
    EXPECT_EQ(top()->findChild<QWidget*>("versions_screen"), nullptr);
    time.advance(std::chrono::milliseconds(QApplication::doubleClickInterval()));
    settle();
    auto* versions = dynamic_cast<VersionsScreen*>(top()->findChild<QWidget*>("versions_screen"));
    ASSERT_NE(versions, nullptr);
    // Index 1 is the engine line, after the application version at index 0; its number comes from
    // the callback set in open().
    EXPECT_EQ(versions->lineTexts()[1], "Vyx Engine Version: 9.9.9");
    // Closes the versions popup so that the final check cannot find this one.
    OverlayNavigator::of(&window).pop();
    settle();

    QTest::mouseClick(version, Qt::LeftButton);
    time.advance(100ms);
    QTest::mouseClick(version, Qt::LeftButton);
    // The second tap came after 100 ms, within the interval. The extra second gives a leftover
    // single-tap timer time to fire, so the last check shows that it was cancelled.
    time.advance(1s);
    settle();
    EXPECT_EQ(logins, 1);
    // The recorder has run since SetUp, so the exact list also shows that the earlier single tap
    // reported nothing.
    EXPECT_EQ(usage->events, (std::vector<std::string>{"SecretLoginEntered", "LoginButton"}));
    EXPECT_EQ(top()->findChild<QWidget*>("versions_screen"), nullptr);
}

TEST_F(AboutScreenWidgetTest, ADoubleTapOnLicensesOffersTheResetAndCancelKeepsTheDatabase) {
    AboutScreen* screen = open();
    RoundTextButton* licences = screen->entry("Licenses");
    QTest::mouseClick(licences, Qt::LeftButton);
    // No time passes between the two clicks, so they count as a double tap.
    QTest::mouseClick(licences, Qt::LeftButton);
    settle();
    QTest::mouseClick(top()->findChild<QWidget*>("database_reset_cancel_button"), Qt::LeftButton);
    settle();
    EXPECT_EQ(resets, 0);
    // The confirmation is gone and the about screen is the topmost route again.
    EXPECT_EQ(top(), OverlayNavigator::routeOf(screen));
}

TEST_F(AboutScreenWidgetTest, TheLicenceListShowsEveryPackageThenTheEngineAndAnErrorWhenTheFolderIsGone) {
    LicensesScreen list;
    const std::vector<QString> titles = list.tileTitles();
    // Guards front() and back(), which are undefined on an empty vector.
    ASSERT_GT(titles.size(), 10u);
    EXPECT_EQ(titles.front(), "Qt");
    EXPECT_EQ(titles.back(), "Engine Licenses");
    // A folder that does not exist must end in an error text on the screen, not in an exception
    // from the constructor.
    LicensesScreen broken(home + "/nowhere");
    EXPECT_TRUE(broken.tileTitles().empty());
    EXPECT_TRUE(broken.errorText().startsWith("Error: Cannot read "));
}

TEST_F(AboutScreenWidgetTest, TheTermsAndPrivacyEntriesOpenTheirOwnTitledDocumentPopups) {
    struct Case {
        const char* entry;
        const char* title;
        const char* viewKey;
    };
    for (const Case& c : {Case{"Terms & Conditions", "Terms & Conditions", "termsAndConditions"},
                          Case{"Privacy Policy", "Privacy Policy", "privacyPolicy"}}) {
        AboutScreen* screen = open();
        QTest::mouseClick(screen->entry(c.entry), Qt::LeftButton);
        settle();
        // Without a new route on top, the search below would collect titles from the about screen
        // itself.
        ASSERT_NE(top(), OverlayNavigator::routeOf(screen)) << c.entry;
        std::vector<QString> titles;
        for (DialogTitle* t : descendantsOf<DialogTitle>(top())) titles.push_back(t->text());
        // Comparing the whole list also fails on a second title in the popup.
        EXPECT_EQ(titles, std::vector<QString>{c.title}) << c.entry;
        EXPECT_NE(top()->findChild<QWidget*>(c.viewKey), nullptr) << c.entry;
        while (top()) OverlayNavigator::of(&window).removeRoute(top());
        // The loop above removed the popup and the about screen, so the next case starts with no
        // route open.
        settle();
    }
}

}  // namespace
}  // namespace lw::test
