// The developer screens as a developer meets them: the date picker's range by the injected
// clock, the alias audit's verdict and sections.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "catalogue/alias_repository.h"
#include "catalogue/loc_sit_music_map_schema.h"
#include "content/asset_rows.h"
#include "content/local_install_bloc.h"
#include "database/vault_startup.h"
#include "devtools/dev_control_panel.h"
#include "devtools/dev_screens.h"
#include "devtools/dev_widgets.h"
#include "devtools/internal_values.h"
#include "devtools/log_package.h"
#include "devtools/value_editors.h"
#include "fake_secure_store.h"
#include "model/configuration_asset.h"
#include "model/formula.h"
#include "model/scene_config.h"
#include "pointer_gestures.h"
#include "services/date_time.h"
#include "services/global_data.h"
#include "services/lw_exception_handler.h"
#include "services/lw_exceptions.h"
#include "services/service_locator.h"
#include "storage/persistent_storage.h"
#include "test_support.h"
#include "uikit/buttons.h"
#include "uikit/dialogs.h"
#include "uikit/indicators.h"
#include "uikit/popup.h"
#include "uikit/responsive_builder.h"
#include "uikit/side_panel.h"
#include "uikit/slider_shapes.h"
#include "widget_queries.h"

namespace lw::test {
namespace {

// Gives the screens an in-memory secure store and a clean set of services. The screens reach their
// data through the shared devToolsServices(), so a test replaces the hooks it needs before it
// creates the screen.
class DevtoolsScreensWidget : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        secure = std::make_shared<InMemorySecureStore>();
        persistent = std::make_unique<PersistentStorage>(secure);
        // A fresh value first, so no hook from an earlier test stays in place; the storage and the
        // dirty mark are then filled in on top of it.
        devToolsServices() = DevToolsServices{};
        devToolsServices().storage = persistent.get();
        devToolsServices().markPublicLWMapsDirty = [this]() -> Task<void> {
            ++dirtyMarks;
            co_return;
        };
        // These two flags live outside the fixture and the settings screen changes them, so they
        // are put back both before and after a test.
        ResponsiveBuilder::setForceStandardLayout(false);
        useAlternativeFormula8 = false;
    }
    void TearDown() override {
        // Drops the raw pointer to persistent and the lambda that captured this, both of which
        // would dangle once the fixture's members are gone.
        devToolsServices() = DevToolsServices{};
        ResponsiveBuilder::setForceStandardLayout(false);
        useAlternativeFormula8 = false;
        AppTest::TearDown();
    }
    // A settings screen shown in a window of `size`, loaded.
    DevSettingsScreen* settings(QSize size) {
        // Assigning a new window deletes the previous one together with the screen inside it.
        // Pointers from an earlier settings() call must not be used after this.
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto* screen = new DevSettingsScreen(window.get());
        screen->setGeometry(QRect(QPoint(), size));
        window->show();
        // The screen reads its stored values asynchronously, and its tiles are meaningful only
        // after that. The further 50 ms give the layout time to settle.
        EXPECT_TRUE(pumpUntil([&] { return screen->loaded(); }));
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        return screen;
    }
    static std::vector<QString> titles(DevSettingsScreen* screen) {
        std::vector<QString> found;
        for (DevSwitchTile* tile : screen->tiles()) found.push_back(tile->title());
        return found;
    }

    // Kept here as well as in the storage, so a test can place stored texts before a screen loads
    // and look at what was written afterwards.
    std::shared_ptr<InMemorySecureStore> secure;
    std::unique_ptr<PersistentStorage> persistent;
    std::unique_ptr<QWidget> window;
    // Counts the calls of markPublicLWMapsDirty, so a test can tell one mark per change from none
    // or several.
    int dirtyMarks = 0;
};

// A failed private install on the smallest window reads as its message, whole: the
// exception's type and the package's path are the log's. A word longer than the row (a
// folder path) is broken inside the row instead of being cut at its edge.
TEST_F(DevtoolsScreensWidget, PrivateInstallFailuresReadAsTheirMessageAndLongWordsWrapInsideTheRow) {
    // The developer menu flag is shared state; the last line of the test turns it off again.
    GlobalData::instance().general.setDevMenuEnabled(true);
    window = std::make_unique<QWidget>();
    window->resize(375, 667);
    auto* screen = new PrivateInstallScreen(window.get());
    screen->setGeometry(window->rect());
    window->show();
    // The path contains no spaces, so word wrapping alone finds no place to break it and the row
    // has to break inside the word.
    const std::string extracted =
        "/home/gm/.cache/Lorewell/private_install_extraction/Harbour-Night-Sounds-unpacked/contents/locations";
    const auto candidate = std::make_shared<const LocalCandidate>(LocalCandidate{"/home/gm/Harbour-Night.zip"});
    LocalInstallState failed;
    // The exception carries both the folder and the message, so the subtitle check below can tell
    // whether the folder leaks into the row.
    failed.localTasks = {{candidate, LocalInstallFailed{Error::of(ContentInstallException(
                                         extracted, "Sub-folder is not a valid LWContainer."))}}};
    screen->showState(std::make_shared<const LocalInstallState>(failed));
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    DevTextRow* row = nullptr;
    // The row's title is the file name without its folder: /home/gm/Harbour-Night.zip is listed as
    // Harbour-Night.zip.
    for (DevTextRow* r : childrenOf<DevTextRow>(screen)) {
        if (r->title() == "Harbour-Night.zip") row = r;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->subtitle(), "Sub-folder is not a valid LWContainer.");

    // The folder path as one word in a row of the panel's width: it takes the lines it
    // needs and every painted pixel stays inside the row's text column.
    DevTextStyle small;
    small.titleSize = 12;
    small.titleWeight = 300;
    DevTextRow path(QString::fromStdString(extracted), {}, small);
    const int width = row->width();
    // The row stands alone here, without a layout to size it, so it is given the height it asks
    // for at the panel row's width.
    path.resize(width, path.heightForWidth(width));
    const double line = QFontMetricsF(kitFont(12, 300)).height();
    // The 20 is the row's space of 10 above and 10 below the text, and the rest is room for two
    // lines.
    EXPECT_GE(path.height(), 20 + 2 * line) << "more than one line";
    QImage shot(path.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    // Without the platform's window colour behind it, which would read as ink everywhere.
    path.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    // Grows to the bounding box of the painted pixels. The limit of 60 on alpha leaves out the
    // faint edges of smoothed glyphs, which could reach slightly past the letters.
    QRect ink;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (qAlpha(shot.pixel(x, y)) > 60) ink |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(ink.isEmpty());
    // The text column ends 16 pixels before the row's right edge.
    EXPECT_LE(ink.right(), width - 16) << "nothing reaches past the text column";
    // The text starts 10 pixels down, so ink below 10 plus one and a half lines can come only from
    // a second line.
    EXPECT_GT(ink.bottom(), 10 + 1.5 * line) << "the path goes on below its first line";
    EXPECT_LE(ink.bottom(), path.height() - 10 + 2) << "and ends inside the row";
    GlobalData::instance().general.setDevMenuEnabled(false);
}

// After a finished private install each installed asset is one entry: the check, its name
// and, at the right of that same entry, the green "Installed", not a line of its own that
// would read as a heading over the next asset.
TEST_F(DevtoolsScreensWidget, PrivateInstallInstalledLabelStandsInItsAssetsEntry) {
    window = std::make_unique<QWidget>();
    window->resize(375, 667);
    auto* screen = new PrivateInstallScreen(window.get());
    screen->setGeometry(window->rect());
    window->show();
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    LocalInstallState completed;
    // The state lists the finished tasks and the installed aliases separately. The entries are
    // made from the aliases, so the expected number is two however the tasks are shown.
    completed.localTasks = {
        {std::make_shared<const LocalCandidate>(LocalCandidate{"/private/forest.zip"}), LocalInstallCompleted{}},
        {std::make_shared<const LocalCandidate>(LocalCandidate{"/private/drums.zip"}), LocalInstallCompleted{}}};
    completed.installedAliasModels = {AliasModel("LOC-FOREST-P", "Forest (private)", std::nullopt, {}),
                                      AliasModel("MUS-DRUMS-P", "Orc Drums (private)", std::nullopt, {})};
    screen->showState(std::make_shared<const LocalInstallState>(completed));
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));

    std::vector<QRect> entries;
    for (DevTextRow* row : childrenOf<DevTextRow>(screen)) {
        EXPECT_NE(row->title().toStdString(), "Installed") << "no row of its own";
    }
    for (QWidget* entry : screen->findChildren<QWidget*>(QStringLiteral("private_install_installed_entry"))) {
        // The entries are mapped to window coordinates because the picture below is taken of the
        // whole window.
        entries.push_back(QRect(entry->mapTo(window.get(), QPoint()), entry->size()));
    }
    ASSERT_EQ(entries.size(), 2u);
    const QImage shot = window->grab().toImage();
    // Tests how far green stands out from red and blue, not for one exact colour, since smoothed
    // text blends with its background. A pixel of 100, 200, 100 passes with differences of 100,
    // while white fails because its differences are 0.
    const auto green = [&](int x, int y) {
        const QColor c = shot.pixelColor(x, y);
        return c.green() > 150 && c.green() - c.red() > 70 && c.green() - c.blue() > 60;
    };
    // From the first entry to well below the last, green ink lies only inside the entries,
    // and each entry holds some at its right, where its label stands.
    const int top = entries.front().top();
    // Looks 60 pixels below the last entry, where a label on a line of its own would land, but
    // stops at the picture's last row.
    const int bottom = std::min(shot.height() - 1, entries.back().bottom() + 60);
    QRect outside;
    for (int y = top; y <= bottom; ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const bool inEntry =
                std::any_of(entries.begin(), entries.end(), [&](const QRect& e) { return e.contains(x, y); });
            if (green(x, y) && !inEntry) outside |= QRect(x, y, 1, 1);
        }
    }
    EXPECT_TRUE(outside.isEmpty()) << "green ink outside the entries, from y " << outside.top() << " to "
                                   << outside.bottom();
    for (const QRect& entry : entries) {
        int right = 0;
        for (int y = entry.top(); y <= entry.bottom(); ++y) {
            // Counts the green pixels in the right third of the entry; in an entry 300 wide the
            // scan starts 200 from its left edge. Adding the boolean adds one per green pixel.
            for (int x = entry.left() + entry.width() * 2 / 3; x <= entry.right(); ++x) right += green(x, y);
        }
        // More than 20 pixels asks for real text there, not a few stray blended ones.
        EXPECT_GT(right, 20) << "the label at the entry's right, row at " << entry.top();
    }
}

