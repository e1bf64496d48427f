/*
 * Puts a menu screen on the in-window navigator and takes it off again. showMenuRoute wraps the
 * screen in a route together with a placement rule, and layoutContent asks that rule for the
 * content's box from the route's current size. A press beside the box goes to the screen's own
 * callback when one is set, otherwise to the base route. closeRouteOf finds the route again from a
 * widget inside it.
 */
#include "menus/menu_routes.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <algorithm>

#include "menus/menu_parts.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"

namespace lw {

MenuRoute::MenuRoute(QWidget* content, Placement placement, Options options)
    : OverlayRoute(options), m_content(content), m_placement(std::move(placement)) {
    m_content->setParent(this);
}

QRect MenuRoute::contentRect() const { return m_content != nullptr ? m_content->geometry() : QRect(); }

QRect MenuRoute::centred(const QSize& window, const QWidget& content) {
    // The width is settled first because the height may depend on it. In an 800 by 600 window a
    // 240 by 48 hint without height-for-width gives the box (280, 276, 240, 48).
    const QSize hint = content.sizeHint();
    const int w = std::min(window.width(), std::max(hint.width(), 1));
    const int h =
        std::min(window.height(), content.hasHeightForWidth() ? content.heightForWidth(w) : std::max(hint.height(), 1));
    return QRect((window.width() - w) / 2, (window.height() - h) / 2, w, h);
}

QRect MenuRoute::fill(const QSize& window, const QWidget&) { return QRect(QPoint(0, 0), window); }

MenuRoute::Placement MenuRoute::tall(double maxWidth, int vertical) {
    return [maxWidth, vertical](const QSize& window, const QWidget&) {
        const int w = std::min(window.width(), static_cast<int>(maxWidth));
        // The margin is dropped in a window no higher than four margins, so the content keeps its
        // room. With 560 and 24, a 1000 by 700 window gives (220, 24, 560, 652), while one 90 high
        // is filled from top to bottom.
        const int v = window.height() > 4 * vertical ? vertical : 0;
        return QRect((window.width() - w) / 2, v, w, window.height() - 2 * v);
    };
}

void MenuRoute::layoutContent() {
    if (m_content != nullptr) {
        m_content->setGeometry(m_placement(size(), *m_content));
    }
}

void MenuRoute::mousePressEvent(QMouseEvent* event) {
    if (m_onBarrierTap && !contentRect().contains(event->position().toPoint())) {
        // Only the primary button taps beside the menu; the press stays the layer's either way.
        if (event->button() != Qt::LeftButton) {
            event->accept();
            return;
        }
        // The callback may close this route, so no member is touched after it.
        event->accept();
        m_onBarrierTap();
        return;
    }
    OverlayRoute::mousePressEvent(event);
}

Task<RouteResult> showMenuRoute(const QWidget* context, QWidget* content, MenuRoute::Placement placement,
                                bool barrierDismissible, double blurSigma, std::function<void()> onBarrierTap,
                                std::function<void()> onBackRequest) {
    OverlayRoute::Options options;
    options.barrierDismissible = barrierDismissible;
    options.backdropBlurSigma = blurSigma;
    auto* route = new MenuRoute(content, std::move(placement), options);
    route->setOnBarrierTap(std::move(onBarrierTap));
    route->setOnBackRequest(std::move(onBackRequest));
    return OverlayNavigator::of(context).push(route);
}

bool closeRouteOf(QWidget* widget, RouteResult result) {
    OverlayRoute* route = OverlayNavigator::routeOf(widget);
    // A route that is no longer active reports false and is left alone, so a repeated close does
    // nothing.
    if (route == nullptr || route->navigator() == nullptr || !route->isActive()) {
        return false;
    }
    route->navigator()->removeRoute(route, std::move(result));
    return true;
}

void showMenuMessage(const QWidget* context, const QString& text) { showMenuSnackBar(context, text, kLongNoticeMs); }

std::optional<QString> shownMenuMessage(const QWidget* window) { return shownMenuSnackBar(window); }

}  // namespace lw
