/*
 * Shows a shared log in a read-only text field. The constructor builds the widgets, shows the text
 * so far and subscribes to changes; each change then replaces the whole field and scrolls to its
 * end. The button empties the log rather than the field, and the empty text comes back through the
 * subscription. Without developer mode or a log no child is built, so the field pointer stays null
 * and the methods that use it test for that.
 */
#include "update/dev_content_text_area.h"

#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "services/global_data.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/thin_scroll_bar.h"

namespace lw {

namespace {

// The dark translucent rounded box behind the log field.
class LogBox : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // 0.12 * 255 is 30.6, which the cast cuts to an alpha of 30.
        painter.setBrush(QColor(0, 0, 0, static_cast<int>(0.12 * 255)));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

}  // namespace

DevContentTextArea::DevContentTextArea(std::shared_ptr<DevContentUpdateInfo> log, QWidget* parent)
    : QWidget(parent), m_log(std::move(log)) {
    if (!Util::isDeveloper() || !m_log) {
        setFixedHeight(0);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        return;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 12, 24, 12);
    column->setSpacing(8);
    column->addWidget(kitText(QStringLiteral("Dev: update info"), 12, 300, MainColors::light2, Qt::AlignLeft));

    m_box = new LogBox;
    m_box->setMinimumHeight(280);
    auto* boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    m_field = new QPlainTextEdit;
    useThinScrollBars(m_field);
    m_field->setReadOnly(true);
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono(QStringLiteral("Consolas"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    mono.setBold(true);
    m_field->setFont(mono);
    QPalette palette = m_field->palette();
    // The transparent base, together with the viewport's disabled background fill below, lets the
    // box behind the field show through.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Qt::white);
    m_field->setPalette(palette);
    m_field->viewport()->setAutoFillBackground(false);
    boxLayout->addWidget(m_field);
    column->addWidget(m_box, 1);

    // Captures its own shared pointer instead of the widget, so the log stays alive as long as the
    // callback does.
    auto* clear = new RoundTextButtonV2(QStringLiteral("Clear"), [log = m_log] { log->clear(); });
    column->addWidget(clear, 0, Qt::AlignLeft);

    // Shown once by hand, because the subscription is for later changes and would leave earlier
    // lines out until the next one.
    show(m_log->text());
    m_changes = m_log->changes().listen([this](const std::string& text) { show(text); });
}

void DevContentTextArea::show(const std::string& text) {
    if (!m_field) return;
    m_field->setPlainText(QString::fromStdString(text));
    // Replacing the text puts the cursor back at the start, so it is moved to the end again each
    // time.
    QTextCursor cursor = m_field->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_field->setTextCursor(cursor);
    m_field->verticalScrollBar()->setValue(m_field->verticalScrollBar()->maximum());
}

QString DevContentTextArea::shownText() const { return m_field ? m_field->toPlainText() : QString(); }

int DevContentTextArea::cursorPosition() const { return m_field ? m_field->textCursor().position() : 0; }

void DevContentTextArea::paintEvent(QPaintEvent*) {}

}  // namespace lw
