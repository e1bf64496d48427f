#pragma once

// Size classes of the window and the base font size that follows from them. Every
// operation reads the window's logical size afresh; nothing is cached.

#include <QFont>
#include <QSizeF>
#include <QTransform>

#include <limits>

class QWidget;

namespace lw {

class Responsive {
public:
    static bool isSmall(const QSizeF& window) { return window.height() <= 850; }
    static bool isBig(const QSizeF& window) { return window.height() >= 1024; }
    static bool isStandard(const QSizeF& window) { return !isBig(window) && !isSmall(window); }
    static bool isTablet(const QSizeF& window) { return window.width() >= 768 && window.height() >= 1024; }
    static bool isLandscape(const QSizeF& window) {
        return window.width() > window.height() && window.width() >= 700 && window.height() >= 500;
    }
    static double calculateFontSize(const QSizeF& window);

    // The logical size of the top-level window that holds `context`.
    static QSizeF windowSize(const QWidget* context);

    // Poppins at the base font size of the window.
    static QFont defaultFont(const QSizeF& window);
};

// Box constraints in logical pixels; an unbounded side is infinity.
struct BoxConstraints {
    double minWidth = 0;
    double maxWidth = std::numeric_limits<double>::infinity();
    double minHeight = 0;
    double maxHeight = std::numeric_limits<double>::infinity();

    QSizeF constrain(const QSizeF& size) const;
    bool operator==(const BoxConstraints&) const = default;
};

// Lays a child out at its natural size and scales it down uniformly, never up, until it
// fits, centred. A label too long for a button shrinks instead of wrapping.
class RenderShrinkToFit {
public:
    struct Layout {
        BoxConstraints childConstraints;
        double scale = 1.0;
        QSizeF size;
        QTransform paintTransform;
    };

    explicit RenderShrinkToFit(double extraHeightWhenFilling) : m_extraHeightWhenFilling(extraHeightWhenFilling) {}

    static bool fillsWidth(const BoxConstraints& c);
    BoxConstraints childConstraints(const BoxConstraints& c, double childIntrinsicHeight) const;
    static double scaleToFit(const QSizeF& child, const BoxConstraints& c);

    // `layoutChild` lays the child out under the given constraints and returns its size.
    template <class LayoutChild>
    Layout layout(const BoxConstraints& c, double childIntrinsicHeight, LayoutChild&& layoutChild) const {
        Layout out;
        out.childConstraints = childConstraints(c, childIntrinsicHeight);
        const QSizeF child = layoutChild(out.childConstraints);
        out.scale = scaleToFit(child, c);
        out.size = c.constrain(child * out.scale);
        out.paintTransform = QTransform::fromTranslate((out.size.width() - child.width() * out.scale) / 2,
                                                       (out.size.height() - child.height() * out.scale) / 2)
                                 .scale(out.scale, out.scale);
        return out;
    }

    double extraHeightWhenFilling() const { return m_extraHeightWhenFilling; }

private:
    double m_extraHeightWhenFilling;
};

}  // namespace lw
