/*
 * Tests the slider views: which end labels light up for a value, and how a drag, a click or a
 * change in a holder travels on. A view sits in a real window and is driven by mouse events or
 * through its holder; the tests then read the holders' states, the recorded events, the usage
 * events and the highlighting of the labels. settle() is called between an action and the checks
 * on its effects.
 */
#include "screens/slider_views.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

#include "controls_test_support.h"

namespace lw::test {
namespace {

TEST(SliderLabels, WhichEndLabelsLightUp) {
    using V = std::vector<bool>;
    EXPECT_EQ(SliderLabels::soundsVolume(0.15), (V{true, false}));
    EXPECT_EQ(SliderLabels::soundsVolume(0.5), (V{false, false}));
    EXPECT_EQ(SliderLabels::soundsVolume(0.85), (V{false, true}));
    EXPECT_EQ(SliderLabels::mainVolume(0.5), (V{true, true}));
    EXPECT_EQ(SliderLabels::mainVolume(0.49), (V{true, false}));
    EXPECT_EQ(SliderLabels::mainVolume(0.51), (V{false, true}));
    EXPECT_EQ(SliderLabels::intensity(0.5), (V{false, true, false}));
    EXPECT_EQ(SliderLabels::intensity(0.33), (V{true, false, false}));
    EXPECT_EQ(SliderLabels::intensity(0.34), (V{false, true, false}));
    EXPECT_EQ(SliderLabels::intensity(1.0), (V{false, false, true}));
    EXPECT_EQ(SliderLabels::intensity(0.0), (V{true, false, false}));
    EXPECT_EQ(SliderLabels::devIntensity(0.5), (V{true, true, false}));
    EXPECT_EQ(SliderLabels::devIntensity(1.0), (V{false, true, true}));
    EXPECT_EQ(SliderLabels::mood(2), (V{false, false, true}));
    EXPECT_EQ(SliderLabels::mood(-1), (V{false, false, false}));
}

class SliderViewsWidgetTest : public ControlsTest {
protected:
    void TearDown() override {
        // The window owns the view placed in it, so this destroys the view before the base
        // fixture's teardown runs, while the holders it was given by reference are still there.
        window.reset();
        ControlsTest::TearDown();
    }

    // The view in a 1280 × 720 window, 1004 wide plus the thumb's room on both sides, so
    // that its track is 1000 wide: a value v lies 1000 v from the track's start.
    template <class View>
    View* place(View* view) {
        // A second call replaces the window and deletes the first view with it. The view gets its
        // parent before show(), which then shows it along with the window.
        window = std::make_unique<ControlsWindow>(QSize(1280, 720));
        view->setParent(window.get());
        view->setGeometry(10, 100, 1004 + 2 * static_cast<int>(SliderHorizontalLayout::kThumbRoom),
                          view->sizeHint().height());
        window->show();
        settle();
        return view;
    }
    // v is a share of the track from 0 to 1, not the slider's own value: on the mood slider 0.9
    // means nine tenths of the way along. The point is rounded to whole pixels.
    static QPoint atValue(KitSlider* slider, double v) {
        const QRectF track = slider->trackRect();
        return QPointF(track.left() + v * track.width(), track.center().y()).toPoint();
    }
    template <class View>
    std::vector<bool> lit(View* view) {
        std::vector<bool> out;
        // An unset property gives an invalid QVariant, which reads as false, so a label that was
        // never marked counts as dark.
        for (QLabel* label : view->endLabels()) out.push_back(label->property("highlighted").toBool());
        return out;
    }

