/*
 * Small widgets of the kit: a dimming wrapper, a sector dial, an editable title, a waiting text
 * with dots, the glowing logo and a selectable row. Callbacks from timers, animations and input
 * change a member and ask for a repaint, and painting works from those members. The dotted text
 * and the logo also listen to a StageWatch, so they stand still while off stage. The title keeps
 * its text in its line edit even while that field is hidden, and painting, measuring and editing
 * all read it there.
 */
#include "uikit/indicators.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QVBoxLayout>

#include <cmath>

#include "services/asset_loader.h"
#include "uikit/box_decoration.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/easing.h"
#include "uikit/gaussian_blur.h"
#include "uikit/small_painters.h"

namespace lw {

// The child is reparented here and so is deleted with the wrapper; a null child leaves an empty
// wrapper.
IgnoreMock::IgnoreMock(QWidget* child, bool ignore, QWidget* parent) : QWidget(parent), m_child(child) {
    if (m_child) {
        m_child->setParent(this);
    }
    setIgnore(ignore);
}

// Lets a layer painted outside the mocks fade as the widget inside does. The walk starts at the
// widget itself and stops before host; two ignoring mocks on the way give 0.1 × 0.1 = 0.01, none
// gives 1. If host is not an ancestor, the walk runs to the top of the parent chain.
double IgnoreMock::dimming(const QWidget* widget, const QWidget* host) {
    double opacity = 1.0;
    for (const QWidget* w = widget; w && w != host; w = w->parentWidget()) {
        if (const auto* mock = dynamic_cast<const IgnoreMock*>(w); mock && mock->ignore()) opacity *= 0.1;
    }
    return opacity;
}

void IgnoreMock::setIgnore(bool ignore) {
    m_ignore = ignore;
    // Told to whatever watches the mock (a layer painted outside it for a widget inside).
    setProperty("lwIgnoresInput", ignore);
    // Transparent for the mouse: Qt's hit test skips this widget and its subtree, so the
    // press lands on whatever lies behind.
    setAttribute(Qt::WA_TransparentForMouseEvents, ignore);
    if (ignore) {
        // The widget owns its effect and deletes the old one when another, or null, is set, so a
        // fresh one is made here and no pointer is kept.
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.1);
        setGraphicsEffect(effect);
    } else {
        setGraphicsEffect(nullptr);
    }
}

QSize IgnoreMock::sizeHint() const {
    return m_child ? m_child->sizeHint().expandedTo(m_child->minimumSize()) : QSize();
}

void IgnoreMock::resizeEvent(QResizeEvent*) {
    if (m_child) {
        m_child->setGeometry(rect());
    }
}

SectorPositionIndicator* SectorPositionIndicator::small(int index, bool isEmpty, QWidget* parent) {
    return new SectorPositionIndicator(42, 4, index, isEmpty, parent);
}

SectorPositionIndicator* SectorPositionIndicator::big(int index, bool isEmpty, QWidget* parent) {
    return new SectorPositionIndicator(50, 8, index, isEmpty, parent);
}

SectorPositionIndicator::SectorPositionIndicator(double size, int sectorCount, int index, bool isEmpty, QWidget* parent)
    : QWidget(parent), m_size(size), m_sectorCount(sectorCount), m_index(index), m_isEmpty(isEmpty) {}

QSize SectorPositionIndicator::sizeHint() const {
    const int s = static_cast<int>(std::ceil(m_size));
    return QSize(s, s);
}

void SectorPositionIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Centres the dial in a larger widget: 42 in a width of 60 starts at 9.
    painter.translate((width() - m_size) / 2, (height() - m_size) / 2);
    DividedCirclePainter(QColor::fromRgba(MainColors::ultraLight), QColor::fromRgba(MainColors::light1), m_sectorCount,
                         m_index, QColor::fromRgba(m_isEmpty ? MainColors::light1 : MainColors::ultraLight))
        .paint(painter, QSizeF(m_size, m_size));
}

