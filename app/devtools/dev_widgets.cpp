/*
 * Builds the developer screens out of self-painted widgets: a frame with a title bar above a
 * scrolling column, and the text rows, switch tiles, expandable sections, sliders and progress
 * bars that go into it. Text widgets report a height for a given width, and their paint code
 * repeats the same wrapping arithmetic, so measuring and painting have to change together. Mouse
 * input goes through a tap tracker or a position lookup and ends in a callback given by the owner.
 * The frame's column always ends in a stretch item, and the methods that add or clear rows count
 * on it being last.
 */
#include "devtools/dev_widgets.h"

#include <QClipboard>
#include <QEasingCurve>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/kinetic_scroll.h"

namespace lw {

namespace {

constexpr int kRowPadding = 10;
constexpr int kSidePadding = 16;
constexpr int kDevWidgetsIconSize = 22;

QFont trailingTextFont() { return kitFont(14, 600); }

QColor light(QRgb rgb) { return QColor::fromRgba(rgb); }

// Lines of `text` no wider than `width`: broken between words, and inside a word only
// where the word alone is wider than the line (a folder path, a long file name), so that
// nothing is cut at the row's edge. Newlines start new lines. Gives the height taken.
double layOutLines(QTextLayout& layout, double width, bool centred) {
    // The alignment acts within the line width set below, so a centred line needs no x offset of
    // its own: each line is positioned at x 0.
    QTextOption option(centred ? Qt::AlignHCenter : Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    // Line heights can be fractional; rounding up keeps the last line from being cut when the
    // result becomes a whole row height.
    return std::ceil(y);
}

QTextLayout devRowLayout(const QString& text, const QFont& font) {
    QString lines = text;
    // QTextLayout breaks at the line separator character, not at a newline. One character replaces
    // one character, so positions in the layout remain valid indexes into the original string,
    // which the selection code relies on.
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return QTextLayout(lines, font);
}

}  // namespace

DevScreenFrame::DevScreenFrame(QString title, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)) {
    // Without a close action there is no button, and the null m_close later moves the title to the
    // left edge.
    if (onClose) {
        m_close = new CircleButton(KitContent::icon(QStringLiteral("close"), 24, light(MainColors::light3)),
                                   std::move(onClose), 32, 48, std::nullopt, this);
        m_close->setObjectName(QStringLiteral("dev_close_button_key"));
    }
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so rows wrap to the window instead of keeping their
    // hint width.
    m_scroll->setWidgetResizable(true);
    // The wheel and a drag scroll; no stock scroll bar is drawn over the painted column.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_body = new QWidget;
    m_body->setAutoFillBackground(false);
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(0, 4, 0, 16);
    m_column->setSpacing(8);
    // This stretch stays the last item of the column. It takes up the spare height, so that a few
    // rows sit at the top instead of spreading over the screen.
    m_column->addStretch(1);
    m_scroll->setWidget(m_body);
    // setWidget turns the fill on; the frame paints the background itself.
    m_body->setAutoFillBackground(false);
    // Touch and the mouse drag the column (a tree, a list of values) as the wheel scrolls it.
    KineticScroll::enable(m_scroll);
}

// Inserts just before the closing stretch. With two rows and the stretch, count() is 3 and the new
// row gets index 2, which moves the stretch to 3.
void DevScreenFrame::addRow(QWidget* row, Qt::Alignment alignment) {
    m_column->insertWidget(m_column->count() - 1, row, 0, alignment);
}

// The gap is a layout item without a widget: rows() skips it, clearRows() deletes it, and
// removeRow() on a neighbouring row leaves it in place.
void DevScreenFrame::addSpacing(int height) { m_column->insertSpacing(m_column->count() - 1, height); }

// Hiding takes the row off the screen at once, while the deletion waits for the event loop, so a
// row may be removed from within its own tap handler. Pointers to it must not be used after that.
void DevScreenFrame::removeRow(QWidget* row) {
    m_column->removeWidget(row);
    row->hide();
    row->deleteLater();
}

void DevScreenFrame::clearRows() {
    // Stops at one item so that the stretch survives; addRow would otherwise compute a wrong
    // index.
    while (m_column->count() > 1) {
        QLayoutItem* item = m_column->takeAt(0);
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the layout item, which is separate from the widget it holds. Spacings
        // have no widget, so for them this is the whole cleanup.
        delete item;
    }
}

std::vector<QWidget*> DevScreenFrame::rows() const {
    std::vector<QWidget*> found;
    for (int i = 0; i < m_column->count(); ++i) {
        if (QWidget* widget = m_column->itemAt(i)->widget()) found.push_back(widget);
    }
    return found;
}

void DevScreenFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), light(MainColors::dark));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(0, 0, width(), kTitleBarHeight), light(MainColors::middle2));
    painter.setPen(light(MainColors::light3));
    painter.setFont(kitFont(18, 700));
    // The close button covers x 6 to 54, so 60 leaves a gap of 6 before the title.
    const int left = m_close ? 60 : kSidePadding;
    painter.drawText(QRect(left, 0, width() - left - kSidePadding, kTitleBarHeight), Qt::AlignVCenter | Qt::AlignLeft,
                     m_title);
}