    std::unique_ptr<ControlsWindow> window;
};

// The press gives 0.49. 0.501 rounds to 0.50 and is sent on; 0.503 and 0.504 round to the same
// hundredth and are dropped, which leaves two events. The usage event at the release keeps the
// unrounded 0.504.
TEST_F(SliderViewsWidgetTest, IntensityDragForwardsEachHundredthOnce) {
    auto* view = place(new IntensityControlsView(*intensity, *music, *locals));
    KitSlider* slider = view->slider();
    ASSERT_EQ(slider->objectName(), "intensity_slider_key");
    // The moves below differ by as little as a thousandth, which is a single pixel at this width.
    ASSERT_NEAR(slider->trackRect().width(), 1000, 1e-9);
    QTest::mousePress(slider, Qt::LeftButton, {}, atValue(slider, 0.49));
    settle();
    for (const double v : {0.501, 0.503, 0.504}) {
        QTest::mouseMove(slider, atValue(slider, v));
        settle();
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, atValue(slider, 0.504));
    settle();
    EXPECT_EQ(intensity->state(), 0.5);
    EXPECT_EQ(recorder->named("PlaybackControlsIntensityChanged").size(), 2u) << "0.49, then 0.50 once";
    EXPECT_EQ(recorder->named("LocalSelectionIntensityChanged").size(), 2u);
    EXPECT_EQ(music->state()->intensity, 0.5);
    EXPECT_EQ(lit(view), (std::vector<bool>{false, true, false}));
    ASSERT_FALSE(usage->events.empty());
    EXPECT_EQ(usage->events.back(), (std::pair<std::string, std::string>{"LocSitIntensityChanged", "Stopped : 0.504"}));
}

// The value is set on the intensity holder, not with the mouse, and the view passes it on to the
// music and local selection holders. Just one event is expected, so moving the thumb to the new
// value must not send it a second time.
TEST_F(SliderViewsWidgetTest, ASceneIntensityReachesTheHoldersThroughTheView) {
    auto* view = place(new IntensityControlsView(*intensity, *music, *locals));
    intensity->setIntensity(0.9);
    settle();
    EXPECT_EQ(music->state()->intensity, 0.9);
    EXPECT_EQ(recorder->named("LocalSelectionIntensityChanged").size(), 1u);
    EXPECT_NEAR(view->slider()->value(), 0.9, 1e-12);
    EXPECT_EQ(lit(view), (std::vector<bool>{false, false, true}));
}

TEST_F(SliderViewsWidgetTest, MoodStopsForwardAndLightTheirLabel) {
    auto* view = place(new MoodsControlsView(*mood, *music, *locals));
    KitSlider* slider = view->slider();
    EXPECT_EQ(slider->objectName(), "mood_slider_key");
    EXPECT_EQ(lit(view), (std::vector<bool>{false, true, false}));
    // Past the middle of the right half: the thumb snaps to "Bright".
    QTest::mouseClick(slider, Qt::LeftButton, {}, atValue(slider, 0.9));
    settle();
    EXPECT_EQ(mood->state(), 2);
    EXPECT_EQ(recorder->named("PlaybackControlsMoodChanged").size(), 1u);
    EXPECT_EQ(recorder->named("LocalSelectionMoodChanged").size(), 1u);
    EXPECT_EQ(music->state()->mood, 2);
    EXPECT_EQ(lit(view), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(usage->events.back(), (std::pair<std::string, std::string>{"LocSitMoodChanged", "Bright"}));
    // Just left of the middle: "Neutral".
    QTest::mouseClick(slider, Qt::LeftButton, {}, atValue(slider, 0.3));
    settle();
    EXPECT_EQ(mood->state(), 1);
}

// While the mood slider is held, the name of the mood stands over its thumb, above the
// slider and clear of the track; it goes with the release.
TEST_F(SliderViewsWidgetTest, TheMoodsNameStandsOverTheThumbWhileTheSliderIsHeld) {
    auto* view = place(new MoodsControlsView(*mood, *music, *locals));
    KitSlider* slider = view->slider();
    EXPECT_EQ(slider->shownValueLabel(), nullptr) << "none at rest";
    // ASSERT_NE leaves only this lambda, so after a missing label the test carries on with the
    // next position.
    const auto labelOver = [&](const char* name) {
        SCOPED_TRACE(name);
        QLabel* label = slider->shownValueLabel();
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->text(), name);
        // Label and thumb are both mapped to window coordinates, as positions inside different
        // widgets can't be compared directly.
        const QRect shown(label->mapTo(window.get(), QPoint(0, 0)), label->size());
        const QPoint thumb = slider->mapTo(window.get(), slider->thumbCenter().toPoint());
        // Near either end the name is kept above the slider rather than centred.
        const QRect track(slider->mapTo(window.get(), QPoint(0, 0)), slider->size());
        const bool keptInside =
            std::abs(shown.left() - track.left()) <= 1 || std::abs(shown.right() - track.right()) <= 1;
        if (!keptInside) {
            EXPECT_NEAR(shown.center().x(), thumb.x(), 1);
        }
        EXPECT_LT(shown.bottom(), thumb.y() - 10) << "above the thumb";
        EXPECT_TRUE(window->rect().contains(shown));
    };
    QTest::mousePress(slider, Qt::LeftButton, {}, atValue(slider, 0.5));
    settle();
    labelOver("Neutral");
    QTest::mouseMove(slider, atValue(slider, 0.95));
    settle();
    labelOver("Bright");
    QTest::mouseMove(slider, atValue(slider, 0.02));
    settle();
    labelOver("Dark");
    QTest::mouseRelease(slider, Qt::LeftButton, {}, atValue(slider, 0.02));
    settle();
    EXPECT_EQ(slider->shownValueLabel(), nullptr);
    EXPECT_EQ(mood->state(), 0);
    // The slider keeps no room of its own for the label: the track stays in its middle.
    EXPECT_NEAR(slider->trackRect().center().y(), slider->height() / 2.0, 1);
}

// No settle() stands between press and move, and both values still have to arrive as events of
// their own: 0.2, then 0.5. The release adds the usage event but no third change.
TEST_F(SliderViewsWidgetTest, MainVolumeDragsTheHolderAndReportsItsEnd) {
    auto* view = place(new MainVolumeControlsView(*volumes, nullptr));
    KitSlider* slider = view->slider();
    EXPECT_EQ(slider->objectName(), "volume_control_main_volume_slider");
    QTest::mousePress(slider, Qt::LeftButton, {}, atValue(slider, 0.2));
    QTest::mouseMove(slider, atValue(slider, 0.5));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, atValue(slider, 0.5));
    settle();
    EXPECT_EQ(recorder->named("VolumeControlsMainVolumeChanged").size(), 2u);
    EXPECT_EQ(volumes->state()->mainVolume, 0.5);
    EXPECT_EQ(lit(view), (std::vector<bool>{true, true})) << "0.5 lights both";
    EXPECT_EQ(usage->events.back(), (std::pair<std::string, std::string>{"MainVolumeChanged", "Stopped : 0.5"}));
}

// The press gives the one change, and the release at the same point gives an end without a second
// change.
TEST_F(SliderViewsWidgetTest, SoundsVolumeHandsItsValuesToTheCreator) {
    std::vector<double> changes, ends;
    auto* view = place(new VolumeControlSliderView(
        *volumes, [&](double v) { changes.push_back(v); }, [&](double v) { ends.push_back(v); }));
    KitSlider* slider = view->slider();
    EXPECT_EQ(slider->objectName(), "volume_control_sounds_volume_slider");
    QTest::mousePress(slider, Qt::LeftButton, {}, atValue(slider, 0.15));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, atValue(slider, 0.15));
    settle();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_NEAR(changes[0], 0.15, 1e-9);
    ASSERT_EQ(ends.size(), 1u);
    // The soundboard sends the change on; the view shows the holder's value.
    volumes->add(VolumeControlsSoundVolumeChanged(changes[0]));
    settle();
    EXPECT_EQ(lit(view), (std::vector<bool>{true, false}));
}