namespace {

// Qt draws its own cursor 1 wide in the inverse of what lies below; the title's field
// hides that one and draws its own.
class NoTextCursorStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        return metric == PM_TextCursorWidth ? 0 : QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// The title's one-line field with its cursor 2 wide in the palette's lightest colour.
class TitleField : public QLineEdit {
public:
    TitleField(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
        auto* style = new NoTextCursorStyle;
        // setStyle does not take ownership, so the field becomes the style's parent and deletes
        // it.
        style->setParent(this);
        setStyle(style);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        // The base class paints first so that the cursor lands on top of its text and background.
        QLineEdit::paintEvent(event);
        if (!hasFocus() || isReadOnly()) {
            return;
        }
        // Qt's cursor box starts 5 before the cursor's position and spans the line.
        const QRect box = cursorRect();
        QPainter painter(this);
        painter.fillRect(QRect(box.left() + 5, box.top(), kCursorWidth, box.height() - 1),
                         QColor::fromRgba(MainColors::ultraLight));
    }

private:
    static constexpr int kCursorWidth = 2;
};

}  // namespace

EditableExtendedText::EditableExtendedText(QString text, bool editable, bool active,
                                           std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent), m_editable(editable), m_active(active), m_onChanged(std::move(onChanged)) {
    m_textCtrl = new TitleField(text, this);
    m_textCtrl->setMaxLength(kMaxLength);
    m_textCtrl->setFrame(false);
    m_textCtrl->setAlignment(Qt::AlignCenter);
    QPalette palette = m_textCtrl->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, QColor::fromRgba(MainColors::ultraLight));
    m_textCtrl->setPalette(palette);
    m_textCtrl->setAttribute(Qt::WA_TranslucentBackground);
    m_textCtrl->hide();
    // textChanged fires for typed and replaced text alike, so the fitted size follows both.
    QObject::connect(m_textCtrl, &QLineEdit::textChanged, this, [this] { fitFieldFont(); });
    // Only what the user types is a change of the text: the title's own replacement of it
    // (edit mode entered or left) is no rename.
    QObject::connect(m_textCtrl, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (m_onChanged) m_onChanged(t);
    });
    // Return and loss of focus both emit this, so either one ends edit mode.
    QObject::connect(m_textCtrl, &QLineEdit::editingFinished, this, [this] { setEditing(false); });
    // Field and button must both exist before the font is set below: the font change can reach
    // layoutChildren through changeEvent, and that uses the two of them.
    m_editButton = new MyIconButton(
        KitContent::icon(QStringLiteral("edit"), 18, QColor::fromRgba(MainColors::light2)),
        [this] { setEditing(!m_isEditing); }, this);
    // The title's style until the view it stands in (a tab strip, a layout) sets its own.
    setFont(kitFont(18, 400));
    QPalette own = this->palette();
    own.setColor(QPalette::WindowText, QColor::fromRgba(MainColors::ultraLight));
    setPalette(own);
    layoutChildren();
}

// Takes the new text only when editable flips; otherwise the field keeps its own, so a rebuild in
// the middle of typing does not overwrite the user's words.
void EditableExtendedText::rebuild(const QString& text, bool editable, bool active) {
    if (editable != m_editable && text != m_textCtrl->text()) {
        m_textCtrl->setText(text);
    }
    m_editable = editable;
    m_active = active;
    // Without the editor there is no field to type in, so editing ends and the title goes back to
    // painted text.
    if (!showsEditor()) {
        m_isEditing = false;
    }
    layoutChildren();
    updateGeometry();
    update();
}

void EditableExtendedText::setEditing(bool editing) {
    // Hiding the focused field can emit editingFinished, which calls this again with false. As
    // m_isEditing is set before the layout changes, that second call ends here.
    if (m_isEditing == editing) {
        return;
    }
    m_isEditing = editing;
    m_editButton->setContent(KitContent::icon(QStringLiteral("edit"), 18,
                                              QColor::fromRgba(editing ? MainColors::ultraLight : MainColors::light2)));
    layoutChildren();
    updateGeometry();
    // Focus is asked for after layoutChildren, which is what makes the field visible.
    if (editing) {
        m_textCtrl->setFocus();
    }
    update();
}

QSize EditableExtendedText::sizeHint() const {
    // The natural width: the text alone, or the edit button beside the text or the field.
    const QFontMetricsF metrics(font());
    // Rounded up with one to spare, so that painting, which elides to the available width, does
    // not cut the end off through rounding: 80.3 becomes 82.
    const int text = static_cast<int>(std::ceil(metrics.horizontalAdvance(m_textCtrl->text()))) + 1;
    const int height = static_cast<int>(std::ceil(metrics.height()));
    if (!showsEditor()) {
        return QSize(text, height);
    }
    const QSize button = m_editButton->sizeHint();
    return QSize(button.width() + (m_isEditing ? kFieldWidth : text), std::max(height, button.height()));
}

