/*
 * Checks a box that lays its child out at the child's natural size and then shrinks it by a
 * transform to fit, centred. A probe child with a known size and flat colours records the events
 * that reach it, so the tests can compare layout numbers, rendered pixels and mapped mouse
 * positions with values worked out by hand. Layout is driven by resizing the box, by setting
 * constraints directly or by a change in the child's size hint. The last two tests put a real
 * button inside the box and look at the box a button uses for its own label.
 */
#include "uikit/shrink_to_fit.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <limits>
#include <vector>

#include "uikit/buttons.h"

namespace lw::test {
namespace {

constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// A child with a fixed natural size that fills itself in one colour and records where
// presses and hovers land in its own coordinates.
class ShrinkProbe : public QWidget {
public:
    explicit ShrinkProbe(QSize natural, QColor fill = Qt::red) : m_natural(natural), m_fill(fill) {}
    QSize sizeHint() const override { return m_natural; }
    // updateGeometry() makes Qt post a LayoutRequest to a visible parent that has no layout
    // object, which is how the box learns of the new size.
    void setNatural(QSize natural) {
        m_natural = natural;
        updateGeometry();
    }

    std::vector<QPointF> presses;
    std::vector<QPointF> releases;
    int enters = 0;
    int leaves = 0;

protected:
    // The left half in the fill colour, the right half blue, so a scale shows in the image.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width() / 2, height()), m_fill);
        // The right half takes the remainder, so an odd width leaves no unpainted column: 5 splits
        // into 2 and 3.
        painter.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::blue);
    }
    void mousePressEvent(QMouseEvent* e) override { presses.push_back(e->position()); }
    void mouseReleaseEvent(QMouseEvent* e) override { releases.push_back(e->position()); }
    void enterEvent(QEnterEvent*) override { ++enters; }
    void leaveEvent(QEvent*) override { ++leaves; }

private:
    QSize m_natural;
    QColor m_fill;
};

QImage shrinkGrab(QWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is filled before rendering; black cannot be
    // mistaken for the probe's red.
    image.fill(Qt::black);
    w.render(&image);
    return image;
}