// A fresh installation: the two switches that default to on are on, the Layout section
// shows only on a small window, and Force Standard Layout removes Compact Sliders at once.
// An installed asset of the completed view is the shared entry of the catalogue: its name,
// its kind and, for developers, the production code, size and tags line.
TEST_F(DevtoolsScreensWidget, PrivateInstallShowsEachInstalledAssetAsTheSharedAliasEntry) {
    AliasModel::Named music;
    // The kind's name is what the entry turns into its second line, "Music", and into that line's
    // colour.
    music.assetTypeAsString = "music";
    const AliasModel drums("MUS-DRUMS-V", "Orc Drums", std::nullopt, {"aliasProductionCode=MUS-DRUMS", "mood=dark"},
                           music);
    LocalInstallState completed;
    completed.localTasks = {
        {std::make_shared<const LocalCandidate>(LocalCandidate{"/private/drums.zip"}), LocalInstallCompleted{}}};
    completed.installedAliasModels = {drums};
    for (const bool developer : {false, true}) {
        SCOPED_TRACE(developer ? "developer mode" : "outside developer mode");
        // Set before the screen is made, so the entry is built under the mode being tested.
        GlobalData::instance().general.setDevMenuEnabled(developer);
        window = std::make_unique<QWidget>();
        window->resize(1024, 768);
        auto* screen = new PrivateInstallScreen(window.get());
        screen->setGeometry(window->rect());
        window->show();
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        screen->showState(std::make_shared<const LocalInstallState>(completed));
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        QWidget* entry = screen->findChild<QWidget*>(QStringLiteral("private_install_installed_entry"));
        ASSERT_NE(entry, nullptr);
        std::vector<AliasModelWidget*> shown;
        // Widgets are searched as plain QWidget and then narrowed with dynamic_cast, which works
        // for classes that have no Qt meta-object of their own.
        for (QWidget* w : entry->findChildren<QWidget*>()) {
            if (auto* lines = dynamic_cast<AliasModelWidget*>(w)) shown.push_back(lines);
        }
        ASSERT_EQ(shown.size(), 1u);
        std::vector<QString> texts;
        for (const AliasTextLine& line : shown.front()->lines()) texts.push_back(line.text);
        std::vector<QString> expected = {QStringLiteral("Orc Drums"), QStringLiteral("Music")};
        if (developer) {
            // The code shown is MUS-DRUMS, from the tag, and not the model's own id MUS-DRUMS-V.
            // No size was given, so a dash stands in its place, and the tags follow in their given
            // order.
            expected.push_back(
                QStringLiteral("[APC: MUS-DRUMS, Size: -, Tags:{aliasProductionCode=MUS-DRUMS, mood=dark}]"));
        }
        EXPECT_EQ(texts, expected);
        EXPECT_EQ(shown.front()->lines()[1].color, assetKindColor(AssetVariantType::music));
    }
    GlobalData::instance().general.setDevMenuEnabled(false);
}

TEST_F(DevtoolsScreensWidget, SettingsDefaultsAndTheLayoutSectionOnSmallWindows) {
    // A window of 1024 by 768 is not small, so the two layout switches are absent and three tiles
    // remain.
    DevSettingsScreen* wide = settings(QSize(1024, 768));
    EXPECT_EQ(titles(wide),
              (std::vector<QString>{"Alternative Formula 8", "Pulsating Play Button", "Prefer Private Assets"}));
    for (DevSwitchTile* tile : wide->tiles()) {
        // The comparison gives the expected state of each tile: off for Alternative Formula 8, on
        // for the other two.
        EXPECT_EQ(tile->kitSwitch()->value(), tile->title() != "Alternative Formula 8") << tile->title().toStdString();
    }

    // From here wide is gone, since settings() replaces the window; only narrow and its tiles may
    // be used.
    DevSettingsScreen* narrow = settings(QSize(360, 640));
    std::vector<DevSwitchTile*> tiles = narrow->tiles();
    ASSERT_EQ(titles(narrow),
              (std::vector<QString>{"Alternative Formula 8", "Pulsating Play Button", "Prefer Private Assets",
                                    "Force Standard Layout", "Compact Sliders"}));
    EXPECT_FALSE(tiles[3]->kitSwitch()->value());
    EXPECT_FALSE(tiles[4]->kitSwitch()->value());

    // The click lands 20 pixels from the left of the row, away from the switch itself, so this
    // also shows that the whole row reacts to a tap.
    QTest::mouseClick(tiles[3], Qt::LeftButton, {}, QPoint(20, tiles[3]->height() / 2));
    // The screen's own value, the shared layout flag and the list of tiles change within the
    // click. No pumping is needed before these checks.
    EXPECT_TRUE(narrow->values().forceStandardLayout);
    EXPECT_TRUE(ResponsiveBuilder::forceStandardLayout());
    EXPECT_EQ(titles(narrow), (std::vector<QString>{"Alternative Formula 8", "Pulsating Play Button",
                                                    "Prefer Private Assets", "Force Standard Layout"}));
    // The write to storage is a task and finishes later than the visible change, so the test waits
    // for the key to appear. Switch values are stored as the texts "true" and "false".
    EXPECT_TRUE(pumpUntil([&] { return secure->values.count("devForceStandardLayout") != 0; }));
    EXPECT_EQ(secure->values["devForceStandardLayout"], "true");
}

// A tap slides the row's own switch over 180 ms, eased in and out: the row is not made
// again with a switch that stands at its end at once. Force Standard Layout slides too,
// while Compact Sliders below it goes and comes back.
TEST_F(DevtoolsScreensWidget, ATappedSettingsSwitchSlidesInItsOwnRow) {
    // Moves the virtual clock in steps of 10 ms and runs pending work after each step, so the
    // animation passes through its intermediate positions. One large jump could take the knob
    // straight to its end.
    const auto advance = [this](std::chrono::milliseconds span) {
        for (std::chrono::milliseconds run{0}; run < span; run += std::chrono::milliseconds(10)) {
            time.advance(std::chrono::milliseconds(10));
            Dispatcher::instance().runPending();
        }
    };
    DevSettingsScreen* screen = settings(QSize(360, 640));
    for (const char* title : {"Alternative Formula 8", "Force Standard Layout"}) {
        SCOPED_TRACE(title);
        DevSwitchTile* tile = nullptr;
        for (DevSwitchTile* t : screen->tiles()) {
            if (t->title() == QLatin1String(title)) tile = t;
        }
        ASSERT_NE(tile, nullptr);
        GradientSwitch* knob = tile->kitSwitch();
        ASSERT_FALSE(knob->value());
        QTest::mouseClick(knob, Qt::LeftButton);
        EXPECT_TRUE(knob->value());
        // The value changes with the click while the knob still stands at the start; the slide
        // begins only as the clock moves on.
        EXPECT_DOUBLE_EQ(knob->knobPosition(), 0.0) << "nothing jumps";
        // 30 of 180 ms is a sixth of the way in time, so the knob must have left 0 but stay well
        // before the middle.
        advance(std::chrono::milliseconds(30));
        const double early = knob->knobPosition();
        // Together 90 ms, half of the slide. A curve eased equally at both ends passes the middle
        // there, hence about 0.5.
        advance(std::chrono::milliseconds(60));
        const double middle = knob->knobPosition();
        EXPECT_GT(early, 0.0);
        EXPECT_LT(early, 0.25) << "eased in";
        EXPECT_NEAR(middle, 0.5, 0.1);
        // 30 + 60 + 120 = 210 ms, past the 180 ms of the slide, so the knob rests exactly at its
        // end.
        advance(std::chrono::milliseconds(120));
        EXPECT_DOUBLE_EQ(knob->knobPosition(), 1.0);
        std::vector<DevSwitchTile*> tiles = screen->tiles();
        // The same tile object is still listed. A row made anew would have a different address,
        // and its switch would already stand at the end.
        EXPECT_NE(std::find(tiles.begin(), tiles.end(), tile), tiles.end()) << "the same row";
    }
    // The second round switched Force Standard Layout on, which took Compact Sliders away; the
    // click below switches it off and brings the tile back.
    EXPECT_EQ(titles(screen), (std::vector<QString>{"Alternative Formula 8", "Pulsating Play Button",
                                                    "Prefer Private Assets", "Force Standard Layout"}));
    QTest::mouseClick(screen->tiles()[3]->kitSwitch(), Qt::LeftButton);
    EXPECT_EQ(titles(screen).back(), QStringLiteral("Compact Sliders")) << "back below it";
}

