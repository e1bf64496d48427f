#pragma once

// The width rule and the frames that popups share: how wide a popup may be, a frame that
// centres a popup screen within that width, and the kit's modal dialog frame (a dark
// dialog over a blurred backdrop whose children all take the popup width).

#include <QMarginsF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "uikit/navigator.h"

class QScrollArea;

namespace lw {

class PopupWidth {
public:
    // Landscape: the window width capped at 560; otherwise the full window width.
    static double of(const QSizeF& window);
    static double of(const QWidget* context);
};

// Centres its child and lets it be at most the popup width wide; the height is the
// child's own.
class PopupScreenFrame : public QWidget {
public:
    explicit PopupScreenFrame(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> m_child;
};

// The kit's dialog: a title and a column of children, each in a box exactly the popup
// width wide with the item margin around it (40 left and right by default). A column
// taller than the window scrolls.
class PopupDialogLayout : public QWidget {
public:
    PopupDialogLayout(QWidget* title, std::vector<QWidget*> children,
                      std::optional<QMarginsF> itemMargin = std::nullopt, QWidget* parent = nullptr);

    static constexpr double kBackdropBlurSigma = 6;

    QWidget* title() const { return m_title; }
    const std::vector<QWidget*>& items() const { return m_children; }
    QMarginsF itemMargin() const { return m_itemMargin; }
    // The popup width of the window the dialog is shown in, unless a dialog of its own
    // width rule says otherwise.
    double popupWidth() const;
    void setWidthRule(std::function<double(const QSizeF& window)> rule) { m_widthRule = std::move(rule); }
    QSize sizeHint() const override;
    // The column scrolls when the dialog was given less height than it takes.
    QScrollArea* scrollArea() const { return m_scroll; }
    bool isScrollable() const;
    int scrollOffset() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Lays the children out for `width` and returns the height they take.
    int arrange(double width, bool apply);
    void layoutBody();

    QWidget* m_title;
    std::vector<QWidget*> m_children;
    QMarginsF m_itemMargin;
    std::function<double(const QSizeF& window)> m_widthRule;
    QScrollArea* m_scroll;
    QWidget* m_body;
};

// A route that shows its content centred over the window.
class DialogRoute : public OverlayRoute {
public:
    DialogRoute(QWidget* content, Options options);
    QWidget* content() const { return m_content; }
    QRect contentRect() const override;

protected:
    bool event(QEvent* event) override;
    void layoutContent() override;

private:
    QPointer<QWidget> m_content;
};

// Shows `content` in a dialog route of the window that holds `context`. The kit's own
// dialogs blur what lies behind them. A given `onBackRequest` answers back requests in place
// of closing the dialog.
Task<RouteResult> showKitDialog(const QWidget* context, QWidget* content, bool barrierDismissible,
                                double backdropBlurSigma = PopupDialogLayout::kBackdropBlurSigma,
                                std::function<void()> onBackRequest = {});

// A fixed-height gap for the dialogs' columns.
QWidget* dialogGap(int height);

}  // namespace lw
