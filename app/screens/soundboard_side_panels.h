#pragma once

// The soundboard's side panels in landscape: lists and editors slide in beside the wheels
// instead of opening as dialogs. One process-wide registry keeps the panels that are open,
// so the menu button and the landscape panel's departure can close all of them at once.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include "runtime/task.h"
#include "uikit/navigator.h"
#include "uikit/side_panel.h"

namespace lw {

class SoundboardSidePanels {
public:
    // Pushes a panel on the navigator of `context`'s window; ends when the panel is gone,
    // at which moment it has left the registry.
    static Task<RouteResult> open(const QWidget* context, PanelBuilder builder, SidePanelSide side);
    // Closes the slot editor's panel, then removes every registered panel still on its
    // navigator at once, without the closing slide, and empties the registry.
    static void closeAll();

    // Outside landscape lists and editors open as a kit dialog instead, filling the window
    // as the panel does in landscape; ends when the dialog is gone.
    static Task<RouteResult> openDialog(const QWidget* context, QWidget* content);
    // A side panel in landscape, otherwise the dialog.
    static Task<RouteResult> present(const QWidget* context, PanelBuilder builder, SidePanelSide side);

    // The panels open now, oldest first.
    static std::vector<SidePanelRoute*> openPanels();

    // A side panel's width in the window of `context`: half the window less half the play
    // button and a gap of 8, so the panel ends just short of the play button.
    static double width(const QWidget* context);
    // The slot editor's own close (`SlotEditPanel::close` unless replaced).
    static std::function<void()> closeSlotEditPanel;

private:
    static std::vector<QPointer<SidePanelRoute>>& registry();
};

}  // namespace lw