void EditableExtendedText::resizeEvent(QResizeEvent*) { layoutChildren(); }

void EditableExtendedText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        layoutChildren();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

// Sets which children show, then centres the button and the text or field as one row. In a width
// of 400, a button of 30 and a text of 100 make 130, so the button starts at 135 and the text at
// 165. A row too wide starts at 0, and while editing the field gives way first. Whatever changes
// the mode, font or size has to come through here.
void EditableExtendedText::layoutChildren() {
    m_editButton->setVisible(showsEditor());
    m_textCtrl->setVisible(showsEditor() && m_isEditing);
    if (!showsEditor()) {
        return;
    }
    const QSize button = m_editButton->sizeHint();
    const QFontMetricsF metrics(font());
    const double textWidth = m_isEditing ? std::min<double>(width() - button.width(), kFieldWidth)
                                         : metrics.horizontalAdvance(m_textCtrl->text());
    const double rowWidth = button.width() + textWidth;
    const double left = std::max(0.0, (width() - rowWidth) / 2);
    m_editButton->setGeometry(static_cast<int>(left), (height() - button.height()) / 2, button.width(),
                              button.height());
    m_textCtrl->setGeometry(static_cast<int>(left) + button.width(), 0, static_cast<int>(textWidth), height());
    fitFieldFont();
}

void EditableExtendedText::fitFieldFont() {
    // The largest size from 18 down to 12 at which the text stays on one line.
    int size = 18;
    // Sizes 18 to 13 are measured; 12 is the floor and is used even if the text is still too wide,
    // in which case the field scrolls.
    for (; size > 12; --size) {
        if (QFontMetricsF(kitFont(size, 400)).horizontalAdvance(m_textCtrl->text()) <= m_textCtrl->width() - 4) {
            break;
        }
    }
    m_textCtrl->setFont(kitFont(size, 400));
}

