/*
 * Checks the triangle on which music, location and ambience are mixed, first as plain geometry and
 * then as a widget. MixerTriangle turns a point into three weights and back, and moves a touch
 * outside onto the border. The widget tests open a VolumeMixerScreen in a window, send mouse input
 * to its triangle view and compare the indicator, the volume holder, the recorded events and the
 * stored snapshot. Points are given in triangle coordinates and shifted into the view by toView
 * before they are clicked. Input and events need settle() before the holder's state is read.
 */
#include "screens/volume_mixer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <cmath>
#include <memory>

#include "controls_test_support.h"
#include "screens/slider_views.h"
#include "selection_fakes.h"
#include "services/lw_exception_handler.h"
#include "uikit/colors.h"

namespace lw::test {
namespace {

const double kR3 = std::sqrt(3.0);

// W = 230: side 200, height 100·√3.
struct WeightsCase {
    // Names the case in a failure message; the loops print it after each failed comparison.
    const char* what;
    QPointF point;
    MixerWeights weights;
};

// Music is the distance from the bottom edge as a share of the height, and ambience is x over the
// side less half the music weight. For (80, 0.8h): music 0.2, ambience 0.4 - 0.1 = 0.3, location
// the remaining 0.5.
TEST(MixerTriangle, WeightsFromPoints) {
    const MixerTriangle t(230);
    // The side is the width less 30, the extra space on both sides together, and the height is the
    // side times √3/2.
    ASSERT_EQ(t.side(), 200);
    ASSERT_NEAR(t.height(), 100 * kR3, 1e-9);
    const double h = t.height();
    const WeightsCase cases[] = {
        {"corner A, music", {100, 0}, {1.0, 0.0, 0.0}},
        {"corner B, location", {0, h}, {0.0, 1.0, 0.0}},
        {"corner C, ambiences", {200, h}, {0.0, 0.0, 1.0}},
        {"the centre", {100, 2 * h / 3}, {0.33, 0.33, 0.34}},
        {"middle of BC", {100, h}, {0.0, 0.5, 0.5}},
        {"middle of AB", {50, h / 2}, {0.5, 0.5, 0.0}},
        {"middle of AC", {150, h / 2}, {0.5, 0.0, 0.5}},
        {"a point weighed 0.2, 0.5, 0.3", {80, 0.8 * h}, {0.2, 0.5, 0.3}},
    };
    for (const WeightsCase& c : cases) {
        const MixerWeights w = t.weightsAt(c.point);
        EXPECT_NEAR(w.music, c.weights.music, 1e-9) << c.what;
        EXPECT_NEAR(w.local, c.weights.local, 1e-9) << c.what;
        EXPECT_NEAR(w.global, c.weights.global, 1e-9) << c.what;
        // Weights come in hundredths, yet must still add up to 1. At the centre two of them are
        // 0.33 and the ambience weight takes the rest, 0.34.
        EXPECT_NEAR(w.music + w.local + w.global, 1.0, 1e-9) << c.what;
    }
}

// Normalised points are shares of the side and the height, so they hold for any triangle width.
// The formula is y = 1 - music/sum and x = (ambience + music/2)/sum: for {2, 2, 0} that gives x =
// 1/4 and y = 1/2.
TEST(MixerTriangle, PointsFromWeightsAndBack) {
    const MixerTriangle t(230);
    const std::pair<MixerWeights, QPointF> cases[] = {
        {{1, 0, 0}, {0.5, 0}},
        {{0, 1, 0}, {0, 1}},
        {{0, 0, 1}, {1, 1}},
        {{0.5, 0.25, 0.25}, {0.5, 0.5}},
        {{0.2, 0.5, 0.3}, {0.4, 0.8}},
        // Weights that do not add up to 1 are weighed against their sum.
        {{2, 2, 0}, {0.25, 0.5}},
    };
    for (const auto& [weights, normalised] : cases) {
        const auto p = t.normalisedPointFor(weights);
        // Stops the test here when there is no point, since the lines below read through the
        // optional.
        ASSERT_TRUE(p.has_value());
        EXPECT_NEAR(p->x(), normalised.x(), 1e-9) << weights.music << "/" << weights.local;
        EXPECT_NEAR(p->y(), normalised.y(), 1e-9) << weights.music << "/" << weights.local;
        // And back to the weights, up to their sum.
        const double sum = weights.music + weights.local + weights.global;
        const MixerWeights back = t.weightsAt(QPointF(p->x() * t.side(), p->y() * t.height()));
        // weightsAt gives hundredths, so the way back may differ by up to a hundredth; the small
        // extra absorbs floating-point error.
        EXPECT_NEAR(back.music, weights.music / sum, 0.0100001);
        EXPECT_NEAR(back.local, weights.local / sum, 0.0100001);
    }
    // Width 30 leaves a side of 0 and width 20 a negative one. Weights that add up to 0 have no
    // point either, as there is no sum to divide by.
    EXPECT_FALSE(MixerTriangle(30).normalisedPointFor({1, 0, 0}).has_value()) << "no area: no point";
    EXPECT_FALSE(MixerTriangle(20).normalisedPointFor({1, 0, 0}).has_value());
    EXPECT_FALSE(t.normalisedPointFor({0, 0, 0}).has_value()) << "a scene with all three at 0";
}

// A touch beside an edge drops straight onto it. Where that foot would fall past the end of the
// edge, as for (-50, h + 50), the corner is the nearest point.
TEST(MixerTriangle, TouchesOutsideClampToTheNearestPointOfTheBorder) {
    const MixerTriangle t(230);
    const double h = t.height();
    const std::pair<QPointF, QPointF> cases[] = {
        {{100, h + 500}, {100, h}},  // far below: onto BC
        {{-50, h + 50}, {0, h}},     // beyond B: the corner
        {{260, h + 10}, {200, h}},   // beyond C
        {{100, -40}, {100, 0}},      // above A
        {{100, 50}, {100, 50}},      // inside: itself
    };
    for (const auto& [touch, expected] : cases) {
        const QPointF q = t.nearest(touch);
        EXPECT_NEAR(q.x(), expected.x(), 1e-6) << touch.x() << "," << touch.y();
        EXPECT_NEAR(q.y(), expected.y(), 1e-6) << touch.x() << "," << touch.y();
    }
    // Compared exactly: a touch clamped onto the bottom edge must give a music weight of 0, with
    // no rounding remainder left over.
    EXPECT_EQ(t.weightsAt(t.nearest({100, h + 500})).music, 0.0);
}

class VolumeMixerWidgetTest : public ControlsTest {
protected:
    void TearDown() override {
        // The mixer in this window works on the volume holder by reference, so the window has to
        // go before the base fixture takes its parts down.
        window.reset();
        ControlsTest::TearDown();
    }

