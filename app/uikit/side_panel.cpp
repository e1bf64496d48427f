#include "uikit/side_panel.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollEvent>
#include <QScrollPrepareEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/easing.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/responsive.h"
#include "uikit/tap.h"

namespace lw {

QString toString(SidePanelSide side) {
    return side == SidePanelSide::left ? QStringLiteral("SidePanelSide.left") : QStringLiteral("SidePanelSide.right");
}

namespace {

// The panel's backdrop: black at 54 %; lists inside may add their own background.
constexpr QColor kPanelScrim(0, 0, 0, 138);

class SidePanelFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kPanelScrim); }
};

// A Material icon glyph rendered once into an image at twice its size.
QImage glyphImage(const QString& name, int size, QRgb color) {
    QImage image(size * 2, size * 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(2);
    QPainter painter(&image);
    KitContent::icon(name, size, QColor::fromRgba(color)).paint(painter, QRectF(0, 0, size, size));
    return image;
}

// The add icon as a cross: a plus of the kit's light colour turned by 45 degrees.
QImage crossIcon32() {
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(2);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(16, 16);
    painter.rotate(45);
    painter.setPen(QPen(QColor::fromRgba(MainColors::ultraLight), 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(-8, 0), QPointF(8, 0));
    painter.drawLine(QPointF(0, -8), QPointF(0, 8));
    return image;
}

// A cloud with the sun behind it and rain below, in one colour (the shape tinted).
QImage cloudSunRainPicture() {
    static const QImage picture = [] {
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        image.setDevicePixelRatio(2);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = QColor::fromRgba(MainColors::ultraLight);
        painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(15, 8), 4.5, 4.5);
        for (int i = 0; i < 5; ++i) {
            const double a = (-170 + i * 45) * M_PI / 180;
            painter.drawLine(QPointF(15 + 6.5 * std::cos(a), 8 + 6.5 * std::sin(a)),
                             QPointF(15 + 8.5 * std::cos(a), 8 + 8.5 * std::sin(a)));
        }
        QPainterPath cloud;
        cloud.setFillRule(Qt::WindingFill);
        cloud.addEllipse(QPointF(9, 14), 5, 4.5);
        cloud.addEllipse(QPointF(14, 12), 5.5, 5.5);
        cloud.addRoundedRect(QRectF(4, 13, 16, 5.5), 2.5, 2.5);
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        painter.drawPath(cloud.simplified());
        painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
        for (double x : {7.0, 12.0, 17.0}) {
            painter.drawLine(QPointF(x, 20.5), QPointF(x - 1.5, 23));
        }
        return image;
    }();
    return picture;
}

// The closed bar's handle: up arrow, title, a gap and the weather picture, centred.
class BottomSheetHandle : public QWidget {
public:
    BottomSheetHandle() {
        setObjectName(QStringLiteral("bottom_drawer_open_button_key"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return QSize(static_cast<int>(std::ceil(rowWidth())), 40); }

protected:
    void paintEvent(QPaintEvent*) override {
        // Both icons are made on first use and kept for the life of the process.
        static const QImage upArrowIcon = glyphImage(QStringLiteral("expand_less"), 40, MainColors::ultraLight);
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        double x = (width() - rowWidth()) / 2;
        const double cy = height() / 2.0;
        painter.drawImage(QRectF(x, cy - 20, 40, 40), upArrowIcon);
        x += 40;
        painter.setFont(font());
        painter.setPen(QColor::fromRgba(MainColors::ultraLight));
        painter.drawText(QRectF(x, 0, textWidth(), height()), Qt::AlignVCenter | Qt::AlignLeft, title());
        x += textWidth() + 10;
        painter.drawImage(QRectF(x, cy - 12, 24, 24), cloudSunRainPicture());
    }

private:
    static QString title() { return QStringLiteral("Global Ambiences"); }
    QFont font() const { return kitFont(14, 400); }
    double textWidth() const { return QFontMetricsF(font()).horizontalAdvance(title()); }
    double rowWidth() const { return 40 + textWidth() + 10 + 24; }
};

// The sheet's last panel: as tall as it asks while the sheet has room, and scrolled by
// dragging once the sheet has reached its cap.
class SheetScroll : public QScrollArea {
public:
    explicit SheetScroll(QWidget* panel) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setWidget(panel);
        // The sheet's own background shows through.
        viewport()->setAutoFillBackground(false);
        QPalette transparent = palette();
        transparent.setColor(QPalette::Window, Qt::transparent);
        setPalette(transparent);
        KineticScroll::enable(this);
    }
    QSize sizeHint() const override {
        QWidget* panel = widget();
        const int width = viewport()->width() > 1 ? viewport()->width() : panel->width();
        const int height = panel->hasHeightForWidth() ? panel->heightForWidth(width) : panel->sizeHint().height();
        return QSize(panel->sizeHint().width(), height);
    }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        // Its height follows its width.
        if (event->size().width() != event->oldSize().width()) updateGeometry();
    }
};

// The modal sheet: a close control, then the panels inside the insets, the last one
// taking the room that is left. Dragged down from anywhere on it, it follows the pointer; let
// go past half its height or flung down, it closes, otherwise it goes back up.
class BottomSheetContent : public QWidget {
public:
    BottomSheetContent(const std::vector<PanelBuilder>& children, QMarginsF insets) {
        auto* inner = new QWidget;
        auto* column = new QVBoxLayout(inner);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* close = new CircleButtonless(inner);
        column->addWidget(close);
        auto* body = new QWidget(inner);
        auto* bodyLayout = new QVBoxLayout(body);
        bodyLayout->setContentsMargins(insets.toMargins());
        bodyLayout->setSpacing(0);
        for (std::size_t i = 0; i < children.size(); ++i) {
            QWidget* child = children[i]();
            const bool last = i + 1 == children.size();
            bodyLayout->addWidget(last ? new SheetScroll(child) : child, last ? 1 : 0);
        }
        column->addWidget(body, 1);
        QWidget* background =
            CustomBottomSheet::seeThroughBackground ? CustomBottomSheet::seeThroughBackground(inner) : nullptr;
        m_seeThrough = background != nullptr;
        m_inner = inner;
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(m_seeThrough ? background : inner);
        QScroller* scroller = KineticScroll::enable(this, Qt::Vertical);
        QObject::connect(scroller, &QScroller::stateChanged, this, [this](QScroller::State state) {
            if (state == QScroller::Inactive && height() > 0 && m_dragOffset >= height() - 0.5 && onDismissed) {
                onDismissed();
            }
        });
    }
    bool isSeeThrough() const { return m_seeThrough; }
    // How far the sheet has been dragged down from its open place.
    double dragOffset() const { return m_dragOffset; }
    // The sheet's place follows a drag; a drag that ends at the bottom closes it.
    std::function<void()> onDragged;
    std::function<void()> onDismissed;
    // The see-through background lays its child out by hand and asks for no size of its
    // own: the sheet is as tall as the panels in it, whichever way they lie.
    QSize sizeHint() const override { return m_inner->sizeHint(); }
    QSize minimumSizeHint() const override { return m_inner->minimumSizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), m_seeThrough ? QColor(0, 0, 0, 138) : QColor::fromRgba(MainColors::bottomDrawerColor));
    }
    // A press on the sheet is the sheet's, not the barrier's behind it.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void resizeEvent(QResizeEvent*) override {
        // At rest either open or closed.
        QScroller::scroller(this)->setSnapPositionsY({0.0, static_cast<double>(height())});
    }
    // The scroller's content position is the sheet's height less the drag: open at the end
    // of the range, closed at its start.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ScrollPrepare) {
            auto* prepare = static_cast<QScrollPrepareEvent*>(event);
            prepare->setViewportSize(size());
            prepare->setContentPosRange(QRectF(0, 0, 0, height()));
            prepare->setContentPos(QPointF(0, height() - m_dragOffset));
            prepare->accept();
            return true;
        }
        if (event->type() == QEvent::Scroll) {
            const double y = static_cast<QScrollEvent*>(event)->contentPos().y();
            m_dragOffset = std::clamp(height() - y, 0.0, static_cast<double>(height()));
            if (onDragged) onDragged();
            return true;
        }
        return QWidget::event(event);
    }

