#pragma once

// Pointer movement turned into scrolling and paging for every list, grid, tree, page view and
// sheet of the kit, on the toolkit's kinetic scroller.
//
// A press goes to the control under it at once (a row, a wheel sector, an icon), so a tap or a
// long press stays that control's. Once the pointer has moved past the style hints' drag
// distance, the innermost registered container that can move that way takes the gesture: the
// control gets a release far outside itself (its press is cancelled, as the toolkit's own
// scroll gesture does it), and the container's scroller follows the pointer and flings on
// release. Where no container can move that way, the press is cancelled all the same and the
// rest of the drag reaches nobody: a drag is never a tap. A press while a container still
// moves stops it and belongs to the container.
//
// The scroller is fed with the events' own timestamps, so the velocity of a drag is that of the
// pointer, not of the moment the program got round to its events. Touch reaches it as the mouse
// events the toolkit makes of a touch no widget takes. Wheel and two-finger trackpad scrolling
// stay the container's own (page views page on a horizontal one).

#include <QObject>
#include <QPointer>
#include <QScroller>
#include <QScrollerProperties>

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QScrollArea;
class QWheelEvent;
class QWidget;

namespace lw {

class KineticScroll {
public:
    // Left-button and touch drags anywhere on the area's viewport move its content (along the
    // axes its scroll bars allow). Returns the viewport's scroller.
    static QScroller* enable(QAbstractScrollArea* area);
    // The same for a view that answers the scroller's QScrollPrepareEvent and QScrollEvent
    // itself (a pager, a sheet), dragged along `axes` only.
    static QScroller* enable(QWidget* target, Qt::Orientations axes);
    // Drags on the view no longer move it.
    static void disable(QWidget* target);
    // A control that keeps every drag that starts on it (a slider, the mixer's triangle, the
    // tab strip): no container around it takes that drag.
    static void keepOwnDrag(QWidget* control);
    // A control whose text a drag selects, as the toolkit's text fields and selectable labels
    // (which are known without it): a drag that no container around it takes (sideways in a
    // list that scrolls up and down) stays the control's. Any other control loses such a drag:
    // its press is cancelled as when a container takes the drag.
    static void selectsTextByDrag(QWidget* control, bool selects = true);
    // The press under way on `control` (or a widget inside it) stays the control's until its
    // release, however far the pointer moves from now on: a long press that has fired owns the
    // rest of its press, and no container around it scrolls or pages with it.
    static void keepPress(QWidget* control);
    // How far a press moves before it is a drag and no longer a tap or a long press.
    static int dragThreshold();
    // The kit's scroller properties: no press delay (the press is delivered at once), no
    // overshoot (a desktop list stops at its ends), the scroller's own threshold kept tiny
    // because the gesture reaches it only once past `dragThreshold`.
    static QScrollerProperties properties();
    // Whether the view's scroller (a scroll area's: its viewport's) is dragged or still moving.
    static bool isMoving(const QWidget* target);
    // A scroll area on its parent's own background, without frame or scroll bars, holding
    // `content` at the size its owner gives it: drags and the wheel move the content.
    static QScrollArea* plainArea(QWidget* content, QWidget* parent);
};

// Pages side by side along x in `view`, each one view wide: a horizontal drag follows the
// pointer, a release settles on the nearest page and a fling on the next one; a horizontal wheel
// or two-finger trackpad scroll moves one page. The page it comes to rest on is reported once
// per rest, never at the halfway point of a move.
class KineticPager : public QObject {
public:
    struct Hooks {
        // The position shown, in pages (fractional while moving).
        std::function<double()> position;
        // Shows a position, in pages.
        std::function<void(double)> moveTo;
        // Moves to a page on its own (a wheel step); the owner calls `settle` once there.
        // Without it the scroller moves there.
        std::function<void(int)> animateTo;
        // The page the pager came to rest on.
        std::function<void(int)> settled;
    };

    KineticPager(QWidget* view, int pageCount, Hooks hooks);
    ~KineticPager() override;

    int pageCount() const { return m_pageCount; }
    QScroller* scroller() const;
    bool isMoving() const;
    // The position came to rest (a move the owner ran has ended): reports its page if it is
    // another than the last one reported.
    void settle();
    // The page last reported.
    int reportedPage() const { return m_reported; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wheel(QWheelEvent* event);
    void updateSnapPositions();

    QPointer<QWidget> m_view;
    int m_pageCount;
    Hooks m_hooks;
    int m_reported = 0;
    // The page a drag started from, until its release.
    std::optional<int> m_dragFrom;
    // A horizontal wheel or trackpad scroll moves one page per gesture: what it has moved since
    // its last page, and when its last event came.
    int m_wheelSum = 0;
    bool m_wheelPaged = false;
    quint64 m_lastWheel = 0;
};

}  // namespace lw
