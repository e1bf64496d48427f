/*
 * Provides the hand-painted building blocks of the list screens, from the see-through background
 * to the scrolling body. Most of them keep a little state, ask for a repaint when it changes and
 * draw from fixed measures, so the numbers in a size hint, in the placing of children and in the
 * painting have to be changed together. The background does its costly work late: its setters just
 * drop the blurred picture, and the next paint makes it anew. The body swaps between a loading
 * indicator and a column of rows that it owns.
 */
#include "screens/list_views.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/gaussian_blur.h"
#include "uikit/indicators.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/navigator.h"
#include "uikit/responsive.h"
#include "uikit/scroll_shadow_indicator.h"
#include "uikit/tabs.h"

namespace lw {

// Takes the child over and keeps it at its own full size. `options` is kept as a function, so
// refresh() can ask for the current values each time.
SeeThroughListBackground::SeeThroughListBackground(QWidget* child, SeeThroughOptionsSource options, QWidget* parent)
    : QWidget(parent), m_child(child), m_source(std::move(options)) {
    if (m_child) m_child->setParent(this);
    refresh();
}

void SeeThroughListBackground::refresh() {
    const SeeThroughOptions next = m_source ? m_source() : SeeThroughOptions{};
    // An unchanged answer keeps the finished blur, so calling this at every list rebuild is cheap.
    // Without a finished blur it always repaints.
    if (!(next == m_options) || m_blurred.isNull()) {
        m_options = next;
        m_blurred = {};
        update();
    }
}

// Blur that is switched off and a sigma of 0 come to the same: nullopt, and nothing is blurred.
std::optional<double> SeeThroughListBackground::blurSigma() const {
    if (m_options.blurEnabled && m_options.blurSigma > 0) return m_options.blurSigma;
    return std::nullopt;
}

// A picture given here isn't tied to the window: with m_route cleared, paintEvent() stretches it
// over the widget. It also keeps captureBehind() from replacing it, unless it is a null image.
void SeeThroughListBackground::setBehind(QImage behind) {
    m_behind = std::move(behind);
    m_route = nullptr;
    m_blurred = {};
    update();
}

void SeeThroughListBackground::captureBehind() {
    // The first picture stays: showing the widget again doesn't capture again.
    if (!m_behind.isNull()) return;
    // Inside a route, what lies behind the list is the window as the route found it (the
    // route's blurred backdrop for a dialog) under the route's dimming.
    OverlayRoute* route = OverlayNavigator::routeOf(this);
    if (!route) return;
    const QImage& behind = !route->behind().isNull() ? route->behind() : route->backdrop();
    if (behind.isNull()) return;
    m_behind = behind;
    m_route = route;
    m_blurred = {};
}

// Waits for the show, as the route is looked up from this widget's place in the widget tree, which
// the constructor can't count on.
void SeeThroughListBackground::showEvent(QShowEvent*) { captureBehind(); }

void SeeThroughListBackground::resizeEvent(QResizeEvent*) {
    if (m_child) m_child->setGeometry(rect());
}

void SeeThroughListBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!isEnabled(m_options)) {
        // With see-through off, the list gets an opaque dark ground.
        painter.fillRect(rect(), QColor::fromRgba(MainColors::dark));
        return;
    }
    const std::optional<double> sigma = blurSigma();
    // Without blur the fill is transparent: what lies behind shows as it is.
    if (!sigma || m_behind.isNull()) return;
    painter.setClipRect(rect());
    // Made at the first paint that needs it and kept for the later ones. m_behind is left as it
    // was, so another sigma can start from the sharp picture.
    if (m_blurred.isNull()) {
        if (m_route) {
            // The whole window, at half resolution: at these sigmas it looks the same and
            // costs a quarter.
            m_blurred = m_behind.scaled(m_behind.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // Halving the ratio with the pixels keeps the logical size. A window of 1600 x 1200
            // pixels at ratio 2 becomes 800 x 600 at ratio 1, which is 800 x 600 logical both
            // times.
            m_blurred.setDevicePixelRatio(m_behind.devicePixelRatio() / 2);
        } else {
            m_blurred = m_behind.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        // Sigma is in logical pixels, so it is scaled to the picture's own: 20 stays 20 on a
        // picture at ratio 1 and becomes 40 at ratio 2.
        gaussianBlur(m_blurred, *sigma * m_blurred.devicePixelRatio());
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_route) {
        // The picture stays where it lies in the window while the list slides over it.
        const QPointF origin = -QPointF(mapTo(m_route, QPoint(0, 0)));
        // The origin is the widget's place in the route, negated. A panel at x 500 draws the
        // picture from x -500, so its left edge shows what lies at 500 in the window. mapTo()
        // needs the route to be an ancestor of this widget.
        painter.drawImage(QRectF(origin, QSizeF(m_blurred.size()) / m_blurred.devicePixelRatio()), m_blurred);
        if (m_route->scrim().alpha() > 0) painter.fillRect(rect(), m_route->scrim());
    } else {
        painter.drawImage(QRectF(rect()), m_blurred);
    }
}

ListScreenHeader::ListScreenHeader(SidePanelSide side, QString title, QWidget* parent)
    : QWidget(parent), m_side(side), m_title(std::move(title)), m_close(new SidePanelCloseButton(side, this)) {
    // Sets m_landscape and the button's place at once, so that sizeHint() is usable before the
    // first resize.
    place();
}

// Follows the orientation that place() last stored. With a close button 40 high, landscape gives
// 32 + 40 + 12 = 84, where title and button share a line, and portrait gives 116, where the title
// stands below the button.
QSize ListScreenHeader::sizeHint() const {
    const int closeHeight = m_close->sizeHint().height();
    if (m_landscape) return QSize(300, 32 + std::max(closeHeight, 30) + 12);
    return QSize(300, 15 + closeHeight + 15 + 16 + 30);
}

// In landscape the title takes what the button leaves. At width 400 with a button 40 wide, a left
// panel has its title from 24 to 324 and a right panel from 76 to 376. In portrait it starts at 86
// for a button 40 high and ends at 116, the height of the hint.
QRectF ListScreenHeader::titleRect() const {
    const QSize close = m_close->sizeHint();
    if (m_landscape) {
        const double left = m_side == SidePanelSide::left ? 24 : 24 + close.width() + 12;
        const double right = m_side == SidePanelSide::left ? width() - 24 - close.width() - 12 : width() - 24;
        return QRectF(left, 32, std::max(0.0, right - left), std::max(close.height(), 30));
    }
    const double top = 15 + close.height() + 15 + 16;
    return QRectF(23, top, std::max(0, width() - 46), 30);
}

void ListScreenHeader::place() {
    m_landscape = Responsive::isLandscape(Responsive::windowSize(this));
    const QSize close = m_close->sizeHint();
    if (m_landscape) {
        // The button goes to the panel's inner edge: right in a left panel, left in a right one.
        const int x = m_side == SidePanelSide::left ? width() - 24 - close.width() : 24;
        m_close->setGeometry(x, 32, close.width(), close.height());
    } else {
        m_close->setGeometry(23, 15, close.width(), close.height());
    }
    // The hint depends on the orientation, which may just have changed.
    updateGeometry();
}

void ListScreenHeader::resizeEvent(QResizeEvent*) { place(); }
// The window may be a different one by now than at construction, so the orientation is read again.
void ListScreenHeader::showEvent(QShowEvent*) { place(); }

void ListScreenHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(kitFont(20, 700));
    painter.setPen(QColor::fromRgba(MainColors::ultraLight));
    const QRectF rect = titleRect();
    painter.drawText(rect, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(m_title, Qt::ElideRight, static_cast<int>(rect.width())));
}

