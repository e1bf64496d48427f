/*
 * Turns what plays, or the selected preset, into a line of text and draws it repeated as an
 * endless band. The bloc maps events to a playing or an empty state; the widget repaints on news
 * from it and from the edit mode, and item() picks the text at paint time. A one-second timer sets
 * targets 35 pixels apart, and a 16 ms timer repaints while scrollOffset() reads the place in
 * between off the clock. Lifecycle and stage watch both stop and start the steps, with
 * m_elapsedSteps keeping the count between runs.
 */
#include "screens/music_info_display.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "uikit/colors.h"
#include "uikit/responsive.h"

namespace lw {

namespace {

constexpr double kInfoBandMargin = 12;
constexpr double kInfoBandRadius = 29;
constexpr std::chrono::milliseconds kFrame{16};

BoxShadow shadow(QRgb color, double opacity, QPointF offset, double blur, bool inset) {
    QColor c = QColor::fromRgba(color);
    c.setAlphaF(opacity);
    BoxShadow s;
    s.color = c;
    s.offset = offset;
    s.blurRadius = blur;
    s.inset = inset;
    return s;
}

BoxDecoration bandDecoration(QRgb dark, QRgb light) {
    BoxDecoration d;
    d.color = QColor::fromRgba(MainColors::middle1);
    d.borderRadius = BorderRadius::circular(kInfoBandRadius);
    d.boxShadow = std::vector<BoxShadow>{
        shadow(light, 0.3, {1, 1}, 2, false), shadow(dark, 0.5, {-1, -1}, 2, false),
        shadow(dark, 0.2, {-2, 2}, 4, true),  shadow(light, 0.9, {-2, -2}, 4, true),
        shadow(dark, 0.2, {2, -2}, 4, true),  shadow(dark, 0.9, {2, 2}, 5, true),
    };
    return d;
}

}  // namespace

MusicInfoDisplayBloc::MusicInfoDisplayBloc() : Bloc(std::make_shared<MusicInfoDisplayEmptyState>()) {
    on<MusicInfoDisplayChanged>([this](const MusicInfoDisplayChanged& event, Emit& emit) -> Task<void> {
        // Null music leaves the name empty but still makes a playing state.
        std::string text = "Now Playing: " + (event.music ? musicName(*event.music) : std::string()) +
                           " - Preset: " + event.preset.name();
        // An empty state gives no text, which differs from any string, so a change after a stop is
        // emitted; a repeat of the same text is not.
        if (playingText(state()) != text) {
            emit(std::make_shared<MusicInfoDisplayPlayingState>(std::move(text)));
        }
        co_return;
    });
    on<MusicInfoDisplayStopped>([this](const MusicInfoDisplayStopped&, Emit& emit) -> Task<void> {
        if (playingText(state())) {
            emit(std::make_shared<MusicInfoDisplayEmptyState>());
        }
        co_return;
    });
}

std::optional<std::string> MusicInfoDisplayBloc::playingText(const MusicInfoDisplayStatePtr& state) {
    if (const auto* playing = dynamic_cast<const MusicInfoDisplayPlayingState*>(state.get())) {
        return playing->text;
    }
    return std::nullopt;
}

std::string MusicInfoDisplayBloc::musicName(const Music& music) {
    const AliasModel& model = music.alias().model();
    // A comment that is present but empty counts as none.
    if (model.comment() && !model.comment()->empty()) {
        return *model.comment();
    }
    return model.name();
}

TextWidget::TextWidget(QString text, QRgb color, std::optional<QFont::Style> style, std::optional<double> size,
                       QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_color(color), m_style(style), m_size(size) {}

QFont TextWidget::fontFor(const QSizeF& window, std::optional<QFont::Style> style, std::optional<double> size) {
    QFont font = Responsive::defaultFont(window);
    if (size) {
        // Rounded to whole pixels and kept at 1 or more, as Qt refuses a pixel size of 0 or less:
        // 0.4 gives 1.
        font.setPixelSize(std::max(1, qRound(*size)));
    }
    font.setWeight(QFont::Light);
    font.setStyle(style.value_or(Responsive::isStandard(window) ? QFont::StyleItalic : QFont::StyleNormal));
    return font;
}

QFont TextWidget::textFont() const { return fontFor(Responsive::windowSize(this), m_style, m_size); }

QSize TextWidget::sizeHint() const {
    const QFontMetricsF metrics(textFont());
    return QSize(qCeil(metrics.horizontalAdvance(m_text)), qCeil(metrics.height()));
}

void TextWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(textFont());
    painter.setPen(QColor::fromRgba(m_color));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

// Both blocs are kept by reference and must outlive the widget.
MusicInfoDisplay::MusicInfoDisplay(MusicInfoDisplayBloc& bloc, Bloc<EditModeState>& editMode, QWidget* parent)
    : QWidget(parent), m_bloc(bloc), m_editMode(editMode) {
    m_blocWatch = m_bloc.stream().listen(this, [this](const MusicInfoDisplayStatePtr&) { update(); });
    m_editWatch = m_editMode.stream().listen(this, [this](const EditModeState&) { update(); });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_lifecycle = connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            switch (state) {
                case Qt::ApplicationActive: didChangeAppLifecycleState(Lifecycle::resumed); break;
                case Qt::ApplicationInactive: didChangeAppLifecycleState(Lifecycle::inactive); break;
                case Qt::ApplicationHidden: didChangeAppLifecycleState(Lifecycle::hidden); break;
                case Qt::ApplicationSuspended: didChangeAppLifecycleState(Lifecycle::paused); break;
            }
        });
    }
    // Coming back on stage does not start the steps while the lifecycle holds the band; `resumed`
    // does it then.
    m_stage = std::make_unique<StageWatch>(this, [this](bool onStage) {
        if (!onStage) {
            holdSteps();
        } else if (!m_lifecycleHeld) {
            startTimer();
        }
    });
    if (m_stage->onStage()) startTimer();
}