    // Builds a new window with the mixer near its top and lets the first frame pass, so that the
    // indicator is already placed when a test goes on. Opening again deletes the former window and
    // its mixer.
    VolumeMixerScreen* openMixer(QSize size = QSize(1280, 720), std::shared_ptr<RecoverService> recover = nullptr) {
        window = std::make_unique<ControlsWindow>(size);
        mixer = new VolumeMixerScreen(*volumes, std::move(recover), window.get());
        mixer->resize(mixer->sizeHint());
        mixer->move((size.width() - mixer->width()) / 2, 10);
        window->show();
        settle();
        return mixer;
    }
    // A point of the triangle in the triangle view's coordinates.
    QPoint at(const QPointF& trianglePoint) const { return MixerTriangle::toView(trianglePoint).toPoint(); }
    std::vector<std::string> weightEvents() const {
        return recorder->named("VolumeControlsMusicLocalGlobalVolumeChanged");
    }

    std::unique_ptr<ControlsWindow> window;
    // Owned by the window as its child, so it is valid only while that window lives.
    VolumeMixerScreen* mixer = nullptr;
};

TEST_F(VolumeMixerWidgetTest, OpeningReportsAndPlacesTheIndicatorOnTheHoldersWeights) {
    volumes->add(VolumeControlsMusicLocalGlobalVolumeChanged(0.2, 0.5, 0.3));
    settle();
    // Setting the weights above is itself an event of the kind counted below, so the record is
    // emptied before the mixer opens.
    recorder->clear();
    usage->events.clear();
    openMixer();
    ASSERT_FALSE(usage->events.empty());
    EXPECT_EQ(usage->events.front().first, "TriangleVolumeOpened");
    VolumeControlTriangleView* view = mixer->triangle();
    // 720 high: W = 0.45 × 720 / (√3/2), narrower than the popup.
    EXPECT_NEAR(view->geometry().width(), std::round(VolumeMixerScreen::triangleWidthFor(480, 720)), 1);
    // Weights 0.2, 0.5, 0.3 lie at x = 0.3 + 0.1 = 0.4 and y = 1 - 0.2 = 0.8.
    EXPECT_NEAR(mixer->buttonCubit().state().x(), 0.4, 1e-9);
    EXPECT_NEAR(mixer->buttonCubit().state().y(), 0.8, 1e-9);
    const QPointF expected =
        MixerTriangle::toView(QPointF(0.4 * view->geometry().side(), 0.8 * view->geometry().height()));
    // The centre of an integer rectangle is taken between its first and last pixel, half a pixel
    // short of the true middle; the added 0.5 makes up for that.
    EXPECT_NEAR(view->indicator()->geometry().center().x() + 0.5, expected.x(), 1.0);
    EXPECT_NEAR(view->indicator()->geometry().center().y() + 0.5, expected.y(), 1.0);
    EXPECT_EQ(view->indicator()->objectName(), "volume_control_indicate_button_key");
    EXPECT_TRUE(weightEvents().empty()) << "showing the weights sends nothing";
}

TEST_F(VolumeMixerWidgetTest, TapOnCornerAGivesAllMusic) {
    openMixer();
    VolumeControlTriangleView* view = mixer->triangle();
    // Side 200: the apex lies on a whole pixel.
    view->setTriangleWidth(230);
    settle();
    const MixerTriangle& t = view->geometry();
    QTest::mouseClick(view, Qt::LeftButton, {}, at(t.music()));
    settle();
    ASSERT_EQ(weightEvents().size(), 1u);
    // Exact comparison works because the click meets the corner without a rounding offset.
    EXPECT_EQ(volumes->state()->musicVolume, 1.0);
    EXPECT_EQ(volumes->state()->localVolume, 0.0);
    EXPECT_EQ(volumes->state()->globalVolume, 0.0);
    EXPECT_NEAR(mixer->buttonCubit().state().x(), std::round(t.music().x()) / t.side(), 0.01);
}

TEST_F(VolumeMixerWidgetTest, DragLeavingTheTriangleStaysOnItsBorder) {
    openMixer();
    VolumeControlTriangleView* view = mixer->triangle();
    const MixerTriangle& t = view->geometry();
    // The centre lies at two thirds of the height, measured from the apex. Pressing there starts
    // the drag inside, which is what lets the later moves count.
    const QPointF centre(t.side() / 2, 2 * t.height() / 3);
    QTest::mousePress(view, Qt::LeftButton, {}, at(centre));
    QTest::mouseMove(view, at(centre + QPointF(0, 40)));
    QTest::mouseMove(view, at(QPointF(t.side() / 2, t.height() + 400)));
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(QPointF(t.side() / 2, t.height() + 400)));
    settle();
    EXPECT_EQ(volumes->state()->musicVolume, 0.0);
    EXPECT_NEAR(mixer->buttonCubit().state().y(), 1.0, 1e-9) << "on the edge BC";
    // The indicator must stand on the border itself, not under the pointer 400 below it.
    EXPECT_NEAR(view->indicatorCenter().y(), MixerTriangle::kExtraSpace + t.height(), 1e-6);
}

TEST_F(VolumeMixerWidgetTest, DragStartingOutsideChangesNothing) {
    openMixer();
    VolumeControlTriangleView* view = mixer->triangle();
    const MixerTriangle& t = view->geometry();
    const QPointF before = mixer->buttonCubit().state();
    // The view's top left corner lies outside the triangle. Whether a drag counts is decided by
    // this press, so the moves through the inside must change neither the indicator nor the
    // holder.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseMove(view, at(QPointF(t.side() / 2, t.height() / 2)));
    QTest::mouseMove(view, at(QPointF(t.side() / 2, 2 * t.height() / 3)));
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(QPointF(t.side() / 2, 2 * t.height() / 3)));
    settle();
    EXPECT_TRUE(weightEvents().empty());
    EXPECT_EQ(mixer->buttonCubit().state(), before);
}

