#pragma once

// A single-child container that lays its child out at its natural size and scales it down
// uniformly, never up, until it fits, centred. Widgets cannot be transformed, so the child
// is painted through a graphics effect that applies the scale, and pointer input is mapped
// back through the inverse transform and delivered to whatever lies under it in the child.

#include <QPointer>
#include <QTransform>
#include <QWidget>

#include <optional>

#include "uikit/responsive.h"

class QMouseEvent;

namespace lw {

class ShrinkToFitEffect;

class ShrinkToFit : public QWidget {
public:
    explicit ShrinkToFit(double extraHeightWhenFilling, QWidget* child = nullptr, QWidget* parent = nullptr);

    // A different value lays out again; an equal one changes nothing.
    void setExtraHeightWhenFilling(double value);
    double extraHeightWhenFilling() const { return m_render.extraHeightWhenFilling(); }

    // Replaces the child; the previous one is deleted.
    void setChild(QWidget* child);
    QWidget* child() const { return m_child; }

    // The constraints the parent lays this box out under. Without them the box's own
    // rectangle is the loose bound (0 up to its width and height).
    void setConstraints(std::optional<BoxConstraints> constraints);
    BoxConstraints constraints() const;

    // What the last layout produced. The paint transform maps the child's coordinates to
    // this widget's, centring the own size in the widget's rectangle.
    double scale() const { return m_layout.scale; }
    QSizeF ownSize() const { return m_layout.size; }
    QTransform paintTransform() const { return m_transform; }

    // The size for the given constraints, without laying the child out.
    QSizeF dryLayout(const BoxConstraints& constraints) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, 0); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override { forward(event); }
    void mouseMoveEvent(QMouseEvent* event) override { forward(event); }
    void mouseReleaseEvent(QMouseEvent* event) override { forward(event); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { forward(event); }
    void leaveEvent(QEvent* event) override;

private:
    // The child's size under child constraints: its natural size, raised to the minimums.
    QSizeF childSizeFor(const BoxConstraints& childConstraints) const;
    void performLayout();
    void forward(QMouseEvent* event);
    QWidget* targetAt(const QPointF& childPoint) const;
    void setHovered(QWidget* target, const QPointF& childPoint, const QPointF& globalPoint);

    RenderShrinkToFit m_render;
    QPointer<QWidget> m_child;
    ShrinkToFitEffect* m_effect = nullptr;
    std::optional<BoxConstraints> m_constraints;
    RenderShrinkToFit::Layout m_layout;
    QTransform m_transform;
    // The widget a press went to keeps the pointer until the last button is released.
    QPointer<QWidget> m_grab;
    QPointer<QWidget> m_hovered;
};

}  // namespace lw