// The private install folder's path can be selected with the mouse and the keyboard and
// copied, in the row's painted look.
TEST_F(DevtoolsScreensWidget, ThePrivateInstallFolderPathIsSelectedAndCopied) {
    const std::string folder = "/home/gm/.local/share/Lorewell/private_install";
    // A coroutine lambda reads its captures from the lambda object, which has to outlive the task.
    // devToolsServices() holds it until the fixture clears the services.
    devToolsServices().privateInstallFolder = [folder]() -> Task<std::filesystem::path> { co_return folder; };
    devToolsServices().privateInstallCandidates = []() -> Task<std::vector<LocalCandidatePtr>> {
        co_return std::vector<LocalCandidatePtr>{};
    };
    window = std::make_unique<QWidget>();
    window->resize(1024, 768);
    auto* screen = new PrivateInstallScreen(window.get());
    screen->setGeometry(window->rect());
    window->show();
    DevTextRow* path = nullptr;
    // The folder arrives through a task, so the row exists only after some pumping. It is looked
    // up by object name again on each try.
    ASSERT_TRUE(pumpUntil([&] {
        path = dynamic_cast<DevTextRow*>(screen->findChild<QWidget*>(QStringLiteral("private_install_folder")));
        return path != nullptr && path->isVisible();
    }));
    EXPECT_EQ(path->title(), QString::fromStdString(folder));
    // Emptied so that text copied earlier cannot satisfy the checks below.
    QGuiApplication::clipboard()->clear();

    // A drag from the start of the path to the middle of its line.
    const QFontMetrics metrics(kitFont(12, 300));
    const int y = path->height() / 2;
    // The painted text starts 16 pixels from the row's left edge. Half of the path's measured
    // width further on is the middle of the line, whichever font the machine has.
    const int left = 16;
    const int middle = left + metrics.horizontalAdvance(QString::fromStdString(folder)) / 2;
    QTest::mousePress(path, Qt::LeftButton, {}, QPoint(left, y));
    // The move event is built by hand so that it states the left button as held, which is what
    // makes it a drag and not a hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(middle, y), path->mapToGlobal(QPointF(middle, y)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(path, &move);
    QTest::mouseRelease(path, Qt::LeftButton, {}, QPoint(middle, y));
    const QString dragged = path->selectedText();
    // The exact character under the middle depends on the font. The test therefore asks for a
    // selection more than 10 characters long and more than 10 short of the whole path, and checks
    // that it starts where the path starts.
    EXPECT_GT(dragged.size(), 10);
    EXPECT_LT(dragged.size(), static_cast<qsizetype>(folder.size()) - 10);
    EXPECT_TRUE(QString::fromStdString(folder).startsWith(dragged));
    QTest::keyClick(path, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), dragged);

    QTest::keyClick(path, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(path, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(folder));
    // After selecting all, the anchor is at the start and the cursor at the end. Shift with Home
    // brings the cursor back to the anchor, which empties the selection, and Shift with Right then
    // takes in the first character.
    QTest::keyClick(path, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(path, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(path->selectedText(), QString::fromStdString(folder).left(1));

    // The selection is painted over the path in the accent colour.
    QTest::keyClick(path, Qt::Key_A, Qt::ControlModifier);
    const QImage shot = path->grab().toImage();
    const QColor accent = QColor::fromRgba(AccentColors::color1);
    int marked = 0;
    for (int x = left; x < middle; ++x) {
        // The picture is in device pixels while x and y are widget coordinates, so the point is
        // scaled by the picture's pixel ratio.
        const QColor seen = shot.pixelColor(QPoint(x, y) * shot.devicePixelRatio());
        if (std::abs(seen.red() - accent.red()) < 8 && std::abs(seen.green() - accent.green()) < 8 &&
            std::abs(seen.blue() - accent.blue()) < 8)
            ++marked;
    }
    // The glyphs cover part of the selection's background along this line, so a quarter of the
    // samples in the accent colour is enough.
    EXPECT_GT(marked, (middle - left) / 4);
}

// Stored texts other than "true" read as off; every change of Prefer Private Assets, off
// and on, marks the public music map dirty once.
TEST_F(DevtoolsScreensWidget, SettingsReadStoredTextsAndMarkTheMusicMapOnEachPreferChange) {
    // The stored texts must be in place before settings() creates the screen, which reads them as
    // it loads. "TRUE" is among them to show that the comparison is exact.
    secure->values["devUseAlternativeFormula8"] = "TRUE";
    secure->values["devPreferPrivateAssets"] = "true";
    secure->values["devEnablePulsatingPlayButton"] = "false";
    DevSettingsScreen* screen = settings(QSize(1024, 768));
    EXPECT_FALSE(screen->values().alternativeFormula8);
    EXPECT_FALSE(screen->values().enablePulsatingPlayButton);
    EXPECT_TRUE(screen->values().preferPrivateAssets);

    // The switch starts on from the stored "true", so the first click turns it off and the second
    // on again.
    for (const bool expected : {false, true}) {
        // Fetched from the screen on each round, so the test does not depend on the tile surviving
        // the first change.
        DevSwitchTile* prefer = screen->tiles().at(2);
        ASSERT_EQ(prefer->title(), "Prefer Private Assets");
        QTest::mouseClick(prefer->kitSwitch(), Qt::LeftButton);
        EXPECT_EQ(GlobalData::instance().general.preferPrivateAssets(), expected);
        // One mark after the first change and two after the second: turning the preference off
        // counts as much as turning it on.
        EXPECT_TRUE(pumpUntil([&] { return dirtyMarks == (expected ? 2 : 1); }));
        EXPECT_EQ(secure->values["devPreferPrivateAssets"], expected ? "true" : "false");
    }
}

// The editor holds the last text that reads as the initial value's kind and answers it on
// "Save"; a boolean is chosen in the drop-down; "Cancel" answers nothing.
TEST_F(DevtoolsScreensWidget, ValuePickerHoldsTheLastValueThatReads) {
    std::vector<std::optional<std::string>> answers;
    // Both pickers below report here, so the answers list holds their results in the order of the
    // clicks.
    const auto done = [&](std::optional<std::string> answer) { answers.push_back(std::move(answer)); };

    DevValuePicker number(LWDevDataValue(std::int64_t{5}), "appOpenCount", done);
    number.resize(400, 300);
    number.show();
    ASSERT_TRUE(number.field());
    EXPECT_EQ(number.field()->text(), "5");
    // Selecting the old text lets the typed digits replace the 5; without it they would be added
    // to it.
    number.field()->selectAll();
    QTest::keyClicks(number.field(), "12");
    EXPECT_EQ(number.held(), LWDevDataValue(std::int64_t{12}));
    EXPECT_TRUE(uncaught.empty());
    // The field now reads 12x, which is not a whole number. The picker keeps the 12 it last
    // understood and reports the failed reading once.
    QTest::keyClicks(number.field(), "x");
    EXPECT_EQ(number.held(), LWDevDataValue(std::int64_t{12}));
    EXPECT_EQ(uncaught.size(), 1u) << "the text that does not read is reported";
    QTest::mouseClick(number.saveButton(), Qt::LeftButton);
    // Save answers with the held value and not the field's text: 12, although 12x is on display.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], "12");

    DevValuePicker flag(LWDevDataValue(true), "tosAccepted", done);
    flag.resize(400, 300);
    flag.show();
    ASSERT_TRUE(flag.dropDown());
    EXPECT_FALSE(flag.field());
    DevDropDown* list = flag.dropDown();
    // While the list is closed, a click on row 0 opens it. Row 2 of the open list is then the
    // false entry, and choosing it closes the list and changes the held value.
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(0).center());
    ASSERT_TRUE(list->isOpen());
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(2).center());
    EXPECT_FALSE(list->isOpen());
    EXPECT_EQ(flag.held(), LWDevDataValue(false));
    // Cancel answers with nothing. Nothing removes the picker in this test, so Save can still be
    // pressed afterwards and answers with the chosen false; that makes three answers in all.
    QTest::mouseClick(flag.cancelButton(), Qt::LeftButton);
    QTest::mouseClick(flag.saveButton(), Qt::LeftButton);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[1], std::nullopt);
    EXPECT_EQ(answers[2], "false");
}

