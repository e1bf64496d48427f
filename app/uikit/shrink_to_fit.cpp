/*
 * Shows a child widget scaled down while the child itself keeps its unscaled geometry at the
 * origin. performLayout sizes the child, computes the scale and stores one transform, which the
 * effect uses for painting and forward() inverts for the mouse, so picture and input agree.
 * Changes of child, constraints, extra height, size or the child's own hint all lead back to
 * performLayout. Mouse events go to the widget under the mapped point, or to the one that holds
 * the grab.
 */
#include "uikit/shrink_to_fit.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace lw {

// Draws the child's rendering through the paint transform. The bounding rectangle is the
// transformed one, so repaints and clipping follow what is actually on screen.
class ShrinkToFitEffect : public QGraphicsEffect {
public:
    explicit ShrinkToFitEffect(QObject* parent) : QGraphicsEffect(parent) {}

    void setTransform(const QTransform& transform, double scale) {
        if (transform == m_transform && scale == m_scale) {
            return;
        }
        m_transform = transform;
        m_scale = scale;
        updateBoundingRect();
        update();
    }

    QRectF boundingRectFor(const QRectF& rect) const override {
        // A scale of zero leaves nothing to draw, so the bounds are empty too, in step with
        // draw().
        return m_scale > 0 ? m_transform.mapRect(rect) : QRectF();
    }

protected:
    void draw(QPainter* painter) override {
        if (m_scale <= 0) {
            return;
        }
        QPoint offset;
        // Logical coordinates keep the pixmap and its offset in the child's own system, which is
        // what m_transform expects.
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // Combining with the painter's present transform, not replacing it, keeps the placement
        // already set for the child.
        painter->setTransform(m_transform, true);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    QTransform m_transform;
    double m_scale = 1.0;
};

ShrinkToFit::ShrinkToFit(double extraHeightWhenFilling, QWidget* child, QWidget* parent)
    : QWidget(parent), m_render(extraHeightWhenFilling) {
    // Without tracking, moves arrive only while a button is down and hover could not follow the
    // pointer.
    setMouseTracking(true);
    setChild(child);
}

void ShrinkToFit::setExtraHeightWhenFilling(double value) {
    if (value == m_render.extraHeightWhenFilling()) {
        return;
    }
    m_render = RenderShrinkToFit(value);
    updateGeometry();
    performLayout();
}

void ShrinkToFit::setChild(QWidget* child) {
    if (child == m_child) {
        return;
    }
    if (m_child) {
        delete m_child;
    }
    m_child = child;
    // The effect is owned by the child and went with it, so this plain pointer must not outlive
    // the replacement.
    m_effect = nullptr;
    m_grab = nullptr;
    m_hovered = nullptr;
    if (m_child) {
        m_child->setParent(this);
        // Qt would deliver pointer input in untransformed coordinates; all of it comes
        // through forward() instead, and none of it climbs past the child on its own.
        m_child->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_child->setAttribute(Qt::WA_NoMousePropagation);
        m_effect = new ShrinkToFitEffect(m_child);
        m_child->setGraphicsEffect(m_effect);
        m_child->show();
    }
    updateGeometry();
    performLayout();
}

void ShrinkToFit::setConstraints(std::optional<BoxConstraints> constraints) {
    if (constraints == m_constraints) {
        return;
    }
    m_constraints = constraints;
    performLayout();
}

BoxConstraints ShrinkToFit::constraints() const {
    if (m_constraints) {
        return *m_constraints;
    }
    return BoxConstraints{0, static_cast<double>(width()), 0, static_cast<double>(height())};
}

QSizeF ShrinkToFit::childSizeFor(const BoxConstraints& childConstraints) const {
    // A widget without a hint reports -1 by -1, which becomes 0 by 0 here.
    const QSize natural = m_child->sizeHint().expandedTo(QSize(0, 0));
    // Width is settled first because the height may depend on it. Both are rounded up to whole
    // pixels, since setGeometry() takes integers and a smaller size could cut content off.
    const double w = std::ceil(childConstraints.constrain(QSizeF(natural)).width());
    double h = natural.height();
    if (m_child->hasHeightForWidth() && w != natural.width()) {
        h = m_child->heightForWidth(static_cast<int>(w));
    }
    return QSizeF(w, std::ceil(childConstraints.constrain(QSizeF(w, h)).height()));
}

// Follows the same steps as performLayout() but leaves the child's geometry alone, so size queries
// can call it at any time.
QSizeF ShrinkToFit::dryLayout(const BoxConstraints& c) const {
    if (!m_child) {
        return c.constrain(QSizeF(0, 0));
    }
    const BoxConstraints childConstraints = m_render.childConstraints(c, m_child->sizeHint().height());
    const QSizeF child = childSizeFor(childConstraints);
    return c.constrain(child * RenderShrinkToFit::scaleToFit(child, c));
}

QSize ShrinkToFit::sizeHint() const {
    // Unbounded constraints never shrink, so this is the child's natural size.
    const QSizeF size = dryLayout(BoxConstraints{});
    return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
}

// An exact width with open height makes the child fill the width. With a hint of 300 by 20, an
// extra height of 8 and a width of 150, the child is 300 by 28, the scale 0.5 and the answer 14.
int ShrinkToFit::heightForWidth(int width) const {
    const double w = width;
    return static_cast<int>(
        std::ceil(dryLayout(BoxConstraints{w, w, 0, std::numeric_limits<double>::infinity()}).height()));
}

void ShrinkToFit::resizeEvent(QResizeEvent*) { performLayout(); }

bool ShrinkToFit::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        // A child's natural size changed: lay out again and tell our own parent.
        updateGeometry();
        performLayout();
        return true;
    }
    return QWidget::event(event);
}

