#include "uikit/scroll_shadow_indicator.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include "test_support.h"
#include "uikit/colors.h"

namespace lw::test {
namespace {

using std::chrono::milliseconds;

QImage scrollShadowIndicatorGrab(QWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST_F(AppTest, ScrollShadowsFollowTheEndOfAScroll) {
    auto* area = new QScrollArea;
    auto* content = new QLabel("rows");
    content->setFixedSize(100, 1000);
    area->setWidget(content);
    ScrollShadowIndicator indicator(area);
    indicator.resize(120, 200);
    indicator.show();
    // Before any scroll has ended: no top shadow, a bottom shadow.
    EXPECT_TRUE(indicator.atTop());
    EXPECT_FALSE(indicator.atBottom());
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    bar->setValue(300);
    time.advance(milliseconds(ScrollShadowIndicator::kScrollEndMs - 1));
    EXPECT_TRUE(indicator.atTop());  // still scrolling
    time.advance(milliseconds(1));
    EXPECT_FALSE(indicator.atTop());
    EXPECT_FALSE(indicator.atBottom());
    const QImage middle = scrollShadowIndicatorGrab(indicator);
    // Both shadows in MainColors.dark at the edges; the middle of the list untouched.
    EXPECT_LT(qGray(middle.pixel(50, 0)), 20);
    EXPECT_LT(qGray(middle.pixel(50, 199)), 20);
    EXPECT_GT(qGray(middle.pixel(50, 100)), qGray(middle.pixel(50, 0)) + 60);

    bar->setValue(bar->maximum());
    time.advance(milliseconds(ScrollShadowIndicator::kScrollEndMs));
    EXPECT_TRUE(indicator.atBottom());
    EXPECT_FALSE(indicator.atTop());

    // A list that fits: a scroll end at 0 of 0 hides both.
    indicator.scrollEnded(0, 0);
    EXPECT_TRUE(indicator.atTop());
    EXPECT_TRUE(indicator.atBottom());
}

}  // namespace
}  // namespace lw::test
