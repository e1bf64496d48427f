#pragma once

// How the menu shows its screens: each one is a route of the in-window navigator whose
// content takes the box a placement rule gives for the window, over a barrier that closes
// it when tapped (or hands the tap to the screen when the screen decides what a tap
// outside means). Beside them, the short message bar the menus show their failures in:
// it lives on the window, so it stays readable after the screen that raised it closed.

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "uikit/navigator.h"

namespace lw {

class MenuRoute : public OverlayRoute {
public:
    using Placement = std::function<QRect(const QSize& window, const QWidget& content)>;

    MenuRoute(QWidget* content, Placement placement, Options options);

    QWidget* content() const { return m_content; }
    QRect contentRect() const override;
    // A tap outside the content runs this instead of the barrier's own dismissal.
    void setOnBarrierTap(std::function<void()> onTap) { m_onBarrierTap = std::move(onTap); }

    // Centred at the content's preferred size, bounded by the window.
    static QRect centred(const QSize& window, const QWidget& content);
    // The whole window.
    static QRect fill(const QSize& window, const QWidget& content);
    // Centred, at most `maxWidth` wide, and as high as the window less `vertical` on
    // each side.
    static Placement tall(double maxWidth, int vertical = 24);

protected:
    void layoutContent() override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* m_content;
    Placement m_placement;
    std::function<void()> m_onBarrierTap;
};

// Pushes `content` as a menu route on the navigator of `context`'s window. The kit's
// backdrop blur is used unless `blurSigma` is 0. `onBackRequest`, when given, is what a
// back request does instead of closing the route.
Task<RouteResult> showMenuRoute(const QWidget* context, QWidget* content, MenuRoute::Placement placement,
                                bool barrierDismissible = true, double blurSigma = 6,
                                std::function<void()> onBarrierTap = {}, std::function<void()> onBackRequest = {});

// Pops the route that holds `widget`, when it is still shown; false otherwise.
bool closeRouteOf(QWidget* widget, RouteResult result = std::nullopt);

// Shows `text` in the menus' snack bar (menu_parts.h) for four seconds, replacing a message
// still shown.
void showMenuMessage(const QWidget* context, const QString& text);
// The text of the snack bar shown on `window`, if any.
std::optional<QString> shownMenuMessage(const QWidget* window);

}  // namespace lw
