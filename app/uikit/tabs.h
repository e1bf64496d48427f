#pragma once

// The kit's paged views: a title strip that keeps the current page's title centred with
// its neighbours peeking in, a fixed pill under the centre slot and a row of groove dots;
// a page view that the strip drives; and the pointer kinds that may drag them.

#include <QInputDevice>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "uikit/box_decoration.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/kit_animation.h"

namespace lw {

// Touch, mouse and trackpad alike may drag a page view or a list.
struct AppScrollBehavior {
    static bool canDrag(QInputDevice::DeviceType device);
};

// The page position of a page view, animated on the injected time source.
class PageController {
public:
    explicit PageController(int initialPage = 0) : m_page(initialPage) {}

    double page() const { return m_page; }
    int currentPage() const { return static_cast<int>(std::lround(m_page)); }
    void jumpToPage(double page);
    void animateToPage(int page, std::chrono::milliseconds duration);
    // Called on every change of the position.
    void addListener(std::function<void()> listener) { m_listeners.push_back(std::move(listener)); }
    // Called when a move animated by the controller has reached its page.
    void addSettledListener(std::function<void()> listener) { m_settled.push_back(std::move(listener)); }
    bool isAnimating() const { return m_animation && m_animation->isRunning(); }

private:
    void notify();

    double m_page;
    double m_from = 0;
    double m_to = 0;
    std::unique_ptr<KitAnimation> m_animation;
    std::vector<std::function<void()>> m_listeners;
    std::vector<std::function<void()>> m_settled;
};

class GrooveDot : public QWidget {
public:
    GrooveDot(bool selected, double margin, QWidget* parent = nullptr);
    void setSelected(bool selected);
    void setMargin(double margin);
    bool selected() const { return m_selected; }
    // The groove's diameter in the space the widget has.
    double diameter() const;
    static std::vector<BoxShadow> shadows();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected;
    double m_margin;
    std::unique_ptr<BoxDecoration> m_decoration;
    std::unique_ptr<InsetBoxDecorationPainter> m_painter;
};

// One title of the strip: a single line in the style its strip hands it (font and
// `QPalette::WindowText`), cut with an ellipsis when its slot is narrower than the text.
// Its natural width is the text's, so the strip can align it within its slot.
class TabTitleText : public QWidget {
public:
    explicit TabTitleText(QString text, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

class MyTabBar : public QWidget {
public:
    struct Dimensions {
        double sideMargin;
        double slotWidth;
        double stripHeight;
        double thickness;
        double dotRowHeight;
        double dotRowMargin;
        double dotMargin;
        double fontSize;
    };
    static Dimensions dimensions(double width, const QSizeF& window);

    MyTabBar(PageController* pageController, std::vector<QString> titles, int currentIndex,
             std::optional<double> width = std::nullopt, QWidget* parent = nullptr);

    static constexpr std::chrono::milliseconds kPageAnimation{600};

    int lastPageIndex() const { return static_cast<int>(m_titles.size()) - 1; }
    void _changeToPage(int index);
    // The page the strip shows as current; the row's shift animates to it.
    void setCurrentIndex(int index);
    int currentIndex() const { return m_currentIndex; }
    // A title's text that follows a holder (the selected preset's panel name).
    void setTitle(int index, const QString& title);
    // A view in place of a plain title (an editable title). It moves with the row and takes
    // the strip's title style exactly as a plain title does: the strip sets its font and
    // text colour and aligns its natural width (`sizeHint`) within the slot.
    void setTitleWidget(int index, QWidget* widget);
    // The view that shows a title: the plain `TabTitleText` or the one set in its place.
    QWidget* titleWidget(int index) const;
    double rowShift() const { return m_shift; }
    Dimensions dimensions() const;
    const std::vector<GrooveDot*>& dots() const { return m_dots; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double stripWidth() const;
    void layoutDots();
    void placeTitleWidgets();

    QPointer<QWidget> m_owner;
    PageController* m_pageController;
    std::vector<QString> m_titles;
    std::vector<QPointer<QWidget>> m_titleWidgets;
    int m_currentIndex;
    std::optional<double> m_width;
    double m_shift;
    double m_shiftFrom = 0;
    KitAnimation m_shiftAnimation{kPageAnimation};
    std::vector<GrooveDot*> m_dots;
    std::optional<QPointF> m_pressAt;
    std::optional<QPointF> m_lastMove;
    bool m_dragged = false;
};

// Pages side by side, one filling the view: a drag from anywhere on them moves them, a
// release or a fling settles on a page, a horizontal wheel or trackpad scroll pages, and the
// page is reported once the pages have come to rest on it.
class KitPageView : public QWidget {
public:
    KitPageView(PageController* controller, std::vector<QWidget*> pages, std::function<void(int)> onPageChanged,
                QWidget* parent = nullptr);

    // A wheel step moves one page in this time.
    static constexpr std::chrono::milliseconds kSettleDuration{300};

    KineticPager* kineticPager() const { return m_pager; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    PageController* m_controller;
    std::vector<QWidget*> m_pages;
    std::function<void(int)> m_onPageChanged;
    KineticPager* m_pager = nullptr;
};

class MyTabView : public QWidget {
public:
    MyTabView(std::vector<QString> titles, std::vector<QWidget*> pages, double width, QWidget* parent = nullptr);
    int currentIndex() const { return m_currentIndex; }
    MyTabBar* tabBar() const { return m_bar; }
    PageController& pageController() { return m_controller; }

private:
    PageController m_controller;
    int m_currentIndex = 0;
    MyTabBar* m_bar;
};

}  // namespace lw
