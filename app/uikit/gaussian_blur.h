#pragma once

// A separable Gaussian mask blur. Qt has none that works on a plain QImage outside the
// graphics-effect framework, and the kit's shadows need the exact sigma they name.

#include <QColor>
#include <QImage>
#include <QPainterPath>

namespace lw {

// A blur radius b as a Gaussian sigma: b × 0.57735 + 0.5 for b > 0, otherwise 0.
double blurSigma(double blurRadius);

// Blurs every channel of a premultiplied ARGB image in place; sigma in pixels. A sigma of
// 0 or less leaves the image unchanged.
void gaussianBlur(QImage& image, double sigma);

// Blurs an 8-bit coverage mask (Format_Alpha8) in place; sigma in pixels.
void gaussianBlurAlpha(QImage& mask, double sigma);

// Fills `path` (logical units, in the painter's current coordinates, which must be a
// scale by `pixelRatio` plus a translation) with `color` under a normal blur of `sigma`
// logical units, as if the fill reached beyond the target's edges.
void fillBlurredPath(QPainter& painter, const QPainterPath& path, const QColor& color, double sigma, double pixelRatio);

}  // namespace lw
