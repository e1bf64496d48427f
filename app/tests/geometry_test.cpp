/*
 * Checks the plane geometry helpers on a right triangle with two legs of 10 and on short segments,
 * so that each expected value can be worked out by hand.
 */
#include "uikit/geometry.h"

#include <gtest/gtest.h>

namespace lw {
namespace {

const Triangle kTriangle{QPointF(0, 0), QPointF(10, 0), QPointF(0, 10)};

TEST(GeometryTest, PointsOnAnEdgeOrCornerAreInside) {
    // The slanted edge is x + y = 10: (5, 5) lies exactly on it and counts as inside, while (6, 6)
    // sums to 12 and is outside.
    const std::pair<QPointF, bool> cases[] = {
        {QPointF(2, 2), true},  {QPointF(5, 0), true},   {QPointF(5, 5), true},   {QPointF(0, 0), true},
        {QPointF(6, 6), false}, {QPointF(-1, 2), false}, {QPointF(11, 0), false},
    };
    for (const auto& [point, inside] : cases) {
        EXPECT_EQ(isPointInTriangle(point, kTriangle), inside) << point.x() << "," << point.y();
    }
}

TEST(GeometryTest, PerpendicularFootOnlyWithinTheSegment) {
    const Line line{QPointF(0, 0), QPointF(10, 0)};
    EXPECT_EQ(getPerpendicularIntersection(QPointF(3, 4), line), QPointF(3, 0));
    // The far end of the segment still counts as a foot; one unit further, at x = 11, there is
    // none.
    EXPECT_EQ(getPerpendicularIntersection(QPointF(10, 4), line), QPointF(10, 0));
    EXPECT_EQ(getPerpendicularIntersection(QPointF(-1, 4), line), std::nullopt);
    EXPECT_EQ(getPerpendicularIntersection(QPointF(11, 4), line), std::nullopt);
}

TEST(GeometryTest, NearestPointInTriangle) {
    EXPECT_EQ(nearestPointInTriangle(QPointF(2, 2), kTriangle), QPointF(2, 2));
    // Outside next to corner B, beyond both adjacent edges: B itself.
    EXPECT_EQ(nearestPointInTriangle(QPointF(12, -1), kTriangle), QPointF(10, 0));
    // Below the bottom edge only y changes, from -3 to 0.
    EXPECT_EQ(nearestPointInTriangle(QPointF(4, -3), kTriangle), QPointF(4, 0));
    // (6, 6) is 2 over the edge x + y = 10, so it moves back by 1 on each axis.
    EXPECT_EQ(nearestPointInTriangle(QPointF(6, 6), kTriangle), QPointF(5, 5));
}

TEST(GeometryTest, DistancesWeightsAndRounding) {
    EXPECT_FLOAT_EQ(static_cast<float>(distanceFromPointToLine(QPointF(3, 4), Line{QPointF(0, 0), QPointF(10, 0)})),
                    4.0f);
    // The outer parentheses are needed: without them the macro would split its arguments at the
    // commas inside the braces.
    EXPECT_DOUBLE_EQ((Line{QPointF(0, 0), QPointF(3, 4)}.length()), 5.0);
    EXPECT_EQ(pointInTriangle(kTriangle, 1, 1, 0), QPointF(5, 0));
    // Weights are divided by their sum of 4: x = 10 / 4 = 2.5 and y = 2 * 10 / 4 = 5.
    EXPECT_EQ(pointInTriangle(kTriangle, 1, 1, 2), QPointF(2.5, 5));
    EXPECT_DOUBLE_EQ(DoubleExtension::roundWithLength(0.456), 0.46);
    EXPECT_DOUBLE_EQ(DoubleExtension::roundWithLength(-1.004), -1.0);
    EXPECT_DOUBLE_EQ(DivideByZeroProtection::protectedDivideBy(1, 0), 100.0);
    EXPECT_DOUBLE_EQ(DivideByZeroProtection::protectedDivideBy(1, 4), 0.25);
}

}  // namespace
}  // namespace lw
