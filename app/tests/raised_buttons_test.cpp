/*
 * Presses, drags and clicks the kit's buttons with synthetic mouse events and checks them from two
 * sides: the state and decoration they report, and the pixels they render into an image. The image
 * grabbed before the first event serves as the reference, so later grabs must be made at the same
 * size. Callbacks bump local counters, which shows whether a gesture counted as a click or as a
 * cancel. The palette is shared by the whole process, so the test that switches it puts the false
 * palette back at its end.
 */
#include "uikit/raised_buttons.h"

#include <gtest/gtest.h>

#include <QTest>

#include "uikit/colors.h"

namespace lw::test {
namespace {

// A new QImage holds uninitialised memory and a widget may leave pixels unpainted, so the black
// fill keeps two grabs of the same look equal.
QImage raisedButtonsGrab(QWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    w.render(&image);
    return image;
}

TEST(RaisedButtonsWidgetTest, RaisedButtonSinksOnDownAndRisesOnCancel) {
    int calls = 0;
    RoundRaisedButton button(
        KitContent::icon("skip_next", 30, Qt::white), KitContent::icon("skip_next", 24, Qt::white),
        [&calls] { ++calls; }, std::nullopt, RoundDirect::right);
    button.resize(90, 40);
    button.show();
    QWidget* face = button.face();
    const QImage rest = raisedButtonsGrab(button);
    QTest::mousePress(face, Qt::LeftButton, {}, face->rect().center());
    EXPECT_TRUE(button.buttonCubit().state());
    EXPECT_NE(raisedButtonsGrab(button), rest);
    EXPECT_TRUE((*button.face()->faceDecoration()->boxShadow)[0].inset);
    // The button is 90 wide, so x = 200 lies outside it: the release there ends the press as a
    // cancel, which resets the state and leaves calls at 0.
    QTest::mouseMove(face, QPoint(200, 20));
    QTest::mouseRelease(face, Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_FALSE(button.buttonCubit().state());
    EXPECT_EQ(calls, 0);
    // rest was grabbed before the pointer touched the face, so the face is told that the pointer
    // has left before the images are compared.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(face, &leave);
    EXPECT_EQ(raisedButtonsGrab(button), rest);
    QTest::mouseClick(face, Qt::LeftButton, {}, face->rect().center());
    EXPECT_EQ(calls, 1);
    QApplication::sendEvent(face, &leave);
    EXPECT_EQ(raisedButtonsGrab(button), rest);
}

TEST(RaisedButtonsWidgetTest, RaisedButton2SwapsOnlyItsImage) {
    int calls = 0;
    RoundRaisedButton2 button(KitContent::icon("menu_open", 26, Qt::white), KitContent::icon("menu", 26, Qt::white),
                              [&calls] { ++calls; });
    button.resize(80, 55);
    button.show();
    const QImage rest = raisedButtonsGrab(button);
    // The address is kept, not a copy: a press must leave the button handing out the very same
    // decoration object.
    const BoxDecoration* face = button.faceDecoration();
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(40, 27));
    EXPECT_TRUE(button.showsPressedImage());
    EXPECT_NE(raisedButtonsGrab(button), rest);
    EXPECT_EQ(button.faceDecoration(), face);  // the plate itself does not change
    QTest::mouseMove(&button, QPoint(300, 27));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(300, 27));
    EXPECT_FALSE(button.showsPressedImage());
    EXPECT_EQ(calls, 0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(raisedButtonsGrab(button), rest);
}

TEST(RaisedButtonsWidgetTest, PressedButtonHeightAndCorners) {
    struct Case {
        QSize window;
        std::optional<double> height;
        double expected;
    };
    // Without a given height the window decides: 800x1200 gives 56 and 1280x720 gives 40. A given
    // 48 holds in both.
    const Case cases[] = {{{800, 1200}, std::nullopt, 56},
                          {{1280, 720}, std::nullopt, 40},
                          {{800, 1200}, 48.0, 48},
                          {{1280, 720}, 48.0, 48}};
    for (const Case& c : cases) {
        QWidget window;
        window.resize(c.window);
        // The window is the parent, so it deletes the button at the end of each round.
        auto* button = new RoundPressedButton(KitContent(), false, {}, {}, {}, RoundDirect::all, c.height, &window);
        EXPECT_EQ(button->faceHeight(), c.expected) << c.window.width() << "x" << c.window.height();
    }
    EXPECT_EQ(roundDirectRadius(RoundDirect::all, 100), BorderRadius::circular(100));
    EXPECT_EQ(roundDirectRadius(RoundDirect::left, 100), (BorderRadius{100, 0, 0, 100}));
    EXPECT_EQ(roundDirectRadius(RoundDirect::right, 100), (BorderRadius{0, 100, 100, 0}));
}

TEST(RaisedButtonsWidgetTest, PaletteChangesThePressedButtonColours) {
    MainColors::applyPalette(false);
    // rgb() reports full opacity whatever the colour's alpha, so the shadow's own transparency
    // stays out of the comparison.
    EXPECT_EQ(ButtonShadows::pressedButtonRest()[0].color.rgb(), QColor(0x0E, 0x0E, 0x0E).rgb());
    MainColors::applyPalette(true);
    EXPECT_EQ(ButtonShadows::pressedButtonRest()[0].color.rgb(), QColor(0x23, 0x23, 0x26).rgb());
    RoundPressedButton button(KitContent(), false, {}, {}, {}, RoundDirect::left, 40.0);
    button.resize(80, 40);
    // The image is dropped: the render is made so that the decoration read next belongs to the
    // palette just applied.
    raisedButtonsGrab(button);
    EXPECT_EQ(button.faceDecoration()->color->rgba(), MainColors::middle2);
    MainColors::applyPalette(false);
    raisedButtonsGrab(button);
    EXPECT_EQ(button.faceDecoration()->color->rgba(), MainColors::dark);
}

TEST(RaisedButtonsWidgetTest, TweenButtonSwitchesHalves) {
    SwitchCubit state;
    int upper = 0, lower = 0;
    TweenButton button(
        state, [&upper] { ++upper; }, [&lower] { ++lower; });
    button.resize(30, 63);
    button.show();
    const QImage idle = raisedButtonsGrab(button);
    // At −1 both halves rest, with no glow.
    EXPECT_FALSE((*button.halfDecoration(0)->boxShadow)[0].inset);
    EXPECT_FALSE((*button.halfDecoration(1)->boxShadow)[0].inset);
    // The widget is 63 high, so y = 50 falls in the lower half, whose state is 1, and y = 10
    // further down falls in the upper one, whose state is 0.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(15, 50));
    EXPECT_EQ(state.state(), 1);
    EXPECT_EQ(lower, 1);
    const QImage lowerActive = raisedButtonsGrab(button);
    EXPECT_TRUE((*button.halfDecoration(1)->boxShadow)[0].inset);
    EXPECT_FALSE((*button.halfDecoration(0)->boxShadow)[0].inset);
    EXPECT_EQ(button.halfDecoration(1)->color->rgba(), MainColors::circleButton);
    // The glow ring lies along the lower edge of the active half only.
    EXPECT_GT(qRed(lowerActive.pixel(15, 62)), qRed(idle.pixel(15, 62)) + 40);
    EXPECT_EQ(lowerActive.pixel(15, 0), idle.pixel(15, 0));
    // Tapping the active half again sets the same state and calls again.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(15, 50));
    EXPECT_EQ(lower, 2);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(15, 10));
    EXPECT_EQ(state.state(), 0);
    EXPECT_EQ(upper, 1);
}

}  // namespace
}  // namespace lw::test