// Every drag ends with the three weights recorded for the next start, the one that began
// outside the triangle too (it records the weights it left as they were).
TEST_F(VolumeMixerWidgetTest, EveryDragEndRecordsTheWeights) {
    struct DragCase {
        const char* what;
        QPointF from;
        QPointF to;
        std::vector<double> recorded;  // music, location, ambience
    };
    // The same width is set on the view below, so points worked out from this triangle fit the one
    // on screen.
    const MixerTriangle t(230);
    const DragCase cases[] = {
        {"from the centre to far below the bottom edge",
         {t.side() / 2, 2 * t.height() / 3},
         {t.side() / 2, t.height() + 400},
         {0.0, 0.5, 0.5}},
        {"from beside the apex into the triangle", {-14, -14}, {t.side() / 2, 2 * t.height() / 3}, {0.2, 0.5, 0.3}},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets known weights before each case: the second one expects to find exactly these
        // recorded.
        volumes->add(VolumeControlsMusicLocalGlobalVolumeChanged(0.2, 0.5, 0.3));
        settle();
        auto stored = std::make_shared<MemorySnapshotPreference>();
        openMixer(QSize(1280, 720), std::make_shared<RecoverService>(stored));
        VolumeControlTriangleView* view = mixer->triangle();
        view->setTriangleWidth(230);
        settle();
        QTest::mousePress(view, Qt::LeftButton, {}, at(c.from));
        // A press inside is a tap down, which records on its own: only the drag's end counts here.
        settle();
        // Empties the store after the press has settled, so what is found after the release was
        // written by the end of the drag.
        stored->stored.reset();
        QTest::mouseMove(view, at((c.from + c.to) / 2));
        QTest::mouseMove(view, at(c.to));
        EXPECT_FALSE(stored->stored.has_value()) << "nothing is recorded while the finger moves";
        QTest::mouseRelease(view, Qt::LeftButton, {}, at(c.to));
        settle();
        ASSERT_TRUE(stored->stored.has_value());
        Task<RecoverSnapshot> read = RecoverStorage(stored).read();
        // The read is a task of its own, so events are pumped until it is done; only then is its
        // result taken.
        ASSERT_TRUE(pumpUntil([&] { return read.isDone(); }));
        const RecoverSnapshot snapshot = read.result();
        EXPECT_NEAR(snapshot.musicVolume, c.recorded[0], 1e-9);
        EXPECT_NEAR(snapshot.localVolume, c.recorded[1], 1e-9);
        EXPECT_NEAR(snapshot.globalVolume, c.recorded[2], 1e-9);
        // Closes this case's mixer before the next round sets new weights, so the old one is no
        // longer there to react to them.
        window.reset();
        settle();
    }
}

