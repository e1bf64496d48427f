#pragma once

// Painters with geometry of their own: the rounded triangle that is the face of the volume
// mixer, and the soft glows that breathe around the play button while music plays.

#include <QColor>
#include <QImage>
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
    QColor color() const { return m_color; }

private:
    QColor m_color;
    double m_pulse, m_intensity;
    bool m_playing;
    double m_buttonSize, m_inset;
};

// The glow of a `PlayButtonGlowPainter` drawn into an image, for a view that draws it on
// every frame of the pulse. Both glows are one colour at an opacity that depends only on the
// distance from the centre, so a table of that opacity by distance, made for each frame, and
// the distances of the canvas's pixels, kept while its size holds, give the painter's
// picture within a level or two of 255. The painter's two gradient fills cost many times
// more: a fill of that size is shared out to Qt's worker threads, and waking them and
// waiting for them is most of a frame's work.
class PlayButtonGlowRaster {
public:
    // Draws the glow for a canvas of `canvas` logical pixels at `ratio` device pixels each.
    // The same glow on the same canvas keeps the frame as it is.
    void render(const PlayButtonGlowPainter& glow, const QSizeF& canvas, double ratio);
    // The pulse to the nearest step that the raster can show at `ratio`: a step moves no
    // radius of the glow by more than the raster's sixteenth of a device pixel, nor its
    // opacity by more than a third of a level of 255, so pulses within a step draw the
    // same picture to the eye and a view need not repaint for a change within one.
    static double quantisedPulse(double pulse, double ratio);
    // The square around the glow, at device pixels with its ratio set; null while the glow
    // draws nothing.
    const QImage& frame() const { return m_frame; }
    // Where the frame's top left lies on the canvas, in logical pixels.
    QPointF origin() const { return m_origin; }
    int renderCount() const { return m_renders; }

private:
    struct Key {
        std::vector<PlayButtonGlowPainter::Glow> glows;
        QRgb color = 0;
        QSizeF canvas;
        double ratio = 0;
        bool operator==(const Key& other) const;
    };
    void measure(const QSizeF& canvas, double ratio);

    Key m_key;
    bool m_rendered = false;
    // Each pixel's distance from the canvas centre, in sixteenths of a device pixel.
    QSizeF m_fieldCanvas;
    double m_fieldRatio = 0;
    QSize m_field;
    std::vector<quint16> m_distance;
    std::vector<QRgb> m_profile;
    QImage m_frame;
    QPointF m_origin;
    int m_renders = 0;
};

}  // namespace lw