private:
    bool m_seeThrough = false;
    QWidget* m_inner = nullptr;
    double m_dragOffset = 0;
    // The whole icon area of the close control reacts to a tap.
    class CircleButtonless : public QWidget {
    public:
        explicit CircleButtonless(QWidget* parent) : QWidget(parent) {
            setObjectName(QStringLiteral("bottom_drawer_close_button_key"));
            setFixedHeight(40);
        }

    protected:
        void paintEvent(QPaintEvent*) override {
            static const QImage downArrowIcon = glyphImage(QStringLiteral("expand_more"), 40, MainColors::ultraLight);
            QPainter painter(this);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF((width() - 40) / 2.0, 0, 40, 40), downArrowIcon);
        }
        void mouseReleaseEvent(QMouseEvent* event) override {
            if (m_tap.release(event, QRectF((width() - 40) / 2.0, 0, 40, 40))) {
                OverlayNavigator::of(this).pop();
            }
        }
        void mousePressEvent(QMouseEvent* event) override {
            m_tap.press(event);
            event->accept();
        }

    private:
        TapTracker m_tap;
    };
};

}  // namespace

SidePanelRoute::SidePanelRoute(PanelBuilder builder, SidePanelSide side, WidthFunction width)
    : OverlayRoute(Options{true, Qt::transparent, 0, true}), m_side(side), m_width(std::move(width)) {
    m_panel = new SidePanelFrame(this);
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    m_content = builder ? builder() : new QWidget;
    layout->addWidget(m_content);
}

