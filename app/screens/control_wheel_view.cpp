#include "screens/control_wheel_view.h"

#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "uikit/colors.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/wheel_center.h"

namespace lw {

namespace {

constexpr double kOuterShadow = 0.89;
constexpr double kRing = 0.9;
constexpr double kAccentDisc = 0.508;
constexpr double kInnerShadow = 0.49;
constexpr double kInner = 0.5;
constexpr double kCenterPicture = 75;

QRectF centredSquare(const QRectF& wheel, double fraction) {
    const double side = wheel.width() * fraction;
    return QRectF(wheel.center().x() - side / 2, wheel.center().y() - side / 2, side, side);
}

// The device transform carries both the target's pixel ratio and any scaling.
double layerRatio(const QPainter& painter) { return std::sqrt(std::abs(painter.deviceTransform().determinant())); }

}  // namespace

// --- WheelMiddleLayer -----------------------------------------------------------------

WheelMiddleLayer::WheelMiddleLayer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WheelMiddleLayer::setAccentDisc(bool shown) {
    if (shown != m_accentDisc) {
        m_accentDisc = shown;
        update();
    }
}

void WheelMiddleLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double ratio = layerRatio(painter);
    const Key key{size(),
                  ratio,
                  m_accentDisc,
                  GradientColors::gradientAccentStart(),
                  GradientColors::gradientAccentEnd(),
                  MainColors::middle1,
                  MainColors::middle2,
                  MainColors::dark};
    if (!m_key || !(*m_key == key) || m_layer.isNull()) {
        // This widget covers the whole wheel square; the disc and shadow sit at fractions of
        // it, so only the square around them (with room for the shadow's blur) is kept.
        const QRectF wheel(QPointF(0, 0), QSizeF(size()));
        const QRectF area = centredSquare(wheel, kAccentDisc).adjusted(-8, -8, 8, 8).intersected(wheel);
        const QRect device = QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect();
        QImage image(std::max(1, device.width()), std::max(1, device.height()), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-device.topLeft());
        p.scale(ratio, ratio);
        if (m_accentDisc) {
            // 0.008 wider than the inner circle: it shows as a thin accent ring around it.
            const QRectF disc = centredSquare(wheel, kAccentDisc);
            const QLinearGradient accent = GradientColors::gradientAccent(disc);
            QLinearGradient half(accent.start(), accent.finalStop());
            for (const QGradientStop& stop : accent.stops()) {
                half.setColorAt(stop.first, withOpacity(stop.second.rgba(), 0.5));
            }
            p.setPen(Qt::NoPen);
            p.setBrush(half);
            p.drawEllipse(disc);
        }
        paintWheelShadow(p, centredSquare(wheel, kInnerShadow));
        p.end();
        m_layerRect = QRectF(QPointF(device.topLeft()) / ratio, QSizeF(device.size()) / ratio);
        m_layer = image;
        m_key = key;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(m_layerRect, m_layer);
}

// --- SoundboardControlWheelView -------------------------------------------------------

SoundboardControlWheelView::SoundboardControlWheelView(WheelChildren children, QWidget* parent)
    : QWidget(parent), m_children(children) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Stacking order is painting order: the ring, the middle discs, the inner circle, the centre.
    for (WheelSectorButton* ring :
         {children.outerNorth, children.outerEast, children.outerSouth, children.outerWest, children.innerNorthEast,
          children.innerSouthEast, children.innerSouthWest, children.innerNorthWest}) {
        if (ring) {
            ring->setParent(this);
            ring->show();
            m_ring.push_back(ring);
        }
    }
    m_middle = new WheelMiddleLayer(this);
    for (WheelSectorButton* inner :
         {children.centerWest, children.centerNorth, children.centerSouth, children.centerSoundEast,
          children.centerSoundNorth, children.centerSoundSouth, children.centerSoundWest}) {
        if (inner) {
            inner->setParent(this);
            inner->show();
            m_inner.push_back(inner);
        }
    }
    m_sectors = m_ring;
    m_sectors.insert(m_sectors.end(), m_inner.begin(), m_inner.end());
    m_editCenter = new WheelCenter(19, this);
    // The plain ring answers no taps: they fall to the inner sectors below it.
    m_editCenter->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_editCenter->hide();
    if (children.center) {
        children.center->setParent(this);
        children.center->show();
    }
    updateAccentDisc();
    layoutChildren();
}

SoundboardControlWheelView::~SoundboardControlWheelView() { cancelLongPress(); }

void SoundboardControlWheelView::setEditMode(bool editing) {
    if (editing == m_editMode) {
        return;
    }
    m_editMode = editing;
    m_editCenter->setVisible(editing);
    if (m_children.center) {
        m_children.center->setVisible(!editing);
    }
    layoutChildren();
}

void SoundboardControlWheelView::refreshSkin() {
    updateAccentDisc();
    m_middle->update();
    for (WheelSectorButton* sector : m_sectors) {
        sector->update();
    }
}

