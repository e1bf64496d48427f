#pragma once

// A desktop scroll bar in the look of the App's own lists: a slim rounded thumb over no
// track and no arrows. It keeps QScrollBar's value, range and wheel handling and does its
// own painting and mouse handling, so the platform style's geometry (arrows, grooves)
// never shows through.

#include <QRectF>
#include <QScrollBar>

class QAbstractScrollArea;

namespace lw {

class ThinScrollBar : public QScrollBar {
public:
    explicit ThinScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    static constexpr int kThickness = 10;
    static constexpr double kThumbWidth = 6.0;
    static constexpr double kMargin = 2.0;
    static constexpr double kMinThumbLength = 36.0;

    QSize sizeHint() const override;
    // The thumb in the bar's coordinates; empty when there is nothing to scroll.
    QRectF thumbRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double along(const QPointF& point) const;
    double trackLength() const;
    double thumbLength() const;

    double m_grabOffset = -1.0;  // where in the thumb the drag took hold; < 0 while not dragging
    bool m_hovered = false;
};

// Gives `area` thin scroll bars in both directions (each still follows the area's policy).
void useThinScrollBars(QAbstractScrollArea* area);

}  // namespace lw