Task<RouteResult> SidePanelRoute::open(const QWidget* context, PanelBuilder builder, SidePanelSide side,
                                       WidthFunction width) {
    return OverlayNavigator::of(context).push(new SidePanelRoute(std::move(builder), side, std::move(width)));
}

void SidePanelRoute::close(const QWidget* context) {
    auto* panel = dynamic_cast<SidePanelRoute*>(OverlayNavigator::routeOf(context));
    if (panel && panel->navigator() && !panel->isCurrent()) {
        panel->slideOutAndRemove();
        return;
    }
    OverlayNavigator::of(context).pop();
}

QRect SidePanelRoute::contentRect() const { return m_panel->geometry(); }

QColor SidePanelRoute::scrim() const { return kPanelScrim; }

void SidePanelRoute::didPush() {
    m_started = true;
    m_animation.animateTo(1, [this] { layoutContent(); });
}

void SidePanelRoute::runExit(std::function<void()> done) {
    m_animation.animateTo(
        0, [this] { layoutContent(); }, std::move(done));
}

void SidePanelRoute::slideOutAndRemove() {
    if (!m_started || !isActive()) {
        return;
    }
    m_animation.animateTo(
        0, [this] { layoutContent(); },
        [this] {
            if (isActive()) {
                navigator()->removeRoute(this);
            }
        });
}

void SidePanelRoute::layoutContent() {
    const QSizeF window = size();
    const bool landscape = Responsive::isLandscape(window);
    const int w = landscape ? static_cast<int>(std::lround(m_width ? m_width(this) : window.width())) : width();
    const double t = m_animation.value();
    const double eased =
        m_animation.isReversing() ? Curves::easeInCubic.transform(t) : Curves::easeOutCubic.transform(t);
    const int offset = static_cast<int>(std::lround((1 - eased) * w));
    const int x = m_side == SidePanelSide::left ? -offset : width() - w + offset;
    m_panel->setGeometry(x, 0, w, height());
}

SidePanelCloseButton::SidePanelCloseButton(SidePanelSide side, QWidget* parent) : QWidget(parent), m_side(side) {
    rebuild();
}

QMarginsF SidePanelCloseButton::headerPadding(const QWidget* context, const QMarginsF& insets) {
    return Responsive::isLandscape(Responsive::windowSize(context)) ? QMarginsF(24, 32, 24, 12) : insets;
}

QSize SidePanelCloseButton::sizeHint() const { return m_landscape ? QSize(48, 48) : QSize(32, 32); }

void SidePanelCloseButton::showEvent(QShowEvent*) { rebuild(); }

void SidePanelCloseButton::resizeEvent(QResizeEvent*) {
    rebuild();
    if (m_button) {
        const QSize size = sizeHint();
        m_button->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                              size.height());
    }
}

void SidePanelCloseButton::rebuild() {
    const bool landscape = Responsive::isLandscape(Responsive::windowSize(this));
    if (m_built == landscape) {
        return;
    }
    m_built = landscape;
    m_landscape = landscape;
    delete m_button;
    auto close = [this] { SidePanelRoute::close(this); };
    if (landscape) {
        m_button = new CircleButton(KitContent::icon(m_side == SidePanelSide::left ? QStringLiteral("arrow_back")
                                                                                   : QStringLiteral("arrow_forward"),
                                                     22, QColor::fromRgba(MainColors::light2)),
                                    close, 32, 48, std::nullopt, this);
    } else {
        m_button = new CustomRoundButton(KitContent::image(crossIcon32(), QSizeF(32, 32)), close, this);
    }
    m_button->show();
    updateGeometry();
}

CustomBottomSheet::CustomBottomSheet(std::vector<PanelBuilder> children, QMarginsF insets, bool handleOnly,
                                     QWidget* parent)
    : QWidget(parent), m_children(std::move(children)), m_insets(insets), m_handleOnly(handleOnly) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The larger of 9 and the window's bottom system inset, which a desktop window lacks.
    column->addSpacing(9);
    m_handle = new BottomSheetHandle;
    column->addWidget(m_handle);
    column->addSpacing(9);
    if (!m_handleOnly && !m_children.empty()) {
        auto* first = new QWidget;
        auto* firstLayout = new QVBoxLayout(first);
        firstLayout->setContentsMargins(m_insets.toMargins());
        firstLayout->addWidget(m_children.front()());
        column->addWidget(first);
    }
    m_fade = new QGraphicsOpacityEffect(this);
    m_fade->setOpacity(1);
    // At rest the bar paints itself: an opacity effect of 1 changes nothing on screen, but a
    // render of the window (a screenshot) draws a child with an effect displaced by its offset.
    m_fade->setEnabled(false);
    setGraphicsEffect(m_fade);
    m_fadeAnimation.setValue(1);
}

