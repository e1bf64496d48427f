/*
 * Derives the base font size from the window's size and holds the arithmetic behind shrink-to-fit.
 * A layout takes the child's constraints first, then the scale for the size the child came out at.
 */
#include "uikit/responsive.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

#include "uikit/app_theme.h"

namespace lw {

// Landscape is tested first because its windows also fall into the height classes: 1200 by 800
// gives min(16.8, 18.6) = 16.8, where the small branch would give 10.4.
double Responsive::calculateFontSize(const QSizeF& window) {
    if (isLandscape(window)) {
        return std::clamp(std::min(0.021 * window.height(), 0.0155 * window.width()), 10.0, 18.0);
    }
    if (isBig(window)) {
        return 18;
    }
    if (isSmall(window)) {
        return 0.013 * window.height();
    }
    return 0.0165 * window.height();
}

QSizeF Responsive::windowSize(const QWidget* context) {
    const QWidget* window = context ? context->window() : nullptr;
    return window ? QSizeF(window->size()) : QSizeF();
}

QFont Responsive::defaultFont(const QSizeF& window) {
    QFont font(appTheme().fontFamily);
    // A null context yields an invalid window size, whose font size rounds to 0; a pixel size must
    // be positive.
    font.setPixelSize(std::max(1, qRound(calculateFontSize(window))));
    return font;
}

QSizeF BoxConstraints::constrain(const QSizeF& size) const {
    return QSizeF(std::clamp(size.width(), minWidth, std::max(minWidth, maxWidth)),
                  std::clamp(size.height(), minHeight, std::max(minHeight, maxHeight)));
}

bool RenderShrinkToFit::fillsWidth(const BoxConstraints& c) {
    return c.minWidth >= c.maxWidth && std::isfinite(c.maxWidth) && c.minHeight < c.maxHeight;
}

BoxConstraints RenderShrinkToFit::childConstraints(const BoxConstraints& c, double childIntrinsicHeight) const {
    if (!fillsWidth(c)) {
        return BoxConstraints{};
    }
    BoxConstraints child;
    child.minWidth = c.maxWidth;
    child.minHeight = childIntrinsicHeight + m_extraHeightWhenFilling;
    return child;
}

double RenderShrinkToFit::scaleToFit(const QSizeF& child, const BoxConstraints& c) {
    double s = 1.0;
    if (child.width() > c.maxWidth) {
        s = c.maxWidth / child.width();
    }
    // The height test uses the height already scaled for width: 200 by 50 into 100 by 20 gives
    // 0.5, still 25 high, so the scale drops to 20 / 50 = 0.4.
    if (child.height() * s > c.maxHeight) {
        s = c.maxHeight / child.height();
    }
    return s;
}

}  // namespace lw