// Stands in for a key/value store and writes down the calls made to it. Removing a key also takes
// it out of items, so a new read shows it gone, while a change is only recorded and items keeps
// the old value.
class RecordingDevData : public LWSimpleMapDevDataProvider {
public:
    std::string getTitle() const override { return "Shared Preferences"; }
    Task<LWDevDataItems> getItems() override { co_return items; }
    Task<void> removeValue(std::string key) override {
        calls.push_back("remove " + key);
        std::erase_if(items, [&](const auto& item) { return item.first == key; });
        co_return;
    }
    Task<void> changeValue(std::string key, LWDevDataValue value) override {
        // Marks whole numbers, because the text alone could not tell the number 7 from the string
        // "7". A caller that passed the raw text on would show up by the missing mark.
        calls.push_back("change " + key + "=" + InternalValues::valueText(value) +
                        (std::holds_alternative<std::int64_t>(value) ? " (whole)" : ""));
        co_return;
    }
    LWDevDataItems items;
    std::vector<std::string> calls;
};

// A key/value tab lists its entries in key order; the edit button's dialog writes the
// converted value, the bin's dialog removes the key, each with its snack bar.
TEST_F(DevtoolsScreensWidget, KeyValueTabEditsAndRemovesThroughItsDialogs) {
    auto data = std::make_shared<RecordingDevData>();
    // Given in the wrong order on purpose: the tab must list a.name before b.count.
    data->items = {{"b.count", LWDevDataValue(std::int64_t{3})}, {"a.name", LWDevDataValue(std::string("old"))}};
    std::vector<QString> snacks;
    devToolsServices().showSnackBar = [&](const QWidget*, QString text) { snacks.push_back(text); };
    window = std::make_unique<QWidget>();
    window->resize(1280, 720);
    auto* tab = new LWSimpleMapDevScreen(data, window.get());
    tab->setGeometry(window->rect());
    window->show();
    ASSERT_TRUE(pumpUntil([&] { return tab->items().size() == 2; }));
    EXPECT_EQ(tab->items()[0].first, "a.name");
    const auto settled = [] { pumpUntil([] { return false; }, std::chrono::milliseconds(50)); };
    settled();
    // The pointer argument carries only the type to look for and is never read. Only a visible
    // dialog counts, so one that is closed but still a child of the window is not returned.
    const auto dialogOf = [&]<class D>(D*) -> D* {
        for (QWidget* child : window->findChildren<QWidget*>()) {
            if (auto* found = dynamic_cast<D*>(child); found && found->isVisible()) return found;
        }
        return nullptr;
    };

    QList<QWidget*> edits = tab->findChildren<QWidget*>(QStringLiteral("edit_button"));
    ASSERT_EQ(edits.size(), 2);
    // The second button belongs to b.count, the second key in order, although it came first in the
    // data.
    QTest::mouseClick(edits[1], Qt::LeftButton, {}, edits[1]->rect().center());
    settled();
    DevValuePicker* picker = dialogOf(static_cast<DevValuePicker*>(nullptr));
    ASSERT_TRUE(picker);
    picker->field()->selectAll();
    QTest::keyClicks(picker->field(), "7");
    QTest::mouseClick(picker->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !data->calls.empty(); }));
    // The mark proves that the typed text was converted to the kind of the stored value before it
    // was written.
    EXPECT_EQ(data->calls, (std::vector<std::string>{"change b.count=7 (whole)"}));
    ASSERT_TRUE(pumpUntil([&] { return !snacks.empty(); }));
    EXPECT_EQ(snacks.back(), "Value updated. b.count=7");

    // Gives the edit dialog time to close and the tab time to settle before its buttons are looked
    // up again.
    settled();
    QList<QWidget*> bins = tab->findChildren<QWidget*>(QStringLiteral("delete_button"));
    ASSERT_EQ(bins.size(), 2);
    // The first bin belongs to a.name.
    QTest::mouseClick(bins[0], Qt::LeftButton, {}, bins[0]->rect().center());
    settled();
    DevRemoveDialog* remove = dialogOf(static_cast<DevRemoveDialog*>(nullptr));
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return data->calls.size() == 2; }));
    EXPECT_EQ(data->calls[1], "remove a.name");
    // The tab drops the entry once the provider has removed it, so the one item left shows that
    // the list follows the store.
    ASSERT_TRUE(pumpUntil([&] { return tab->items().size() == 1; }));
    EXPECT_EQ(snacks.back(), "Key:a.name removed.");
}

// The override dialog: a whole number sets the override, "abc" clears it.
TEST_F(DevtoolsScreensWidget, DiskSpaceOverrideDialogSetsAndClears) {
    // The override is shared by the whole process, so it is cleared before and after the test.
    InternalValues::setFreeDiskSpaceOverride(std::nullopt);
    devToolsServices().currentUser = [] {
        return std::optional<DevToolsServices::UserFacts>(DevToolsServices::UserFacts{true, "", ""});
    };
    devToolsServices().systemFreeDiskSpaceMB = [] { return std::optional<std::int64_t>(2048); };
    window = std::make_unique<QWidget>();
    window->resize(1280, 720);
    auto* tab = new InternalValuesScreen(window.get());
    tab->setGeometry(window->rect());
    window->show();
    const auto settled = [] { pumpUntil([] { return false; }, std::chrono::milliseconds(50)); };
    settled();
    // The order matters: the first round leaves an override of 300, which gives "abc" something to
    // clear in the second.
    for (const std::string text : {"300", "abc"}) {
        tab->showDiskSpaceOverride();
        settled();
        DevDiskSpaceOverrideDialog* dialog = nullptr;
        for (QWidget* child : window->findChildren<QWidget*>()) {
            // Only the visible dialog is taken, because the dialog of the first round may still be
            // a child of the window in the second.
            if (auto* found = dynamic_cast<DevDiskSpaceOverrideDialog*>(child); found && found->isVisible()) {
                dialog = found;
            }
        }
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->field()->placeholderText(), "leave empty to reset");
        dialog->field()->selectAll();
        QTest::keyClicks(dialog->field(), QString::fromStdString(text));
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        settled();
        EXPECT_EQ(InternalValues::freeDiskSpaceOverride(),
                  text == "300" ? std::optional<std::int64_t>(300) : std::nullopt);
    }
    InternalValues::setFreeDiskSpaceOverride(std::nullopt);
}

// The playlist figures as the configuration set them, and every history entry under its
// alias's name; an entry whose alias is gone reads as an unknown alias id.
TEST_F(DevtoolsScreensWidget, InternalValuesShowPlaylistFiguresAndHistoryNames) {
    VaultConfiguration config;
    config.schemas = VaultStartup::latestSchemaList();
    config.path = home + "/history.vault";
    config.schemaVersion = VaultStartup::latestValidSchemaVersion;
    config.encryptionKey = {7, 1, 3};
    std::shared_ptr<Vault> vault = Vault::open(config);
    // The alias data provider below is created without a vault argument, so the vault is
    // registered before any alias is saved or read.
    ServiceLocator::instance().registerSingleton<Vault>(vault);
    auto aliases = std::make_shared<AliasRepository>(std::make_shared<VaultAliasDataProvider>());
    auto sea = std::make_shared<const MusicAsset>(
        MusicAsset({UuidValue("m-sea"), 11, std::nullopt, "PC-SEA", UuidValue("page-sea"), "sea", std::nullopt, {}}));
    // The model's id is PC-SEA while its tag carries MUS-SEA. The history names MUS-SEA, so
    // finding the name Sea Shanty shows that the lookup follows the tag's code.
    Task<void> saved = aliases->saveAlias(Alias(
        AliasModel("PC-SEA", "Sea Shanty", std::nullopt, {"aliasProductionCode=MUS-SEA", "universe=Forest"}), sea));
    // The alias must be stored before the tab reads the history, or both entries would come out as
    // unknown.
    ASSERT_TRUE(pumpUntil([&] { return saved.isDone(); }));

    // The two lengths are global variables; they are kept here and put back at the end of the
    // test.
    const std::int64_t playlistBefore = appPlaylistLength;
    const std::int64_t historyBefore = appMusicHistoryLength;
    appPlaylistLength = 7;
    appMusicHistoryLength = 4;
    devToolsServices().aliases = aliases;
    // MUS-GONE has no saved alias and stands for a track that was removed after it was played.
    devToolsServices().musicHistory = [] { return std::vector<std::string>{"MUS-SEA", "MUS-GONE"}; };
    window = std::make_unique<QWidget>();
    window->resize(1280, 720);
    auto* tab = new InternalValuesScreen(window.get());
    tab->setGeometry(window->rect());
    window->show();
    ASSERT_TRUE(pumpUntil([&] { return tab->musicHistoryNames().has_value(); }));
    EXPECT_EQ(*tab->musicHistoryNames(), (std::vector<std::string>{"Sea Shanty", "Unknown Alias ID MUS-GONE"}));

    // Collects the rows by title so that a figure can be checked without knowing its place on the
    // tab.
    std::map<QString, QString> rows;
    for (QWidget* child : tab->findChildren<QWidget*>()) {
        if (auto* row = dynamic_cast<DevTextRow*>(child)) rows[row->title()] = row->subtitle();
    }
    EXPECT_EQ(rows[QStringLiteral("Playlist Size")], "7");
    EXPECT_EQ(rows[QStringLiteral("RepeatBlocker Size")], "4");
    EXPECT_EQ(rows[QStringLiteral("MUS-SEA")], "Sea Shanty");
    EXPECT_EQ(rows[QStringLiteral("MUS-GONE")], "Unknown Alias ID MUS-GONE");
    // The list holds one name, so index 1 lies past its end and answers "Unknown" instead of
    // reading outside the list.
    EXPECT_EQ(InternalValues::musicHistoryName({"Sea Shanty"}, 1), "Unknown");

    appPlaylistLength = playlistBefore;
    appMusicHistoryLength = historyBefore;
    // The window and its tab go before the vault is closed, so no screen is left that could still
    // read from it.
    window.reset();
    vault->close();
    ServiceLocator::instance().reset();
}