bool SoundboardControlWheelView::accentDiscShown() const { return m_middle->accentDisc(); }

void SoundboardControlWheelView::updateAccentDisc() {
    m_middle->setAccentDisc(!m_inner.empty() && !MainColors::useOldColorPalette);
}

QRectF SoundboardControlWheelView::wheelRect() const {
    const double side = std::min(width(), height());
    return QRectF((width() - side) / 2, (height() - side) / 2, side, side);
}

void SoundboardControlWheelView::layoutChildren() {
    m_laidOutFor = size();
    const QRectF wheel = wheelRect();
    auto place = [](QWidget* w, const QRectF& box) { w->setGeometry(box.toAlignedRect()); };
    for (WheelSectorButton* s : m_ring) {
        place(s, centredSquare(wheel, kRing));
    }
    place(m_middle, wheel);
    for (WheelSectorButton* s : m_inner) {
        place(s, centredSquare(wheel, kInner));
    }
    const QPointF c = wheel.center();
    place(m_editCenter, QRectF(c.x() - kCenterPicture / 2, c.y() - kCenterPicture / 2, kCenterPicture, kCenterPicture));
    if (QWidget* center = m_children.center) {
        const QSize hint = center->sizeHint().isValid() ? center->sizeHint() : QSize(48, 48);
        place(center, QRectF(c.x() - hint.width() / 2.0, c.y() - hint.height() / 2.0, hint.width(), hint.height()));
    }
}

void SoundboardControlWheelView::invalidateCaches() {
    for (WheelSectorButton* s : m_sectors) {
        s->invalidate();
    }
    m_middle->invalidate();
}

WheelSectorButton* SoundboardControlWheelView::sectorAt(const QPointF& point) const {
    if (m_laidOutFor != size()) {
        // A hidden view gets its resize event only when shown; taps and probes may come first.
        const_cast<SoundboardControlWheelView*>(this)->layoutChildren();
    }
    const auto takes = [&point](WheelSectorButton* s) {
        return !s->isHidden() && !s->isIgnored() && s->hitTest(point - QPointF(s->pos()));
    };
    // Top to bottom: the inner circle lies above the ring. A dimmed sector takes no taps:
    // they fall to what lies behind it.
    for (auto it = m_inner.rbegin(); it != m_inner.rend(); ++it) {
        if (takes(*it)) return *it;
    }
    // Behind the inner circle lie its discs, which take no taps but cover the ring's slices
    // there: a tap on a dimmed or empty inner sector reaches no ring sector.
    const QRectF wheel = wheelRect();
    const double disc = wheel.width() * (m_middle->accentDisc() ? kAccentDisc : kInnerShadow) / 2;
    if (QLineF(wheel.center(), point).length() <= disc) {
        return nullptr;
    }
    for (auto it = m_ring.rbegin(); it != m_ring.rend(); ++it) {
        if (takes(*it)) return *it;
    }
    return nullptr;
}

void SoundboardControlWheelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintWheelShadow(painter, centredSquare(wheelRect(), kOuterShadow));
}

void SoundboardControlWheelView::resizeEvent(QResizeEvent*) { layoutChildren(); }

void SoundboardControlWheelView::cancelLongPress() {
    if (m_longPressTimer != 0) {
        timeSource().cancelTimer(m_longPressTimer);
        m_longPressTimer = 0;
    }
}

void SoundboardControlWheelView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    cancelLongPress();
    m_pressed = sectorAt(event->position());
    m_pressAt = event->position();
    m_longPressFired = false;
    if (!m_pressed) {
        event->ignore();
        return;
    }
    if (m_pressed->onLongPress) {
        QPointer<SoundboardControlWheelView> self(this);
        m_longPressTimer = timeSource().startTimer(kLongPressTimeout, [self] {
            if (!self || !self->m_pressed) {
                return;
            }
            self->m_longPressTimer = 0;
            self->m_longPressFired = true;
            // The rest of this press is the long press's: moving on must not page the wheel.
            KineticScroll::keepPress(self);
            if (self->m_pressed->onLongPress) {
                self->m_pressed->onLongPress();
            }
        });
    }
    event->accept();
}

void SoundboardControlWheelView::mouseMoveEvent(QMouseEvent* event) {
    // A press that has moved past the drag threshold is a drag, neither a tap nor a long
    // press, also where no pager around the wheel takes it.
    if (m_pressed && (event->position() - m_pressAt).manhattanLength() >= KineticScroll::dragThreshold()) {
        cancelLongPress();
        m_pressed = nullptr;
    }
    event->ignore();
}

void SoundboardControlWheelView::mouseReleaseEvent(QMouseEvent* event) {
    cancelLongPress();
    WheelSectorButton* pressed = m_pressed;
    m_pressed = nullptr;
    if (!pressed || m_longPressFired || event->button() != Qt::LeftButton) {
        return;
    }
    // A tap belongs to the sector under the finger when it goes up as well.
    if (sectorAt(event->position()) == pressed && pressed->onPressed) {
        pressed->onPressed();
    }
}

}  // namespace lw
