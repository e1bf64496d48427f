/*
 * Checks what the scene details show and how their settings dialog behaves. The first tests call
 * static helpers for the triangle's dot and the saved-on text. The others give one
 * SceneDetailsConfig to a dialog or a view, change it by taps, drags or setters, and read the
 * result from the config, the store or rendered pixels. The config links the two sides: a tap on a
 * row changes it, and the dialog's rows and the view's height follow its values. Its storage work
 * completes as the test clock is flushed, so the tests flush before they look.
 */
#include "screens/scene_details_view.h"

#include <gtest/gtest.h>

#include <QTest>

#include "fake_secure_store.h"
#include "pointer_gestures.h"
#include "screens/scene_details_config.h"
#include "storage/persistent_storage.h"
#include "test_support.h"
#include "uikit/colors.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/slider_shapes.h"
#include "widget_queries.h"

namespace lw::test {
namespace {

TEST(TriangleIconDot, SitsAtTheCornerOfTheLayerThatHasAllTheWeight) {
    const double s = 48;
    struct Case {
        const char* name;
        std::vector<double> position;
        QPointF centre;
    };
    // For s = 48 the corners lie at (24, 12) on top, (12, 36) at the lower left and (36, 36) at
    // the lower right. A list with fewer than three weights gives (24, 36), the middle of the
    // bottom edge, instead of reading past its end.
    const std::vector<Case> cases = {
        {"music alone", {1, 0, 0}, {s / 2, s / 4}},
        {"location alone", {0, 1, 0}, {s / 4, 3 * s / 4}},
        {"ambiences alone", {0, 0, 1}, {3 * s / 4, 3 * s / 4}},
        {"too few numbers", {1, 0}, {s / 2, 3 * s / 4}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TriangleIcon::dotCenter(s, c.position), c.centre) << c.name;
    }
}

// The date in each locale's own form for year, abbreviated month and day; the time in its
// hours and minutes, on its own clock.
TEST(SceneDetailsSavedOn, ReadsInTheLocalesDateAndTimeForms) {
    struct Case {
        const char* name;
        QLocale locale;
        QString date;
        QString time;  // the hours and minutes, before any day period
    };
    const Case cases[] = {
        {"American English", QLocale(QLocale::English, QLocale::UnitedStates), "Mar 5, 2024", "3:07"},
        {"British English", QLocale(QLocale::English, QLocale::UnitedKingdom), "5 Mar 2024", "15:07"},
        {"German", QLocale(QLocale::German, QLocale::Germany), QStringLiteral("5. M\u00e4rz 2024"), "15:07"},
        {"French", QLocale(QLocale::French, QLocale::France), "5 mars 2024", "15:07"},
        {"Japanese", QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("2024\u5e743\u67085\u65e5"), "15:07"},
    };
    // A default-constructed QLocale copies the current default. That default belongs to the whole
    // process, so it is put back at the end, or later tests would run in the last locale set here.
    const QLocale previous;
    // Given as local wall time, so the hour in the text is 15 (or 3) in whatever time zone the
    // test runs.
    const WallTime wall = localWallTime(2024, 3, 5, 15, 7, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLocale::setDefault(c.locale);
        const QString text = SceneDetailsView::savedOnText(DateTime::fromWallTime(wall));
        // Only the start is compared, because the American form goes on with a day period after
        // "3:07". The separate check for "PM" at the end leaves open which kind of space stands
        // between the two.
        EXPECT_TRUE(text.startsWith(QStringLiteral("Saved on ") + c.date + QLatin1Char(' ') + c.time))
            << text.toStdString();
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(SceneDetailsView::savedOnText(DateTime::fromWallTime(wall)).endsWith(QStringLiteral("PM")));
    QLocale::setDefault(previous);
}

// Gives each test its own empty store. The storage outlives the configs made within a test, so an
// option written through one config is there for the next.
class SceneDetailsSettingsWidgetTest : public AppTest {
protected:
    std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
    PersistentStorage storage{store};
};

TEST_F(SceneDetailsSettingsWidgetTest, RowsFollowTheSettingsAndTheBlurStrengthShowsOnlyWithBlur) {
    auto config = std::make_shared<SceneDetailsConfig>(&storage);
    time.flush();
    SceneDetailsSettingsDialog dialog(config);
    const std::vector<QString> all = {"Creation Date",     "Triangle", "Location",
                                      "Situation",         "Mood",     "Location Intensity",
                                      "Globals Intensity", "Globals",  "Blur background (when transparent)",
                                      "Blur strength"};
    EXPECT_EQ(dialog.rowTitles(), all);
    dialog.tapRow("Triangle");
    EXPECT_FALSE(config->showTriangle());
    dialog.tapRow("Blur background (when transparent)");
    time.flush();
    EXPECT_FALSE(config->blurEnabled());
    EXPECT_EQ(store->values.at("sceneBlurEnabled"), "false");
    // The strength row is the last of the ten, so the list without its last entry is what must
    // remain once blur is off.
    std::vector<QString> withoutStrength(all.begin(), all.end() - 1);
    EXPECT_EQ(dialog.rowTitles(), withoutStrength);
    // No event loop runs here, so deletions put off with deleteLater are carried out by hand,
    // while the dialog and its config still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A tick row changes with a primary tap only: a right or middle click, or a drag that starts
// on the row (which the dialog's list takes or cancels), leaves the option as it was.
TEST_F(SceneDetailsSettingsWidgetTest, OnlyAPrimaryTapTicksARow) {
    const int threshold = KineticScroll::dragThreshold();
    struct Case {
        const char* name;
        std::function<void(QWidget* dialog, QWidget* row)> gesture;
        bool ticks;
    };
    const auto click = [](Qt::MouseButton button) {
        return [button](QWidget*, QWidget* row) { QTest::mouseClick(row, button, {}, row->rect().center()); };
    };
    // The pointer leaves by the given distance and is let go over the point where it was pressed.
    // Press and release thus both fall on the row, and only the movement between them tells the
    // gesture from a tap. The points are in the dialog's coordinates, as the events go in through
    // the dialog.
    const auto dragBy = [](QPoint by) {
        return [by](QWidget* dialog, QWidget* row) {
            const QPoint at = row->mapTo(dialog, row->rect().center());
            dragOn(dialog, slowDrag(at, at + by), false);
            releaseAt(dialog, at);
        };
    };
    // The distances are multiples of the drag threshold, so they stay clearly beyond it if that
    // value changes.
    const Case cases[] = {
        {"a left click", click(Qt::LeftButton), true},
        {"a right click", click(Qt::RightButton), false},
        {"a middle click", click(Qt::MiddleButton), false},
        {"a drag down, back onto the row", dragBy(QPoint(0, 4 * threshold)), false},
        {"a drag up, back onto the row", dragBy(QPoint(0, -4 * threshold)), false},
        {"a drag sideways", dragBy(QPoint(6 * threshold, 0)), false},
    };
    for (const char* title : {"Triangle", "Blur background (when transparent)"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(title) + ", " + c.name);
            auto config = std::make_shared<SceneDetailsConfig>(&storage);
            time.flush();
            SceneDetailsSettingsDialog dialog(config);
            dialog.resize(400, 300);
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            auto* row = dialog.findChild<QWidget*>(QString::fromLatin1(title));
            ASSERT_NE(row, nullptr);
            // The two titles differ in their first letter, which is enough to pick the option to
            // read.
            const auto value = [&] { return title[0] == 'T' ? config->showTriangle() : config->blurEnabled(); };
            // Compared with the value before the gesture, not with a fixed one: the left click
            // stores blur as off, and the config of the following case loads that from the same
            // storage.
            const bool before = value();
            c.gesture(&dialog, row);
            ASSERT_TRUE(settleScrollers());
            time.flush();
            EXPECT_EQ(value() != before, c.ticks);
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A line parts the detail options from the blur options. The blur strength slider is drawn
// light where it is set and half-transparent grey beyond, shows the strength with one decimal
// over its thumb while it is held, and stays the same slider through the changes it makes.
TEST_F(SceneDetailsSettingsWidgetTest, TheDividerAndTheBlurSliderAreDrawnInTheSettingsColours) {
    auto config = std::make_shared<SceneDetailsConfig>(&storage);
    time.flush();
    config->setBlurSigma(5);
    SceneDetailsSettingsDialog dialog(config);
    // The image is filled with the dark colour first, and the render flags leave out the widget's
    // own background. Half-transparent parts therefore blend with the dark colour, as they would
    // on the dialog.
    const auto onDark = [](QWidget* widget) {
        QImage image(widget->size(), QImage::Format_ARGB32);
        image.fill(QColor::fromRgba(MainColors::dark));
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    auto* divider = dialog.findChild<QWidget*>(QStringLiteral("settings_divider"));
    ASSERT_NE(divider, nullptr);
    // With a width of 300, the columns 2, 150 and 297 read below lie near the left edge, in the
    // middle and near the right edge.
    divider->resize(300, divider->height());
    const QImage line = onDark(divider);
    // Stays -1 if no pixel in the middle column is brighter than 60; the assertion then stops the
    // test before that row is used to read pixels.
    int lineRow = -1;
    for (int y = 0; y < line.height(); ++y) {
        if (qGray(line.pixel(150, y)) > 60) lineRow = y;
    }
    ASSERT_GE(lineRow, 0) << "a line is drawn";
    EXPECT_GT(qGray(line.pixel(2, lineRow)), 60) << "across the whole width";
    EXPECT_GT(qGray(line.pixel(297, lineRow)), 60);

    KitSlider* slider = dialog.blurSlider();
    ASSERT_NE(slider, nullptr);
    // Laid out as the dialog lays it out; a first picture lets the layout settle.
    dialog.resize(400, dialog.sizeHint().height());
    onDark(slider);
    const QRectF track = slider->trackRect();
    const int y = static_cast<int>(track.center().y());
    const QImage resting = onDark(slider);
    // Eight pixels in from the left end is within the set part, since a strength of 5 puts the
    // thumb halfway along the track.
    EXPECT_GT(qGray(resting.pixel(static_cast<int>(track.left()) + 8, y)), 200) << "set part, light";
    // The thumb in the settings' colour too, its face whole: at its centre and 7 to either side.
    const QPoint thumb = slider->thumbCenter().toPoint();
    for (const int dx : {-7, 0, 7}) {
        EXPECT_EQ(resting.pixel(thumb + QPoint(dx, 0)), QColor::fromRgba(MainColors::light3).rgb()) << dx;
    }
    EXPECT_TRUE(slider->valueLabelRect().isEmpty());

    // The strength runs from 0 to 10, so a press at 0.74 of the track's width sets about 7.4. The
    // cast to whole pixels drops a fraction, which the tolerance of 0.1 takes up.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(static_cast<int>(track.left() + track.width() * 0.74), y));
    time.flush();
    // The press changes the config while the button is down. A slider built anew at that point
    // would not be the one holding the press, and the drag would end there.
    ASSERT_EQ(dialog.blurSlider(), slider);
    ASSERT_TRUE(slider->isHeld());
    EXPECT_NEAR(config->blurSigma(), 7.4, 0.1);
    // Cut to the slider's own area, because the picture is no larger than the slider and has no
    // pixels outside it.
    const QRect label = slider->valueLabelRect().toAlignedRect().intersected(QRect(QPoint(), slider->size()));
    ASSERT_FALSE(label.isEmpty());
    EXPECT_LT(label.bottom(), track.top() - 8) << "above the thumb";
    const QImage held = onDark(slider);
    // More than half of the label bright means its face is drawn; fewer than the whole area leaves
    // room for the dark digits.
    const int lit = test::brightPixelsIn(held, label, 200);
    EXPECT_GT(lit, label.width() * label.height() / 2) << "the label's face";
    EXPECT_LT(lit, label.width() * label.height()) << "with its dark text";
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(static_cast<int>(track.left() + track.width() * 0.74), y));
    EXPECT_TRUE(slider->valueLabelRect().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(SceneDetailsSettingsWidgetTest, AViewWithEveryOptionOffStillDrawsItsRow) {
    auto config = std::make_shared<SceneDetailsConfig>(&storage);
    time.flush();
    // The setters share one signature, so they can be called through member pointers. The
    // shared_ptr is dereferenced first because it has no ->* operator.
    for (auto set : {&SceneDetailsConfig::setShowDateTime, &SceneDetailsConfig::setShowTriangle,
                     &SceneDetailsConfig::setShowLocation, &SceneDetailsConfig::setShowSituation,
                     &SceneDetailsConfig::setShowMood, &SceneDetailsConfig::setShowIntensity,
                     &SceneDetailsConfig::setShowGlobals, &SceneDetailsConfig::setShowGlobalsIntensity}) {
        ((*config).*set)(false);
    }
    auto scene =
        std::make_shared<const SceneConfig>(UuidValue::generateTimeBased(), "A", 1,
                                            Parameters(0, "relaxed", "dark", 0.5, {}, 1.0, {1, 0, 0}), DateTime::now());
    // Only the config is given; with the other sources null the location name is expected to be
    // empty.
    SceneDetailsView view(scene, SceneDetailsView::Sources{config, nullptr, nullptr, nullptr});
    EXPECT_EQ(view.heightForWidth(200), 0);
    EXPECT_EQ(view.locationName(), "");
    view.resize(200, 10);
    QImage image(200, 10, QImage::Format_ARGB32);
    // The height asked for is 0, yet a layout may still paint the widget at some size, so painting
    // with nothing to show must work too.
    view.render(&image);
    // The same view answers with the new height, so it reads the option from the config when asked
    // and need not be built again.
    config->setShowTriangle(true);
    EXPECT_EQ(view.heightForWidth(200), 48);
}

}  // namespace
}  // namespace lw::test
