#include "uikit/gaussian_blur.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>

namespace lw::test {
namespace {

TEST(GaussianBlurTest, SigmaFromBlurRadius) {
    const std::pair<double, double> cases[] = {{0, 0}, {-1, 0}, {2, 1.6547}, {5, 3.38675}, {10, 6.2735}};
    for (auto [radius, sigma] : cases) {
        EXPECT_NEAR(blurSigma(radius), sigma, 1e-9) << radius;
    }
}

TEST(GaussianBlurTest, SpreadsOnePixelAsAGaussian) {
    QImage image(41, 41, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setPixel(20, 20, qRgba(255, 255, 255, 255));
    const double sigma = 3;
    gaussianBlur(image, sigma);
    double total = 0;
    for (int y = 0; y < 41; ++y) {
        for (int x = 0; x < 41; ++x) {
            total += qAlpha(image.pixel(x, y));
        }
    }
    // Falls off as exp(-d²/2σ²); a single pixel's tail rounds away, so mass is checked
    // on a block below.
    EXPECT_NEAR(total, 255, 30);
    const double centre = qAlpha(image.pixel(20, 20));
    EXPECT_NEAR(qAlpha(image.pixel(23, 20)) / centre, std::exp(-9 / (2 * sigma * sigma)), 0.08);
    EXPECT_EQ(qAlpha(image.pixel(23, 20)), qAlpha(image.pixel(17, 20)));
    EXPECT_EQ(qAlpha(image.pixel(20, 23)), qAlpha(image.pixel(23, 20)));
    // Premultiplied channels never exceed alpha.
    EXPECT_LE(qRed(image.pixel(21, 21)), qAlpha(image.pixel(21, 21)));
}

TEST(GaussianBlurTest, KeepsTheMassOfABlock) {
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(25, 25, 10, 10, Qt::white);
    gaussianBlur(image, 4);
    double total = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) {
            total += qAlpha(image.pixel(x, y));
        }
    }
    EXPECT_NEAR(total / (100 * 255), 1.0, 0.02);
    EXPECT_LT(qAlpha(image.pixel(30, 30)), 255);
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
}

TEST(GaussianBlurTest, BlurredFillReachesPastItsEdgeOnlyBySigma) {
    QImage image(100, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QPainterPath path;
    path.addRect(40, 10, 20, 20);
    fillBlurredPath(painter, path, Qt::black, 2, 1.0);
    painter.end();
    EXPECT_GT(qAlpha(image.pixel(50, 20)), 250);        // deep inside
    EXPECT_NEAR(qAlpha(image.pixel(40, 20)), 153, 20);  // half a pixel inside the edge
    EXPECT_GT(qAlpha(image.pixel(37, 20)), 0);          // soft outside
    EXPECT_EQ(qAlpha(image.pixel(30, 20)), 0);          // beyond 3 sigma
}

}  // namespace
}  // namespace lw::test
