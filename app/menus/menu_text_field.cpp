/*
 * Draws a one-line text field and keeps its validation message in step with the text. A child line
 * edit does the editing, while the widget itself paints the icon, the underline and the message. A
 * text change runs the validator, and validate() runs it on demand. The message decides the
 * underline's colour and the widget's height, so a change of it needs both a repaint and a
 * geometry update.
 */
#include "menus/menu_text_field.h"

#include <QLineEdit>
#include <QPainter>

#include "uikit/buttons.h"
#include "uikit/colors.h"

namespace lw {

namespace {
constexpr int kFieldHeight = 48;
constexpr int kMessageHeight = 20;
constexpr int kFieldIconBox = 32;
}  // namespace

MenuTextField::MenuTextField(Style style, QWidget* parent) : QWidget(parent), m_style(std::move(style)) {
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setFont(kitFont(16, 400));
    m_edit->setPlaceholderText(m_style.hint);
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, QColor::fromRgba(MainColors::ultraLight));
    palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(MainColors::light1));
    m_edit->setPalette(palette);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    if (m_style.password) {
        m_edit->setEchoMode(QLineEdit::Password);
        m_eye = new MyIconButton(
            KitContent::icon(QStringLiteral("visibility"), 22, QColor::fromRgba(MainColors::light2)),
            [this] { setTextVisible(!m_visible); }, this);
    }
    QObject::connect(m_edit, &QLineEdit::textChanged, this, [this] {
        m_touched = true;
        if (m_style.validator) {
            // While the user types, layout and repaint are requested only when the message
            // differs, for example when it appears or its wording changes.
            const auto before = m_message;
            m_message = m_style.validator(text());
            if (before != m_message) {
                updateGeometry();
                update();
            }
        }
    });
    layoutParts();
}

QString MenuTextField::text() const { return m_edit->text(); }

// QLineEdit reports a programmatic change through textChanged too, so a new text set here is
// validated like a typed one.
void MenuTextField::setText(const QString& text) { m_edit->setText(text); }

void MenuTextField::setTextVisible(bool visible) {
    m_visible = visible;
    // A field that is not a password field stays in clear whatever `visible` says.
    m_edit->setEchoMode(visible || !m_style.password ? QLineEdit::Normal : QLineEdit::Password);
    if (m_eye) {
        // An open eye offers to show the hidden text; a crossed-out eye offers to hide it.
        m_eye->setContent(KitContent::icon(visible ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                                           22, QColor::fromRgba(MainColors::light2)));
    }
}

bool MenuTextField::validate() {
    m_touched = true;
    m_message = m_style.validator ? m_style.validator(text()) : std::nullopt;
    updateGeometry();
    update();
    return !m_message.has_value();
}

// 48 pixels while valid, 68 with a message under the line.
int MenuTextField::heightForWidth(int) const { return kFieldHeight + (m_message ? kMessageHeight : 0); }

QSize MenuTextField::sizeHint() const { return QSize(240, heightForWidth(240)); }

void MenuTextField::layoutParts() {
    // With the eye, a width of 240 leaves the edit 164 pixels: 40 go to the icon in front and 36
    // to the eye behind. The maximum with 0 keeps a very narrow field from getting a negative
    // width.
    const int right = m_eye ? kFieldIconBox + 4 : 0;
    m_edit->setGeometry(kFieldIconBox + 8, 8, std::max(0, width() - kFieldIconBox - 8 - right), kFieldHeight - 14);
    if (m_eye)
        m_eye->setGeometry(width() - kFieldIconBox, (kFieldHeight - kFieldIconBox) / 2, kFieldIconBox, kFieldIconBox);
}

void MenuTextField::resizeEvent(QResizeEvent*) { layoutParts(); }

void MenuTextField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont iconFont(QStringLiteral("Material Icons"));
    iconFont.setPixelSize(22);
    p.setFont(iconFont);
    p.setPen(QColor::fromRgba(MainColors::light2));
    // The icon font turns the ligature name into a glyph, so the text drawn is the icon's name.
    p.drawText(QRect(0, 0, kFieldIconBox, kFieldHeight), Qt::AlignCenter, m_style.icon);
    const bool invalid = m_message.has_value();
    const QRectF line(0, kFieldHeight - 3, width(), 2);
    // An invalid field keeps its red line even with the focus.
    if (m_edit->hasFocus() && !invalid) {
        p.fillRect(line, GradientColors::gradientAccent(line));
    } else {
        p.fillRect(line, invalid ? QColor(0xE5, 0x39, 0x35) : QColor::fromRgba(MainColors::light1));
    }
    if (invalid) {
        p.setFont(kitFont(12, 400));
        p.setPen(QColor(0xE5, 0x39, 0x35));
        p.drawText(QRect(0, kFieldHeight, width(), kMessageHeight), Qt::AlignLeft | Qt::AlignVCenter, *m_message);
    }
}

}  // namespace lw
