/*
 * Keeps a mouse-transparent layer stacked beneath its owner's branch in an ancestor and paints
 * there what spills past the owner's edges. follow() picks the ancestor, places the layer and
 * watches the widgets from the owner up to it; their events come back through eventFilter and run
 * follow() again.
 */
#include "uikit/spill_layer.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include <cmath>

#include "uikit/indicators.h"

namespace lw {

SpillLayer::SpillLayer(QWidget* owner, Reach reach, Paint paint)
    : m_owner(owner), m_reach(std::move(reach)), m_paint(std::move(paint)) {
    setObjectName(QStringLiteral("kit_spill_layer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // The layer goes with its owner.
    QObject::connect(owner, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

SpillLayer::~SpillLayer() {
    for (const QPointer<QWidget>& watched : m_watched) {
        if (watched) watched->removeEventFilter(this);
    }
}

// Host coordinates less the layer's own position: with a margin of 8 the owner's corner lies at
// (8,8).
QRect SpillLayer::ownerRect() const {
    if (!m_owner || !parentWidget()) return {};
    return QRect(m_owner->mapTo(parentWidget(), QPoint(0, 0)) - pos(), m_owner->size());
}

void SpillLayer::follow() {
    if (!m_owner || m_following) return;
    // Events that reach the filter during the steps below return at once, so m_watched is not
    // rebuilt while it is being walked.
    m_following = true;
    QWidget* host = m_owner->parentWidget();
    // Up through the widgets the owner fills entirely, which have no room around it; never
    // above one with an effect (a dimmed or fading part), which is the layer's too.
    while (host && !host->graphicsEffect() && !host->isWindow() && host->parentWidget() &&
           QRect(m_owner->mapTo(host, QPoint(0, 0)), m_owner->size()).contains(host->rect())) {
        host = host->parentWidget();
    }
    for (const QPointer<QWidget>& watched : m_watched) {
        if (watched) watched->removeEventFilter(this);
    }
    m_watched.clear();
    if (!host) {
        hide();
        m_following = false;
        return;
    }
    // Changing the parent hides a widget, so this comes before setVisible below and is skipped
    // when the host stays the same.
    if (parentWidget() != host) setParent(host);
    QWidget* top = m_owner;
    // Ends with top as the host's direct child that holds the owner, or the owner itself, because
    // stackUnder needs a sibling. The host is watched too.
    for (QWidget* w = m_owner; w; w = w->parentWidget()) {
        m_watched.emplace_back(w);
        w->installEventFilter(this);
        if (w == host) break;
        top = w;
    }
    const int margin = static_cast<int>(std::ceil(m_reach ? m_reach() : 0.0));
    setGeometry(QRect(m_owner->mapTo(host, QPoint(0, 0)), m_owner->size()).adjusted(-margin, -margin, margin, margin));
    stackUnder(top);
    // Visibility is asked relative to the host, so a host that is still hidden does not keep the
    // layer hidden once it is shown.
    setVisible(margin > 0 && m_owner->isVisibleTo(host));
    update();
    m_following = false;
}

bool SpillLayer::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::ZOrderChange:
        case QEvent::ParentChange: follow(); break;
        case QEvent::DynamicPropertyChange: update(); break;
        default: break;
    }
    // The filter only listens; the watched widgets still get their events.
    return false;
}

void SpillLayer::paintEvent(QPaintEvent*) {
    if (!m_owner || !m_paint) return;
    const QRect owner = ownerRect();
    QPainter painter(this);
    painter.setClipRegion(QRegion(rect()).subtracted(QRegion(owner)));
    painter.setOpacity(IgnoreMock::dimming(m_owner, parentWidget()));
    m_paint(painter, QRectF(owner));
}

}  // namespace lw