// The bounding box of the child's pure red pixels.
QRect paintedBox(const QImage& image) {
    // Starts empty, and uniting an empty rectangle with a pixel gives that pixel. With no red at
    // all the result stays empty, which the scale-zero test relies on. Blended edge pixels are not
    // pure red and fall outside the box.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == qRgb(255, 0, 0)) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

TEST(ShrinkToFitWidgetTest, LaysTheChildOutAtItsNaturalSizeAndScalesItDownCentred) {
    struct Case {
        const char* name;
        QSize widget;
        BoxConstraints constraints;
        QSize natural;
        QSize childSize;  // the child's geometry after layout
        double scale;
        QSizeF ownSize;
    };
    // Constraints read as min width, max width, min height, max height. The extra 3 is added just
    // where the width is tight: 300 × 30 becomes 300 × 33, and at 200 / 300 it takes up 200 × 22.
    // In the last case the width alone would allow 200 / 300, but the height allows 10 / 40, and
    // the smaller scale wins, giving 75 × 10.
    const Case cases[] = {
        {"fits: scale 1", {200, 100}, {0, 200, 0, 100}, {120, 30}, {120, 30}, 1.0, {120, 30}},
        {"never scales up", {400, 300}, {0, 400, 0, 300}, {50, 20}, {50, 20}, 1.0, {50, 20}},
        {"too wide under a tight width: filled, then scaled",
         {200, 100},
         {200, 200, 0, 100},
         {300, 30},
         {300, 33},
         200.0 / 300,
         {200, 22}},
        {"narrow child under a tight width is widened",
         {200, 100},
         {200, 200, 0, 100},
         {80, 30},
         {200, 33},
         1,
         {200, 33}},
        {"still too high after the width scale", {200, 10}, {0, 200, 0, 10}, {300, 40}, {300, 40}, 10.0 / 40, {75, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* probe = new ShrinkProbe(c.natural);
        ShrinkToFit box(3, probe);
        box.resize(c.widget);
        // Set after the resize, so that the checks below see the layout for these constraints and
        // not one that follows from the widget's size.
        box.setConstraints(c.constraints);
        EXPECT_EQ(probe->size(), c.childSize);
        EXPECT_DOUBLE_EQ(box.scale(), c.scale);
        EXPECT_NEAR(box.ownSize().width(), c.ownSize.width(), 1e-9);
        EXPECT_NEAR(box.ownSize().height(), c.ownSize.height(), 1e-9);
        // The scaled child sits centred in the widget.
        const QRectF shown = box.paintTransform().mapRect(QRectF(probe->rect()));
        EXPECT_NEAR(shown.center().x(), c.widget.width() / 2.0, 1e-9);
        EXPECT_NEAR(shown.center().y(), c.widget.height() / 2.0, 1e-9);
        EXPECT_NEAR(shown.width(), c.childSize.width() * c.scale, 1e-9);
    }
}

TEST(ShrinkToFitWidgetTest, SizeHintsFollowTheDryLayout) {
    ShrinkToFit box(3, new ShrinkProbe(QSize(300, 30)));
    // No width is imposed here, so the hint is the child's own size without the extra 3.
    EXPECT_EQ(box.sizeHint(), QSize(300, 30));
    // Given a width it fills it: the child takes its height plus 3, then shrinks.
    EXPECT_EQ(box.heightForWidth(600), 33);
    EXPECT_EQ(box.heightForWidth(150), 17);  // 33 × 150 / 300, rounded up
    ShrinkToFit empty(3);
    EXPECT_EQ(empty.sizeHint(), QSize(0, 0));
    // Without a child the box falls back to the smallest size allowed, here 40 from the range 40
    // to 80.
    EXPECT_DOUBLE_EQ(empty.dryLayout(BoxConstraints{40, 80, 10, 20}).width(), 40);
}

TEST(ShrinkToFitWidgetTest, ANewExtraHeightLaysOutAgainAndAnEqualOneChangesNothing) {
    auto* probe = new ShrinkProbe(QSize(100, 30));
    ShrinkToFit box(3, probe);
    box.resize(200, 100);
    box.setConstraints(BoxConstraints{200, 200, 0, 100});
    EXPECT_EQ(probe->height(), 33);
    box.setExtraHeightWhenFilling(10);
    EXPECT_EQ(probe->height(), 40);
    // The odd height 5 serves as a marker: another layout would put it back to 40.
    probe->resize(100, 5);  // moved by hand: an equal value must not lay out again
    box.setExtraHeightWhenFilling(10);
    EXPECT_EQ(probe->height(), 5);
}

TEST(ShrinkToFitWidgetTest, AChildThatGrowsIsLaidOutAgain) {
    auto* probe = new ShrinkProbe(QSize(100, 20));
    ShrinkToFit box(0, probe);
    box.resize(200, 40);
    // The box must be visible before the child grows, or Qt posts no layout request to it.
    box.show();
    probe->setNatural(QSize(400, 20));
    // Delivers the pending request at once, without running an event loop. The child then gets its
    // full 400, and 200 / 400 gives the scale 0.5.
    QCoreApplication::sendPostedEvents(&box, QEvent::LayoutRequest);
    EXPECT_EQ(probe->width(), 400);
    EXPECT_DOUBLE_EQ(box.scale(), 0.5);
}

TEST(ShrinkToFitWidgetTest, PaintsTheChildThroughTheTransform) {
    ShrinkToFit box(3, new ShrinkProbe(QSize(200, 40)));
    box.resize(100, 60);
    box.show();
    // 200 × 40 scaled by 0.5 is 100 × 20, centred in 100 × 60: its red half is 50 wide.
    EXPECT_EQ(paintedBox(shrinkGrab(box)), QRect(0, 20, 50, 20));
}

TEST(ShrinkToFitWidgetTest, HitTestsThroughTheTransform) {
    QWidget window;
    window.resize(100, 60);
    auto* probe = new ShrinkProbe(QSize(200, 40));
    auto* box = new ShrinkToFit(3, probe, &window);
    box->setGeometry(0, 0, 100, 60);
    window.show();

    // The events go to the box, not to the probe, so the box has to map them. The scaled child
    // starts at y = 20, so the press lands at (50 / 0.5, (30 - 20) / 0.5) = (100, 20) and the
    // release at (80 / 0.5, (25 - 20) / 0.5) = (160, 10).
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(50, 30));
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(80, 25));
    ASSERT_EQ(probe->presses.size(), 1u);
    EXPECT_EQ(probe->presses[0], QPointF(100, 20));  // (50, 30) back through scale 0.5 and the centring
    ASSERT_EQ(probe->releases.size(), 1u);
    EXPECT_EQ(probe->releases[0], QPointF(160, 10));

    // Above the scaled child nothing is hit: the press is left to whatever lies behind.
    QMouseEvent outside(QEvent::MouseButtonPress, QPointF(50, 5), box->mapToGlobal(QPointF(50, 5)), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
    // Sent by hand so the accepted flag can be read afterwards. A new event starts out accepted,
    // so false shows that it was ignored.
    QApplication::sendEvent(box, &outside);
    EXPECT_FALSE(outside.isAccepted());
    EXPECT_EQ(probe->presses.size(), 1u);
}

TEST(ShrinkToFitWidgetTest, HoverReachesTheChildOnlyOverItsScaledShape) {
    auto* probe = new ShrinkProbe(QSize(200, 40));
    ShrinkToFit box(3, probe);
    box.resize(100, 60);
    box.show();
    // The scaled child covers y from 20 to 40, so the three moves pass above it, over it and below
    // it, all within the box.
    QTest::mouseMove(&box, QPoint(50, 5));
    EXPECT_EQ(probe->enters, 0);
    QTest::mouseMove(&box, QPoint(50, 30));
    EXPECT_EQ(probe->enters, 1);
    QTest::mouseMove(&box, QPoint(50, 55));
    EXPECT_EQ(probe->leaves, 1);
}

TEST(ShrinkToFitWidgetTest, NothingIsPaintedOrHitAtScaleZero) {
    auto* probe = new ShrinkProbe(QSize(200, 40));
    ShrinkToFit box(3, probe);
    box.resize(100, 60);
    // A maximum width of 0 forces the scale to 0 while the widget itself stays 100 × 60. The press
    // below therefore still falls inside the box, but a zero scale has no inverse to map it
    // through.
    box.setConstraints(BoxConstraints{0, 0, 0, 60});
    box.show();
    EXPECT_DOUBLE_EQ(box.scale(), 0.0);
    EXPECT_TRUE(paintedBox(shrinkGrab(box)).isEmpty());
    QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_TRUE(probe->presses.empty());
}

TEST(ShrinkToFitWidgetTest, AButtonInsideIsTappedThroughTheTransform) {
    int taps = 0;
    auto* button = new GradientElevatedButton(QStringLiteral("A rather long label"), [&taps] { ++taps; });
    ShrinkToFit box(0, button);
    box.resize(button->sizeHint().width() / 2, button->sizeHint().height());
    box.show();
    // Guards the premise: at scale 1 the tap would not exercise the shrinking.
    ASSERT_LT(box.scale(), 1.0);
    const QPoint centre = box.rect().center();
    QTest::mousePress(&box, Qt::LeftButton, {}, centre);
    EXPECT_TRUE(button->buttonCubit().state());
    QTest::mouseRelease(&box, Qt::LeftButton, {}, centre);
    EXPECT_EQ(taps, 1);
}

TEST(ShrinkToFitWidgetTest, GradientButtonShrinksALongLabelInsteadOfWrapping) {
    GradientElevatedButton shortLabel(QStringLiteral("OK"), [] {});
    shortLabel.resize(shortLabel.sizeHint());
    EXPECT_DOUBLE_EQ(shortLabel.labelScale(), 1.0);
    EXPECT_DOUBLE_EQ(shortLabel.labelBox()->extraHeightWhenFilling(), 3.0);

    GradientElevatedButton longLabel(QStringLiteral("ACCEPT & CONTINUE"), [] {});
    const QSize natural = longLabel.sizeHint();
    longLabel.resize(natural.width() / 2, natural.height());
    longLabel.show();
    // At half the natural width the label must shrink to somewhere around half or less, yet stay
    // clear of vanishing.
    EXPECT_LT(longLabel.labelScale(), 0.55);
    EXPECT_GT(longLabel.labelScale(), 0.3);
    // The label's pixels stay inside the face's side padding.
    const QImage image = shrinkGrab(longLabel);
    // An empty button of the same size serves as the background, so pixels that differ from it
    // belong to the label.
    const QImage bare = [&] {
        GradientElevatedButton empty(QString(), [] {});
        empty.resize(longLabel.size());
        empty.show();
        return shrinkGrab(empty);
    }();
    // Both ends start beyond the image so that the first differing pixel sets them. If nothing
    // differs, right stays -1 and the assertion after the loop stops the test.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != bare.pixel(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(right, 0);
    EXPECT_GE(left, 31);
    // right is the last label column itself, so staying below width - 31 leaves 31 free columns,
    // the same as on the left.
    EXPECT_LT(right, longLabel.width() - 31);
}

}  // namespace
}  // namespace lw::test