// The tab shows its loading indicator alone until the device id and the history's names
// are read, then its sections with the run's device id; a failed read shows only its
// message.
TEST_F(DevtoolsScreensWidget, InternalValuesWaitForBothLoadsAndShowTheirFailure) {
    // The history's names come from here: held until released, or refused.
    class HeldAliases : public AliasRepository {
    public:
        using AliasRepository::AliasRepository;
        // Replaces the lookup completely and does not touch the provider, which is why the
        // repositories below can be built with nullptr. With refuses set it throws; otherwise it
        // waits for released and then answers that there is no such alias.
        Task<std::optional<Alias>> getAlias(std::string) override {
            if (refuses) throw std::runtime_error("alias store unreadable");
            co_await released;
            co_return std::nullopt;
        }
        // Stays open until the test completes it, which holds the history's names back for as long
        // as the test wants.
        Completer<bool> released;
        bool refuses = false;
    };
    devToolsServices().musicHistory = [] { return std::vector<std::string>{"MUS-SEA"}; };
    devToolsServices().currentUser = [] {
        return std::optional<DevToolsServices::UserFacts>(DevToolsServices::UserFacts{false, "gm", "gm@example.org"});
    };
    window = std::make_unique<QWidget>();
    window->resize(1280, 720);
    window->show();
    // Lists the rows as text in their order and gives the loading indicator an entry of its own,
    // so one comparison also shows whether anything stands beside it.
    const auto titles = [](InternalValuesScreen* tab) {
        std::vector<std::string> shown;
        for (QWidget* row : tab->rows()) {
            if (auto* text = dynamic_cast<DevTextRow*>(row)) shown.push_back(text->title().toStdString());
            if (dynamic_cast<LoadingIndicator*>(row)) shown.push_back("(loading)");
        }
        return shown;
    };

    auto held = std::make_shared<HeldAliases>(nullptr);
    devToolsServices().aliases = held;
    auto* tab = new InternalValuesScreen(window.get());
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    // The pumping above gave the device id time to load. The tab still waits because the alias
    // lookup has not been released.
    EXPECT_EQ(tab->load(), InternalValuesScreen::Load::loading);
    EXPECT_EQ(titles(tab), std::vector<std::string>{"(loading)"});
    // Lets the lookup finish without an alias. That is an ordinary answer, so the tab counts as
    // loaded and not as failed.
    held->released.complete(true);
    ASSERT_TRUE(pumpUntil([&] { return tab->load() == InternalValuesScreen::Load::loaded; }));
    const std::vector<std::string> shown = titles(tab);
    // Checks that the headings are present, not their order or the rows between them.
    for (const char* heading : {"User Information", "App Directory", "Playlist Information", "RepeatBlocker History",
                                "Cloud libraries", "Dev Startup Info", "Database Summary"}) {
        EXPECT_NE(std::find(shown.begin(), shown.end(), heading), shown.end()) << heading;
    }
    // No device id held for the run.
    std::map<QString, QString> user;
    for (QWidget* child : tab->userRows()->findChildren<QWidget*>()) {
        if (auto* row = dynamic_cast<DevTextRow*>(child)) user[row->title()] = row->subtitle();
    }
    EXPECT_EQ(user[QStringLiteral("Device ID")], "Unknown Device ID");
    EXPECT_EQ(user[QStringLiteral("Logging Status")], "Logged in");
    EXPECT_EQ(user[QStringLiteral("Username / Email")], "gm/gm@example.org");

    auto refusing = std::make_shared<HeldAliases>(nullptr);
    refusing->refuses = true;
    // Replaced before the second screen is made, because the screen takes the repository from the
    // services when it loads.
    devToolsServices().aliases = refusing;
    auto* failed = new InternalValuesScreen(window.get());
    ASSERT_TRUE(pumpUntil([&] { return failed->load() == InternalValuesScreen::Load::failed; }));
    // Nothing else is listed: neither the loading indicator nor any of the sections that did not
    // depend on the failed read.
    EXPECT_EQ(titles(failed), std::vector<std::string>{"Error loading information"});
}

// The date picker answers the picked day's local midnight, written whenever it differs from
// the stored time: also on the stored value's own day, not only on another day.
TEST_F(DevtoolsScreensWidget, APickedDayIsWrittenAsItsMidnightWheneverThatDiffers) {
    struct Case {
        const char* name;
        QTime stored;
        bool written;
    };
    const QDate day(2026, 12, 19);
    // Puts today on the stored day, so that day lies within the picker's range and can be
    // selected.
    time.setWallTime(localWallTime(2026, 12, 19, 15, 0, 0, 0));
    // Picking the day answers with 00:00. Against a stored 14:33 that is a change and is written;
    // against a stored 00:00 it is the same value and nothing is written.
    for (const Case& c : {Case{"the same day later on", QTime(14, 33), true},
                          Case{"that day's midnight already", QTime(0, 0), false}}) {
        SCOPED_TRACE(c.name);
        auto data = std::make_shared<RecordingDevData>();
        data->items = {{"appUtilStartDateTime", LWDevDataValue(QDateTime(day, c.stored))}};
        devToolsServices().showSnackBar = [](const QWidget*, QString) {};
        window = std::make_unique<QWidget>();
        window->resize(1280, 720);
        auto* tab = new LWSimpleMapDevScreen(data, window.get());
        tab->setGeometry(window->rect());
        window->show();
        ASSERT_TRUE(pumpUntil([&] { return tab->items().size() == 1; }));
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        QList<QWidget*> edits = tab->findChildren<QWidget*>(QStringLiteral("edit_button"));
        ASSERT_EQ(edits.size(), 1);
        QTest::mouseClick(edits[0], Qt::LeftButton, {}, edits[0]->rect().center());
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        DevDatePicker* picker = nullptr;
        for (QWidget* child : window->findChildren<QWidget*>()) {
            if (auto* found = dynamic_cast<DevDatePicker*>(child); found && found->isVisible()) picker = found;
        }
        ASSERT_TRUE(picker);
        // The calendar opens on the stored value's day, so pressing Return below picks that same
        // day again without any movement.
        EXPECT_EQ(picker->calendar()->selectedDate(), day);
        // Return on the calendar's day grid picks the selected day.
        auto* grid = picker->calendar()->findChild<QAbstractItemView*>();
        ASSERT_TRUE(grid);
        QTest::keyClick(grid, Qt::Key_Return);
        pumpUntil([] { return false; }, std::chrono::milliseconds(100));
        // The expected call carries midnight in the provider's own text form. Without a write the
        // list of calls stays empty.
        const std::vector<std::string> expected =
            c.written ? std::vector<std::string>{"change appUtilStartDateTime=" +
                                                 InternalValues::valueText(LWDevDataValue(QDateTime(day, QTime(0, 0))))}
                      : std::vector<std::string>{};
        EXPECT_EQ(data->calls, expected);
        window.reset();
    }
}

