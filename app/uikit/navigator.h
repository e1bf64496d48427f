#pragma once

// The in-window navigator: a stack of overlay routes inside one top-level window. Each
// route is a layer as large as the window with a barrier and its content; pushing a route
// yields a task that ends with the route's result when the route is popped or removed.
// Routes that ask for it show a blurred snapshot of the window behind them, taken when
// they open (a live blur of a changing background is not needed).

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "runtime/task.h"

namespace lw {

using RouteResult = std::optional<QVariant>;

class OverlayNavigator;

class OverlayRoute : public QWidget {
public:
    struct Options {
        // A tap on the barrier (outside the content) pops the route without a result.
        bool barrierDismissible = true;
        QColor barrierColor = QColor(0, 0, 0, 138);
        // Above 0: the window behind is shown blurred with this sigma (logical pixels).
        double backdropBlurSigma = 0;
        // Keeps a plain picture of the window behind the route, for content that draws a
        // see-through background of its own.
        bool keepsBehind = false;
        // Stays above every route pushed after it (the error dialogs): a route opened later
        // goes in below it, so what must be answered is never hidden.
        bool aboveAll = false;
    };

    explicit OverlayRoute(Options options);
    ~OverlayRoute() override;

    const Options& options() const { return m_options; }
    OverlayNavigator* navigator() const { return m_navigator; }
    // On the stack and not on its way out.
    bool isActive() const;
    bool isCurrent() const;
    // The blurred snapshot at device pixels; null without backdrop blur.
    const QImage& backdrop() const { return m_backdrop; }
    // The window behind the route as it was when the route opened; null unless the
    // options keep it.
    const QImage& behind() const { return m_behind; }
    // The dimming that lies under the route's content, over what is behind it.
    virtual QColor scrim() const { return m_options.barrierColor; }
    // Whether nothing of the live window behind the route can be seen: the route shows it
    // only as the still picture of its backdrop, or a content widget that paints opaquely
    // (Qt::WA_OpaquePaintEvent) covers the whole layer.
    bool hidesBehind() const;

    // The area that belongs to the route's content; the rest of the layer is barrier.
    virtual QRect contentRect() const = 0;

    // A back request (the Escape key) while the route is on top pops it, unless its screen
    // answers back requests itself: one that must put things back before it goes, or one
    // that refuses them (an answer that does nothing).
    void setOnBackRequest(std::function<void()> onBack) { m_onBackRequest = std::move(onBack); }
    void handleBackRequest();

    // The widget that takes the keyboard focus when the route is shown: the first one
    // marked by `focusWhenShown`, else the route itself.
    QWidget* initialFocus();

protected:
    // Runs once the route is on the stack and laid out.
    virtual void didPush() {}
    // Called when the route is popped; a route with an exit transition calls `done` when
    // the transition has finished, the others at once.
    virtual void runExit(std::function<void()> done) { done(); }
    virtual void layoutContent() = 0;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    friend class OverlayNavigator;
    Options m_options;
    QPointer<OverlayNavigator> m_navigator;
    Completer<RouteResult> m_completer;
    QImage m_backdrop;
    QImage m_behind;
    std::function<void()> m_onBackRequest;
    // Held the focus when the route was pushed: it has it again when the route goes.
    QPointer<QWidget> m_focusBefore;
    bool m_exiting = false;
};

// Marks `field` as the widget of its route that takes the focus when the route is shown
// (a dialog's name field), and focuses it now if it is already on screen. Focus given in a
// content's constructor is lost when the content moves into its route's window.
void focusWhenShown(QWidget* field);

class OverlayNavigator : public QObject {
public:
    explicit OverlayNavigator(QWidget* host);

    // The navigator of the window that holds `context`, created on first use.
    static OverlayNavigator& of(const QWidget* context);
    // The route whose layer holds `context`, or none.
    static OverlayRoute* routeOf(const QWidget* context);

    // Takes ownership of the route and shows it on top. The task ends with the route's
    // result; a route dismissed without one ends with nullopt.
    Task<RouteResult> push(OverlayRoute* route);
    // Pops the topmost active route with `result`, running its exit transition.
    void pop(RouteResult result = std::nullopt);
    // Pops `route` if it is the topmost active one; returns whether it was.
    bool popRoute(OverlayRoute* route, RouteResult result = std::nullopt);
    // Takes `route` off the stack at once, wherever it stands; the routes above stay.
    void removeRoute(OverlayRoute* route, RouteResult result = std::nullopt);

    // Keeps `widget`, a child of the host, above every route pushed from now on while it
    // is shown: an overlay around the whole application stays over the dialogs opened
    // after it.
    void keepAboveRoutes(QWidget* widget);

    // The topmost route that is not on its way out.
    OverlayRoute* top() const;
    // Active routes, bottom first.
    std::vector<OverlayRoute*> routes() const;
    QWidget* host() const { return m_host; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish(OverlayRoute* route, RouteResult result);
    // The route leaves: the focus goes back to where it was before it, or to the route now
    // on top.
    void handBackFocus(OverlayRoute* route);
    void restack();
    // Routes came or went: animations below them may now be hidden or seen again.
    static void stackChanged();

    QPointer<QWidget> m_host;
    std::vector<QPointer<OverlayRoute>> m_stack;
    std::vector<QPointer<QWidget>> m_aboveRoutes;
};

// Whether `widget` can be seen: it and its parents are shown, and no route above the layer
// that holds it hides what lies behind. An animation that nobody can see need not run.
bool isOnStage(const QWidget* widget);

// Follows whether a widget is on stage and tells its owner each time that changes: when
// the widget or one of its parents is shown or hidden, and when routes open or close
// above it. Animations that run for as long as their widget lives (a breathing glow,
// loading dots, a pulse) start and stop with it. The owner keeps the watch as its last
// member, so that it goes before anything `changed` touches.
class StageWatch : public QObject {
public:
    StageWatch(QWidget* widget, std::function<void(bool onStage)> changed);
    ~StageWatch() override;
    StageWatch(const StageWatch&) = delete;
    StageWatch& operator=(const StageWatch&) = delete;

    bool onStage() const { return m_onStage; }
    // Looks again and tells the owner if the answer changed.
    void recheck();
    // Every watch of the process looks again.
    static void recheckAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void set(bool onStage);

    QWidget* m_widget;
    std::function<void(bool)> m_changed;
    bool m_onStage = false;
};

}  // namespace lw