// A mixer gone before its first frame cannot show the holder's weights: that is reported.
TEST_F(VolumeMixerWidgetTest, AMixerGoneBeforeItsFirstFrameReportsNotMounted) {
    const std::size_t before = LWExceptionHandler::instance().presentation().queue().size();
    openMixer();
    const std::size_t shown = LWExceptionHandler::instance().presentation().queue().size();
    EXPECT_EQ(shown, before) << "a mixer that stood its first frame reports nothing";
    // Replaces the window, and with it deletes the mixer opened above.
    window = std::make_unique<ControlsWindow>(QSize(1280, 720));
    // Belongs to the window as its child, which deletes it; no pointer is kept.
    new VolumeMixerScreen(*volumes, nullptr, window.get());
    window->show();
    // No settle() between showing and closing, otherwise the first frame would be drawn and
    // nothing would be reported.
    window.reset();
    settle();
    const auto& queue = LWExceptionHandler::instance().presentation().queue();
    std::vector<std::string> texts;
    // Looks only at the entries added after the first mixer was shown, as the queue may already
    // hold older ones.
    for (std::size_t i = shown; i < queue.size(); ++i) texts.push_back(queue[i]->error.text());
    // The triangle and the main volume slider under it.
    EXPECT_EQ(texts, (std::vector<std::string>{"Not mounted", "Not mounted"}));
}

