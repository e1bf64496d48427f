#pragma once

// The screen areas around the sliders where system edge gestures should stay out, in
// physical pixels: each slider layout adds the band from the left screen edge to its
// right edge, 40 logical pixels above and below it. A desktop window has no edge
// gestures, so the list is only kept; the list only grows.

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <source_location>
#include <vector>

#include "services/bloc.h"
#include "services/lw_invocation_location.h"

namespace lw {

struct ExclusionRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool operator==(const ExclusionRect&) const = default;
};

class SysGestureExclusionState : public LWBaseState {
public:
    SysGestureExclusionState(std::vector<ExclusionRect> rects, std::source_location where)
        : LWBaseState("Bloc:SysGestureExclusionBloc", where), rects(std::move(rects)) {}
    const std::vector<ExclusionRect> rects;
};

class SysGestureExclusionInitial : public SysGestureExclusionState {
public:
    explicit SysGestureExclusionInitial(std::source_location where = std::source_location::current())
        : SysGestureExclusionState({}, where) {}
};

class SysGestureExclusionSet : public SysGestureExclusionState {
public:
    explicit SysGestureExclusionSet(std::vector<ExclusionRect> rects,
                                    std::source_location where = std::source_location::current())
        : SysGestureExclusionState(std::move(rects), where) {}
};

class SysGestureExclusionAdded : public LWBaseEvent {
public:
    explicit SysGestureExclusionAdded(QWidget* sliderLayout,
                                      std::source_location where = std::source_location::current())
        : LWBaseEvent("Bloc:SysGestureExclusionBloc", where), sliderLayout(sliderLayout) {}
    // Gone when the slider left the screen before the event was handled.
    QPointer<QWidget> sliderLayout;
};

using SysGestureExclusionStatePtr = std::shared_ptr<const SysGestureExclusionState>;

class SysGestureExclusionBloc : public Bloc<SysGestureExclusionStatePtr> {
public:
    SysGestureExclusionBloc();

    // The band a slider at (x, y) of size w x h covers, at pixel ratio r.
    static ExclusionRect exclusionFor(QRectF globalLogical, double devicePixelRatio);

    // The holder the application's root provides to the screens below it; the root installs
    // it while it stands. Screens shown without the root (previews, tests) find none.
    static inline std::function<std::shared_ptr<SysGestureExclusionBloc>(const QWidget* context)> providedAbove;
};

}  // namespace lw
