#pragma once

// The kit's own box decoration: soft shadows that fall outside a shape (raised) or inside
// it (sunken). Blurred shapes are expensive, so a decoration is rasterised once per
// decoration object and size into an image at the device pixel ratio, shared process-wide,
// and afterwards only blitted.

#include <QColor>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QSizeF>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace lw {

struct BoxShadow {
    QColor color = QColor(0, 0, 0, 255);
    QPointF offset;
    double blurRadius = 0;
    double spreadRadius = 0;
    bool inset = false;

    // Colour opacity, offset and radii times f; keeps `inset`.
    BoxShadow scale(double f) const;
    // Equality includes `inset`: a sunken and a raised shadow must not compare equal, or a
    // face that only changes its sense would keep its old look.
    bool operator==(const BoxShadow&) const = default;
};

// Pairs by position are interpolated; a shadow without a partner fades out or in. The
// flag of a pair comes from the nearer end (a's while t < 0.5), so a decoration between
// two sunken states stays sunken.
std::vector<BoxShadow> lerpShadows(const std::vector<BoxShadow>& a, const std::vector<BoxShadow>& b, double t);

// A linear gradient by alignments (−1..1 on each axis of the box), resolved over a rect.
struct GradientSpec {
    QPointF begin{-1, 0};
    QPointF end{1, 0};
    std::vector<std::pair<double, QColor>> stops;

    QLinearGradient resolve(const QRectF& rect) const;
    GradientSpec scale(double f) const;
    bool operator==(const GradientSpec&) const = default;
};

struct BorderRadius {
    double topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
    static BorderRadius circular(double r) { return {r, r, r, r}; }
    bool isZero() const { return topLeft == 0 && topRight == 0 && bottomRight == 0 && bottomLeft == 0; }
    BorderRadius scale(double f) const { return {topLeft * f, topRight * f, bottomRight * f, bottomLeft * f}; }
    bool operator==(const BorderRadius&) const = default;
};

// A rounded rectangle with one radius per corner.
struct RRect {
    QRectF rect;
    BorderRadius radius;

    // Each side moves out by `delta` (in when negative); radii change by delta, never below 0.
    RRect inflate(double delta) const;
    RRect shift(const QPointF& offset) const { return {rect.translated(offset), radius}; }
    QPainterPath path() const;
};

enum class BoxShape { rectangle, circle };

class BoxDecoration {
public:
    std::optional<QColor> color;
    std::optional<BorderRadius> borderRadius;
    std::optional<std::vector<BoxShadow>> boxShadow;
    std::optional<GradientSpec> gradient;
    BoxShape shape = BoxShape::rectangle;

    BoxDecoration() = default;
    // A copy is a new object: it gets its own cache entries.
    BoxDecoration(const BoxDecoration& other);
    BoxDecoration& operator=(const BoxDecoration& other);
    ~BoxDecoration();

    bool operator==(const BoxDecoration& other) const;

    QPainterPath getClipPath(const QRectF& rect) const;
    // The clip shape of a box as the painter draws it (circle: a square rrect).
    RRect clipShape(const QRectF& box) const;
    BoxDecoration scale(double f) const;
    static BoxDecoration lerp(const BoxDecoration* a, const BoxDecoration* b, double t);

    // How far the image exceeds the box on every side to make room for outer shadows.
    double shadowMargin() const;
};

// A painter for one decoration: keeps the image of the last size it resolved.
class InsetBoxDecorationPainter {
public:
    explicit InsetBoxDecorationPainter(const BoxDecoration* decoration) : m_decoration(decoration) {}

    void paint(QPainter& painter, const QPointF& offset, const QSizeF& size);
    void dispose() { m_image = QImage(); }

private:
    const BoxDecoration* m_decoration;
    QImage m_image;
    QSizeF m_size;
    double m_margin = 0;
};

// The shared raster cache, keyed by decoration identity and the size to the hundredth.
class DecorationRasterCache {
public:
    struct Entry {
        QImage image;
        double margin = 0;
    };
    struct Stats {
        std::uint64_t hits = 0;
        std::uint64_t rasterisations = 0;
    };

    static const Entry& resolve(const BoxDecoration* decoration, const QSizeF& size);
    static std::pair<int, int> sizeKey(const QSizeF& size);
    static std::size_t entryCount(const BoxDecoration* decoration);
    static Stats stats();
    static void resetStats();

    // The pixel ratio new rasters are drawn at: an override if set, else the primary
    // screen's. Entries keep the ratio they were drawn at.
    static double pixelRatio();
    static void setPixelRatioOverride(std::optional<double> ratio);

    static void forget(const BoxDecoration* decoration);
};

// Rasterises a decoration without the cache: what one uncached paint costs.
QImage rasteriseDecoration(const BoxDecoration& decoration, const QSizeF& size, double pixelRatio, double margin);

// The store button's two shadow sets, read from the palette of the moment.
namespace SubscribeButtonShadows {
std::vector<BoxShadow> getUnpressedBoxShadow();
std::vector<BoxShadow> getPressedBoxShadow();
}  // namespace SubscribeButtonShadows

// The kit's six-shadow relief from a dark and a light colour, an offset step and two blur
// radii, raised or sunken (every inset flag inverted).
std::vector<BoxShadow> reliefShadows(QRgb dark, QRgb light, double step, double blur1, double blur2, bool sunken);

}  // namespace lw