// The picker's last day follows the clock: with the clock in 2031 today can be picked.
TEST_F(DevtoolsScreensWidget, DatePickerReachesTodayAfter2027) {
    time.setWallTime(localWallTime(2031, 2, 3, 10, 0, 0, 0));
    DevDatePicker picker(QDate(2031, 2, 3), [](QDate) {});
    EXPECT_EQ(picker.calendar()->minimumDate(), QDate(2000, 1, 1));
    // Ten years after the clock's date of 3 February 2031, the same rule as
    // InternalValues::datePickerRange().
    EXPECT_EQ(picker.calendar()->maximumDate(), QDate(2041, 2, 3));
    EXPECT_EQ(picker.calendar()->selectedDate(), QDate(2031, 2, 3));
}

TEST_F(DevtoolsScreensWidget, AuditVerdictAndSectionTitles) {
    AliasAuditResult clean;
    clean.total = 0;
    // The screen takes a finished result, so its texts can be checked without a database or a run
    // of the audit.
    AliasProductionCodeAuditScreen empty(clean);
    EXPECT_EQ(empty.summary()->title(),
              "All 0 aliases have a unique aliasProductionCode. Ready for production-code keying.");

    AliasAuditResult found;
    found.total = 3;
    AliasSchema a;
    a.aliasProductionCode = "X";
    a.name = "One";
    // The stored code X and the tag's Y disagree, which is the pair the entry's second line has to
    // show.
    a.tags = {"aliasProductionCode=Y"};
    found.mismatches = {a};
    AliasProductionCodeAuditScreen issues(found);
    EXPECT_EQ(issues.summary()->title(), "3 aliases checked. Issues found - see sections below.");
    const std::vector<DevExpandableSection*> sections = issues.sections();
    // All four sections are present even though only one has an entry; the empty ones say so by
    // the count in their titles.
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[0]->header()->title(), "Missing aliasProductionCode (0)");
    EXPECT_EQ(sections[2]->header()->title(), "Stored column differs from tag list (1)");
    // A section with issues still starts closed. Its rows can be read all the same, which the next
    // lines rely on.
    EXPECT_FALSE(sections[2]->isExpanded());
    auto* entry = dynamic_cast<DevTextRow*>(sections[2]->rows().at(0));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->title(), "X: One");
    EXPECT_EQ(entry->subtitle(), "column: \"X\", tag: \"Y\"");
}

// The outcome is longer than the typewriter line the dialog opened with; it was cut off at
// the first line's height.
TEST_F(DevtoolsScreensWidget, TheLogSendOutcomeIsShownWholeInsideItsDialog) {
    // The narrow window makes the outcome wrap onto more lines than the wide one, so both a tall
    // and a flat text are tried.
    for (const QSize size : {QSize(375, 667), QSize(1280, 720)}) {
        QWidget window;
        window.resize(size);
        window.show();
        // The answer comes once the dialog stands with its one-line typewriter text.
        std::vector<Completer<bool>> network;
        EngineLogSender::Hooks hooks;
        // Each question for the network adds a Completer that the test answers later. The
        // coroutine waits on its own copy, because the vector may move its elements when another
        // is added; completing the one in the vector also wakes the copy.
        hooks.hasInternet = [&network]() -> Task<bool> {
            network.emplace_back();
            Completer<bool> answer = network.back();
            co_return co_await answer;
        };
        auto* screen = new SendEngineLogScreen(std::make_shared<EngineLogSender>(hooks));
        showKitDialog(&window, screen, true).detach();
        pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        // Opening the dialog alone has asked the question once, and no button was pressed.
        ASSERT_EQ(network.size(), 1u);
        network.back().complete(false);
        // The answer false ends the sending with the message about the missing connection.
        ASSERT_TRUE(pumpUntil([&] { return !screen->sending(); }));
        pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_EQ(screen->shownText(), EngineLogSender::kNoInternet);
        DevTextRow* row = nullptr;
        for (QWidget* w : screen->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<DevTextRow*>(w)) row = found;
        ASSERT_NE(row, nullptr);
        // The row must have grown to the height its present text needs at its width; the height of
        // the opening line would fall short.
        EXPECT_GE(row->height(), row->heightForWidth(row->width())) << size.width();
        auto* route = dynamic_cast<DialogRoute*>(OverlayNavigator::of(&window).top());
        ASSERT_NE(route, nullptr);
        // The row is brought into the route's coordinates because contentRect() is given in them.
        const QRect rowInRoute(row->mapTo(route, QPoint()), row->size());
        EXPECT_TRUE(route->contentRect().contains(rowInRoute)) << size.width();
        OverlayNavigator::of(&window).removeRoute(route);
    }
}

TEST_F(DevtoolsScreensWidget, BuildInformationIsATwoColumnTableWithTallerRowsOnNarrowWindows) {
    // The last value is 90 letters without a space, the hardest content to fit into a column on
    // the narrow window.
    const TextMap info = {
        {"App Version", "1.40.0.152703"}, {"Engine Version", "3.2.1"}, {"Application Revision", std::string(90, 'f')}};
    devToolsServices().buildInfo = [info]() -> Task<std::optional<TextMap>> { co_return info; };
    struct Case {
        QSize window;
        int rowHeight;
    };
    // The row height is a fixed figure for each window class, taken from the table's own constants
    // so that the test does not repeat the numbers.
    for (const Case& c : {Case{QSize(1280, 720), BuildInfoTable::kStandardRowHeight},
                          Case{QSize(360, 640), BuildInfoTable::kNarrowRowHeight}}) {
        QWidget window;
        window.resize(c.window);
        window.show();
        // Detached because the task of showing the screen would finish only with the dialog, which
        // stays open for the checks.
        BuildScreen::show(&window).detach();
        pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        auto* screen =
            dynamic_cast<BuildScreen*>(OverlayNavigator::of(&window).top()->findChild<QWidget*>("build_screen"));
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(screen->popup(), nullptr);
        EXPECT_EQ(static_cast<DialogTitle*>(screen->popup()->title())->text(), "Build Information");
        BuildInfoTable* table = screen->table();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->entries(), info);
        EXPECT_EQ(table->rowHeight(), c.rowHeight) << c.window.width();
        // The screen is at most 560 wide, and on the 360 wide window it may not exceed the window.
        EXPECT_LE(screen->width(), std::min(c.window.width(), 560));
        for (int i = 0; i < 3; ++i) {
            // The key in the left column, the value in the right one, ending at the same edge.
            EXPECT_LT(table->keyRect(i).right(), table->valueRect(i).left()) << i;
            // QRect::right() is left + width - 1, so width - 17 means a margin of 16 pixels at the
            // right edge.
            EXPECT_EQ(table->valueRect(i).right(), table->width() - 17) << i;
            // The rows follow each other without gaps: the second starts at one row height and the
            // third at two.
            EXPECT_EQ(table->valueRect(i).top(), i * c.rowHeight) << i;
        }
        OverlayNavigator::of(&window).removeRoute(OverlayNavigator::of(&window).top());
    }
    // An empty map: the table without rows, and no text in its place.
    devToolsServices().buildInfo = []() -> Task<std::optional<TextMap>> { co_return TextMap{}; };
    // Made without a window or a dialog; the request starts with the screen itself, so the hook
    // has to be replaced before this line.
    BuildScreen empty;
    ASSERT_TRUE(pumpUntil([&] { return !empty.isLoading(); }));
    ASSERT_NE(empty.table(), nullptr);
    EXPECT_TRUE(empty.table()->entries().empty());
    // An empty table takes no height at all, so no header or blank row is left behind.
    EXPECT_EQ(empty.table()->heightForWidth(320), 0);
    for (QWidget* child : empty.findChildren<QWidget*>()) {
        EXPECT_EQ(dynamic_cast<DevTextRow*>(child), nullptr) << "a text where the table belongs";
    }
}