void DevScreenFrame::resizeEvent(QResizeEvent*) {
    if (m_close) {
        m_close->setGeometry(6, (kTitleBarHeight - 48) / 2, 48, 48);
    }
    // A window lower than the title bar would give a negative height; the scroll area gets 0
    // instead.
    m_scroll->setGeometry(0, kTitleBarHeight, width(), std::max(0, height() - kTitleBarHeight));
}

DevTextRow::DevTextRow(QString title, QString subtitle, Style style, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_subtitle(std::move(subtitle)), m_style(std::move(style)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes the layout ask heightForWidth, without which a wrapped title would get the height
    // measured for the hint's width of 320.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Switches dragging on the row between scrolling the column and selecting the title. Keyboard
// focus comes along with it, since the copy and selection keys arrive in keyPressEvent. Any
// earlier selection is dropped.
void DevTextRow::setSelectable(bool selectable) {
    m_selectable = selectable;
    KineticScroll::selectsTextByDrag(this, selectable);
    setFocusPolicy(selectable ? Qt::StrongFocus : Qt::NoFocus);
    if (selectable) {
        setCursor(Qt::IBeamCursor);
    } else {
        unsetCursor();
    }
    m_anchor = m_cursor = 0;
    update();
}

// The anchor stays where the selection began and the cursor moves, so either may be the smaller
// one: anchor 7 and cursor 3 give the four characters from index 3.
QString DevTextRow::selectedText() const {
    const int from = std::min(m_anchor, m_cursor);
    return m_title.mid(from, std::abs(m_cursor - m_anchor));
}

// Turns a point in the row into a character index of the title. It lays the title out again with
// the font, width and alignment that paintEvent uses, so the index matches the glyph seen under
// the pointer.
int DevTextRow::titlePositionAt(QPointF point) const {
    const QRect text = textRect(width());
    QTextLayout title = devRowLayout(m_title, kitFont(m_style.titleSize, m_style.titleWeight));
    layOutLines(title, text.width(), m_style.centred);
    const QPointF at = point - QPointF(text.left(), kRowPadding);
    if (title.lineCount() == 0) return 0;
    // Points above the title count as its start and points below its last line as its end, so
    // dragging down into the subtitle selects through to the end of the title.
    if (at.y() < 0) return 0;
    for (int i = 0; i < title.lineCount(); ++i) {
        const QTextLine line = title.lineAt(i);
        if (at.y() < line.y() + line.height()) return line.xToCursor(at.x());
    }
    return static_cast<int>(m_title.size());
}

void DevTextRow::mousePressEvent(QMouseEvent* event) {
    // A press that selects text is a tap all the same until it moves.
    const bool tapBegan = m_tap.press(event) && m_onTap;
    if (!m_selectable || event->button() != Qt::LeftButton) {
        // Accepting the press makes this row receive the release, where the tap is decided. The
        // base class ignores the event, which then passes to the parent.
        if (tapBegan) {
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // A press collapses the selection to one point; the moves that follow shift the cursor and
    // leave the anchor.
    m_anchor = m_cursor = titlePositionAt(event->position());
    update();
}

void DevTextRow::mouseMoveEvent(QMouseEvent* event) {
    if (!m_selectable || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    m_cursor = titlePositionAt(event->position());
    update();
}

// The selection keys move the cursor and keep the anchor, clamped to 0 and the title's length. The
// start and end of line shortcuts go to the ends of the whole title, not of the wrapped line. Keys
// not handled here go to the base class.
void DevTextRow::keyPressEvent(QKeyEvent* event) {
    if (!m_selectable) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int end = static_cast<int>(m_title.size());
    if (event->matches(QKeySequence::Copy)) {
        // With nothing selected the key is still consumed, but the clipboard keeps its content.
        if (m_cursor != m_anchor) QGuiApplication::clipboard()->setText(selectedText());
    } else if (event->matches(QKeySequence::SelectAll)) {
        m_anchor = 0;
        m_cursor = end;
    } else if (event->matches(QKeySequence::SelectPreviousChar)) {
        m_cursor = std::max(0, m_cursor - 1);
    } else if (event->matches(QKeySequence::SelectNextChar)) {
        m_cursor = std::min(end, m_cursor + 1);
    } else if (event->matches(QKeySequence::SelectStartOfLine) || event->matches(QKeySequence::SelectStartOfDocument)) {
        m_cursor = 0;
    } else if (event->matches(QKeySequence::SelectEndOfLine) || event->matches(QKeySequence::SelectEndOfDocument)) {
        m_cursor = end;
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    update();
}

void DevTextRow::setTitle(QString title) {
    m_title = std::move(title);
    // The old positions may lie beyond the end of the new title. A new subtitle needs no such
    // reset, because the selection covers the title alone.
    m_anchor = m_cursor = 0;
    updateGeometry();
    update();
}

void DevTextRow::setSubtitle(QString subtitle) {
    m_subtitle = std::move(subtitle);
    updateGeometry();
    update();
}

void DevTextRow::setLeadingIcon(QString name, QColor color) {
    m_leading = std::move(name);
    m_leadingColor = color;
    // An icon narrows the text and may add a wrapped line, so the layout has to ask for the height
    // again.
    updateGeometry();
}

// Requests a new layout but no repaint. A caller that swaps one icon for another of the same size
// calls update() itself, as setExpanded does.
void DevTextRow::setTrailingIcon(QString name, QColor color) {
    m_trailing = std::move(name);
    m_trailingColor = color;
    updateGeometry();
}

void DevTextRow::setTrailingText(QString text, QColor color) {
    m_trailingText = std::move(text);
    m_trailingTextColor = color;
    updateGeometry();
    update();
}

// The text ends at the side padding, or 10 pixels before the trailing icon when there is one: in a
// row 320 wide with an icon the right edge is 320 - 16 - 32 = 272.
QRect DevTextRow::trailingTextRect() const {
    if (m_trailingText.isEmpty()) return {};
    const QFontMetrics metrics(trailingTextFont());
    const int right = width() - kSidePadding - (m_trailing.isEmpty() ? 0 : kDevWidgetsIconSize + 10);
    const int textWidth = metrics.horizontalAdvance(m_trailingText);
    return QRect(right - textWidth, (height() - metrics.height()) / 2, textWidth, metrics.height());
}

// Gives the left edge, top and width shared by title and subtitle; the height is left at 0 because
// the callers measure it. In a width of 320 a plain row gets 288 pixels of text, and with a
// leading icon 256. The width never falls below 40, so in very narrow rows the text may reach
// under the trailing items.
QRect DevTextRow::textRect(int width) const {
    int left = kSidePadding + m_indent + (m_leading.isEmpty() ? 0 : kDevWidgetsIconSize + 10);
    int right = kSidePadding + (m_trailing.isEmpty() ? 0 : kDevWidgetsIconSize + 10);
    if (!m_trailingText.isEmpty()) right += QFontMetrics(trailingTextFont()).horizontalAdvance(m_trailingText) + 10;
    return QRect(left, kRowPadding, std::max(40, width - left - right), 0);
}

// Adds the title, a gap of 2 and the subtitle, if there is one, then the padding. The icon size is
// the least content height: a title 20 high without a subtitle gives 22 + 20 = 42.
int DevTextRow::heightForWidth(int width) const {
    const QRect text = textRect(width);
    QTextLayout title = devRowLayout(m_title, kitFont(m_style.titleSize, m_style.titleWeight));
    double height = layOutLines(title, text.width(), m_style.centred);
    if (!m_subtitle.isEmpty()) {
        QTextLayout subtitle = devRowLayout(m_subtitle, kitFont(m_style.subtitleSize, 400));
        height += 2 + layOutLines(subtitle, text.width(), m_style.centred);
    }
    return std::max(static_cast<int>(height), kDevWidgetsIconSize) + 2 * kRowPadding;
}

QSize DevTextRow::sizeHint() const { return QSize(320, heightForWidth(320)); }

void DevTextRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRect text = textRect(width());
    QTextLayout title = devRowLayout(m_title, kitFont(m_style.titleSize, m_style.titleWeight));
    const double titleHeight = layOutLines(title, text.width(), m_style.centred);
    const int contentHeight = height() - 2 * kRowPadding;
    // The leading icon is centred within at most the first 40 pixels of content, so it stays
    // beside the first lines of a tall row: with 100 pixels of content it starts at 10 + (40 - 22)
    // / 2 = 19. The trailing icon is centred on the full height.
    if (!m_leading.isEmpty()) {
        KitContent::icon(m_leading, kDevWidgetsIconSize, m_leadingColor)
            .paint(painter, QRectF(kSidePadding + m_indent,
                                   kRowPadding + (std::min(contentHeight, 40) - kDevWidgetsIconSize) / 2,
                                   kDevWidgetsIconSize, kDevWidgetsIconSize));
    }
    if (!m_trailing.isEmpty()) {
        KitContent::icon(m_trailing, kDevWidgetsIconSize, m_trailingColor)
            .paint(painter, QRectF(width() - kSidePadding - kDevWidgetsIconSize, (height() - kDevWidgetsIconSize) / 2.0,
                                   kDevWidgetsIconSize, kDevWidgetsIconSize));
    }
    if (!m_trailingText.isEmpty()) {
        painter.setPen(m_trailingTextColor);
        painter.setFont(trailingTextFont());
        painter.drawText(trailingTextRect(), Qt::AlignRight | Qt::AlignVCenter, m_trailingText);
    }
    painter.setPen(m_style.titleColor);
    // The selection is handed to the layout as a format range, so it follows the wrapping over
    // several lines by itself.
    QList<QTextLayout::FormatRange> selection;
    if (m_selectable && m_cursor != m_anchor) {
        QTextLayout::FormatRange range;
        range.start = std::min(m_anchor, m_cursor);
        range.length = std::abs(m_cursor - m_anchor);
        range.format.setBackground(QColor::fromRgba(AccentColors::color1));
        range.format.setForeground(QColor::fromRgba(MainColors::ultraLight));
        selection.push_back(range);
    }
    title.draw(&painter, QPointF(text.left(), kRowPadding), selection);
    if (!m_subtitle.isEmpty()) {
        QTextLayout subtitle = devRowLayout(m_subtitle, kitFont(m_style.subtitleSize, 400));
        layOutLines(subtitle, text.width(), m_style.centred);
        painter.setPen(m_style.subtitleColor);
        // The offset of 2 is the gap that heightForWidth counts between title and subtitle.
        subtitle.draw(&painter, QPointF(text.left(), kRowPadding + titleHeight + 2));
    }
}

void DevTextRow::mouseReleaseEvent(QMouseEvent* event) {
    if (m_selectable && event->button() == Qt::LeftButton) m_cursor = titlePositionAt(event->position());
    // The tracker hears of the release even when no tap action is set. The action runs last, and
    // nothing of the row is touched after it.
    if (m_tap.release(event, this) && m_onTap) {
        m_onTap();
    }
}

// The row is returned without a parent; adding it to a frame's column gives it an owner.
DevTextRow* devHeading(const QString& text) {
    DevTextRow::Style style;
    style.titleSize = 13;
    style.titleWeight = 700;
    style.titleColor = QColor::fromRgba(AccentColors::color1).lighter(140);
    return new DevTextRow(text, {}, style);
}

DevTextRow* devCentredText(const QString& text, QColor color) {
    DevTextRow::Style style;
    style.centred = true;
    style.titleColor = color;
    return new DevTextRow(text, {}, style);
}

DevSwitchTile::DevSwitchTile(QString title, QString description, bool value, std::function<void(bool)> onChanged,
                             QWidget* parent)
    : QWidget(parent),
      m_title(std::move(title)),
      m_description(std::move(description)),
      m_onChanged(std::move(onChanged)) {
    // The switch and the tile around it both report the opposite of the value shown, and neither
    // handler here sets the switch. onChanged is called without a check, so it must hold a
    // function.
    m_switch = new GradientSwitch(
        value, [this] { m_onChanged(!m_switch->value()); }, this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int DevSwitchTile::heightForWidth(int width) const {
    // The text gives up both side paddings, 44 for the switch and a gap of 12: a width of 320
    // leaves 232. paintEvent repeats this formula, and a change to one alone would cut the text or
    // leave a hole.
    const int textWidth = std::max(40, width - 2 * kSidePadding - 44 - 12);
    // The height of 100000 stands for no limit, so the bounding box grows with the wrapped lines.
    const int title =
        QFontMetrics(kitFont(15, 600)).boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, m_title).height();
    const int description = QFontMetrics(kitFont(12, 400))
                                .boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, m_description)
                                .height();
    return title + 4 + description + 2 * kRowPadding;
}

QSize DevSwitchTile::sizeHint() const { return QSize(320, heightForWidth(320)); }

void DevSwitchTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const int textWidth = std::max(40, width() - 2 * kSidePadding - 44 - 12);
    const QFont titleFont = kitFont(15, 600);
    const int titleHeight =
        QFontMetrics(titleFont).boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, m_title).height();
    painter.setFont(titleFont);
    painter.setPen(light(MainColors::light3));
    painter.drawText(QRect(kSidePadding, kRowPadding, textWidth, titleHeight), Qt::TextWordWrap, m_title);
    painter.setFont(kitFont(12, 400));
    painter.setPen(light(MainColors::light1));
    // The rectangle is taller than the space that remains, which keeps drawText from clipping the
    // description's last line.
    painter.drawText(QRect(kSidePadding, kRowPadding + titleHeight + 4, textWidth, height()), Qt::TextWordWrap,
                     m_description);
}

// The 44 here is the width reserved beside the text.
void DevSwitchTile::resizeEvent(QResizeEvent*) { m_switch->move(width() - kSidePadding - 44, (height() - 24) / 2); }

// A press the tracker does not take is left unaccepted and goes on to the parent widget.
void DevSwitchTile::mousePressEvent(QMouseEvent* event) { event->setAccepted(m_tap.press(event)); }

void DevSwitchTile::mouseReleaseEvent(QMouseEvent* event) {
    if (m_tap.release(event, this)) {
        m_onChanged(!m_switch->value());
    }
}

DevExpandableSection::DevExpandableSection(QString title, QColor titleColor, std::vector<QWidget*> rows,
                                           QWidget* parent)
    : QWidget(parent), m_rows(std::move(rows)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    DevTextRow::Style style;
    style.titleWeight = 600;
    style.titleColor = titleColor;
    m_header = new DevTextRow(std::move(title), {}, style, this);
    m_header->setTrailingIcon(QStringLiteral("expand_more"), light(MainColors::light1));
    m_header->setOnTap([this] { setExpanded(!m_expanded); });
    column->addWidget(m_header);
    for (QWidget* row : m_rows) {
        row->setParent(this);
        // An explicit hide keeps the row hidden when the section itself is shown; otherwise Qt
        // would show it along with its parent. Hidden rows take no height in the column.
        row->hide();
        column->addWidget(row);
    }
}

void DevExpandableSection::setExpanded(bool expanded) {
    m_expanded = expanded;
    m_header->setTrailingIcon(expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                              light(MainColors::light1));
    for (QWidget* row : m_rows) {
        row->setVisible(expanded);
    }
    // The two chevrons have the same size, so the new layout request alone need not repaint the
    // header.
    m_header->update();
}

// The starting value is stored as given, so it should already lie between min and max. Zero
// divisions make the slider continuous.
DevSlider::DevSlider(double min, double max, int divisions, double value, std::function<void(double)> onChanged,
                     QWidget* parent)
    : QWidget(parent),
      m_min(min),
      m_max(max),
      m_divisions(divisions),
      m_value(value),
      m_onChanged(std::move(onChanged)) {
    setMinimumHeight(32);
    // The developer screens' columns scroll by dragging; the slider keeps its own drag.
    KineticScroll::keepOwnDrag(this);
}

// Clamps the value and does not call onChanged, so an owner can pass its own state back without
// starting a loop. It needs min not above max.
void DevSlider::setValue(double value) {
    m_value = std::clamp(value, m_min, m_max);
    update();
}

void DevSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double left = 12;
    const double right = width() - 12;
    const double y = height() / 2.0;
    // An empty range would divide by zero; the knob then rests at the left end.
    const double share = m_max > m_min ? (m_value - m_min) / (m_max - m_min) : 0;
    const double x = left + share * (right - left);
    QPainterPath track;
    track.addRoundedRect(QRectF(left, y - 2, right - left, 4), 2, 2);
    painter.fillPath(track, light(MainColors::buttonColor));
    QPainterPath done;
    done.addRoundedRect(QRectF(left, y - 2, x - left, 4), 2, 2);
    // The gradient spans the whole track, so moving the knob uncovers more of it instead of
    // squeezing the same colours into the filled part.
    painter.fillPath(done, GradientColors::gradientAccent(QRectF(left, y - 2, right - left, 4)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(light(MainColors::light3));
    painter.drawEllipse(QPointF(x, y), 9, 9);
}

// Turns an x position into a value, snapped to the nearest division. At width 224 the track runs
// from 12 to 212, so x 60 is a share of 0.24; with 10 divisions that rounds to 0.2, and a range of
// 0 to 5 gives 1.
void DevSlider::moveTo(double px) {
    const double left = 12;
    const double right = width() - 12;
    // The lower bound of 1 avoids dividing by zero or a negative length when the widget is no
    // wider than its two margins.
    double share = std::clamp((px - left) / std::max(1.0, right - left), 0.0, 1.0);
    if (m_divisions > 0) {
        share = std::round(share * m_divisions) / m_divisions;
    }
    const double value = m_min + share * (m_max - m_min);
    // A drag within one division yields the same value again, so onChanged is not repeated. The
    // value is stored before the call, so the callback already finds the new one.
    if (value != m_value) {
        m_value = value;
        update();
        if (m_onChanged) {
            m_onChanged(value);
        }
    }
}

void DevSlider::mousePressEvent(QMouseEvent* event) {
    if (!TapTracker::isPrimaryPress(event)) {
        event->ignore();
        return;
    }
    // The knob jumps to the pressed point, without having to be grabbed first.
    moveTo(event->position().x());
}
void DevSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    // Positions beyond the ends of the track are clamped in moveTo, so a drag may leave the widget
    // and still hold the end value.
    moveTo(event->position().x());
}

DevProgressBar::DevProgressBar(std::optional<double> value, QWidget* parent) : QWidget(parent), m_value(value) {
    setFixedHeight(6);
}

void DevProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), 3, 3);
    painter.fillPath(track, light(MainColors::buttonColor));
    // Without a value the bar shows a fixed 30 percent, which does not move. Known values are
    // limited to 0 through 1, so the filled part cannot run past the track.
    const double share = m_value ? std::clamp(*m_value, 0.0, 1.0) : 0.3;
    QPainterPath done;
    done.addRoundedRect(QRectF(0, 0, width() * share, height()), 3, 3);
    painter.fillPath(done, GradientColors::gradientAccent(QRectF(rect())));
}

}  // namespace lw
