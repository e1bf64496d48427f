#pragma once

// Side panels that slide in over the window from its left or right edge as routes of the
// in-window navigator, their close button, and the bottom sheet bar that opens a modal
// sheet of panels.

#include <QMarginsF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "runtime/task.h"
#include "uikit/kit_animation.h"
#include "uikit/navigator.h"

class QGraphicsOpacityEffect;

namespace lw {

enum class SidePanelSide { left, right };
QString toString(SidePanelSide side);

using PanelBuilder = std::function<QWidget*()>;

class SidePanelRoute : public OverlayRoute {
public:
    using WidthFunction = std::function<double(const QWidget* context)>;

    SidePanelRoute(PanelBuilder builder, SidePanelSide side, WidthFunction width);

    static constexpr std::chrono::milliseconds kTransition{250};

    // Pushes a panel on the navigator of `context`'s window; ends when the panel is gone.
    static Task<RouteResult> open(const QWidget* context, PanelBuilder builder, SidePanelSide side,
                                  WidthFunction width);
    // Closes the side panel that holds `context`: a panel with something above it slides
    // out and is removed, leaving what is above; otherwise the top route is popped.
    static void close(const QWidget* context);

    SidePanelSide side() const { return m_side; }
    QWidget* panel() const { return m_panel; }
    QWidget* content() const { return m_content; }
    // The transition's position: 0 off screen, 1 in place.
    double animationValue() const { return m_animation.value(); }
    QRect contentRect() const override;
    QColor scrim() const override;

protected:
    void didPush() override;
    void runExit(std::function<void()> done) override;
    void layoutContent() override;

private:
    void slideOutAndRemove();

    SidePanelSide m_side;
    WidthFunction m_width;
    QWidget* m_panel;
    QWidget* m_content;
    KitAnimation m_animation{kTransition};
    bool m_started = false;
};

class SidePanelCloseButton : public QWidget {
public:
    explicit SidePanelCloseButton(SidePanelSide side, QWidget* parent = nullptr);
    // A side panel's header insets: 24, 32, 24, 12 in landscape, else `insets`.
    static QMarginsF headerPadding(const QWidget* context, const QMarginsF& insets);
    QSize sizeHint() const override;
    bool isLandscapeForm() const { return m_landscape; }
    QWidget* button() const { return m_button; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    SidePanelSide m_side;
    QWidget* m_button = nullptr;
    std::optional<bool> m_built;
    bool m_landscape = false;
};

// The "Global Ambiences" bar at the foot of a screen; a tap or a vertical drag opens a
// modal sheet with the panels. Panels come as builders: the first one may be shown in the
// bar and in the sheet at once.
class CustomBottomSheet : public QWidget {
public:
    CustomBottomSheet(std::vector<PanelBuilder> children, QMarginsF insets, bool handleOnly, QWidget* parent = nullptr);

    // Set by the screens: whether the sheet lies on the see-through list background.
    // Lays the sheet's content in the see-through list background while that background
    // is enabled and gives it back; none while it is off. The screen that shows the sheet
    // installs it.
    static inline std::function<QWidget*(QWidget* content)> seeThroughBackground;

    void open();
    bool isOpen() const { return m_isOpen; }
    double barOpacity() const;
    QWidget* handle() const { return m_handle; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Task<void> runSheet();
    void fadeTo(double opacity);

    std::vector<PanelBuilder> m_children;
    QMarginsF m_insets;
    bool m_handleOnly;
    bool m_isOpen = false;
    QWidget* m_handle;
    QGraphicsOpacityEffect* m_fade;
    KitAnimation m_fadeAnimation{std::chrono::milliseconds(150)};
    std::optional<QPointF> m_pressAt;
    Lifetime m_lifetime;
};

// The modal sheet's route: the content at the foot of the window, at most 0.8 of its
// height, dismissed by a tap outside, by its close control or by a drag down.
class BottomSheetRoute : public OverlayRoute {
public:
    BottomSheetRoute(std::vector<PanelBuilder> children, QMarginsF insets);
    QRect contentRect() const override;
    QColor scrim() const override;
    QWidget* sheet() const { return m_sheet; }
    // Whether the sheet lies on the see-through list background.
    bool isSeeThrough() const { return m_seeThrough; }

protected:
    void layoutContent() override;
    void didPush() override;
    void runExit(std::function<void()> done) override;

private:
    QWidget* m_sheet;
    bool m_seeThrough = false;
    KitAnimation m_animation{std::chrono::milliseconds(250)};
};

}  // namespace lw
