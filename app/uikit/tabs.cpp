/*
 * Lets a title strip and a set of pages move together through one shared page position. A tap or
 * flick on the strip asks the `PageController` to animate, and its listeners make `KitPageView`
 * place the pages again at every step. The strip doesn't follow that position. When the pages have
 * settled, the page view reports the page, and `MyTabView` passes it to
 * `MyTabBar::setCurrentIndex`, which slides the titles with an animation of its own. Titles and
 * dots are child widgets that the strip places by hand, without a layout.
 */
#include "uikit/tabs.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/easing.h"
#include "uikit/responsive.h"
#include "uikit/responsive_builder.h"

namespace lw {

bool AppScrollBehavior::canDrag(QInputDevice::DeviceType device) {
    return device == QInputDevice::DeviceType::Mouse || device == QInputDevice::DeviceType::TouchScreen ||
           device == QInputDevice::DeviceType::TouchPad;
}

// Drops a running animation, so `isAnimating()` is false when the listeners run. A jump tells the
// position listeners but not the settled ones, which are called from the end of an animation.
void PageController::jumpToPage(double page) {
    m_animation.reset();
    m_page = page;
    notify();
}

void PageController::animateToPage(int page, std::chrono::milliseconds duration) {
    // Starts from the present position, which may lie between pages, so a new target taken in
    // mid-move causes no jump. From 0.4 to page 2, an eased value of 0.5 gives 0.4 + 1.6 * 0.5 =
    // 1.2.
    m_from = m_page;
    m_to = page;
    m_animation = std::make_unique<KitAnimation>(duration);
    m_animation->animateTo(
        1,
        [this] {
            const double t = Curves::fastOutSlowIn.transform(m_animation->value());
            m_page = m_from + (m_to - m_from) * t;
            notify();
        },
        [this] {
            for (const auto& listener : m_settled) {
                listener();
            }
        });
}

void PageController::notify() {
    for (const auto& listener : m_listeners) {
        listener();
    }
}

GrooveDot::GrooveDot(bool selected, double margin, QWidget* parent)
    : QWidget(parent), m_selected(selected), m_margin(margin) {}

void GrooveDot::setMargin(double margin) {
    m_margin = margin;
    update();
}

void GrooveDot::setSelected(bool selected) {
    m_selected = selected;
    update();
}

// The margin is taken off above and below: a dot 32 high with margin 8 has a groove of 16. A
// margin that eats up the height gives 0, and `paintEvent` then draws nothing.
double GrooveDot::diameter() const { return std::max(0.0, height() - 2 * m_margin); }

// The palette flag is read on each call, so after a palette change the list differs from the one
// `paintEvent` has stored, and the decoration is rebuilt.
std::vector<BoxShadow> GrooveDot::shadows() {
    const bool legacy = MainColors::useOldColorPalette;
    const QRgb d = legacy ? 0xFF1C1C1F : 0xFF0E0E0E;
    const QRgb l = legacy ? 0xFF706E7B : 0xFF323232;
    return {
        {withOpacity(d, 0.9), {1, 1}, 3, 0, true},    {withOpacity(l, 0.9), {-1, -1}, 2, 0, true},
        {withOpacity(d, 0.2), {1, -1}, 2, 0, true},   {withOpacity(d, 0.2), {-1, 1}, 2, 0, true},
        {withOpacity(d, 0.5), {-1, -1}, 2, 0, false}, {withOpacity(l, 0.3), {1, 1}, 2, 0, false},
    };
}

void GrooveDot::paintEvent(QPaintEvent*) {
    BoxDecoration candidate;
    candidate.shape = BoxShape::circle;
    candidate.boxShadow = shadows();
    // One decoration per palette, so its raster stays cached between paints.
    if (!m_decoration || !(*m_decoration == candidate)) {
        // The painter is handed a raw pointer to the decoration, so both are replaced together; an
        // old painter would be left with the address of a freed decoration.
        m_decoration = std::make_unique<BoxDecoration>(candidate);
        m_painter = std::make_unique<InsetBoxDecorationPainter>(m_decoration.get());
    }
    const double size = diameter();
    if (size <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred across the width; the margin as top also centres it vertically, since the diameter
    // is the height less two margins. The inner dot has a radius of a quarter of the size, so it
    // is half as wide as the groove.
    const QRectF square((width() - size) / 2, m_margin, size, size);
    m_painter->paint(painter, square.topLeft(), square.size());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(m_selected ? MainColors::ultraLight : MainColors::middle2));
    painter.drawEllipse(square.center(), size / 4, size / 4);
}

TabTitleText::TabTitleText(QString text, QWidget* parent) : QWidget(parent), m_text(std::move(text)) {}

void TabTitleText::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    // The strip has no layout, so for a title that isn't hidden this request reaches it as a
    // `LayoutRequest`, and `MyTabBar::event` aligns the new width.
    updateGeometry();
    update();
}

