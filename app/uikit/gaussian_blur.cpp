#include "uikit/gaussian_blur.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lw {

double blurSigma(double blurRadius) { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0.0; }

namespace {

// x / 255, rounded, for x up to 255 × 255.
inline int div255(uint x) { return static_cast<int>((x + 128 + ((x + 128) >> 8)) >> 8); }

std::vector<float> kernel(double sigma) {
    const int radius = static_cast<int>(std::ceil(sigma * 3));
    std::vector<float> k(static_cast<size_t>(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double v = std::exp(-(i * i) / (2 * sigma * sigma));
        k[static_cast<size_t>(i + radius)] = static_cast<float>(v);
        sum += v;
    }
    for (float& v : k) {
        v = static_cast<float>(v / sum);
    }
    return k;
}

// One pass along rows (stride 1) or columns; pixels beyond the edge count as transparent.
void blurPass(const float* src, float* dst, int length, int lines, int step, int lineStep,
              const std::vector<float>& k) {
    const int radius = static_cast<int>(k.size() / 2);
    for (int line = 0; line < lines; ++line) {
        const float* in = src + static_cast<ptrdiff_t>(line) * lineStep * 4;
        float* out = dst + static_cast<ptrdiff_t>(line) * lineStep * 4;
        for (int i = 0; i < length; ++i) {
            float acc[4] = {0, 0, 0, 0};
            const int from = std::max(0, i - radius);
            const int to = std::min(length - 1, i + radius);
            for (int j = from; j <= to; ++j) {
                const float w = k[static_cast<size_t>(j - i + radius)];
                const float* p = in + static_cast<ptrdiff_t>(j) * step * 4;
                acc[0] += w * p[0];
                acc[1] += w * p[1];
                acc[2] += w * p[2];
                acc[3] += w * p[3];
            }
            float* o = out + static_cast<ptrdiff_t>(i) * step * 4;
            std::copy(acc, acc + 4, o);
        }
    }
}

}  // namespace

void gaussianBlur(QImage& image, double sigma) {
    if (sigma <= 0 || image.isNull()) {
        return;
    }
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const int w = image.width();
    const int h = image.height();
    std::vector<float> a(static_cast<size_t>(w) * h * 4);
    std::vector<float> b(a.size());
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            float* p = &a[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<float>(qAlpha(row[x]));
            p[1] = static_cast<float>(qRed(row[x]));
            p[2] = static_cast<float>(qGreen(row[x]));
            p[3] = static_cast<float>(qBlue(row[x]));
        }
    }
    const std::vector<float> k = kernel(sigma);
    blurPass(a.data(), b.data(), w, h, 1, w, k);
    blurPass(b.data(), a.data(), h, w, w, 1, k);
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float* p = &a[(static_cast<size_t>(y) * w + x) * 4];
            auto c = [](float v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
            const int alpha = c(p[0]);
            // Premultiplied channels never exceed alpha; rounding could push them over.
            row[x] = qRgba(std::min(c(p[1]), alpha), std::min(c(p[2]), alpha), std::min(c(p[3]), alpha), alpha);
        }
    }
}

void gaussianBlurAlpha(QImage& mask, double sigma) {
    if (sigma <= 0 || mask.isNull()) {
        return;
    }
    const int w = mask.width();
    const int h = mask.height();
    const std::vector<float> k = kernel(sigma);
    const int radius = static_cast<int>(k.size() / 2);
    // Each pass sums, for every pixel, weight × neighbour over the offsets from -radius to
    // radius in that order, as a direct convolution does; neighbours beyond the edge are
    // zero rows and columns of padding, whose terms add exactly nothing. Walking the
    // offsets outside and the pixels inside keeps every read and write contiguous, which
    // the compiler vectorises, and gives the same sums bit for bit.
    const int paddedWidth = w + 2 * radius;
    std::vector<float> row(static_cast<size_t>(paddedWidth), 0.0f);
    // The horizontal pass's result, with `radius` zero rows above and below.
    std::vector<float> columns(static_cast<size_t>(w) * (h + 2 * radius), 0.0f);
    for (int y = 0; y < h; ++y) {
        const uchar* in = mask.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[static_cast<size_t>(x + radius)] = in[x];
        }
        float* __restrict out = &columns[static_cast<size_t>(y + radius) * w];
        for (int d = 0; d <= 2 * radius; ++d) {
            const float weight = k[static_cast<size_t>(d)];
            const float* __restrict src = &row[static_cast<size_t>(d)];
            for (int x = 0; x < w; ++x) {
                out[x] += weight * src[x];
            }
        }
    }
    std::vector<float> acc(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        float* __restrict sums = acc.data();
        for (int d = 0; d <= 2 * radius; ++d) {
            const float weight = k[static_cast<size_t>(d)];
            const float* __restrict src = &columns[static_cast<size_t>(y + d) * w];
            for (int x = 0; x < w; ++x) {
                sums[x] += weight * src[x];
            }
        }
        uchar* out = mask.scanLine(y);
        for (int x = 0; x < w; ++x) {
            // Sums are never negative, so adding a half in double precision (exact for any
            // float below 2^24) and truncating rounds as lround does, without its call.
            const double rounded = static_cast<double>(acc[static_cast<size_t>(x)]) + 0.5;
            out[x] = static_cast<uchar>(std::clamp(static_cast<int>(rounded), 0, 255));
        }
    }
}

void fillBlurredPath(QPainter& painter, const QPainterPath& path, const QColor& color, double sigma,
                     double pixelRatio) {
    if (sigma <= 0) {
        painter.fillPath(path, color);
        return;
    }
    const QTransform toDevice = painter.transform();
    const int margin = static_cast<int>(std::ceil(sigma * pixelRatio * 3)) + 1;
    QRect area = toDevice.map(path).boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin);
    if (painter.hasClipping()) {
        // Only what can bleed into the clip matters: an inset shadow's surround is large,
        // the part of it within a kernel of the clip is small.
        const QRect clip = toDevice.mapRect(painter.clipBoundingRect()).toAlignedRect();
        area = area.intersected(clip.adjusted(-margin, -margin, margin, margin));
    }
    if (area.isEmpty()) {
        return;
    }
    // The fill is one colour, so only its coverage needs blurring.
    QImage mask(area.size(), QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setTransform(toDevice * QTransform::fromTranslate(-area.left(), -area.top()));
        p.fillPath(path, Qt::black);
    }
    gaussianBlurAlpha(mask, sigma * pixelRatio);
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    const QRgb premultiplied = qPremultiply(color.rgba());
    for (int y = 0; y < area.height(); ++y) {
        const uchar* coverage = mask.constScanLine(y);
        QRgb* row = reinterpret_cast<QRgb*>(layer.scanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            const uint a = coverage[x];
            row[x] = qRgba(div255(qRed(premultiplied) * a), div255(qGreen(premultiplied) * a),
                           div255(qBlue(premultiplied) * a), div255(qAlpha(premultiplied) * a));
        }
    }
    painter.save();
    painter.resetTransform();
    painter.drawImage(area.topLeft(), layer);
    painter.restore();
}

}  // namespace lw
