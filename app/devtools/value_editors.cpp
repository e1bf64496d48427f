/*
 * Builds the drop-down and the dialogs that edit, remove or override a single value, all from the
 * same small helpers for the field, the buttons and the frame. A dialog reports its outcome
 * through the callback given to its constructor and does not close itself. In the value editor
 * each accepted edit goes into a held value, and Save sends the text of that held value rather
 * than what the field shows. The awaitable function at the end joins the two sides: its callback
 * pops the overlay navigator, and the popped result becomes the optional text for the caller.
 */
#include "devtools/value_editors.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <type_traits>

#include "devtools/internal_values.h"
#include "services/contracts.h"
#include "services/lw_exceptions.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/popup.h"

namespace lw {

namespace {

// Painting, hit testing and the widget's height all use this one value, so they stay in step: row
// n covers y from n * 40 to n * 40 + 39.
constexpr int kRowHeight = 40;

QLineEdit* valueField(const QString& text) {
    auto* field = new QLineEdit(text);
    field->setFont(kitFont(15, 400));
    field->setFrame(false);
    field->setMinimumHeight(36);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, QColor::fromRgba(MainColors::middle2));
    palette.setColor(QPalette::Text, QColor::fromRgba(MainColors::ultraLight));
    palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(MainColors::light1));
    field->setPalette(palette);
    return field;
}

// "Cancel" and the confirming button side by side, both labels in the lightest tone.
QWidget* buttonRow(RoundTextButton* cancel, RoundTextButton* confirm) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    // Equal stretches on both sides keep the two buttons centred.
    layout->addStretch();
    layout->addWidget(cancel);
    layout->addWidget(confirm);
    layout->addStretch();
    return row;
}

RoundTextButton* dialogButton(const QString& label, std::function<void()> onPressed) {
    return new RoundTextButton(label, std::move(onPressed), std::nullopt, QColor::fromRgba(MainColors::ultraLight));
}

// The kit's dialog frame around `children`, filling `host`.
void frame(QWidget* host, const QString& title, std::vector<QWidget*> children) {
    // Constructing the layout with the host installs it there, so the host must not have a layout
    // yet and this runs once per dialog.
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    children.push_back(dialogGap(8));
    layout->addWidget(new PopupDialogLayout(new DialogTitle(title), std::move(children)));
}

// The kinds the editor can show and convert; both the constructor's requirement and edited() ask
// here.
bool supported(const LWDevDataValue& value) {
    return std::holds_alternative<bool>(value) || std::holds_alternative<std::int64_t>(value) ||
           std::holds_alternative<double>(value) || std::holds_alternative<std::string>(value);
}

}  // namespace

DevDropDown::DevDropDown(std::vector<QString> entries, int current, std::function<void(int)> onChosen, QWidget* parent)
    : QWidget(parent), m_entries(std::move(entries)), m_current(current), m_onChosen(std::move(onChosen)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kRowHeight);
}

QRect DevDropDown::rowRect(int row) const { return QRect(0, row * kRowHeight, width(), kRowHeight); }

// With two entries the height is 40 while closed and 3 * 40 = 120 while open, the extra row being
// the box itself.
QSize DevDropDown::sizeHint() const {
    return QSize(200, kRowHeight * (m_open ? static_cast<int>(m_entries.size()) + 1 : 1));
}

void DevDropDown::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(box, QColor::fromRgba(MainColors::middle2));
    painter.setFont(kitFont(15, 500));
    painter.setPen(QColor::fromRgba(MainColors::ultraLight));
    // The wide right margin keeps the text clear of the chevron, which is centred 20 pixels from
    // the right edge.
    const QRect first = rowRect(0).adjusted(12, 0, -36, 0);
    // An index outside the entries is allowed and leaves the box without text.
    if (m_current >= 0 && m_current < static_cast<int>(m_entries.size())) {
        painter.drawText(first, Qt::AlignVCenter | Qt::AlignLeft, m_entries[static_cast<std::size_t>(m_current)]);
    }
    // The chevron: down while closed, up while open.
    const QPointF c(width() - 20, kRowHeight / 2.0);
    QPainterPath chevron;
    // The box's middle is at y = 20. With d = 3 the ends lie at 17 and the tip at 23, pointing
    // down; with d = -3 they swap and it points up.
    const double d = m_open ? -3 : 3;
    chevron.moveTo(c + QPointF(-5, -d));
    chevron.lineTo(c + QPointF(0, d));
    chevron.lineTo(c + QPointF(5, -d));
    painter.setPen(QPen(QColor::fromRgba(MainColors::light2), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
    if (!m_open) return;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        // Entry i is drawn in row i + 1 because row 0 is the box.
        const QRect row = rowRect(static_cast<int>(i) + 1);
        if (static_cast<int>(i) == m_current) {
            painter.fillRect(row.adjusted(4, 2, -4, -2), QColor::fromRgba(MainColors::buttonColor));
        }
        painter.setPen(QColor::fromRgba(MainColors::ultraLight));
        painter.drawText(row.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, m_entries[i]);
    }
}

void DevDropDown::mousePressEvent(QMouseEvent* event) { event->setAccepted(m_tap.press(event)); }

void DevDropDown::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_tap.release(event, this)) return;
    // A tap at y = 95 gives row 95 / 40 = 2, which is entry 1.
    const int row = event->position().toPoint().y() / kRowHeight;
    if (m_open && row >= 1 && row <= static_cast<int>(m_entries.size())) {
        // Stored before the callback runs, so current() already gives the new choice there.
        // Choosing the entry that is already current calls back as well.
        m_current = row - 1;
        if (m_onChosen) m_onChosen(m_current);
    }
    // Each accepted tap flips the state: on the box it opens or closes the list, on an entry it
    // closes it.
    m_open = !m_open;
    // Must follow the flip, since sizeHint() depends on m_open and the fixed height would
    // otherwise keep its old value.
    setFixedHeight(sizeHint().height());
    update();
}