MusicInfoDisplay::~MusicInfoDisplay() {
    // The timers' callbacks hold a bare `this`, so both stop before the members go.
    m_timer.cancel();
    m_frames.cancel();
    disconnect(m_lifecycle);
}

void MusicInfoDisplay::startTimer() {
    m_timer.cancel();
    // Ticks count from the latest start; onTick() adds the steps of earlier runs.
    m_ticks = 0;
    m_timer.startPeriodic(kStepDuration, [this] { onTick(); });
}

void MusicInfoDisplay::onTick() {
    ++m_ticks;
    // Taken before m_to changes, since scrollOffset() reads it; the new glide thus starts where
    // the text stands.
    m_from = scrollOffset();
    // With 3 steps from earlier runs and the 2nd tick of this one, the target is 5 * 35 = 175.
    m_to = (m_elapsedSteps + m_ticks) * kStepDistance;
    m_glideStart = timeSource().now();
    m_frames.startPeriodic(kFrame, [this] {
        if (timeSource().now() - m_glideStart >= kStepDuration) {
            // The repaint below still follows, so the last frame shows the text at its target.
            m_frames.cancel();
        }
        // Only the text moves: the box's rim and shadows, and the app bar around it, stay.
        const QRectF box(0, kInfoBandMargin, width(), std::max(0.0, height() - 2 * kInfoBandMargin));
        update(box.toAlignedRect());
    });
}

void MusicInfoDisplay::holdSteps() {
    // A second hold, say off stage after `inactive`, finds the timer stopped and adds nothing.
    // m_frames runs on, so a glide under way still reaches m_to: after 3 ticks of a first run the
    // text rests at 105, and the next run's first tick aims at 140.
    if (m_timer.isActive()) {
        m_elapsedSteps += m_ticks;
        m_timer.cancel();
        m_ticks = 0;
    }
}

void MusicInfoDisplay::didChangeAppLifecycleState(Lifecycle state) {
    switch (state) {
        case Lifecycle::resumed:
            m_lifecycleHeld = false;
            if (m_stage->onStage()) startTimer();
            break;
        case Lifecycle::inactive:
        case Lifecycle::paused:
        case Lifecycle::detached:
            // Set even off stage, so that coming back on stage cannot start the steps before
            // `resumed`.
            m_lifecycleHeld = true;
            holdSteps();
            break;
        case Lifecycle::hidden: break;
    }
}

double MusicInfoDisplay::scrollOffset() const {
    const auto elapsed = timeSource().now() - m_glideStart;
    // Clamped so that the text waits at m_to once the second is over. Half a second into a step
    // from 35 to 70 gives 52.5. Before the first tick both ends are 0, so the age of m_glideStart
    // does not matter.
    const double t = std::clamp(std::chrono::duration<double>(elapsed) / kStepDuration, 0.0, 1.0);
    return m_from + (m_to - m_from) * t;
}