double CustomBottomSheet::barOpacity() const { return m_fade->opacity(); }

QSize CustomBottomSheet::sizeHint() const { return QWidget::sizeHint(); }

void CustomBottomSheet::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), QColor::fromRgba(MainColors::bottomDrawerColor));
}

void CustomBottomSheet::mousePressEvent(QMouseEvent* event) {
    if (m_isOpen || !TapTracker::isPrimaryPress(event)) {
        m_pressAt.reset();
        event->ignore();
        return;
    }
    m_pressAt = event->position();
}

void CustomBottomSheet::mouseMoveEvent(QMouseEvent* event) {
    if (m_isOpen || !m_pressAt) {
        event->ignore();
        return;
    }
    const QPointF moved = event->position() - *m_pressAt;
    // The start of a vertical drag, either way, opens the sheet.
    if (std::abs(moved.y()) > 4 && std::abs(moved.y()) >= std::abs(moved.x())) {
        m_pressAt.reset();
        open();
    }
}

void CustomBottomSheet::mouseReleaseEvent(QMouseEvent* event) {
    if (m_isOpen || !m_pressAt || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressAt.reset();
    if (rect().contains(event->position().toPoint())) {
        open();
    }
}

void CustomBottomSheet::open() {
    if (m_isOpen) {
        return;
    }
    m_isOpen = true;
    fadeTo(0);
    spawn(m_lifetime, [this] { return runSheet(); });
}

Task<void> CustomBottomSheet::runSheet() {
    // A sheet on the see-through background shows the window behind it once this bar has
    // faded out, so the picture it takes as it opens leaves the bar out. At opacity 0 the
    // effect draws nothing; the fade takes over again before anything is painted.
    m_fade->setOpacity(0);
    m_fade->setEnabled(true);
    Task<RouteResult> shown = OverlayNavigator::of(this).push(new BottomSheetRoute(m_children, m_insets));
    m_fade->setOpacity(m_fadeAnimation.value());
    m_fade->setEnabled(m_fadeAnimation.value() < 1);
    co_await shown;
    // Reached only while this bar lives: its lifetime cancels the wait when it goes.
    m_isOpen = false;
    fadeTo(1);
}

void CustomBottomSheet::fadeTo(double opacity) {
    m_fadeAnimation.animateTo(opacity, [this] {
        const double value = m_fadeAnimation.value();
        m_fade->setOpacity(value);
        m_fade->setEnabled(value < 1);
    });
}

BottomSheetRoute::BottomSheetRoute(std::vector<PanelBuilder> children, QMarginsF insets)
    // A screen that may lay the sheet on the see-through background needs the window as it
    // was under the sheet, to blur it.
    : OverlayRoute(Options{true, Qt::transparent, 0, static_cast<bool>(CustomBottomSheet::seeThroughBackground)}) {
    auto* sheet = new BottomSheetContent(children, insets);
    sheet->onDragged = [this] { layoutContent(); };
    sheet->onDismissed = [this] { OverlayNavigator::of(this).pop(); };
    m_seeThrough = sheet->isSeeThrough();
    m_sheet = sheet;
    m_sheet->setParent(this);
}

QRect BottomSheetRoute::contentRect() const { return m_sheet->geometry(); }

// The see-through background dims what it shows of the window as the plain sheet does.
QColor BottomSheetRoute::scrim() const { return m_seeThrough ? kPanelScrim : QColor(Qt::transparent); }

void BottomSheetRoute::layoutContent() {
    const int h = std::min(static_cast<int>(0.8 * height()), m_sheet->sizeHint().height());
    const double eased = Curves::fastOutSlowIn.transform(m_animation.value());
    const double dragged = static_cast<BottomSheetContent*>(m_sheet)->dragOffset();
    m_sheet->setGeometry(0, height() - static_cast<int>(std::lround(h * eased - dragged)), width(), h);
}

void BottomSheetRoute::didPush() {
    m_animation.animateTo(1, [this] { layoutContent(); });
}

void BottomSheetRoute::runExit(std::function<void()> done) {
    m_animation.animateTo(
        0, [this] { layoutContent(); }, std::move(done));
}

}  // namespace lw
