#pragma once

// The wheel's centre ring, the discs under its rings and the tint of an edited sector.
// Their blurred shapes are expensive, so each keeps an image or a shader and redraws
// only what its inputs changed.

#include <QBrush>
#include <QImage>
#include <QLinearGradient>
#include <QPainterPath>
#include <QSizeF>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>

class QPainter;

namespace lw {

// The raised and sunken ring in the middle of the wheel while a preset is edited. Its
// picture is always 75 × 75 logical units, centred on the canvas, and drawn once per
// process at the device pixel ratio of that moment.
class WheelCenterPainter {
public:
    explicit WheelCenterPainter(double ringRadius = 19) : m_ringRadius(ringRadius) {}

    void paint(QPainter& painter, const QSizeF& size);
    bool shouldRepaint(const WheelCenterPainter&) const { return false; }

    // The picture, drawn afresh without the cache: what a cold paint costs.
    static QImage buildImage(double ringRadius, double pixelRatio);
    // How often the shared image was built in this process.
    static std::uint64_t buildCount();
    static bool isCached(double ringRadius);

private:
    double m_ringRadius;
    QImage m_image;
};

// The centre ring as a view: no size of its own, the picture centred on whatever it gets.
class WheelCenter : public QWidget {
public:
    explicit WheelCenter(double radius = 19, QWidget* parent = nullptr);
    double radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_radius;
    WheelCenterPainter m_painter;
};

// The softly shadowed disc under a ring of wheel sectors, filling the square it is given.
// Drawn through the kit's decoration cache, so every wheel of one size shares its image.
void paintWheelShadow(QPainter& painter, const QRectF& box);
// Drops the disc's images from the decoration cache (benchmarks of a cold repaint).
void forgetWheelShadowImages();

class WheelShadow : public QWidget {
public:
    explicit WheelShadow(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class SectorTintPainter;

// The path and shader of an edited sector's tint, rebuilt only when the size, the angles,
// the inner-circle flag or the gradient change.
class SectorTintCache {
public:
    // Returns true when it rebuilt.
    bool update(const SectorTintPainter& painter, const QSizeF& size);

    const QPainterPath& path() const { return m_path; }
    const QBrush& brush() const { return m_brush; }
    std::uint64_t buildCount() const { return m_builds; }

private:
    QPainterPath m_path;
    QBrush m_brush;
    std::optional<QSizeF> m_size;
    std::optional<double> m_startAngle, m_sweepAngle;
    std::optional<bool> m_isCenter;
    std::optional<QLinearGradient> m_gradient;
    std::uint64_t m_builds = 0;
};

// The accent tint over the sector whose slot is open in the slot editor.
class SectorTintPainter {
public:
    SectorTintPainter(double startAngle, double sweepAngle, bool isCenter, QLinearGradient gradient,
                      SectorTintCache* cache)
        : m_startAngle(startAngle),
          m_sweepAngle(sweepAngle),
          m_isCenter(isCenter),
          m_gradient(std::move(gradient)),
          m_cache(cache) {}

    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const SectorTintPainter& old) const;

    double startAngle() const { return m_startAngle; }
    double sweepAngle() const { return m_sweepAngle; }
    bool isCenter() const { return m_isCenter; }
    const QLinearGradient& gradient() const { return m_gradient; }

    // The mirrored gradient of the tint, at 0.85 opacity, over the given square: the input
    // gradient in the middle 0.5644… of the span with a mirrored copy on each side.
    static QLinearGradient mirroredGradient(const QLinearGradient& gradient, const QRectF& square);

private:
    double m_startAngle, m_sweepAngle;
    bool m_isCenter;
    QLinearGradient m_gradient;
    SectorTintCache* m_cache;
};

}  // namespace lw
