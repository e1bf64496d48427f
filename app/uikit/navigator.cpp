#include "uikit/navigator.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "uikit/gaussian_blur.h"

namespace lw {

OverlayRoute::OverlayRoute(Options options) : m_options(options) {}

void OverlayRoute::handleBackRequest() {
    if (m_onBackRequest) {
        m_onBackRequest();
    } else if (m_navigator) {
        m_navigator->popRoute(this);
    }
}

namespace {

constexpr const char* kFocusWhenShown = "lw_focus_when_shown";

// Whether `widget` lies in `route`'s layer and can take the focus there.
bool focusableIn(const QWidget* widget, const OverlayRoute* route) {
    return widget != nullptr && route != nullptr && (widget == route || route->isAncestorOf(widget)) &&
           widget->isVisibleTo(route) && widget->isEnabled();
}

}  // namespace

void focusWhenShown(QWidget* field) {
    if (field == nullptr) {
        return;
    }
    field->setProperty(kFocusWhenShown, true);
    if (field->isVisible()) {
        field->setFocus(Qt::OtherFocusReason);
    }
}

QWidget* OverlayRoute::initialFocus() {
    const QList<QWidget*> marked = findChildren<QWidget*>();
    for (QWidget* widget : marked) {
        if (widget->property(kFocusWhenShown).toBool() && focusableIn(widget, this)) {
            return widget;
        }
    }
    return this;
}

OverlayRoute::~OverlayRoute() {
    // A route that goes with its window still ends its push, so that the coroutine awaiting
    // it is not left suspended for ever (its frame would outlive the program's last event).
    // It ends by cancellation: the opener's code after the dialog must not run for a window
    // that is gone. A route the navigator closed has its result already.
    m_completer.completeError(std::make_exception_ptr(TaskCancelled{}));
}

bool OverlayRoute::isActive() const {
    if (!m_navigator || m_exiting) {
        return false;
    }
    const auto routes = m_navigator->routes();
    return std::find(routes.begin(), routes.end(), this) != routes.end();
}

bool OverlayRoute::isCurrent() const { return m_navigator && m_navigator->top() == this; }

bool OverlayRoute::hidesBehind() const {
    if (!m_backdrop.isNull() || m_options.barrierColor.alpha() == 255) {
        return true;
    }
    for (QObject* child : children()) {
        const auto* content = qobject_cast<const QWidget*>(child);
        if (content != nullptr && !content->isHidden() && content->testAttribute(Qt::WA_OpaquePaintEvent) &&
            content->geometry().contains(rect())) {
            return true;
        }
    }
    return false;
}

void OverlayRoute::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_backdrop.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect()), m_backdrop);
    }
    if (m_options.barrierColor.alpha() > 0) {
        painter.fillRect(rect(), m_options.barrierColor);
    }
}

void OverlayRoute::resizeEvent(QResizeEvent*) { layoutContent(); }

void OverlayRoute::mousePressEvent(QMouseEvent* event) {
    // The layer takes every press that its content leaves, so nothing below reacts.
    event->accept();
    // A tap beside the content is the primary button's; another button leaves the route open.
    if (event->button() == Qt::LeftButton && !contentRect().contains(event->position().toPoint()) &&
        m_options.barrierDismissible && m_navigator) {
        m_navigator->popRoute(this);
    }
}

void OverlayRoute::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void OverlayRoute::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

OverlayNavigator::OverlayNavigator(QWidget* host) : QObject(host), m_host(host) { host->installEventFilter(this); }

OverlayNavigator& OverlayNavigator::of(const QWidget* context) {
    QWidget* host = context->window();
    for (QObject* child : host->children()) {
        if (auto* navigator = dynamic_cast<OverlayNavigator*>(child)) {
            return *navigator;
        }
    }
    return *new OverlayNavigator(host);
}

OverlayRoute* OverlayNavigator::routeOf(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* route = dynamic_cast<const OverlayRoute*>(w)) {
            return const_cast<OverlayRoute*>(route);
        }
    }
    return nullptr;
}