// The build information is asked for as the screen is made: the loading indicator stands in
// the dialog until the answer comes, and an answer without a map says so in place of the table.
TEST_F(DevtoolsScreensWidget, BuildInformationLoadsAndSaysWhenThereIsNone) {
    // The table flag and the text exclude each other: either the table stands and the text is
    // empty, or the message stands and there is no table.
    struct Case {
        const char* name;
        std::optional<TextMap> answer;
        bool table;
        QString text;
    };
    const Case cases[] = {
        {"a map", TextMap{{"App Version", "1.40.0.152703"}}, true, QString()},
        {"no map", std::nullopt, false, QString::fromLatin1(BuildScreen::kNoBuildInfo)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Held open so the loading state can be looked at for as long as needed before the answer
        // is given.
        Completer<std::optional<TextMap>> answer;
        int requests = 0;
        // Refers to this round's answer and counter. The next round installs its own hook before
        // it creates a screen.
        devToolsServices().buildInfo = [&]() -> Task<std::optional<TextMap>> {
            ++requests;
            co_return co_await answer.future();
        };
        QWidget window;
        window.resize(1280, 720);
        window.show();
        BuildScreen::show(&window).detach();
        pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        auto* screen =
            dynamic_cast<BuildScreen*>(OverlayNavigator::of(&window).top()->findChild<QWidget*>("build_screen"));
        ASSERT_NE(screen, nullptr);
        // One request for the whole opening: neither showing the dialog nor laying it out asks
        // again.
        EXPECT_EQ(requests, 1);
        // The kit's widgets declare no meta-object of their own: found by their C++ type.
        const auto indicators = [&] {
            int found = 0;
            for (QWidget* w : screen->findChildren<QWidget*>()) found += dynamic_cast<LoadingIndicator*>(w) ? 1 : 0;
            return found;
        };
        EXPECT_TRUE(screen->isLoading());
        EXPECT_EQ(indicators(), 1);
        // The titled popup is built only for a table, so it is missing while loading and also when
        // the answer holds no map.
        EXPECT_EQ(screen->popup(), nullptr);

        answer.complete(c.answer);
        ASSERT_TRUE(pumpUntil([&] { return !screen->isLoading(); }));
        EXPECT_EQ(indicators(), 0);
        EXPECT_EQ(screen->table() != nullptr, c.table);
        EXPECT_EQ(screen->popup() != nullptr, c.table);
        EXPECT_EQ(screen->shownText(), c.text);
        // The route lays the answer out where the indicator stood, inside the window.
        pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_FALSE(screen->geometry().isEmpty());
        // The answer differs in size from the indicator, so the screen must have been placed
        // again, non-empty and fully within the window.
        EXPECT_TRUE(QRect(QPoint(), window.size()).contains(screen->geometry()));
        OverlayNavigator::of(&window).removeRoute(OverlayNavigator::of(&window).top());
    }
}

// "Toolkit error" fails the screen's next picture once: the handler gets it as the toolkit
// reports a failed build, with its own message, and the picture after it is drawn.
TEST_F(DevtoolsScreensWidget, TheToolkitErrorReachesTheHandlerAsAToolkitFailureOncePerPress) {
    ExceptionScreen screen;
    screen.resize(400, 700);
    screen.show();
    pumpUntil([] { return false; }, std::chrono::milliseconds(20));
    // A reference to the live queue. Its present size is kept because the handler is shared and
    // the queue may already hold entries.
    const auto& queue = LWExceptionHandler::instance().presentation().queue();
    const std::size_t before = queue.size();
    RoundTextButton* button = nullptr;
    for (QWidget* w : screen.findChildren<QWidget*>()) {
        // The button is found by its text, since the screen has several and their order is not
        // part of the test.
        if (auto* b = dynamic_cast<RoundTextButton*>(w); b && b->text() == QStringLiteral("Toolkit error")) button = b;
    }
    ASSERT_NE(button, nullptr);
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        // The press only prepares the failure. Of the two grabs that follow, the first paints and
        // reports it, and the second must paint normally and add nothing.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        (void)screen.grab();
        (void)screen.grab();
        ASSERT_EQ(queue.size(), before + static_cast<std::size_t>(press)) << "one failed build per press";
        const LWExceptionData& reported = *queue.back();
        EXPECT_EQ(reported.message, "Toolkit framework exception");
        // The failure is reported as a text and not as a thrown exception object, which tells a
        // toolkit failure from an ordinary error.
        EXPECT_TRUE(reported.error.isText());
        EXPECT_EQ(reported.error.text(), "This is a GUI error test");
    }
}

// The music player is made before it has a window (its dialog takes it in afterwards): the
// panel's sheet is made for the window it is shown in, and no slider of a sheet thrown away
// reports that it is gone.
TEST_F(DevtoolsScreensWidget, TheMusicPlayersPanelMadeBeforeItsWindowReportsNothingGone) {
    initLogger();
    Stream<SceneStatePtr> scenes;
    for (const QSize size : {QSize(1280, 720), QSize(375, 667)}) {
        SCOPED_TRACE(size.width());
        window = std::make_unique<QWidget>();
        window->resize(size);
        // The frame has no parent when the panel is made inside it. It is put into the window only
        // afterwards, in the order the player's dialog does it.
        auto* frame = new QWidget;
        auto* panel = new DevMenuControlPanelContainerView([](int) {}, [](double) {}, &scenes, frame);
        frame->setParent(window.get());
        frame->setGeometry(window->rect());
        panel->setGeometry(0, size.height() - 200, size.width(), 200);
        window->show();
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        ASSERT_NE(panel->sheet(), nullptr);
        // Small means narrower than 375 or lower than 700. The 375 by 667 window is small by its
        // height alone, and 1280 by 720 is not small.
        const bool small = size.width() < 375 || size.height() < 700;
        EXPECT_EQ(panel->showsIntensityWhenClosed(), small);
        // Reads the whole log of the test, so a message from the first size would also be found in
        // the second round.
        for (const std::string& line : logLines()) {
            EXPECT_EQ(line.find("Not mounted"), std::string::npos) << line;
        }
    }
}

// The music player's panel: the soundboard's holders, moved by the panels and by scenes
// applied elsewhere, each new value handed on once; the sheet's closed bar shows the
// intensity panel only on small windows.
TEST_F(DevtoolsScreensWidget, TheMusicPlayersPanelFollowsItsSlidersAndTheAppliedScenes) {
    Stream<SceneStatePtr> scenes;
    std::vector<int> moods;
    std::vector<double> intensities;
    for (const QSize size : {QSize(1280, 720), QSize(375, 667)}) {
        // The callbacks fill the same lists for both window sizes, so each round starts with empty
        // ones.
        moods.clear();
        intensities.clear();
        QWidget window;
        window.resize(size);
        auto* panel = new DevMenuControlPanelContainerView(
            [&](int m) { moods.push_back(m); }, [&](double v) { intensities.push_back(v); }, &scenes, &window);
        window.show();
        pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        // The starting position, 1 of 0 to 2 for the mood and the middle for the intensity. The
        // callbacks are not expected to report it.
        EXPECT_EQ(panel->mood().state(), 1);
        EXPECT_DOUBLE_EQ(panel->intensity().state(), 0.5);
        ASSERT_NE(panel->sheet(), nullptr);
        const bool small = size.width() < 375 || size.height() < 700;
        EXPECT_EQ(panel->showsIntensityWhenClosed(), small) << size.width();
        bool intensityShown = false;
        for (QWidget* w : panel->sheet()->findChildren<QWidget*>())
            if (dynamic_cast<DevIntensityControlsView*>(w)) intensityShown = true;
        // The closed bar contains the intensity panel exactly when the window is small; on a large
        // window it must be absent, not merely hidden.
        EXPECT_EQ(intensityShown, small) << size.width();

        // Opened, the sheet holds the intensity panel above the mood panel.
        panel->sheet()->open();
        pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        // The open sheet is a route of its own on top of the window, so its panels are searched
        // there and not in the closed bar.
        OverlayRoute* sheet = OverlayNavigator::of(&window).top();
        ASSERT_NE(sheet, nullptr);
        DevIntensityControlsView* intensityPanel = nullptr;
        DevMoodsControlsView* moodPanel = nullptr;
        for (QWidget* w : sheet->findChildren<QWidget*>()) {
            if (auto* i = dynamic_cast<DevIntensityControlsView*>(w)) intensityPanel = i;
            if (auto* m = dynamic_cast<DevMoodsControlsView*>(w)) moodPanel = m;
        }
        ASSERT_TRUE(intensityPanel && moodPanel);
        EXPECT_LT(intensityPanel->mapTo(sheet, QPoint()).y(), moodPanel->mapTo(sheet, QPoint()).y());
        EXPECT_EQ(moodPanel->titleLabel()->text(), "Mood");
        EXPECT_EQ(moodPanel->valueLabel(), "Medium");

        // The mood slider's far end is "Bright", the holder's 2.
        KitSlider* slider = moodPanel->slider();
        // The corner of the track moved down by half its height: the right end on the track's
        // middle line, where a click counts as the highest value.
        const QPoint end = slider->trackRect().topRight().toPoint() + QPoint(0, slider->trackRect().height() / 2);
        QTest::mouseClick(slider, Qt::LeftButton, {}, end);
        pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_EQ(panel->mood().state(), 2);
        EXPECT_EQ(moodPanel->valueLabel(), "Bright");
        // One entry for one click, so neither the slider nor the holder hands the same value on a
        // second time.
        EXPECT_EQ(moods, std::vector<int>{2});
        // Held, the slider names the mood under the finger.
        const QPoint middle = slider->trackRect().center().toPoint();
        const QPoint start = slider->trackRect().topLeft().toPoint() + QPoint(0, slider->trackRect().height() / 2);
        for (const auto& [at, name] :
             {std::pair{middle, "Medium"}, std::pair{start, "Dark"}, std::pair{end, "Bright"}}) {
            SCOPED_TRACE(name);
            // The first point presses the slider and the later ones move with the button still
            // down, so the label is followed through a single drag.
            if (at == middle) {
                QTest::mousePress(slider, Qt::LeftButton, {}, at);
            } else {
                QTest::mouseMove(slider, at);
            }
            pumpUntil([] { return false; }, std::chrono::milliseconds(20));
            ASSERT_NE(slider->shownValueLabel(), nullptr);
            EXPECT_TRUE(slider->shownValueLabel()->isVisible());
            EXPECT_EQ(slider->shownValueLabel()->text(), QString::fromLatin1(name));
        }
        // The drag ends at the right, which leaves the mood at 2, Bright.
        QTest::mouseRelease(slider, Qt::LeftButton, {}, end);
        pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_EQ(slider->shownValueLabel(), nullptr);
        // The drag passed through several moods whose calls are not the subject here. The list is
        // set back to the one known value, the mood the drag ended on.
        moods.clear();
        moods.push_back(2);

        // A scene about to be applied moves both holders.
        auto scene =
            std::make_shared<const SceneConfig>(UuidValue("33333333-0000-4000-8000-000000000001"), "Ambush", 1,
                                                Parameters(0, "relaxed", "Dark", 0.8, {}, 1.0, {}), DateTime::now());
        // Sent through the same stream the panel was given, without touching its sliders. The
        // scene's Dark is mood 0 and its intensity is 0.8.
        scenes.add(
            std::make_shared<const SceneSelectedState>(std::vector<SceneConfigRef>{scene}, std::nullopt, scene, true));
        pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_EQ(panel->mood().state(), 0);
        EXPECT_DOUBLE_EQ(panel->intensity().state(), 0.8);
        // The scene adds one 0 after the 2. The intensity list holds just 0.8, because nothing
        // before the scene had moved that value.
        EXPECT_EQ(moods, (std::vector<int>{2, 0}));
        EXPECT_EQ(intensities, std::vector<double>{0.8});
        // Closes the open sheet, and anything else still on top, before this round's window is
        // destroyed.
        while (OverlayNavigator::of(&window).top())
            OverlayNavigator::of(&window).removeRoute(OverlayNavigator::of(&window).top());
    }
}

