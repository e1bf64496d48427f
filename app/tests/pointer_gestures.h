#pragma once

// Pointer gestures as a user makes them: a press, moves a given time apart and a release, sent
// through the application as the windowing system would (QTest), with their own timestamps,
// so a drag's speed is the one the test says. The kinetic scroller's settling runs on Qt's
// animation clock; `settleScrollers` processes events until every scroller rests, bounded.

#include <QApplication>
#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>
#include <QScrollArea>
#include <QScroller>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include "uikit/kinetic_scroll.h"

namespace lw::test {

struct Drag {
    QPoint from;
    QPoint to;
    int steps = 10;
    // Time between two events of the gesture.
    int stepMs = 20;
    // Time the pointer rests at its end before the release (a drag that ends still).
    int holdMs = 0;
};

// The widget a press at `at` reaches, as the windowing system delivers it: the deepest child
// there; the gesture's later events go to it too (the toolkit's implicit grab).
inline QWidget* pressTarget(QWidget* widget, QPoint at) {
    QWidget* child = widget->childAt(at);
    return child ? child : widget;
}

// The receiver of the gesture under way.
inline QPointer<QWidget> gestureTarget;

// Moves from `from` to `to` (in `widget`'s coordinates) in `steps` equal moves; `release`
// false leaves the button down for `releaseAt`.
inline void dragOn(QWidget* widget, const Drag& drag, bool release = true) {
    QWidget* target = pressTarget(widget, drag.from);
    gestureTarget = target;
    const auto map = [&](QPoint p) { return target->mapFrom(widget, p); };
    QTest::mousePress(target, Qt::LeftButton, {}, map(drag.from), drag.stepMs);
    for (int i = 1; i <= drag.steps; ++i) {
        const QPoint at = drag.from + (drag.to - drag.from) * i / drag.steps;
        QTest::mouseMove(target, map(at), drag.stepMs);
    }
    if (drag.holdMs > 0) {
        QTest::mouseMove(target, map(drag.to), drag.holdMs);
    }
    if (release) {
        QTest::mouseRelease(target, Qt::LeftButton, {}, map(drag.to), drag.stepMs);
    }
}

// The release of a gesture `dragOn` left held, at `at` in `widget`'s coordinates.
inline void releaseAt(QWidget* widget, QPoint at, int delayMs = 20) {
    QWidget* target = gestureTarget ? gestureTarget.data() : widget;
    QTest::mouseRelease(target, Qt::LeftButton, {}, target->mapFrom(widget, at), delayMs);
}

// One notch of the wheel (or a two-finger trackpad scroll) at `at` in `widget`'s coordinates,
// `dy` in eighths of a degree, delivered as the windowing system does: to the deepest child
// under the pointer and, while the receiver ignores it, on to its parents. (The toolkit
// passes only a window system's own wheel events up by itself.)
inline void wheelAt(QWidget* widget, QPoint at, int dy) {
    QWidget* target = pressTarget(widget, at);
    QPointF local = target->mapFrom(widget, at);
    const QPointF global = target->mapToGlobal(local);
    for (QWidget* receiver = target; receiver; receiver = receiver->parentWidget()) {
        QWheelEvent wheel(local, global, QPoint(0, dy), QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        wheel.ignore();
        QApplication::sendEvent(receiver, &wheel);
        if (wheel.isAccepted() || receiver->isWindow() || receiver->testAttribute(Qt::WA_NoMousePropagation)) return;
        local += receiver->pos();
    }
}

// Shows `column` in `area` as a 300 × 400 list of the kit: resized with it, without scroll
// bars, scrolled by the kit's kinetic mechanism.
inline void showKineticList(QScrollArea& area, QWidget* column) {
    area.setWidget(column);
    area.setWidgetResizable(true);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.resize(300, 400);
    KineticScroll::enable(&area);
    area.show();
}

// A slow drag that stops before its release: it moves the content by its length and no more.
inline Drag slowDrag(QPoint from, QPoint to) { return Drag{from, to, 20, 25, 200}; }
// A quick short swipe released while moving.
inline Drag fling(QPoint from, QPoint to) { return Drag{from, to, 4, 8, 0}; }

// Processes events until `done`, within a real-time bound: a scroller shows a drag at its next
// frame on Qt's animation clock, not at the move itself.
template <class Done>
inline bool processFramesUntil(Done done, int boundMs = 2000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > boundMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Processes events until no kinetic scroller moves, within a real-time bound.
inline bool settleScrollers(int boundMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < boundMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (QScroller::activeScrollers().isEmpty()) {
            QCoreApplication::processEvents();
            return true;
        }
    }
    return false;
}

}  // namespace lw::test
