#pragma once

// Painters with geometry of their own: the rounded triangle that is the face of the volume
// mixer, and the soft glows that breathe around the play button while music plays.

#include <QColor>
#include <QPainterPath>
#include <QSizeF>
#include <QWidget>

#include <vector>

class QPainter;

namespace lw {

class TrianglePainter {
public:
    void paint(QPainter& painter, const QSizeF& size) const;
    // The upward triangle with each corner rounded by a quadratic curve.
    static QPainterPath outline(const QSizeF& size);
    // The dashes along the three medians, vertical ones first, then those from the
    // bottom-left corner, then those from the bottom-right one.
    static std::vector<QLineF> dashes(const QSizeF& size);
};

// A centred box of width s and height s × √3 / 2 holding the triangle.
class RoundedTriangle : public QWidget {
public:
    explicit RoundedTriangle(double sideLength, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSizeF triangleSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_side;
};

class PlayButtonGlowPainter {
public:
    struct Glow {
        double innerRadius;  // flat inside
        double outerRadius;  // faded to nothing
        double opacity;
    };

    PlayButtonGlowPainter(QColor color, double pulse, double intensity, bool playing, double buttonSize, double inset)
        : m_color(color),
          m_pulse(pulse),
          m_intensity(intensity),
          m_playing(playing),
          m_buttonSize(buttonSize),
          m_inset(inset) {}

    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const PlayButtonGlowPainter& old) const;

    // The outer glow first, the inner one drawn over it; empty while not playing.
    std::vector<Glow> glows() const;

private:
    QColor m_color;
    double m_pulse, m_intensity;
    bool m_playing;
    double m_buttonSize, m_inset;
};

}  // namespace lw