// One click has to reach two holders, with one event each.
TEST_F(SliderViewsWidgetTest, AmbienceIntensityGoesToTheAmbienceAndMusicHolders) {
    auto* view = place(new GlobalAmbienceSliderView(*globals, *music, nullptr));
    KitSlider* slider = view->slider();
    EXPECT_EQ(slider->objectName(), "global_ambiences_slider_key");
    QTest::mouseClick(slider, Qt::LeftButton, {}, atValue(slider, 0.7));
    settle();
    EXPECT_EQ(recorder->named("GlobalSelectionGlobalIntensityChanged").size(), 1u);
    EXPECT_EQ(recorder->named("PlaybackControlsGlobalIntensityChanged").size(), 1u);
    EXPECT_NEAR(globals->state()->intensity, 0.7, 1e-9);
    EXPECT_EQ(usage->events.back().first, "GlobalIntensityChanged");
}

// The intensity holder is handed in, yet a click must not produce a playback intensity event; the
// value goes to the callback.
TEST_F(SliderViewsWidgetTest, DeveloperIntensityGoesOnlyToItsCallback) {
    std::vector<double> seen;
    auto* view = place(new DevIntensityControlsView(*intensity, [&](double x) { seen.push_back(x); }));
    QTest::mouseClick(view->slider(), Qt::LeftButton, {}, atValue(view->slider(), 0.75));
    settle();
    EXPECT_EQ(seen, (std::vector<double>{0.75}));
    EXPECT_TRUE(recorder->named("PlaybackControlsIntensityChanged").empty());
    // Halves here: "Medium" covers 0.5 to 1.
    EXPECT_EQ(lit(view), (std::vector<bool>{false, true, false}));
}

TEST_F(SliderViewsWidgetTest, TheSmallLayoutIsCompactWithoutEndLabels) {
    // place() is not used here: its window is wide, and it attaches the view after construction.
    // This view has the narrow window as its parent from the start.
    window = std::make_unique<ControlsWindow>(QSize(375, 667));
    auto* view =
        new IntensityControlsView(*intensity, *music, *locals, nullptr, SliderForwarding::forwards, window.get());
    view->setGeometry(10, 100, 300, view->sizeHint().height());
    window->show();
    settle();
    EXPECT_TRUE(view->isCompact());
    EXPECT_EQ(view->height(), 54);
    // isVisible() is false for any child of a hidden window, so the check means something only
    // after show().
    for (QLabel* label : view->endLabels()) EXPECT_FALSE(label->isVisible());
}

}  // namespace
}  // namespace lw::test