// Rounds up and adds a pixel, so that a title given its natural width isn't cut by the elision in
// `paintEvent`: an advance of 40.2 gives 42.
QSize TabTitleText::sizeHint() const {
    const QFontMetricsF metrics(font());
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))) + 1,
                 static_cast<int>(std::ceil(metrics.height())));
}

void TabTitleText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QString shown = QFontMetricsF(font()).elidedText(m_text, Qt::ElideRight, width());
    painter.drawText(QRectF(rect()), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// `w` is the strip's width, while `window` picks the size class; the tablet test comes first and
// wins over the small one. In each class the slot and two side margins add up to `w`, which
// centres the fixed slot: 400 in the last class gives 50 + 300 + 50.
MyTabBar::Dimensions MyTabBar::dimensions(double w, const QSizeF& window) {
    if (Responsive::isTablet(window)) {
        return {w / 4, w / 2, 56, 8, 32, 8, 8, 32};
    }
    if (ResponsiveBuilder::wouldUseSmall(window.toSize())) {
        return {w / 16, w * 14 / 16, 22, 2, 14, 0, 3, 14};
    }
    return {w / 8, w * 6 / 8, 32, 3, 24, 0, 8, Responsive::isStandard(window) ? 18.0 : 16.0};
}

MyTabBar::MyTabBar(PageController* pageController, std::vector<QString> titles, int currentIndex,
                   std::optional<double> width, QWidget* parent)
    : QWidget(parent),
      m_pageController(pageController),
      m_titles(std::move(titles)),
      m_currentIndex(currentIndex),
      m_width(width),
      m_shift(currentIndex) {
    // Its flick jumps to the first or the last page; no pager around it takes that drag.
    KineticScroll::keepOwnDrag(this);
    for (std::size_t i = 0; i < m_titles.size(); ++i) {
        m_dots.push_back(new GrooveDot(static_cast<int>(i) == currentIndex, 8, this));
    }
    for (const QString& title : m_titles) {
        auto* text = new TabTitleText(title, this);
        // A tap on a title is the strip's: it changes the page.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_titleWidgets.emplace_back(text);
    }
    placeTitleWidgets();
}

// The text is stored even while another widget stands in the title's place, so `setTitleWidget`
// with null later brings back a plain title with the latest text.
void MyTabBar::setTitle(int index, const QString& title) {
    if (index < 0 || index > lastPageIndex()) return;
    m_titles[static_cast<std::size_t>(index)] = title;
    if (auto* text = dynamic_cast<TabTitleText*>(titleWidget(index))) {
        text->setText(title);
    }
}

// Deletes the view that was in the slot and makes the strip the parent of the new one. With an
// index out of range nothing is taken over, and the widget stays with the caller.
void MyTabBar::setTitleWidget(int index, QWidget* widget) {
    if (index < 0 || index > lastPageIndex()) return;
    QPointer<QWidget>& slot = m_titleWidgets[static_cast<std::size_t>(index)];
    delete slot.data();
    if (!widget) {
        auto* text = new TabTitleText(m_titles[static_cast<std::size_t>(index)], this);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        widget = text;
    }
    slot = widget;
    widget->setParent(this);
    // `setParent` hides a widget, and a child added to a visible parent stays hidden until it is
    // shown.
    widget->show();
    placeTitleWidgets();
}

QWidget* MyTabBar::titleWidget(int index) const {
    if (index < 0 || index > lastPageIndex()) return nullptr;
    return m_titleWidgets[static_cast<std::size_t>(index)].data();
}

// Runs at every step of the shift animation as well as on resizes and layout requests. A title
// widget deleted elsewhere leaves a null pointer in its slot and is passed over.
void MyTabBar::placeTitleWidgets() {
    const Dimensions d = dimensions();
    // The row moves left by one slot for each page of shift. With a margin of 50, a slot of 300
    // and shift 1 the row starts at -250, which puts title 1 at 50, in the fixed slot.
    const double rowLeft = d.sideMargin - m_shift * d.slotWidth;
    const QFont font = kitFont(d.fontSize, 700);
    for (std::size_t i = 0; i < m_titleWidgets.size(); ++i) {
        QWidget* widget = m_titleWidgets[i];
        if (!widget) continue;
        const int index = static_cast<int>(i);
        // Every title, plain or editable, in the strip's one style.
        if (!isKitFont(widget->font(), font)) {
            widget->setFont(font);
        }
        const QColor color = QColor::fromRgba(index == m_currentIndex ? MainColors::ultraLight : MainColors::light1);
        if (widget->palette().color(QPalette::WindowText) != color) {
            QPalette palette = widget->palette();
            palette.setColor(QPalette::WindowText, color);
            widget->setPalette(palette);
        }
        // The current title is centred in its slot; a neighbour sits at the slot's inner
        // edge, so that it peeks in from the side margin.
        const double slotLeft = rowLeft + static_cast<double>(i) * d.slotWidth;
        // Measured after the font is set, since the natural width depends on it. In the example
        // above, titles 100 wide land at -50, 150 and 350: the left one ends at the margin's edge,
        // and 50 pixels of the right one show.
        const double w = std::min<double>(widget->sizeHint().width(), d.slotWidth);
        double left = slotLeft + (d.slotWidth - w) / 2;
        if (index > m_currentIndex) left = slotLeft;
        if (index < m_currentIndex) left = slotLeft + d.slotWidth - w;
        widget->setGeometry(static_cast<int>(std::lround(left)), 0, static_cast<int>(std::lround(w)),
                            static_cast<int>(std::lround(d.stripHeight - d.thickness)));
    }
}

bool MyTabBar::event(QEvent* event) {
    // A title whose natural width changed (a new text, its editor shown) asks to be placed.
    if (event->type() == QEvent::LayoutRequest) {
        placeTitleWidgets();
    }
    return QWidget::event(event);
}

// Without a fixed width the strip measures itself by the window, not by its own widget width.
double MyTabBar::stripWidth() const { return m_width.value_or(Responsive::windowSize(this).width()); }

MyTabBar::Dimensions MyTabBar::dimensions() const { return dimensions(stripWidth(), Responsive::windowSize(this)); }

QSize MyTabBar::sizeHint() const {
    const Dimensions d = dimensions();
    return QSize(static_cast<int>(stripWidth()),
                 static_cast<int>(std::ceil(d.stripHeight + d.dotRowHeight + 2 * d.dotRowMargin)));
}

// Moves the pages only; the strip's own index changes later, through `setCurrentIndex`. Indexes
// out of range are dropped here, which the tap and flick handlers rely on.
void MyTabBar::_changeToPage(int index) {
    if (index < 0 || index > lastPageIndex() || !m_pageController) {
        return;
    }
    m_pageController->animateToPage(index, kPageAnimation);
}

void MyTabBar::setCurrentIndex(int index) {
    if (index == m_currentIndex) {
        return;
    }
    m_currentIndex = index;
    for (std::size_t i = 0; i < m_dots.size(); ++i) {
        m_dots[i]->setSelected(static_cast<int>(i) == index);
    }
    // Colours and alignment switch to the new title at once, while the row still stands at its old
    // shift and then slides.
    placeTitleWidgets();
    // Taking the present shift lets a change during a running slide go on from where the row is.
    m_shiftFrom = m_shift;
    m_shiftAnimation.setValue(0);
    m_shiftAnimation.animateTo(1, [this] {
        m_shift =
            m_shiftFrom + (m_currentIndex - m_shiftFrom) * Curves::fastOutSlowIn.transform(m_shiftAnimation.value());
        placeTitleWidgets();
        update();
    });
}

void MyTabBar::resizeEvent(QResizeEvent*) {
    layoutDots();
    placeTitleWidgets();
}

void MyTabBar::layoutDots() {
    const Dimensions d = dimensions();
    const int size = static_cast<int>(d.dotRowHeight);
    const int count = static_cast<int>(m_dots.size());
    // The dots are squares as high as their row, centred as a group: three of 24 in a width of 400
    // start at (400 - 72) / 2 = 164.
    const int left = (width() - count * size) / 2;
    const int top = static_cast<int>(d.stripHeight + d.dotRowMargin);
    for (int i = 0; i < count; ++i) {
        m_dots[i]->setGeometry(left + i * size, top, size, size);
        // The margin a dot keeps follows the window's class.
        m_dots[i]->setMargin(d.dotMargin);
    }
}

void MyTabBar::paintEvent(QPaintEvent*) {
    const Dimensions d = dimensions();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setClipRect(QRectF(0, 0, width(), d.stripHeight));
    const double rowLeft = d.sideMargin - m_shift * d.slotWidth;
    // The titles are child views over the strip; the row's bottom border, then the pill fixed
    // under the middle slot.
    painter.fillRect(QRectF(rowLeft, d.stripHeight - d.thickness, d.slotWidth * m_titles.size(), d.thickness),
                     QColor::fromRgba(MainColors::middle1));
    QPainterPath pill;
    const QRectF pillRect(d.sideMargin, d.stripHeight - d.thickness, d.slotWidth, d.thickness);
    pill.addRoundedRect(pillRect, std::min(100.0, d.thickness / 2), std::min(100.0, d.thickness / 2));
    painter.fillPath(pill, QColor::fromRgba(MainColors::ultraLight));
}

void MyTabBar::mousePressEvent(QMouseEvent* event) {
    m_pressAt = event->position();
    m_lastMove = event->position();
    m_dragged = false;
}

void MyTabBar::mouseMoveEvent(QMouseEvent* event) {
    if (!m_lastMove) {
        return;
    }
    const double delta = event->position().x() - m_lastMove->x();
    m_lastMove = event->position();
    // Measured from the press, and kept once set: a pointer that moves away and comes back no
    // longer makes a tap. `m_pressAt` is set and cleared together with `m_lastMove`, so it has a
    // value here.
    if (std::abs(event->position().x() - m_pressAt->x()) > 2) {
        m_dragged = true;
    }
    // A fast flick in one update jumps to the first or the last page, not to the next.
    if (delta > 8) {
        _changeToPage(0);
    } else if (delta < -8) {
        _changeToPage(lastPageIndex());
    }
}

void MyTabBar::mouseReleaseEvent(QMouseEvent* event) {
    // Read before the resets below, which clear the press it depends on.
    const bool tap = m_pressAt && !m_dragged;
    m_pressAt.reset();
    m_lastMove.reset();
    const Dimensions d = dimensions();
    if (!tap || event->position().y() > d.stripHeight) {
        return;
    }
    const double rowLeft = d.sideMargin - m_shift * d.slotWidth;
    // Rounding down matters left of the first title: with the row at 50 and a slot of 300, x = 20
    // gives -0.1 and so -1, which `_changeToPage` drops, where a plain cast would give page 0.
    const int index = static_cast<int>(std::floor((event->position().x() - rowLeft) / d.slotWidth));
    _changeToPage(index);
}

KitPageView::KitPageView(PageController* controller, std::vector<QWidget*> pages,
                         std::function<void(int)> onPageChanged, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_pages(std::move(pages)), m_onPageChanged(std::move(onPageChanged)) {
    for (QWidget* page : m_pages) {
        page->setParent(this);
    }
    KineticPager::Hooks hooks;
    // The pager keeps no position of its own in these hooks: it reads and moves the controller's,
    // so drags and strip taps act on the same value.
    hooks.position = [this] { return m_controller->page(); };
    hooks.moveTo = [this](double page) { m_controller->jumpToPage(page); };
    hooks.animateTo = [this](int page) { m_controller->animateToPage(page, kSettleDuration); };
    hooks.settled = [this](int page) {
        if (m_onPageChanged) m_onPageChanged(page);
    };
    m_pager = new KineticPager(this, static_cast<int>(m_pages.size()), std::move(hooks));
    // The controller offers no way to remove a listener, so it must not move any more once this
    // view is gone.
    m_controller->addListener([this] { place(); });
    m_controller->addSettledListener([this] { m_pager->settle(); });
}

void KitPageView::resizeEvent(QResizeEvent*) { place(); }

void KitPageView::place() {
    const double offset = m_controller->page() * width();
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        // Page 0.5 in a view 400 wide gives an offset of 200, with page 0 at -200 and page 1 at
        // 200.
        m_pages[i]->setGeometry(static_cast<int>(std::lround(i * width() - offset)), 0, width(), height());
    }
}

MyTabView::MyTabView(std::vector<QString> titles, std::vector<QWidget*> pages, double width, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Starts at index 0, in step with the controller's default page and `m_currentIndex`.
    m_bar = new MyTabBar(&m_controller, std::move(titles), 0, width);
    column->addWidget(m_bar);
    column->addWidget(new KitPageView(&m_controller, std::move(pages),
                                      [this](int page) {
                                          m_currentIndex = page;
                                          m_bar->setCurrentIndex(page);
                                      }),
                      1);
}

}  // namespace lw
