/*
 * Shows lists and editors beside the wheels in landscape, or in a window-filling dialog otherwise,
 * and gives the caller a task that ends with the route's result. Side panels go through open(),
 * which enters the route in a shared registry and takes it out again once the pushed task has
 * ended. closeAll() works from that registry, so dialogs, which are never entered there, stay
 * open.
 */
#include "screens/soundboard_side_panels.h"

#include <algorithm>

#include "screens/slot_edit_screen.h"
#include "uikit/popup.h"
#include "uikit/responsive.h"
#include "uikit/responsive_builder.h"

namespace lw {

std::function<void()> SoundboardSidePanels::closeSlotEditPanel = [] { SlotEditPanel::close(); };

std::vector<QPointer<SidePanelRoute>>& SoundboardSidePanels::registry() {
    static std::vector<QPointer<SidePanelRoute>> open;
    return open;
}

// In a window 1000 wide this gives 500 - 42.5 - 8 = 449.5 with the 85 button, or 500 - 30 - 8 =
// 462 with the 60 one.
double SoundboardSidePanels::width(const QWidget* context) {
    const QSizeF window = Responsive::windowSize(context);
    const double playButton = ResponsiveBuilder::wouldUseSmall(window.toSize()) ? 60 : 85;
    return window.width() / 2 - playButton / 2 - 8;
}

Task<RouteResult> SoundboardSidePanels::open(const QWidget* context, PanelBuilder builder, SidePanelSide side) {
    auto* route = new SidePanelRoute(std::move(builder), side, &SoundboardSidePanels::width);
    registry().emplace_back(route);
    // Compares addresses only, so it works even after the route has been deleted, and sweeps out
    // entries whose panel is already gone.
    auto forget = [route] {
        std::erase_if(registry(),
                      [route](const QPointer<SidePanelRoute>& p) { return p.isNull() || p.data() == route; });
    };
    Task<RouteResult> shown = OverlayNavigator::of(context).push(route);
    std::exception_ptr failure;
    RouteResult result;
    try {
        result = co_await std::move(shown);
    } catch (const TaskCancelled&) {
        forget();
        throw;
    } catch (...) {
        // Kept until forget() has run, so a failed push leaves no entry behind.
        failure = std::current_exception();
    }
    forget();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

namespace {

// A list or editor shown as a dialog outside landscape fills the window, as it does the
// side panel in landscape.
class WindowFillingDialog : public QWidget {
public:
    explicit WindowFillingDialog(QWidget* content) : m_content(content) {
        content->setParent(this);
        setObjectName(QStringLiteral("soundboard_dialog"));
    }
    QSize sizeHint() const override { return Responsive::windowSize(this).toSize(); }

protected:
    void resizeEvent(QResizeEvent*) override { m_content->setGeometry(rect()); }

private:
    QWidget* m_content;
};

}  // namespace

Task<RouteResult> SoundboardSidePanels::openDialog(const QWidget* context, QWidget* content) {
    return showKitDialog(context, new WindowFillingDialog(content), true);
}

Task<RouteResult> SoundboardSidePanels::present(const QWidget* context, PanelBuilder builder, SidePanelSide side) {
    if (Responsive::isLandscape(Responsive::windowSize(context))) {
        return open(context, std::move(builder), side);
    }
    // The builder runs here at once, while open() hands it on to the route. An empty builder gives
    // a blank widget.
    return openDialog(context, builder ? builder() : new QWidget);
}

void SoundboardSidePanels::closeAll() {
    if (closeSlotEditPanel) {
        closeSlotEditPanel();
    }
    // Loops over a copy, because removing a route can end its open() task, whose forget() erases
    // from the registry.
    const std::vector<QPointer<SidePanelRoute>> panels = registry();
    for (const QPointer<SidePanelRoute>& panel : panels) {
        if (panel.isNull()) {
            continue;
        }
        if (OverlayNavigator* navigator = panel->navigator()) {
            const std::vector<OverlayRoute*> present = navigator->routes();
            // A route can still exist after leaving its navigator, so only one still listed there
            // is removed.
            if (std::find(present.begin(), present.end(), panel.data()) != present.end()) {
                navigator->removeRoute(panel.data());
            }
        }
    }
    registry().clear();
}

std::vector<SidePanelRoute*> SoundboardSidePanels::openPanels() {
    std::vector<SidePanelRoute*> panels;
    for (const QPointer<SidePanelRoute>& panel : registry()) {
        if (!panel.isNull()) {
            panels.push_back(panel.data());
        }
    }
    return panels;
}

}  // namespace lw