Task<RouteResult> OverlayNavigator::push(OverlayRoute* route) {
    route->m_navigator = this;
    if ((route->m_options.backdropBlurSigma > 0 || route->m_options.keepsBehind) && m_host) {
        // Everything in the window behind the route, lower routes included.
        const QImage full = m_host->grab().toImage();
        if (route->m_options.keepsBehind) {
            route->m_behind = full;
        }
    }
    if (route->m_options.backdropBlurSigma > 0 && m_host) {
        // Blurred at half resolution: at this sigma the result looks the same and costs a
        // quarter.
        const QImage full = route->m_behind.isNull() ? m_host->grab().toImage() : route->m_behind;
        QImage snapshot = full.scaled(full.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        snapshot.setDevicePixelRatio(full.devicePixelRatio() / 2);
        gaussianBlur(snapshot, route->m_options.backdropBlurSigma * snapshot.devicePixelRatio());
        route->m_backdrop = std::move(snapshot);
    }
    QWidget* focused = QApplication::focusWidget();
    route->m_focusBefore = focused != nullptr && m_host && focused->window() == m_host->window() ? focused : nullptr;
    route->setParent(m_host);
    route->setGeometry(m_host->rect());
    // A route that must stay on top keeps its place: a later one goes in below it.
    auto at = m_stack.end();
    if (!route->m_options.aboveAll) {
        at = std::find_if(m_stack.begin(), m_stack.end(),
                          [](const QPointer<OverlayRoute>& r) { return r && r->m_options.aboveAll; });
    }
    const bool onTop = at == m_stack.end();
    m_stack.emplace(at, route);
    route->show();
    restack();
    route->layoutContent();
    route->didPush();
    // Whatever held the focus under the route (the board, a menu button) must not answer the
    // keys meant for the route.
    if (onTop && route == top()) {
        route->initialFocus()->setFocus(Qt::OtherFocusReason);
    }
    stackChanged();
    Completer<RouteResult> completer = route->m_completer;
    RouteResult result = co_await completer;
    co_return result;
}

void OverlayNavigator::pop(RouteResult result) {
    if (OverlayRoute* route = top()) {
        popRoute(route, std::move(result));
    }
}

bool OverlayNavigator::popRoute(OverlayRoute* route, RouteResult result) {
    if (!route || route != top()) {
        return false;
    }
    route->m_exiting = true;
    handBackFocus(route);
    // What the route hid shows again while it leaves.
    stackChanged();
    // The opener hears the result at once; the layer goes when its transition ends.
    route->m_completer.complete(std::move(result));
    QPointer<OverlayRoute> guard(route);
    route->runExit([this, guard] {
        if (guard) {
            finish(guard, std::nullopt);
        }
    });
    return true;
}

void OverlayNavigator::removeRoute(OverlayRoute* route, RouteResult result) {
    if (route) {
        finish(route, std::move(result));
    }
}

void OverlayNavigator::finish(OverlayRoute* route, RouteResult result) {
    const auto it = std::find(m_stack.begin(), m_stack.end(), route);
    if (it == m_stack.end()) {
        return;
    }
    m_stack.erase(it);
    route->m_exiting = true;
    route->m_completer.complete(std::move(result));
    handBackFocus(route);
    route->hide();
    stackChanged();
    // Later, because the route's own button may be what is closing it.
    route->deleteLater();
}

void OverlayNavigator::handBackFocus(OverlayRoute* route) {
    QWidget* focused = QApplication::focusWidget();
    // Only a route that holds the focus hands it on; one that goes from under another leaves
    // the focus where it is.
    if (focused != nullptr && focused != route && !route->isAncestorOf(focused)) {
        return;
    }
    QWidget* before = route->m_focusBefore;
    OverlayRoute* next = top();
    if (next != nullptr) {
        (focusableIn(before, next) ? before : next->initialFocus())->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (before != nullptr && before->isVisible() && routeOf(before) == nullptr) {
        before->setFocus(Qt::OtherFocusReason);
    } else if (focused != nullptr && m_host) {
        // Nothing to go back to: the window keeps the focus, so back requests still reach it.
        m_host->setFocus(Qt::OtherFocusReason);
    }
}

void OverlayNavigator::restack() {
    for (const auto& route : m_stack) {
        if (route && !route->m_options.aboveAll) {
            route->raise();
        }
    }
    for (const QPointer<QWidget>& above : m_aboveRoutes) {
        if (above && above->parentWidget() == m_host && !above->isHidden()) {
            above->raise();
        }
    }
    for (const auto& route : m_stack) {
        if (route && route->m_options.aboveAll) {
            route->raise();
        }
    }
}

void OverlayNavigator::keepAboveRoutes(QWidget* widget) {
    std::erase_if(m_aboveRoutes, [](const QPointer<QWidget>& w) { return w.isNull(); });
    if (widget != nullptr && std::find(m_aboveRoutes.begin(), m_aboveRoutes.end(), widget) == m_aboveRoutes.end()) {
        m_aboveRoutes.emplace_back(widget);
    }
}

OverlayRoute* OverlayNavigator::top() const {
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
        if (*it && !(*it)->m_exiting) {
            return *it;
        }
    }
    return nullptr;
}

std::vector<OverlayRoute*> OverlayNavigator::routes() const {
    std::vector<OverlayRoute*> active;
    for (const auto& route : m_stack) {
        if (route && !route->m_exiting) {
            active.push_back(route);
        }
    }
    return active;
}

void OverlayNavigator::stackChanged() { StageWatch::recheckAll(); }

bool OverlayNavigator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize) {
        for (const auto& route : m_stack) {
            if (route) {
                route->setGeometry(m_host->rect());
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

namespace {

// Every watch alive, in the UI thread only.
std::vector<StageWatch*>& stageWatches() {
    static std::vector<StageWatch*> watches;
    return watches;
}

// The window's navigator, if it has one; none is made for asking.
const OverlayNavigator* existingNavigatorOf(const QWidget* window) {
    for (QObject* child : window->children()) {
        if (const auto* navigator = dynamic_cast<const OverlayNavigator*>(child)) {
            return navigator;
        }
    }
    return nullptr;
}

}  // namespace

bool isOnStage(const QWidget* widget) {
    if (widget == nullptr || !widget->isVisible()) {
        return false;
    }
    const OverlayNavigator* navigator = existingNavigatorOf(widget->window());
    if (navigator == nullptr) {
        return true;
    }
    // The routes above the widget's own layer: all of them when it lies in the window
    // itself, those pushed after its route when it lies in one.
    const OverlayRoute* own = OverlayNavigator::routeOf(widget);
    bool above = own == nullptr;
    for (const OverlayRoute* route : navigator->routes()) {
        if (above && route->hidesBehind()) {
            return false;
        }
        above = above || route == own;
    }
    return true;
}

StageWatch::StageWatch(QWidget* widget, std::function<void(bool)> changed)
    : m_widget(widget), m_changed(std::move(changed)), m_onStage(isOnStage(widget)) {
    widget->installEventFilter(this);
    stageWatches().push_back(this);
}

StageWatch::~StageWatch() { std::erase(stageWatches(), this); }

void StageWatch::recheck() { set(isOnStage(m_widget)); }

void StageWatch::recheckAll() {
    // A change may open or close widgets with watches of their own: go over a copy and
    // skip the ones that have gone meanwhile.
    const std::vector<StageWatch*> watches = stageWatches();
    for (StageWatch* watch : watches) {
        if (std::find(stageWatches().begin(), stageWatches().end(), watch) != stageWatches().end()) {
            watch->recheck();
        }
    }
}

bool StageWatch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_widget) {
        if (event->type() == QEvent::Hide) {
            set(false);
        } else if (event->type() == QEvent::Show) {
            recheck();
        }
    }
    return QObject::eventFilter(watched, event);
}

void StageWatch::set(bool onStage) {
    if (onStage == m_onStage) {
        return;
    }
    m_onStage = onStage;
    if (m_changed) {
        m_changed(onStage);
    }
}

}  // namespace lw