MusicInfoDisplay::Item MusicInfoDisplay::item() const {
    // What plays comes first, so the edit notice shows only while nothing plays.
    if (const std::optional<std::string> text = MusicInfoDisplayBloc::playingText(m_bloc.state())) {
        return {QString::fromStdString(*text), MainColors::ultraLight, std::nullopt, std::nullopt, 16};
    }
    const EditModeState& edit = m_editMode.state();
    const QString name = edit.oldPreset ? QString::fromStdString(edit.oldPreset->name()) : QString();
    // A quarter of the width on each side spaces the copies out: 100 and 100 around the text at a
    // width of 400.
    const double padding = width() / 4.0;
    if (edit.isEditMode) {
        return {QStringLiteral("You are in edit mode of preset: ") + name, MainColors::ultraLight, QFont::StyleItalic,
                12.0, padding};
    }
    return {name, MainColors::light1, std::nullopt, std::nullopt, padding};
}

// Less the margins of 12 above and below, the box is 48 or 30 high.
int MusicInfoDisplay::bandHeight(const QSizeF& window) { return Responsive::isTablet(window) ? 72 : 54; }

const BoxDecoration& MusicInfoDisplay::decoration() {
    static const BoxDecoration legacy = bandDecoration(0xFF19191C, 0xFF3B3940);
    static const BoxDecoration current = bandDecoration(0xFF090909, 0xFF2D2D2D);
    return MainColors::useOldColorPalette ? legacy : current;
}

QSize MusicInfoDisplay::sizeHint() const { return QSize(400, bandHeight(Responsive::windowSize(this))); }

void MusicInfoDisplay::paintEvent(QPaintEvent*) {
    const QRectF box(0, kInfoBandMargin, width(), std::max(0.0, height() - 2 * kInfoBandMargin));
    // At a height of 24 or less nothing is left between the margins.
    if (box.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DecorationRasterCache::Entry& entry = DecorationRasterCache::resolve(&decoration(), box.size());
    painter.drawImage(QRectF(box.topLeft() - QPointF(entry.margin, entry.margin),
                             box.size() + QSizeF(2 * entry.margin, 2 * entry.margin)),
                      entry.image);

    // The items are drawn into a layer of their own, which the fade then thins at both ends.
    const double ratio = devicePixelRatioF();
    // Sized in device pixels but drawn in logical ones: at a ratio of 2, a 400 by 30 box gets an
    // 800 by 60 image.
    QImage layer((box.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter content(&layer);
        content.setRenderHint(QPainter::Antialiasing);
        content.setRenderHint(QPainter::TextAntialiasing);
        QPainterPath oval;
        oval.addEllipse(QRectF(QPointF(0, 0), box.size()));
        content.setClipPath(oval);
        const Item current = item();
        const QFont font = TextWidget::fontFor(Responsive::windowSize(this), current.style, current.size);
        content.setFont(font);
        content.setPen(QColor::fromRgba(current.color));
        const double textWidth = QFontMetricsF(font).horizontalAdvance(current.text);
        // At least 1, as the width is a divisor and the loop's step below; with 0 the loop would
        // not end.
        const double itemWidth = std::max(1.0, textWidth + 2 * current.sidePadding);
        const double offset = scrollOffset();
        // Skips the copies that have already left the box: at offset 250 with items 200 wide,
        // first is 1 and the copies start at -50, 150 and 350 in a box 400 wide.
        const double first = std::floor(offset / itemWidth);
        for (double x = first * itemWidth - offset; x < box.width(); x += itemWidth) {
            content.drawText(QRectF(x, 0, itemWidth, box.height()), Qt::AlignCenter | Qt::TextSingleLine, current.text);
        }
        content.setClipping(false);
        QLinearGradient fade(0, 0, box.width(), 0);
        QColor edge = QColor::fromRgba(MainColors::middle1);
        edge.setAlphaF(0.3);
        QColor middle = QColor::fromRgba(MainColors::middle1);
        middle.setAlphaF(1.0);
        fade.setColorAt(0, edge);
        fade.setColorAt(0.1, middle);
        fade.setColorAt(0.9, middle);
        fade.setColorAt(1, edge);
        // DestinationIn keeps the layer's colours and multiplies them by the gradient's alpha, so
        // only the alpha of `edge` and `middle` counts: 30% at the ends, full from a tenth to nine
        // tenths of the width.
        content.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        content.fillRect(QRectF(QPointF(0, 0), box.size()), fade);
    }
    painter.drawImage(box.topLeft(), layer);
}

}  // namespace lw