// The stored transform scales first and then centres. A 400 by 100 child in a 200 by 100 widget
// without set constraints gets scale 0.5, an own size of 200 by 50 and a shift of 25 down, so the
// child's corner (400, 100) lands at (200, 75).
void ShrinkToFit::performLayout() {
    const BoxConstraints c = constraints();
    if (!m_child) {
        m_layout = RenderShrinkToFit::Layout{};
        m_layout.size = c.constrain(QSizeF(0, 0));
        m_transform = QTransform();
        return;
    }
    m_layout = m_render.layout(c, m_child->sizeHint().height(), [this](const BoxConstraints& childConstraints) {
        const QSizeF size = childSizeFor(childConstraints);
        // The child stays at the origin: its coordinates are ours before the transform.
        m_child->setGeometry(0, 0, static_cast<int>(size.width()), static_cast<int>(size.height()));
        return size;
    });
    // A parent may give us more room than the constraints let the box take; the box sits
    // centred in it.
    m_transform = m_layout.paintTransform * QTransform::fromTranslate((width() - m_layout.size.width()) / 2,
                                                                      (height() - m_layout.size.height()) / 2);
    m_effect->setTransform(m_transform, m_layout.scale);
    update();
}

QWidget* ShrinkToFit::targetAt(const QPointF& childPoint) const {
    if (!m_child || !QRectF(m_child->rect()).contains(childPoint)) {
        return nullptr;
    }
    // childAt() finds descendants only; null means the point hit the child's bare surface.
    QWidget* deepest = m_child->childAt(childPoint.toPoint());
    return deepest ? deepest : m_child.data();
}

void ShrinkToFit::setHovered(QWidget* target, const QPointF& childPoint, const QPointF& globalPoint) {
    if (target == m_hovered) {
        return;
    }
    QPointer<QWidget> previous = m_hovered;
    // Recorded before the events go out, so a handler that leads back here compares against the
    // new target.
    m_hovered = target;
    if (previous) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(previous, &leave);
    }
    if (target) {
        const QPointF at = target->mapFrom(m_child, childPoint);
        QEnterEvent enter(at, at, globalPoint);
        QApplication::sendEvent(target, &enter);
    }
}

void ShrinkToFit::forward(QMouseEvent* event) {
    // A scale of zero has no inverse, so such input is passed over.
    if (!m_child || m_layout.scale <= 0) {
        event->ignore();
        return;
    }
    // With scale 0.5 and a shift of 25 down, (100, 50) maps to (200, 50) in the child.
    const QPointF childPoint = m_transform.inverted().map(event->position());
    // A grab wins even when the pointer has left the child, so a drag reaches its widget to the
    // end; hover stands still meanwhile.
    QWidget* target = m_grab ? m_grab.data() : targetAt(childPoint);
    // Handlers called below may delete this widget, so members are touched afterwards only if it
    // still exists.
    QPointer<ShrinkToFit> self(this);
    if (!m_grab) {
        setHovered(target, childPoint, event->globalPosition());
        if (!self) {
            return;
        }
    }
    if (!target) {
        event->ignore();
        return;
    }
    const QPointF at = target->mapFrom(m_child, childPoint);
    QMouseEvent mapped(event->type(), at, at, event->globalPosition(), event->button(), event->buttons(),
                       event->modifiers(), event->pointingDevice());
    QApplication::sendEvent(target, &mapped);
    // Copying the verdict lets an event the target ignored travel on to our own parents.
    event->setAccepted(mapped.isAccepted());
    if (!self) {
        return;
    }
    // Only an accepted press grabs. On release, buttons() lists those still held, so letting go of
    // one of two keeps the grab.
    if (event->type() == QEvent::MouseButtonPress && mapped.isAccepted()) {
        m_grab = target;
    } else if (event->type() == QEvent::MouseButtonRelease && event->buttons() == Qt::NoButton) {
        m_grab = nullptr;
    }
}

void ShrinkToFit::leaveEvent(QEvent*) {
    // Leaving in mid-drag does not end the hover. The points go unused when the target is null.
    if (!m_grab) {
        setHovered(nullptr, QPointF(), QPointF());
    }
}

}  // namespace lw
