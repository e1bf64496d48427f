#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "menus_test_support.h"
#include "shell/update_page_dialogs.h"
#include "shell/version_check_screen.h"
#include "uikit/navigator.h"

namespace lw {
namespace {

// The dialogs open on a shown window, as the menus' do.
class ShellDialogsWidgetTest : public test::MenuWidgetTest {
protected:
    QWidget* button(const QString& label) {
        OverlayRoute* route = OverlayNavigator::of(&window).top();
        if (route == nullptr) return nullptr;
        for (QWidget* widget : route->findChildren<QWidget*>()) {
            if (widget->accessibleName() == label && widget->isVisible()) return widget;
        }
        return nullptr;
    }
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