ListSearchField::ListSearchField(std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent), m_edit(new QLineEdit(this)) {
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(QStringLiteral("Search..."));
    m_edit->setFont(kitFont(14, 400));
    QPalette palette = m_edit->palette();
    // The edit paints no ground of its own, which lets the rounded fill from paintEvent() show
    // through.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, QColor::fromRgba(MainColors::ultraLight));
    palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(MainColors::light1));
    m_edit->setPalette(palette);
    m_edit->setAttribute(Qt::WA_TranslucentBackground);
    // textChanged also fires for setText(), so text set from code reaches the callback as well as
    // typed text.
    QObject::connect(m_edit, &QLineEdit::textChanged, this, [onChanged = std::move(onChanged)](const QString& text) {
        if (onChanged) onChanged(text);
    });
}

// Keeps the pointer, not the colour. What it points to must outlive this widget, and it must not
// be null, since paintEvent() reads through it.
void ListSearchField::setFill(const QRgb* fill) {
    m_fill = fill;
    update();
}

// 48 is the 12 margin, the 24 icon and a gap of 12; the 60 adds a right margin of 12. A field 300
// wide gives the edit 48 to 288.
void ListSearchField::resizeEvent(QResizeEvent*) { m_edit->setGeometry(48, 0, std::max(0, width() - 60), height()); }

void ListSearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(path, QColor::fromRgba(*m_fill));
    KitContent::icon(QStringLiteral("search"), 24, QColor::fromRgba(MainColors::light1))
        .paint(painter, QRectF(12, (height() - 24) / 2.0, 24, 24));
}

KitSwitch::KitSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), m_value(value), m_onChanged(std::move(onChanged)) {
    setCursor(Qt::PointingHandCursor);
}

// Doesn't call m_onChanged, so an owner can bring the switch into line with its own state without
// setting off another change.
void KitSwitch::setValue(bool value) {
    if (m_value != value) {
        m_value = value;
        update();
    }
}

void KitSwitch::mousePressEvent(QMouseEvent* event) { event->setAccepted(m_tap.press(event)); }

void KitSwitch::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_tap.release(event, this)) return;
    // The value is switched before the callback runs, so a setValue() with the same value from
    // inside it does nothing.
    m_value = !m_value;
    update();
    if (m_onChanged) m_onChanged(m_value);
}

void KitSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(0, 0, 44, 24).translated((width() - 44) / 2.0, (height() - 24) / 2.0);
    QPainterPath path;
    path.addRoundedRect(track, 12, 12);
    if (m_value) {
        painter.fillPath(path, GradientColors::gradientAccent(track));
    } else {
        painter.fillPath(path, QColor::fromRgba(MainColors::middle2));
    }
    // A knob of 18 with 3 around it fills the track's 24. It starts 3 from the track's left when
    // off and 44 - 3 - 18 = 23 when on.
    const double d = 18;
    const double x = m_value ? track.right() - 3 - d : track.left() + 3;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(m_value ? MainColors::ultraLight : MainColors::light1));
    painter.drawEllipse(QRectF(x, track.top() + 3, d, d));
}

UniverseSwitchRow::UniverseSwitchRow(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), m_switch(new KitSwitch(value, std::move(onChanged), this)) {}

// Repaints even if the switch already holds the value: a tap changes the switch by itself, and the
// label's colour has to follow.
void UniverseSwitchRow::setValue(bool value) {
    m_switch->setValue(value);
    update();
}

QColor UniverseSwitchRow::labelColor() const {
    return QColor::fromRgba(m_switch->value() ? MainColors::ultraLight : MainColors::light1);
}

// Label, a gap of 8 and the switch: a label 160 wide gives 212. resizeEvent() and paintEvent()
// must use the same font and text, or the label and the switch drift apart.
QSize UniverseSwitchRow::sizeHint() const {
    const QFontMetrics metrics(kitFont(14, 400));
    return QSize(metrics.horizontalAdvance(QStringLiteral("Include other Universes")) + 8 + 44, 24);
}

void UniverseSwitchRow::resizeEvent(QResizeEvent*) {
    const QFontMetrics metrics(kitFont(14, 400));
    const int x = metrics.horizontalAdvance(QStringLiteral("Include other Universes")) + 8;
    m_switch->setGeometry(x, (height() - 24) / 2, 44, 24);
}

void UniverseSwitchRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(kitFont(14, 400));
    painter.setPen(labelColor());
    painter.drawText(QRectF(0, 0, m_switch->x(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("Include other Universes"));
}

ListBody::ListBody(QWidget* parent)
    : QWidget(parent), m_scroll(new QScrollArea), m_column(new QWidget), m_layout(new QVBoxLayout(m_column)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // This stretch stays the last item for good. It pushes a short list to the top, and setRows()
    // counts on it.
    m_layout->addStretch(1);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list is dragged or wheeled; its shadows tell that more lies beyond the edge.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(m_column);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Must come after setWidget(), which turns auto fill on for the widget it is given; the column
    // would otherwise hide the background.
    m_column->setAutoFillBackground(false);
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = m_scroll->palette();
    palette.setColor(QPalette::Window, Qt::transparent);
    m_scroll->setPalette(palette);
    // Touch, mouse and trackpad drag the list from any row, as a finger does.
    KineticScroll::enable(m_scroll);
    m_shadows = new ScrollShadowIndicator(m_scroll, this);
}

void ListBody::showLoading() {
    // A rebuild during loading keeps the running indicator rather than starting a second one.
    if (m_loading) return;
    m_loading = new LoadingIndicator(this);
    m_shadows->hide();
    m_loading->setGeometry(rect());
    m_loading->show();
}

void ListBody::setRows(const std::vector<QWidget*>& rows) {
    if (m_loading) {
        delete m_loading;
        m_loading = nullptr;
        m_shadows->show();
    }
    // Stops at 1 to leave the stretch in place.
    while (m_layout->count() > 1) {
        QLayoutItem* item = m_layout->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deleted from the event loop, as a row may still be handling the event that led here;
            // hiding it takes it off the screen meanwhile.
            w->deleteLater();
        }
        // takeAt() hands the item over to the caller, and deleting it doesn't delete the widget.
        delete item;
    }
    int at = 0;
    for (QWidget* row : rows) {
        // A row keeps its own height: more rows than fit make the list scroll rather than
        // squeeze every row until its lines are cut.
        row->setSizePolicy(row->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        // Inserted by index so that rows land before the stretch: three rows take 0 to 2 and the
        // stretch moves to 3. The column becomes their parent.
        m_layout->insertWidget(at++, row);
    }
}

std::vector<QWidget*> ListBody::rows() const {
    std::vector<QWidget*> rows;
    for (int i = 0; i < m_layout->count(); ++i) {
        // The stretch is an item without a widget and is passed over.
        if (QWidget* w = m_layout->itemAt(i)->widget()) rows.push_back(w);
    }
    return rows;
}

void ListBody::resizeEvent(QResizeEvent*) {
    m_shadows->setGeometry(rect());
    if (m_loading) m_loading->setGeometry(rect());
}

void ListTopArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(0, 0, 0, 255));
    gradient.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(rect(), gradient);
}

KitLabel::KitLabel(QString text, QFont font, QColor color, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_font(std::move(font)), m_color(std::move(color)) {
    // Presses go through to whatever holds the label, so a label on a tappable widget doesn't
    // block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KitLabel::setText(QString text) {
    if (text != m_text) {
        m_text = std::move(text);
        updateGeometry();
        update();
    }
}

void KitLabel::setColor(QColor color) {
    m_color = std::move(color);
    update();
}

void KitLabel::setMargins(QMargins margins) {
    m_margins = margins;
    updateGeometry();
}

void KitLabel::setItalic(bool italic) {
    m_font.setItalic(italic);
    update();
}

// The margins count as part of the size: text of 50 x 17 with margins of 4 all round gives 58 x
// 25.
QSize KitLabel::sizeHint() const {
    const QFontMetrics metrics(m_font);
    return QSize(metrics.horizontalAdvance(m_text), metrics.height()).grownBy(m_margins);
}

// No width is claimed for the text, so a layout may narrow the label and paintEvent() shortens the
// text with an ellipsis.
QSize KitLabel::minimumSizeHint() const { return QSize(0, QFontMetrics(m_font).height()).grownBy(m_margins); }

void KitLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(m_font);
    painter.setPen(m_color);
    const QRect area = rect().marginsRemoved(m_margins);
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(m_text, Qt::ElideRight, area.width()));
}

}  // namespace lw
