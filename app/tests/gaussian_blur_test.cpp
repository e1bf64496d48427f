#include "uikit/gaussian_blur.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <random>
#include <vector>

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

// The mask blur as the plain definition: a normalised kernel of half-width ceil(3σ),
// rows first, then columns, each output summed over its neighbours left to right,
// nothing beyond the edges. The fast blur must give the same bytes.
QImage directMaskBlur(const QImage& mask, double sigma) {
    const int radius = static_cast<int>(std::ceil(sigma * 3));
    std::vector<double> weights;
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        weights.push_back(std::exp(-(i * i) / (2 * sigma * sigma)));
        sum += weights.back();
    }
    std::vector<float> k;
    for (double v : weights) k.push_back(static_cast<float>(v / sum));
    const int w = mask.width();
    const int h = mask.height();
    std::vector<float> rows(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float acc = 0;
            for (int j = std::max(0, x - radius); j <= std::min(w - 1, x + radius); ++j) {
                acc += k[static_cast<size_t>(j - x + radius)] * mask.constScanLine(y)[j];
            }
            rows[static_cast<size_t>(y) * w + x] = acc;
        }
    }
    QImage out(mask.size(), QImage::Format_Alpha8);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float acc = 0;
            for (int j = std::max(0, y - radius); j <= std::min(h - 1, y + radius); ++j) {
                acc += k[static_cast<size_t>(j - y + radius)] * rows[static_cast<size_t>(j) * w + x];
            }
            out.scanLine(y)[x] = static_cast<uchar>(std::clamp(static_cast<int>(std::lround(acc)), 0, 255));
        }
    }
    return out;
}

TEST(GaussianBlurTest, MaskBlurGivesTheDirectConvolutionsBytes) {
    struct Case {
        int width;
        int height;
        double sigma;
    };
    // Wide and tall masks, and ones smaller than the kernel in either direction.
    const Case cases[] = {{64, 48, 1.6547}, {37, 90, 3.38675}, {5, 7, 6.2735}, {120, 3, 2.5}, {1, 1, 4}};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coverage(0, 255);
    for (const Case& c : cases) {
        QImage mask(c.width, c.height, QImage::Format_Alpha8);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // Sparse: runs of empty coverage as a shape's mask has, with edges between.
                mask.scanLine(y)[x] = static_cast<uchar>(coverage(random) < 128 ? 0 : coverage(random));
            }
        }
        const QImage expected = directMaskBlur(mask, c.sigma);
        gaussianBlurAlpha(mask, c.sigma);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                ASSERT_EQ(mask.constScanLine(y)[x], expected.constScanLine(y)[x])
                    << c.width << "x" << c.height << " sigma " << c.sigma << " at " << x << "," << y;
            }
        }
    }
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
