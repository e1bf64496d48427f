#pragma once

// What makes a press and its release on one of the kit's own controls a tap.
//
// A tap is the primary (left) button alone, pressed on the control and let go over the part of
// it that reacts, without the pointer having travelled past the drag distance on the way. Other
// buttons never tap. A press that a container took for a drag (KineticScroll) ends in a release
// far outside every control, and a drag that no container takes is cancelled the same way, so
// neither completes one; the distance check covers a control that no container holds.

#include <QPointF>
#include <QRectF>

#include <optional>

class QMouseEvent;
class QWidget;

namespace lw {

class TapTracker {
public:
    // Begins a tap when the press is the primary button alone; any other press ends the one under
    // way. Returns whether a tap began, so the control can take the press.
    bool press(const QMouseEvent* event);
    // Whether the release completes the tap begun, over `area` (in the control's coordinates).
    // Ends it either way, except for the release of another button while the primary one is held.
    bool release(const QMouseEvent* event, const QRectF& area);
    // The same over the whole control.
    bool release(const QMouseEvent* event, const QWidget* control);
    // A tap under way.
    bool pressed() const { return m_pressAt.has_value(); }
    // Where the tap under way began.
    std::optional<QPointF> pressPosition() const { return m_pressAt; }
    void reset() { m_pressAt.reset(); }

    // Whether a press is the primary button alone, for controls that track a drag, not a tap.
    static bool isPrimaryPress(const QMouseEvent* event);

private:
    std::optional<QPointF> m_pressAt;
};

}  // namespace lw