// The wheel's data view shows the music map of the locations of the preset selected when
// the button is pressed, not of the one selected when the overview opened.
TEST_F(DevtoolsScreensWidget, TheWheelViewTakesTheLocationsOfThePresetSelectedAtThePress) {
    initLogger();
    VaultConfiguration config;
    config.schemas = VaultStartup::latestSchemaList();
    config.path = home + "/wheel.vault";
    config.schemaVersion = VaultStartup::latestValidSchemaVersion;
    config.encryptionKey = {7};
    std::shared_ptr<Vault> vault = Vault::open(config);
    // One record for each of two locations, so the rows shown later tell directly which preset was
    // used.
    vault->write([&] {
        for (const auto& [location, name, music] :
             {std::tuple{"LOC-TAVERN", "Tavern", "Lute"}, std::tuple{"LOC-PIER", "Pier", "Gulls"}}) {
            LocSitMusicMapSchema record;
            record.locationAliasProductionCode = location;
            record.situation = "relaxed";
            record.musicAliasProductionCode = std::string("MUS-") + music;
            record.locationAliasName = name;
            record.musicAliasName = music;
            vault->add(record);
        }
    });
    devToolsServices().vault = vault;
    std::optional<std::set<std::string>> selected = std::set<std::string>{"LOC-TAVERN"};
    // Captures the variable by reference, so each call answers with the set as it is at that
    // moment.
    devToolsServices().selectedPresetLocations = [&] { return selected; };

    window = std::make_unique<QWidget>();
    window->resize(1024, 768);
    auto* overview = new VaultInformationScreen(window.get());
    overview->setGeometry(window->rect());
    window->show();
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    ASSERT_TRUE(overview->wheelButton()->isVisible());
    // Changed after the overview has opened and before the press. A set remembered at opening
    // would still show the tavern.
    selected = std::set<std::string>{"LOC-PIER"};
    QTest::mouseClick(overview->wheelButton(), Qt::LeftButton, {}, overview->wheelButton()->rect().center());
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    auto* view = dynamic_cast<DataDisplayScreen*>(window->findChild<QWidget*>(QStringLiteral("data_display_screen")));
    ASSERT_NE(view, nullptr);
    std::vector<QString> labels;
    for (DevTextRow* row : view->visibleRows()) labels.push_back(row->title());
    // One row, the pier's. A tavern row beside it would mean that the locations were not filtered,
    // and in its place that the old preset was used.
    EXPECT_EQ(labels, std::vector<QString>{QStringLiteral("Pier \u2192 Gulls [0]")});
    OverlayNavigator::of(window.get()).removeRoute(OverlayNavigator::of(window.get()).top());
    // First the screens go, then the services, which hold the vault and a lambda referring to the
    // local selection, and only then is the vault closed.
    window.reset();
    devToolsServices() = DevToolsServices{};
    vault->close();
}

// The database views' tree on a phone-sized window, longer than the window: drags that start
// on its rows scroll it to its last node and open none; a tap on a node still opens it.
// A tool's box is worked out from the window while it is open: opened wide and narrowed, it
// is not cut at the right and bottom; opened narrow and widened, it grows with the window.
TEST_F(DevtoolsScreensWidget, AnOpenToolFollowsTheWindowsSize) {
    // Each row gives the window's size at opening, its later size and the box expected after the
    // change, in window coordinates.
    const struct {
        const char* name;
        DevToolSize fit;
        QSize from;
        QSize to;
        QRect expected;
    } cases[] = {
        {"data view narrowed", DevToolSize::wholeScreen, {1280, 720}, {375, 667}, {40, 24, 295, 619}},
        {"data view widened", DevToolSize::wholeScreen, {375, 667}, {1280, 720}, {40, 24, 1200, 672}},
        {"tool narrowed", DevToolSize::window, {1280, 720}, {375, 667}, {0, 0, 375, 667}},
        {"tool widened", DevToolSize::window, {375, 667}, {1280, 720}, {256, 36, 768, 648}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window = std::make_unique<QWidget>();
        window->resize(c.from);
        window->show();
        auto* tool = new QWidget;
        // The tool is created without a parent and handed over here; the box that showDevTool()
        // gives it must go on following the window.
        showDevTool(window.get(), tool, c.fit);
        pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        window->resize(c.to);
        pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        // The data view keeps 40 at the sides and 24 above and below: 375 - 80 = 295 and 667 - 48
        // = 619. The other kind fills the small window and stands centred in the large one, with
        // (1280 - 768) / 2 = 256 and (720 - 648) / 2 = 36.
        EXPECT_EQ(QRect(tool->mapTo(window.get(), QPoint()), tool->size()), c.expected);
    }
}

TEST_F(DevtoolsScreensWidget, TheDatabaseTreeScrollsByDraggingFromItsRows) {
    DatabaseViews::TreeNode root{"/", std::nullopt, {}};
    // Sixty records make the list longer than the window. Each has one field below it, so opening
    // a record adds exactly one row.
    for (int i = 0; i < 60; ++i) {
        root.children.push_back({"record " + std::to_string(i), std::nullopt, {{"field", std::string("value"), {}}}});
    }
    window = std::make_unique<QWidget>();
    window->resize(375, 667);
    auto* tree = new DevTreeView(QStringLiteral("Database"), root, window.get());
    tree->setGeometry(window->rect());
    window->show();
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    const std::size_t rows = tree->visibleRows().size();
    QWidget* viewport = tree->scrollArea()->viewport();
    // True only if the whole last row lies within the viewport; a row that is partly cut off does
    // not count as reached.
    const auto lastInSight = [&] {
        DevTextRow* last = tree->visibleRows().back();
        return viewport->rect().contains(QRect(last->mapTo(viewport, QPoint()), last->size()));
    };
    // If the last row were visible from the start, the drags below would prove nothing.
    ASSERT_FALSE(lastInSight());
    for (int i = 0; i < 30 && !lastInSight(); ++i) {
        // Each drag starts on a row at three quarters of the height and goes up by half the
        // height. The limit of 30 ends the loop if the list does not move.
        const QPoint from = viewport->mapTo(window.get(), QPoint(viewport->width() / 2, viewport->height() * 3 / 4));
        dragOn(window.get(), slowDrag(from, from - QPoint(0, viewport->height() / 2)));
        // Waits until the scrolling has come to rest, so that the row positions read next are
        // final.
        ASSERT_TRUE(settleScrollers());
        // A drag that was also taken as a tap would open the record under it and change the number
        // of rows.
        ASSERT_EQ(tree->visibleRows().size(), rows) << "a drag opened a node";
    }
    ASSERT_TRUE(lastInSight());
    DevTextRow* last = tree->visibleRows().back();
    QTest::mouseClick(last, Qt::LeftButton, {}, last->rect().center());
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    // The tap opens the last record, and its one field is the additional row.
    EXPECT_EQ(tree->visibleRows().size(), rows + 1);
}

}  // namespace
}  // namespace lw::test
