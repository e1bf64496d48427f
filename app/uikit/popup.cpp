#include "uikit/popup.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "uikit/colors.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/responsive.h"
#include "uikit/thin_scroll_bar.h"

namespace lw {

namespace {

// The height a child takes at a width: its height for that width where it has one.
int heightAt(const QWidget* child, int width) {
    if (child->hasHeightForWidth()) {
        return std::max(child->heightForWidth(width), child->minimumSizeHint().height());
    }
    return std::max(child->sizeHint().height(), child->minimumHeight());
}

// The simple dialog's own paddings around its title and its column.
constexpr int kTitlePadding = 24;
constexpr int kColumnTop = 12;
constexpr int kColumnBottom = 16;

}  // namespace

double PopupWidth::of(const QSizeF& window) {
    return Responsive::isLandscape(window) ? std::min(window.width(), 560.0) : window.width();
}

double PopupWidth::of(const QWidget* context) { return of(Responsive::windowSize(context)); }

PopupScreenFrame::PopupScreenFrame(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child) {
    if (m_child) {
        m_child->setParent(this);
    }
}

void PopupScreenFrame::resizeEvent(QResizeEvent*) {
    if (!m_child) {
        return;
    }
    const int w = std::min(width(), static_cast<int>(std::floor(PopupWidth::of(this))));
    const int h = std::min(height(), heightAt(m_child, w));
    m_child->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

PopupDialogLayout::PopupDialogLayout(QWidget* title, std::vector<QWidget*> children,
                                     std::optional<QMarginsF> itemMargin, QWidget* parent)
    : QWidget(parent),
      m_title(title),
      m_children(std::move(children)),
      m_itemMargin(itemMargin.value_or(QMarginsF(40, 0, 40, 0))) {
    // The route gives the dialog at most the window's height; a taller column scrolls
    // inside it rather than being cut.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("dialog_body_scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useThinScrollBars(m_scroll);
    m_scroll->viewport()->setAutoFillBackground(false);
    KineticScroll::enable(m_scroll);
    m_body = new QWidget;
    m_scroll->setWidget(m_body);
    // QScrollArea fills what it holds with the palette's window colour; the dialog paints
    // its own face.
    m_body->setAutoFillBackground(false);
    m_body->installEventFilter(this);
    if (m_title) {
        m_title->setParent(m_body);
    }
    for (QWidget* child : m_children) {
        child->setParent(m_body);
    }
}

double PopupDialogLayout::popupWidth() const {
    const QSizeF window = Responsive::windowSize(this);
    return m_widthRule ? m_widthRule(window) : PopupWidth::of(window);
}

int PopupDialogLayout::arrange(double width, bool apply) {
    const int w = static_cast<int>(std::floor(width));
    int y = 0;
    if (m_title) {
        const int titleWidth = std::max(0, w - 2 * kTitlePadding);
        const int h = heightAt(m_title, titleWidth);
        if (apply) {
            m_title->setGeometry(kTitlePadding, kTitlePadding, titleWidth, h);
        }
        y = kTitlePadding + h;
    }
    y += kColumnTop;
    for (QWidget* child : m_children) {
        const int left = static_cast<int>(std::lround(m_itemMargin.left()));
        const int inner = std::max(0, w - left - static_cast<int>(std::lround(m_itemMargin.right())));
        const int h = heightAt(child, inner);
        y += static_cast<int>(std::lround(m_itemMargin.top()));
        if (apply) {
            child->setGeometry(left, y, inner, h);
        }
        y += h + static_cast<int>(std::lround(m_itemMargin.bottom()));
    }
    return y + kColumnBottom;
}

QSize PopupDialogLayout::sizeHint() const {
    const double w = popupWidth();
    return QSize(static_cast<int>(std::floor(w)), const_cast<PopupDialogLayout*>(this)->arrange(w, false));
}

void PopupDialogLayout::resizeEvent(QResizeEvent*) { layoutBody(); }

void PopupDialogLayout::layoutBody() {
    m_scroll->setGeometry(rect());
    const int h = arrange(width(), true);
    m_body->resize(width(), std::max(h, height()));
}

bool PopupDialogLayout::isScrollable() const { return m_body->height() > height(); }

int PopupDialogLayout::scrollOffset() const { return m_scroll->verticalScrollBar()->value(); }

bool PopupDialogLayout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_body && event->type() == QEvent::LayoutRequest) {
        // A child's height changed (a longer text, a control shown or replaced): lay the
        // column out again and let the route give the dialog its new height, or the
        // child stays cut off at the height it had when the dialog opened.
        layoutBody();
        updateGeometry();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool PopupDialogLayout::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        layoutBody();
        updateGeometry();
        return true;
    }
    return QWidget::event(event);
}

void PopupDialogLayout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(shape, QColor::fromRgba(MainColors::dark));
}

DialogRoute::DialogRoute(QWidget* content, Options options) : OverlayRoute(options), m_content(content) {
    m_content->setParent(this);
}

bool DialogRoute::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        layoutContent();
        return true;
    }
    return OverlayRoute::event(event);
}

QRect DialogRoute::contentRect() const { return m_content ? m_content->geometry() : QRect(); }

void DialogRoute::layoutContent() {
    if (!m_content) {
        return;
    }
    // A content without a layout has no size hint, only the size its opener fixed: it is
    // centred at that width, not pushed half out of the window.
    const int w = std::min(width(), std::max(m_content->sizeHint().width(), m_content->minimumWidth()));
    const int h = std::min(height(), heightAt(m_content, w));
    m_content->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

Task<RouteResult> showKitDialog(const QWidget* context, QWidget* content, bool barrierDismissible,
                                double backdropBlurSigma, std::function<void()> onBackRequest) {
    OverlayRoute::Options options;
    options.barrierDismissible = barrierDismissible;
    options.backdropBlurSigma = backdropBlurSigma;
    auto* route = new DialogRoute(content, options);
    if (onBackRequest) route->setOnBackRequest(std::move(onBackRequest));
    return OverlayNavigator::of(context).push(route);
}

QWidget* dialogGap(int height) {
    auto* gap = new QWidget;
    gap->setFixedHeight(height);
    return gap;
}

}  // namespace lw