void EditableExtendedText::paintEvent(QPaintEvent*) {
    // The field shows the text now; painting it here as well would draw it twice, since the
    // field's base is transparent.
    if (showsEditor() && m_isEditing) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = this->font();
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    QRectF area = rect();
    if (showsEditor()) {
        // QRect::right() is the last column inside the rectangle, hence the 1: a button at 135
        // with width 30 has right() 164, and the text starts at 165, where the field would.
        area.setLeft(m_editButton->geometry().right() + 1);
    }
    const QString shown = QFontMetricsF(font).elidedText(m_textCtrl->text(), Qt::ElideRight, area.width());
    painter.drawText(area, (showsEditor() ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter | Qt::TextSingleLine,
                     shown);
}

DotsAnimatedText::DotsAnimatedText(QString text, QFont font, QColor color, Microseconds interval, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_font(std::move(font)), m_color(color), m_interval(interval) {
    m_stage = std::make_unique<StageWatch>(this, [this](bool onStage) { onStageChanged(onStage); });
}

// Stopping keeps m_dots, so the text comes back with the dots it had.
void DotsAnimatedText::onStageChanged(bool onStage) {
    if (!onStage) {
        m_timer.cancel();
        return;
    }
    m_timer.startPeriodic(m_interval, [this] {
        // Counts 0, 1, 2, 3 and then (3 + 1) % 4 = 0 again.
        m_dots = (m_dots + 1) % 4;
        update();
    });
}

QString DotsAnimatedText::shownText() const { return m_text + QLatin1Char(' ') + QString(m_dots, QLatin1Char('.')); }

// Measured with three dots whatever the count is now, so the layout does not shift as they come
// and go. Painting centres the same full width.
QSize DotsAnimatedText::sizeHint() const {
    const QFontMetricsF m(m_font);
    return QSize(static_cast<int>(std::ceil(m.horizontalAdvance(m_text + QStringLiteral(" ...")))),
                 static_cast<int>(std::ceil(m.height())));
}

void DotsAnimatedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(m_font);
    painter.setPen(m_color);
    // Left-aligned so the word stays put while the dots grow.
    const QFontMetricsF m(m_font);
    const double left = (width() - m.horizontalAdvance(m_text + QStringLiteral(" ..."))) / 2;
    painter.drawText(QRectF(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

// One image shared by all logos. A failed read or decode leaves it null, so callers must check for
// that, and the next call tries again.
const QImage& launcherLogo() {
    static QImage logo;
    if (logo.isNull()) {
        // Kept only once read: a test's stand-in loader without the icon must not leave the
        // process without its logo.
        if (const auto bytes = assetLoader().loadString(kLauncherIconAsset)) {
            logo = QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()));
        }
    }
    return logo;
}

// m_animate starts false whatever was asked for, because setAnimate returns early on an equal
// value and would then not start the controller.
StatefulLWLogo::StatefulLWLogo(GlowState glowState, bool animate, QWidget* parent)
    : QWidget(parent), m_glowState(glowState), m_animate(false) {
    m_controller.setDuration(1500);
    m_controller.setStartValue(0.0);
    m_controller.setEndValue(1.0);
    QObject::connect(&m_controller, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_value = v.toDouble();
        update();
        if (m_spill) m_spill->update();
    });
    // Back and forth forever: each run ends by turning round.
    QObject::connect(&m_controller, &QVariantAnimation::finished, this, [this] {
        if (!m_animate) {
            return;
        }
        // A backward start begins at the end value, so the glow sinks from 1 without a jump; one
        // full breath takes 2 × 1500 = 3000 ms.
        m_controller.setDirection(m_controller.direction() == QAbstractAnimation::Forward
                                      ? QAbstractAnimation::Backward
                                      : QAbstractAnimation::Forward);
        m_controller.start();
    });
    // Comes before setAnimate, whose followStage reads m_stage. Should the watch call back while
    // it is being built, m_animate is still false and followStage returns before using the
    // pointer.
    m_stage = std::make_unique<StageWatch>(this, [this](bool) { followStage(); });
    setAnimate(animate);
    makeSpill();
}

QWidget* StatefulLWLogo::glowSpill() const { return m_spill.data(); }

// Follows paintGlow at its peak: spread 1 + 4 = 5 and blur radius 10 + 15 = 25, whose sigma is
// 14.93, so the reach is 5 + 44.80 + 1 = 50.80, rounded up to 51 in makeSpill. If paintGlow's
// figures change, these must change too, or the glow's rim may be cut off.
double StatefulLWLogo::glowReach() {
    // The widest spread and the blur's three sigmas, as the blur itself reaches.
    return 5 + 3 * blurSigma(25) + 1;
}

// Makes the layer at most once while it lives, and only under a parent. The constructor tries
// first; a logo built without a parent gets its layer on the later ParentChange event.
void StatefulLWLogo::makeSpill() {
    if (m_spill || !parentWidget()) return;
    m_spill = new SpillLayer(
        this, [this] { return m_animate ? std::ceil(glowReach()) : 0.0; },
        [this](QPainter& painter, const QRectF& owner) {
            painter.setRenderHint(QPainter::Antialiasing);
            paintGlow(painter, owner.topLeft());
        });
}

bool StatefulLWLogo::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) makeSpill();
    return QWidget::event(event);
}

// The logo's square with a rim of 8 on each side, centred. A 200 by 200 widget gives logo = 200 -
// 66 = 134 and a circle of 150 starting at (25, 25). At 66 or less the logo is 0 and a circle of
// 16 remains.
QRectF StatefulLWLogo::circle() const {
    const double logo = std::max(0.0, std::min(width(), height()) - 16.0 - 50.0);
    return QRectF(width() / 2.0 - logo / 2 - 8, height() / 2.0 - logo / 2 - 8, logo + 16, logo + 16);
}

// Shared by paintEvent, with origin (0, 0), and by the spill layer, which passes the logo's place
// in its own coordinates. From v = 0 to 1 the opacity goes from 0.15 to 0.5, the spread from 1 to
// 5 and the blur radius from 10 to 25.
void StatefulLWLogo::paintGlow(QPainter& painter, const QPointF& origin) const {
    if (!m_animate) return;
    const double v = glowValue();
    QPainterPath shape;
    const double spread = 1 + 4 * v;
    shape.addEllipse(circle().translated(origin).adjusted(-spread, -spread, spread, spread));
    fillBlurredPath(painter, shape, withOpacity(0xFFFFFFFF, 0.15 + 0.35 * v), blurSigma(10 + 15 * v),
                    devicePixelRatioF());
}

