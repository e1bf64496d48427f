/*
 * Collects screen areas around sliders: each added event appends one rectangle, in device pixels,
 * to the list in the state and emits a new state.
 */
#include "uikit/sys_gesture_exclusion_bloc.h"

#include "services/console.h"

namespace lw {

SysGestureExclusionBloc::SysGestureExclusionBloc()
    : Bloc<SysGestureExclusionStatePtr>(std::make_shared<const SysGestureExclusionInitial>()) {
    on<SysGestureExclusionAdded>([this](const SysGestureExclusionAdded& event, Emit& emit) -> Task<void> {
        QWidget* slider = event.sliderLayout.data();
        if (slider == nullptr) {
            console().debug("Slider is not in hierarchy yet", 0);
            co_return;
        }
        const QPoint topLeft = slider->mapToGlobal(QPoint(0, 0));
        // A copy, since the current state is shared and const. Nothing is merged or replaced, so
        // adding one slider twice lists it twice.
        std::vector<ExclusionRect> rects = state()->rects;
        rects.push_back(exclusionFor(QRectF(topLeft, QSizeF(slider->size())), slider->devicePixelRatioF()));
        emit(std::make_shared<const SysGestureExclusionSet>(std::move(rects)));
        // A desktop window has no system edge gestures to hand the areas to.
    });
}

// Full width from the left edge, with 40 logical units added above and below before scaling:
// (100,200) sized 300 x 50 at ratio 2 gives 0, 320, 800, 580.
ExclusionRect SysGestureExclusionBloc::exclusionFor(QRectF globalLogical, double r) {
    const double x = globalLogical.x();
    const double y = globalLogical.y();
    return ExclusionRect{0.0, (y - 40) * r, (x + globalLogical.width()) * r, (y + globalLogical.height() + 40) * r};
}

}  // namespace lw
