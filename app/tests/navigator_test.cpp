#include "uikit/navigator.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include "runtime/dispatcher.h"
#include "uikit/popup.h"

namespace lw::test {
namespace {

void navigatorDrain() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Dispatcher::instance().runPending();
}

QWidget* navigatorBox(QSize size) {
    auto* box = new QWidget;
    box->setFixedSize(size);
    return box;
}

TEST(NavigatorWidgetTest, APushEndsWithThePoppedResult) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    OverlayNavigator& navigator = OverlayNavigator::of(&window);
    Task<RouteResult> first = showKitDialog(&window, navigatorBox({100, 50}), true, 0);
    Task<RouteResult> second = showKitDialog(&window, navigatorBox({100, 50}), true, 0);
    ASSERT_EQ(navigator.routes().size(), 2u);
    navigator.pop(42);
    navigatorDrain();
    ASSERT_TRUE(second.isDone());
    EXPECT_EQ(second.result(), RouteResult(QVariant(42)));
    EXPECT_FALSE(first.isDone());
    EXPECT_EQ(&OverlayNavigator::of(navigator.top()), &navigator);
    navigator.pop();
    navigatorDrain();
    ASSERT_TRUE(first.isDone());
    EXPECT_EQ(first.result(), std::nullopt);
    for (QWidget* w : window.findChildren<QWidget*>()) EXPECT_EQ(dynamic_cast<OverlayRoute*>(w), nullptr);
}

TEST(NavigatorWidgetTest, TheBarrierDismissesOnlyWhenAllowed) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    OverlayNavigator& navigator = OverlayNavigator::of(&window);
    for (bool dismissible : {false, true}) {
        SCOPED_TRACE(dismissible);
        Task<RouteResult> shown = showKitDialog(&window, navigatorBox({100, 50}), dismissible, 0);
        OverlayRoute* route = navigator.top();
        QTest::mouseClick(route, Qt::LeftButton, {}, route->contentRect().center());
        navigatorDrain();
        EXPECT_FALSE(shown.isDone());  // a tap on the content never dismisses
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
        navigatorDrain();
        EXPECT_EQ(shown.isDone(), dismissible);
        if (!dismissible) navigator.pop();
        navigatorDrain();
    }
}

TEST(NavigatorWidgetTest, RemovingARouteBelowKeepsTheRoutesAbove) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    OverlayNavigator& navigator = OverlayNavigator::of(&window);
    Task<RouteResult> below = showKitDialog(&window, navigatorBox({100, 50}), true, 0);
    OverlayRoute* lower = navigator.top();
    Task<RouteResult> above = showKitDialog(&window, navigatorBox({100, 50}), true, 0);
    OverlayRoute* upper = navigator.top();
    navigator.removeRoute(lower);
    navigatorDrain();
    EXPECT_TRUE(below.isDone());
    EXPECT_FALSE(above.isDone());
    ASSERT_EQ(navigator.routes().size(), 1u);
    EXPECT_EQ(navigator.top(), upper);
    navigator.pop();
    navigatorDrain();
}

TEST(NavigatorWidgetTest, AKitDialogShowsABlurredSnapshotOfTheWindowBehind) {
    class Halves : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.fillRect(QRect(0, 0, width() / 2, height()), Qt::white);
            p.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::black);
        }
    };
    Halves window;
    window.resize(400, 300);
    window.show();
    Task<RouteResult> shown = showKitDialog(&window, navigatorBox({10, 10}), true);
    const QImage& backdrop = OverlayNavigator::of(&window).top()->backdrop();
    ASSERT_FALSE(backdrop.isNull());
    const int edge = backdrop.width() / 2;
    const int y = backdrop.height() / 4;
    // Sigma 6 smears the hard edge over several pixels on both sides.
    EXPECT_LT(qGray(backdrop.pixel(edge - 2, y)), 250);
    EXPECT_GT(qGray(backdrop.pixel(edge + 1, y)), 5);
    EXPECT_EQ(qGray(backdrop.pixel(backdrop.width() / 4, y)), 255);
    OverlayNavigator::of(&window).pop();
    navigatorDrain();
}

TEST(PopupTest, PopupWidthFollowsTheWindow) {
    struct Case {
        QSizeF window;
        double width;
    };
    const Case cases[] = {
        {{1280, 720}, 560},   {{700, 500}, 560}, {{500, 800}, 500},
        {{1000, 1000}, 1000}, {{699, 500}, 699}, {{550, 400}, 550},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height());
        EXPECT_DOUBLE_EQ(PopupWidth::of(c.window), c.width);
    }
}

TEST(PopupWidgetTest, DialogChildrenTakeThePopupWidthLessTheirMargin) {
    struct Case {
        const char* name;
        QSize window;
        std::optional<QMarginsF> margin;
        int dialogWidth;
        int childLeft;
        int childWidth;
    };
    const Case cases[] = {
        {"portrait, default margin", {500, 800}, std::nullopt, 500, 40, 420},
        {"landscape, default margin", {1280, 720}, std::nullopt, 560, 40, 480},
        {"no margin", {1280, 720}, QMarginsF(0, 0, 0, 0), 560, 0, 560},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(c.window);
        window.show();
        auto* child = navigatorBox({10, 30});
        child->setMaximumWidth(QWIDGETSIZE_MAX);
        child->setMinimumWidth(0);
        auto* dialog = new PopupDialogLayout(navigatorBox({50, 20}), {child}, c.margin);
        Task<RouteResult> shown = showKitDialog(&window, dialog, true);
        EXPECT_EQ(dialog->width(), c.dialogWidth);
        EXPECT_EQ(child->x(), c.childLeft);
        EXPECT_EQ(child->width(), c.childWidth);
        EXPECT_EQ(dialog->x(), (c.window.width() - c.dialogWidth) / 2);
        OverlayNavigator::of(&window).pop();
        navigatorDrain();
    }
}

}  // namespace
}  // namespace lw::test