void StatefulLWLogo::setAnimate(bool animate) {
    if (animate == m_animate) {
        return;
    }
    m_animate = animate;
    // Called after m_animate has changed, because the layer's reach function reads it: 51 while
    // animated, 0 otherwise.
    if (m_spill) m_spill->follow();
    if (animate) {
        m_controller.setDirection(QAbstractAnimation::Forward);
        m_controller.start();
        // The controller has just started whether or not the logo can be seen; this pauses it
        // again at once when off stage.
        followStage();
    } else {
        m_controller.stop();
        // Back to rest, so that the next start does not show a leftover glow.
        m_value = 0;
        update();
    }
}

void StatefulLWLogo::followStage() {
    if (!m_animate) {
        return;
    }
    // Out of sight the breath pauses where it stands and goes on from there.
    if (m_stage->onStage()) {
        if (m_controller.state() == QAbstractAnimation::Paused) m_controller.resume();
    } else if (m_controller.state() == QAbstractAnimation::Running) {
        m_controller.pause();
    }
}

double StatefulLWLogo::glowValue() const { return Curves::easeInOut.transform(m_value); }

// Sets the glow directly, past the controller; a running controller overwrites it with its next
// value.
void StatefulLWLogo::setControllerValue(double value) {
    m_value = value;
    update();
    if (m_spill) m_spill->update();
}

void StatefulLWLogo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double logo = std::max(0.0, std::min(width(), height()) - 16.0 - 50.0);
    const QRectF circle = this->circle();
    paintGlow(painter, QPointF(0, 0));
    const QImage& image = launcherLogo();
    // The glow is already painted by now, so a missing logo image still leaves the glow.
    if (image.isNull() || logo <= 0) {
        return;
    }
    // Scaled once per size rather than on every breath of the glow.
    const QSize pixels = (QSizeF(logo, logo) * devicePixelRatioF()).toSize();
    // Compared in device pixels, so a move to a screen with another ratio also scales afresh: 134
    // at ratio 2 needs 268.
    if (m_scaledLogo.size() != pixels) {
        m_scaledLogo = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // Taking 8 off each side undoes the rim that circle() added and leaves the logo's own square,
    // in logical units.
    painter.drawImage(circle.adjusted(8, 8, -8, -8), m_scaledLogo);
}

LoadingIndicator::LoadingIndicator(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(24);
    // This stretch and its twin at the end share the spare height and keep the pair in the middle.
    layout->addStretch();
    layout->addWidget(new StatefulLWLogo(StatefulLWLogo::GlowState::none, true, this), 0, Qt::AlignHCenter);
    layout->addWidget(new DotsAnimatedText(QStringLiteral("Loading"), kitFont(16, 400), Qt::white,
                                           std::chrono::milliseconds(500), this),
                      0, Qt::AlignHCenter);
    layout->addStretch();
}

// The layout makes this widget the child's parent; a null child leaves a bare row that can still
// be tapped.
LWSelectComponent::LWSelectComponent(bool selected, std::function<void()> onTap, QWidget* child, QWidget* parent)
    : QWidget(parent), m_selected(selected), m_onTap(std::move(onTap)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 15, 20, 15);
    if (child) {
        layout->addWidget(child);
    }
}

void LWSelectComponent::setSelected(bool selected) {
    m_selected = selected;
    update();
}

void LWSelectComponent::paintEvent(QPaintEvent*) {
    if (!m_selected) {
        return;
    }
    QPainter painter(this);
    // Both ends lie at mid-height, so the white fades only from left to right: 0.2 at the left
    // edge, about 0.1 halfway, nothing at the right.
    QLinearGradient g(QPointF(0, height() / 2.0), QPointF(width(), height() / 2.0));
    g.setColorAt(0, withOpacity(0xFFFFFFFF, 0.2));
    g.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(rect(), g);
}

// A press the tracker turns down stays unaccepted, and Qt then offers it to the parent widget.
void LWSelectComponent::mousePressEvent(QMouseEvent* event) { event->setAccepted(m_tap.press(event)); }

void LWSelectComponent::mouseReleaseEvent(QMouseEvent* event) {
    // A tap does not select the row by itself; the highlight changes only through setSelected. An
    // empty onTap is allowed.
    if (m_tap.release(event, this) && m_onTap) {
        m_onTap();
    }
}

}  // namespace lw
