/*
 * Drives two yes-or-no dialogs by mouse and checks the bool they answer with. A show call returns
 * a task; the fixture then finds a button on the topmost overlay route by its accessible name,
 * clicks it and lets the window settle, after which the task must be done. A separate test renders
 * the version screen on its own and counts pixel colours inside its title.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "menus_test_support.h"
#include "shell/update_page_dialogs.h"
#include "shell/version_check_screen.h"
#include "uikit/colors.h"
#include "uikit/navigator.h"

namespace lw {
namespace {

// The dialogs open on a shown window, as the menus' do.
class ShellDialogsWidgetTest : public test::MenuWidgetTest {
protected:
    // Takes the first visible widget with this accessible name on the topmost route. Null means
    // either no open route or no such button, so a test can also use it to assert that a choice is
    // not offered.
    QWidget* button(const QString& label) {
        OverlayRoute* route = OverlayNavigator::of(&window).top();
        if (route == nullptr) return nullptr;
        for (QWidget* widget : route->findChildren<QWidget*>()) {
            if (widget->accessibleName() == label && widget->isVisible()) return widget;
        }
        return nullptr;
    }
    // A failed assertion returns from this helper alone, not from the calling test, so callers
    // check that the task is done before they read its result.
    void press(const QString& label) {
        QWidget* widget = button(label);
        ASSERT_NE(widget, nullptr) << label.toStdString();
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        settle();
    }
};

TEST_F(ShellDialogsWidgetTest, TheVersionCheckOffersContinueOnlyToDevelopersAndAnswersByItsButton) {
    struct Case {
        const char* name;
        bool developer;
        const char* pressed;
        bool answer;
    };
    const Case cases[] = {
        {"a user can only close", false, "Close Lorewell", false},
        {"a developer may go on", true, "Continue", true},
        {"a developer may close", true, "Close Lorewell", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Task<bool> answered = LWVersionCheckScreen::show(&window, "1.40.0", "1.41", c.developer);
        settle();
        EXPECT_EQ(button("Continue") != nullptr, c.developer);
        ASSERT_NE(button("Close Lorewell"), nullptr);
        // A tap beside it does not close it.
        QTest::mouseClick(OverlayNavigator::of(&window).top(), Qt::LeftButton, {}, QPoint(3, 3));
        settle();
        EXPECT_FALSE(answered.isDone());
        press(c.pressed);
        ASSERT_TRUE(answered.isDone());
        EXPECT_EQ(answered.result(), c.answer);
    }
    const LWVersionCheckScreen screen("1.40.0", "1.41", false);
    EXPECT_EQ(screen.buttonLabels(), QStringList{"Close Lorewell"});
}

// The title is white in either palette; the legacy palette's lightest colour is tinted.
TEST_F(ShellDialogsWidgetTest, TheVersionChecksTitleIsWhiteInEitherPalette) {
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "new");
        // The palette is shared state: it is switched before the screen is built and its colour
        // read, and set back after the loop.
        MainColors::applyPalette(legacy);
        LWVersionCheckScreen screen("1.40.0", "1.41", false);
        screen.resize(460, 400);
        QWidget* title = screen.title();
        ASSERT_NE(title, nullptr);
        const QImage shot = screen.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QRect box(title->mapTo(&screen, QPoint()), title->size());
        int white = 0;
        int tinted = 0;
        const QRgb ultraLight = QColor::fromRgba(MainColors::ultraLight).rgb();
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                // Alpha is forced to full so that colour alone decides the comparison; rgb() does
                // the same for the palette colour.
                const QRgb seen = shot.pixel(x, y) | 0xFF000000;
                white += seen == 0xFFFFFFFF;
                // Counted under the legacy palette alone, so in the other pass it stays 0.
                tinted += legacy && seen == ultraLight;
            }
        }
        EXPECT_GT(white, 20) << "the glyphs' full pixels are white";
        EXPECT_EQ(tinted, 0);
    }
    MainColors::applyPalette(false);
}

TEST_F(ShellDialogsWidgetTest, TheCloseAppQuestionAnswersTrueOnlyForDownload) {
    for (const auto& [label, answer] : {std::pair{"Download", true}, std::pair{"Close app", false}}) {
        SCOPED_TRACE(label);
        Task<bool> answered = CloseAppDialog::show(QPointer<QWidget>(&window));
        settle();
        press(label);
        ASSERT_TRUE(answered.isDone());
        EXPECT_EQ(answered.result(), answer);
    }
}

}  // namespace
}  // namespace lw
