/*
 * Puts a frameless line edit on a widget that paints its own prefix picture and underline, and
 * gives dialogs a warning row that wraps to its width. A change of text arrives through
 * textChanged, which first picks the font and then calls the owner's callback. The warning's
 * height depends on its text, so a dialog that shows or changes one has to be measured again;
 * relayoutDialog does that for a dialog on screen. closeDialogOf goes from a widget to the route
 * holding it and pops that route with the result true.
 */
#include "screens/name_field.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "screens/list_icons.h"
#include "uikit/app_theme.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/navigator.h"
#include "uikit/raised_buttons.h"

namespace lw {

namespace {
constexpr double kPrefixWidth = 24;
constexpr double kInnerMargin = 8;
}  // namespace

NameField::NameField(Style style, std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent), m_style(std::move(style)) {
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setAlignment(m_style.centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    m_edit->setPlaceholderText(m_style.hint);
    m_edit->setFont(kitFont(m_style.textSize, 400));
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, QColor::fromRgba(MainColors::ultraLight));
    palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(m_style.hintColor));
    m_edit->setPalette(palette);
    m_edit->setAttribute(Qt::WA_TranslucentBackground);
    // The focus goes to the inner edit, not to this widget, so the themed underline learns of it
    // through this filter.
    m_edit->installEventFilter(this);
    QObject::connect(m_edit, &QLineEdit::textChanged, this, [this, onChanged = std::move(onChanged)](const QString& t) {
        // The hint takes its own font while the field is empty.
        m_edit->setFont(t.isEmpty() ? kitFont(m_style.hintSize, m_style.hintWeight) : kitFont(m_style.textSize, 400));
        if (onChanged) onChanged(t);
    });
    // No textChanged has fired yet for the empty field, so the hint's font is set here by hand.
    m_edit->setFont(kitFont(m_style.hintSize, m_style.hintWeight));
    setMinimumHeight(sizeHint().height());
}

QString NameField::text() const { return m_edit->text(); }

// A text that differs from the present one fires textChanged, so it switches the font and calls
// the owner's callback just as typing does.
void NameField::setText(const QString& text) { m_edit->setText(text); }

QSize NameField::sizeHint() const {
    // Room for the larger of the two fonts: at 16 this is 16 * 1.6 + 2 * 8 = 41.6, cut to 41.
    return QSize(240, static_cast<int>(std::max(m_style.hintSize, m_style.textSize) * 1.6 + 2 * kInnerMargin));
}

void NameField::resizeEvent(QResizeEvent*) {
    // The text starts at 8 without a prefix and at 8 + 24 + 4 = 36 with one.
    const double left = kInnerMargin + (m_style.prefix ? kPrefixWidth + 4 : 0);
    m_edit->setGeometry(
        QRectF(left, kInnerMargin, width() - left - kInnerMargin, height() - 2 * kInnerMargin).toRect());
}

void NameField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_style.prefix) {
        const QImage& image = *m_style.prefix;
        const double h = 16;
        // The width follows the picture's shape at a height of 16, up to 24: a 40 by 32 picture is
        // drawn 20 wide, a 64 by 16 one is squeezed to 24. A picture of no height would divide by
        // zero, so it takes 16.
        const double w = image.height() > 0 ? std::min(kPrefixWidth, h * image.width() / image.height()) : h;
        painter.drawImage(QRectF(kInnerMargin, (height() - h) / 2, w, h), image);
    }
    // The underline is the bottom side of a border whose top corners are rounded by 4: the
    // rounding shapes only the field's (unfilled) top, so the line runs straight across.
    const bool themed = m_style.underline == Style::Underline::themed && m_edit->hasFocus();
    if (themed || m_style.underline == Style::Underline::always) {
        const QRgb colour = themed ? appTheme().textFieldFocusedUnderline : MainColors::ultraLight;
        painter.setPen(QPen(QColor::fromRgba(colour), 1));
        // Half a pixel up, a pen of width 1 covers the last pixel row instead of straddling the
        // widget's edge.
        painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    }
}

bool NameField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update();
    }
    return QWidget::eventFilter(watched, event);
}

WarningRow::WarningRow(QWidget* parent) : QWidget(parent) {}

// The wanted height depends on the text, so the layout is told as well as the painter.
void WarningRow::setText(const QString& text) {
    m_text = text;
    updateGeometry();
    update();
}

QSize WarningRow::sizeHint() const { return QSize(240, heightForWidth(240)); }

// The text gets what the 16 wide mark and a gap of 6 leave over, at least 1, and wraps in a box
// tall enough not to limit it. A text 15 high gives 20, one 30 high gives 32.
int WarningRow::heightForWidth(int width) const {
    const QFontMetrics metrics(kitFont(12, 400));
    const QRect text = metrics.boundingRect(QRect(0, 0, std::max(1, width - 22), 10000), Qt::TextWordWrap, m_text);
    return std::max(20, text.height() + 2);
}

void WarningRow::paintEvent(QPaintEvent*) {
    if (m_text.isEmpty()) {
        return;
    }
    QPainter painter(this);
    const QRectF box(0, 0, width(), height());
    paintGradientMask(painter, box.size(), GradientColors::gradientAccent(box), [&](QPainter& p) {
        paintListIcon(p, QRectF(0, (height() - 16) / 2.0, 16, 16), ListIcon::errorOutline, Qt::white);
        p.setFont(kitFont(12, 400));
        p.setPen(Qt::white);
        p.drawText(QRectF(22, 0, width() - 22, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_text);
    });
}

// The rows become children of the column. The column itself has no parent yet, so the caller takes
// it over.
QWidget* dialogColumn(const std::vector<QWidget*>& rows) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* row : rows) layout->addWidget(row);
    return column;
}

void relayoutDialog(QWidget* dialog) {
    QWidget* route = dialog->parentWidget();
    if (route == nullptr || !dialog->isVisible()) {
        return;
    }
    // Let the column's layout take in what changed before it is measured.
    for (QWidget* child : dialog->findChildren<QWidget*>()) {
        if (child->layout() != nullptr) child->layout()->activate();
    }
    const QSize hint = dialog->sizeHint();
    // A dialog larger than its route is cut to the route's size. In a route 400 wide, a hint of
    // 300 puts the dialog at x = 50.
    const int w = std::min(route->width(), hint.width());
    const int h = std::min(route->height(), hint.height());
    dialog->setGeometry((route->width() - w) / 2, (route->height() - h) / 2, w, h);
}

void closeDialogOf(QWidget* dialog) {
    if (OverlayRoute* route = OverlayNavigator::routeOf(dialog)) {
        if (route->navigator() != nullptr) {
            route->navigator()->popRoute(route, QVariant(true));
        }
    }
}

}  // namespace lw