TEST_F(VolumeMixerWidgetTest, AClosedHolderReceivesNothing) {
    openMixer();
    volumes->close();
    VolumeControlTriangleView* view = mixer->triangle();
    // The corner moved 3 right and 1 up, which keeps the press inside the triangle after rounding.
    // The location weight there is about 0.99.
    QTest::mouseClick(view, Qt::LeftButton, {}, at(view->geometry().local() + QPointF(3, -1)));
    settle();
    EXPECT_TRUE(weightEvents().empty());
    EXPECT_GT(view->weights().local, 0.95) << "the view still follows the finger";
}

TEST_F(VolumeMixerWidgetTest, AWidthChangePlacesTheIndicatorAgainFromTheKeptWeights) {
    openMixer();
    VolumeControlTriangleView* view = mixer->triangle();
    // A corner missed by half a pixel shifts the weights by less than 0.002, which vanishes when
    // they are rounded to hundredths. The kept weights are exactly all ambience.
    QTest::mouseClick(view, Qt::LeftButton, {}, at(view->geometry().global()));
    settle();
    view->setTriangleWidth(300);
    settle();
    EXPECT_EQ(view->width(), 300);
    // Width 300 gives a side of 270, and all ambience is the right end of the bottom edge. An
    // indicator left at its old pixel position would be far off.
    EXPECT_NEAR(view->indicatorCenter().x(), MixerTriangle::kExtraSpace + 270, 1e-6);
    EXPECT_NEAR(view->indicatorCenter().y(), MixerTriangle::kExtraSpace + 270 * kR3 / 2, 1e-6);
}

TEST_F(VolumeMixerWidgetTest, PixelsWhereTheGeometrySays) {
    volumes->add(VolumeControlsMusicLocalGlobalVolumeChanged(1.0, 0.0, 0.0));
    settle();
    openMixer();
    VolumeControlTriangleView* view = mixer->triangle();
    const MixerTriangle& t = view->geometry();
    QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
    // Fills the picture with a grey first, so a spot that nothing paints over does not pass for
    // one of the expected colours.
    image.fill(QColor(0x40, 0x40, 0x40));
    window->render(&image);
    auto px = [&](const QPointF& trianglePoint) {
        return image.pixelColor(view->mapTo(window.get(), MixerTriangle::toView(trianglePoint).toPoint()));
    };
    // The face: dark inside, off the medians' dashes.
    const QColor inside = px(QPointF(t.side() * 0.4, t.height() * 0.75));
    EXPECT_EQ(inside, QColor::fromRgba(MainColors::dark)) << inside.name().toStdString();
    // Outside the triangle beside its apex: the mixer's own background.
    const QColor outside = px(QPointF(t.side() * 0.1, t.height() * 0.1));
    EXPECT_EQ(outside, QColor::fromRgba(MainColors::bottomDrawerColor)) << outside.name().toStdString();
    // The indicator sits on corner A: the gradient centre of the thumb shows accent colours.
    const QColor thumb = px(t.music());
    // The thumb is a gradient, so the test asks for a clearly blue tone instead of one exact
    // colour.
    EXPECT_GT(thumb.blue(), 120) << thumb.name().toStdString();
    EXPECT_GT(thumb.blue(), thumb.green() + 60) << thumb.name().toStdString();
}

}  // namespace
}  // namespace lw::test
