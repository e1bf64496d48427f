#include "uikit/thin_scroll_bar.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "test_support.h"

namespace lw::test {
namespace {

// A 200-high area over 1000 rows of content, its background black so the thumb shows.
struct TallList {
    TallList() {
        area.setFrameShape(QFrame::NoFrame);
        QPalette palette = area.palette();
        palette.setColor(QPalette::Window, Qt::black);
        area.setPalette(palette);
        area.setAutoFillBackground(true);
        content->setFixedSize(100, 1000);
        area.setWidget(content);
        useThinScrollBars(&area);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.resize(120, 200);
        area.show();
        QCoreApplication::processEvents();
        bar = static_cast<ThinScrollBar*>(area.verticalScrollBar());
    }
    QImage image() {
        QImage shot(area.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::black);
        area.render(&shot);
        return shot;
    }
    QPoint inBar(QPointF point) const { return bar->mapTo(&area, point.toPoint()); }

    QScrollArea area;
    QLabel* content = new QLabel;
    ThinScrollBar* bar = nullptr;
};

TEST_F(AppTest, ThinScrollBarPaintsOnlyARoundedThumbThatFollowsTheValue) {
    TallList list;
    ASSERT_NE(dynamic_cast<ThinScrollBar*>(list.area.verticalScrollBar()), nullptr);
    EXPECT_EQ(list.bar->width(), ThinScrollBar::kThickness);
    ASSERT_GT(list.bar->maximum(), 0);

    QRectF thumb = list.bar->thumbRect();
    // A fifth of the content shows, so the thumb is a fifth of the track, at its start.
    EXPECT_NEAR(thumb.height(), (200 - 2 * ThinScrollBar::kMargin) / 5, 2);
    EXPECT_NEAR(thumb.top(), ThinScrollBar::kMargin, 0.5);
    QImage shot = list.image();
    EXPECT_GT(qGray(shot.pixel(list.inBar(thumb.center()))), 40);
    // No arrows, groove or track: the bar's far end is the list's background.
    EXPECT_LT(qGray(shot.pixel(list.inBar(QPointF(thumb.center().x(), 197)))), 5);
    EXPECT_LT(qGray(shot.pixel(list.inBar(QPointF(0.5, thumb.center().y())))), 5);

    list.bar->setValue(list.bar->maximum());
    thumb = list.bar->thumbRect();
    EXPECT_NEAR(thumb.bottom(), 200 - ThinScrollBar::kMargin, 0.5);
    shot = list.image();
    EXPECT_GT(qGray(shot.pixel(list.inBar(thumb.center()))), 40);
    EXPECT_LT(qGray(shot.pixel(list.inBar(QPointF(thumb.center().x(), 4)))), 5);
}

TEST_F(AppTest, ThinScrollBarDragsItsThumbAndPagesOnTheTrack) {
    TallList list;
    QScrollBar* bar = list.bar;
    const int max = bar->maximum();

    // A press below the thumb pages down, one above it pages back up.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(5, 190));
    EXPECT_EQ(bar->value(), bar->pageStep());
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(5, 3));
    EXPECT_EQ(bar->value(), 0);

    // The thumb dragged to the end of the track reaches the end of the content, and past
    // it stays there; dragged back to its start it returns to 0.
    const QPoint grip = list.bar->thumbRect().center().toPoint();
    QTest::mousePress(bar, Qt::LeftButton, {}, grip);
    QMouseEvent move(QEvent::MouseMove, QPointF(grip.x(), 400), bar->mapToGlobal(QPointF(grip.x(), 400)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &move);
    EXPECT_EQ(bar->value(), max);
    EXPECT_EQ(list.content->y(), -max);  // the content follows while dragging
    EXPECT_TRUE(bar->isSliderDown());
    QMouseEvent back(QEvent::MouseMove, QPointF(grip.x(), grip.y() - 300),
                     bar->mapToGlobal(QPointF(grip.x(), grip.y() - 300)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &back);
    EXPECT_EQ(bar->value(), 0);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(grip.x(), 0));
    EXPECT_FALSE(bar->isSliderDown());
}

}  // namespace
}  // namespace lw::test