DevValuePicker::DevValuePicker(LWDevDataValue initial, std::string key,
                               std::function<void(std::optional<std::string>)> onDone, QWidget* parent)
    : QWidget(parent), m_initial(initial), m_held(std::move(initial)) {
    Contracts::require(supported(m_initial), "showValuePicker initValue type not supported");
    std::vector<QWidget*> children;
    if (const bool* flag = std::get_if<bool>(&m_initial)) {
        // Index 0 stands for true and 1 for false, both here and in the callback, so the order of
        // the two texts matters.
        m_dropDown = new DevDropDown({QStringLiteral("true"), QStringLiteral("false")}, *flag ? 0 : 1,
                                     [this](int chosen) { m_held = chosen == 0; });
        children.push_back(m_dropDown);
    } else {
        children.push_back(kitText(QStringLiteral("Value"), 12, 400, MainColors::light1, Qt::AlignLeft));
        m_field = valueField(QString::fromStdString(InternalValues::valueText(m_initial)));
        // textEdited is emitted for the user's changes only, not for setText(), so prefilling the
        // field never passes through the conversion.
        QObject::connect(m_field, &QLineEdit::textEdited, m_field, [this](const QString& text) { edited(text); });
        children.push_back(m_field);
    }
    children.push_back(dialogGap(16));
    auto* cancel = dialogButton(QStringLiteral("Cancel"), [onDone] {
        if (onDone) onDone(std::nullopt);
    });
    // Reads the held value at the moment of the press. If the field shows text that did not
    // convert, the last value that did is sent.
    auto* save = dialogButton(QStringLiteral("Save"), [this, onDone] {
        if (onDone) onDone(InternalValues::valueText(m_held));
    });
    m_cancel = cancel;
    m_save = save;
    children.push_back(buttonRow(cancel, save));
    frame(this, QString::fromStdString("Edit " + key), std::move(children));
}

// The target kind always comes from m_initial, never from m_held. For text there is nothing to
// convert, so whatever is typed is taken, an empty field included.
void DevValuePicker::edited(const QString& text) {
    if (std::holds_alternative<std::string>(m_initial) || !supported(m_initial)) {
        m_held = text.toStdString();
        return;
    }
    if (std::optional<LWDevDataValue> converted = InternalValues::convertByType(m_initial, text.toStdString())) {
        m_held = std::move(*converted);
        return;
    }
    // Reported through the guarded zone; the held value stays the last one that read.
    reportUncaught(
        std::make_exception_ptr(FormatException("\"" + text.toStdString() + "\" is not a value of the edited kind")));
}

Task<std::optional<std::string>> showValuePicker(const QWidget* context, LWDevDataValue initial, std::string key) {
    // The callback can outlive the navigator; the guarded pointer then turns a button press into a
    // no-op.
    QPointer<OverlayNavigator> navigator(&OverlayNavigator::of(context));
    auto* picker = new DevValuePicker(std::move(initial), std::move(key), [navigator](std::optional<std::string> text) {
        if (!navigator) return;
        // Saving an empty text pops a result that holds an empty string, while cancelling pops an
        // empty result, so the two stay distinct.
        navigator->pop(text ? RouteResult(QVariant(QString::fromStdString(*text))) : RouteResult());
    });
    const RouteResult result = co_await showKitDialog(context, picker, true);
    // Covers cancelling as well as any dismissal that brings no text.
    if (!result || !result->canConvert<QString>()) co_return std::nullopt;
    co_return result->toString().toStdString();
}

DevRemoveDialog::DevRemoveDialog(const std::string& key, std::function<void(bool)> onDone, QWidget* parent)
    : QWidget(parent) {
    auto* cancel = dialogButton(QStringLiteral("Cancel"), [onDone] {
        if (onDone) onDone(false);
    });
    auto* remove = dialogButton(QStringLiteral("Remove"), [onDone] {
        if (onDone) onDone(true);
    });
    m_cancel = cancel;
    m_remove = remove;
    frame(this, QString::fromStdString("Remove " + key + " !!!!"), {dialogGap(8), buttonRow(cancel, remove)});
}

DevDiskSpaceOverrideDialog::DevDiskSpaceOverrideDialog(std::optional<std::int64_t> current,
                                                       std::function<void(std::optional<std::string>)> onDone,
                                                       QWidget* parent)
    : QWidget(parent) {
    // Without a current override the field starts empty and shows the placeholder.
    m_field = valueField(current ? QString::number(*current) : QString());
    m_field->setPlaceholderText(QStringLiteral("leave empty to reset"));
    m_field->setInputMethodHints(Qt::ImhDigitsOnly);
    auto* cancel = dialogButton(QStringLiteral("Cancel"), [onDone] {
        if (onDone) onDone(std::nullopt);
    });
    // The text is passed on unparsed. An empty field arrives as an empty string, which the
    // receiver can tell from the nullopt of Cancel.
    auto* save = dialogButton(QStringLiteral("Save"), [this, onDone] {
        if (onDone) onDone(m_field->text().toStdString());
    });
    m_save = save;
    frame(this, QStringLiteral("Override Free Disk Space (MB)"), {m_field, dialogGap(16), buttonRow(cancel, save)});
}

}  // namespace lw
