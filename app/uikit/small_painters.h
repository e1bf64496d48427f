#pragma once

// Small painters of the kit: free functions on a QPainter, so they paint into widgets and
// into QImages alike.

#include <QColor>
#include <QLinearGradient>
#include <QPainterPath>
#include <QSizeF>
#include <QWidget>

class QPainter;

namespace lw {

// A circle divided into `sectorCount` equal sectors, sector 0 centred straight up, with the
// sector `highlightedIndex` filled (none when negative).
class DividedCirclePainter {
public:
    DividedCirclePainter(QColor circleColor, QColor spokeColor, int sectorCount, int highlightedIndex,
                         QColor highlightColor)
        : m_circle(circleColor),
          m_spoke(spokeColor),
          m_count(sectorCount),
          m_index(highlightedIndex),
          m_highlight(highlightColor) {}

    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const DividedCirclePainter& old) const;
    // The path of the highlighted sector, empty when there is none.
    QPainterPath sectorPath(const QSizeF& size) const;

private:
    QColor m_circle, m_spoke;
    int m_count, m_index;
    QColor m_highlight;
};

// A one-unit gradient ring along a rounded rectangle: 30 outside, 29 inside at the corners.
class BorderGradientPainter {
public:
    explicit BorderGradientPainter(QLinearGradient gradient) : m_gradient(std::move(gradient)) {}
    void paint(QPainter& painter, const QSizeF& size) const;
    static QPainterPath ringPath(const QSizeF& size);
    bool shouldRepaint(const BorderGradientPainter* old) const { return old != this; }

private:
    QLinearGradient m_gradient;
};

// The bracket line under the mixer's two lower corner labels.
class AmbienceUnionPainter {
public:
    void paint(QPainter& painter, const QSizeF& size) const;
    static QPainterPath path(const QSizeF& size);
};

// A box of the given width and height 20, centred, holding the bracket line.
class UnionLine : public QWidget {
public:
    explicit UnionLine(double width, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_width;
};

}  // namespace lw
