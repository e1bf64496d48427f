/*
 * Lays out the soundboard's horizontal sliders and keeps thumbs and end labels in step with state
 * held in blocs and cubits. A drag runs the slider's callback, which writes to a holder; the
 * holder's stream then comes back to the view, which moves the thumb and relights the labels, so a
 * value changed elsewhere arrives by the same path. The base layout handles geometry, fonts and
 * the gesture exclusion request, while the derived views supply the slider, the labels and the
 * subscriptions. Holders captured by reference in the callbacks must outlive the view.
 */
#include "screens/slider_views.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "runtime/task.h"
#include "services/lw_exception_handler.h"
#include "services/usage_tracker.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/responsive.h"
#include "uikit/responsive_builder.h"
#include "uikit/sys_gesture_exclusion_bloc.h"

namespace lw {

namespace SliderLabels {

// The flags follow the order of the end labels, Min then Max. Between the limits neither is lit:
// 0.5 gives {false, false}.
std::vector<bool> soundsVolume(double value) { return {value <= 0.15, value >= 0.85}; }

// The two ranges meet at 0.5 with no gap, so unlike the sounds volume a middle value still lights
// a label: 0.3 gives {true, false}.
std::vector<bool> mainVolume(double value) { return {value <= 0.5, value >= 0.5}; }

// Both ends of a third are inclusive, so a value exactly on a shared limit lights two neighbours.
// With values in hundredths that does not occur: 0.33 lights only the first label, 0.34 only the
// second, and 0.67 the third.
std::vector<bool> intensity(double value) {
    std::vector<bool> lit;
    for (int i = 0; i < 3; ++i) {
        lit.push_back(i / 3.0 <= value && value <= (i + 1) / 3.0);
    }
    return lit;
}

// Three labels over steps of one half, so the last range starts at 1.0: 0.7 lights only the middle
// label, 0.5 the first two and 1.0 the last two.
std::vector<bool> devIntensity(double value) {
    std::vector<bool> lit;
    for (int i = 0; i < 3; ++i) {
        lit.push_back(i / 2.0 <= value && value <= (i + 1) / 2.0);
    }
    return lit;
}

// A mood outside 0 to 2 matches no index and gives three false flags.
std::vector<bool> mood(int mood) { return {mood == 0, mood == 1, mood == 2}; }

}  // namespace SliderLabels

namespace {

// The shortest text that reads back as the value, with at least one decimal ("0.5", "1.0").
std::string sliderViewsNumberText(double value) {
    char buffer[64];
    // to_chars writes no terminating zero, so the string is built from the range up to result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // A whole number such as 1 comes out as "1" and becomes "1.0". Text with an exponent is left
    // alone, and the 'n' keeps "nan" and "inf" from getting a suffix.
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0";
    }
    return text;
}

// Slider records run to their end even when the view has gone meanwhile.
const Lifetime& recordingLifetime() {
    static Lifetime lifetime;
    return lifetime;
}

// The slider is created without a parent; the layout constructor it is passed to adopts it. The
// key becomes the object name, by which the widget can be looked up.
KitSlider* continuousSlider(const QString& key, double value, std::function<void(double)> onChanged,
                            std::function<void(double)> onChangeEnd) {
    KitSlider::Options options;
    options.sidePadding = SliderHorizontalLayout::kThumbRoom;
    auto* slider = new KitSlider(value, options, std::move(onChanged), std::move(onChangeEnd));
    slider->setObjectName(key);
    return slider;
}

// Gives the developer slider the same thumb room as continuousSlider(), so its track lines up with
// that of the other views.
KitSlider::Options devSliderOptions() {
    KitSlider::Options options;
    options.sidePadding = SliderHorizontalLayout::kThumbRoom;
    return options;
}

}  // namespace

void recordSliderValue(const std::shared_ptr<RecoverService>& recover, const std::string& key, double value) {
    if (!recover) {
        return;
    }
    // The lambda captures copies because `recover` and `key` are references that need not outlive
    // this call. The shared pointer copy also keeps the service alive for the lambda.
    spawn(recordingLifetime(), [recover, key, value] { return recover->recordSlider(key, value); });
}

// ---- layout ------------------------------------------------------------------------------------

SliderHorizontalLayout::SliderHorizontalLayout(QString title, KitSlider* slider, std::vector<QString> endLabels,
                                               double labelGap, QWidget* parent)
    : QWidget(parent), m_slider(slider), m_labelGap(labelGap) {
    m_title = new QLabel(title, this);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_title->setVisible(!title.isEmpty());
    // Reparenting hands ownership to the layout, so the slider is deleted with it.
    m_slider->setParent(this);
    for (const QString& text : endLabels) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("slider_label_") + text.toLower());
        m_labels.push_back(label);
    }
    // The flags must have one entry per label before restyle() runs, since it indexes them by
    // label.
    m_highlighted.assign(m_labels.size(), false);
    restyle();
}

// Decided from the window's size, not from this widget's own width, so a narrow view in a large
// window keeps its end labels.
bool SliderHorizontalLayout::isCompact() const {
    return ResponsiveBuilder::wouldUseSmall(Responsive::windowSize(this).toSize());
}

void SliderHorizontalLayout::setHighlighted(const std::vector<bool>& highlighted) {
    // A drag sends many values that leave the labels as they are; returning here spares setting
    // fonts and palettes again for each.
    if (highlighted == m_highlighted) {
        return;
    }
    m_highlighted = highlighted;
    // Keeps one flag per label whatever the caller passes: surplus flags are dropped and missing
    // ones count as unlit.
    m_highlighted.resize(m_labels.size(), false);
    restyle();
}

// Applies fonts, colours and label visibility from the current window size and flags. It sets no
// geometry, which is why event() calls arrange() after it.
void SliderHorizontalLayout::restyle() {
    const bool compact = isCompact();
    QFont titleFont = kitFont(compact ? 11 : 14, compact ? 400 : 700);
    m_title->setFont(titleFont);
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, QColor::fromRgba(MainColors::light3));
    m_title->setPalette(titlePalette);
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        const bool lit = m_highlighted[i];
        // The old palette brightens the label; the new one makes it bold.
        const bool old = MainColors::useOldColorPalette;
        m_labels[i]->setFont(kitFont(12, lit && !old ? 700 : 400));
        QPalette palette = m_labels[i]->palette();
        palette.setColor(
            QPalette::WindowText,
            QColor::fromRgba(lit && old ? MainColors::ultraLight : (lit ? MainColors::light3 : MainColors::light1)));
        m_labels[i]->setPalette(palette);
        // Exposes the lit state as a dynamic property, so it can be read from the label without
        // comparing fonts or colours, which differ between palettes.
        m_labels[i]->setProperty("highlighted", lit);
        m_labels[i]->setVisible(!compact);
    }
}

// With a title and labels the height is the sum of the rows arrange() places, so the two must
// change together. On a window that is not big, a gap of 4 gives 22 + 4 + 40 + 4 + 18 = 88; the
// compact form gives 54.
QSize SliderHorizontalLayout::sizeHint() const {
    if (isCompact()) {
        return QSize(240, 18 + 36);
    }
    const bool big = Responsive::isBig(Responsive::windowSize(this));
    const int slider = big ? 48 : 40;
    return QSize(280, 22 + 4 + slider + static_cast<int>(m_labelGap) + (m_labels.empty() ? 0 : 18));
}

void SliderHorizontalLayout::arrange() {
    const double W = width();
    // The compact form leaves the end labels where they were, as restyle() hides them.
    if (isCompact()) {
        m_title->setGeometry(QRectF(0, 0, W, 18).toAlignedRect());
        m_slider->setGeometry(QRectF(0, 18, W, 36).toAlignedRect());
        return;
    }
    const bool big = Responsive::isBig(Responsive::windowSize(this));
    const double sliderHeight = big ? 48 : 40;
    double y = 0;
    // isVisible() is also false while the view itself has not been shown, so a resize before that
    // puts the slider at the top even under a title. The Show branch in event() arranges again
    // once the title counts as visible.
    if (m_title->isVisible()) {
        m_title->setGeometry(QRectF(0, 0, W, 22).toAlignedRect());
        y += 22 + 4;
    }
    m_slider->setGeometry(QRectF(0, y, W, sliderHeight).toAlignedRect());
    y += sliderHeight + m_labelGap;
    if (m_labels.empty()) {
        return;
    }
    // Spread to both ends: the first flush left, the last flush right, any middle one centred.
    const std::size_t n = m_labels.size();
    // Equal cells, with the alignment inside them doing the spreading: at a width of 300 three
    // labels start at 0, 100 and 200. Fractional cells are rounded outwards and may overlap by a
    // pixel.
    const double cell = W / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        QLabel* label = m_labels[i];
        Qt::Alignment a = Qt::AlignHCenter;
        if (i == 0) a = Qt::AlignLeft;
        // The n > 1 test keeps a lone label at the left, since it is both first and last.
        if (i + 1 == n && n > 1) a = Qt::AlignRight;
        label->setAlignment(a | Qt::AlignVCenter);
        label->setGeometry(QRectF(cell * static_cast<double>(i), y, cell, 18).toAlignedRect());
    }
}

void SliderHorizontalLayout::resizeEvent(QResizeEvent*) { arrange(); }

bool SliderHorizontalLayout::event(QEvent* event) {
    // A new parent can mean another window and with it another size class, so fonts, label
    // visibility and geometry are worked out again.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        restyle();
        arrange();
    }
    // Asked for once per view: hiding and showing it again does not add a second exclusion.
    if (event->type() == QEvent::Show && !m_exclusionRequested) {
        m_exclusionRequested = true;
        // After the first frame the slider's place on the screen is known. The timer is not
        // the slider's own: a slider gone by then is reported, not silently skipped.
        QPointer<SliderHorizontalLayout> self(this);
        QTimer::singleShot(0, QCoreApplication::instance(), [self] { registerGestureExclusion(self); });
    }
    return QWidget::event(event);
}

void SliderHorizontalLayout::registerGestureExclusion(const QPointer<SliderHorizontalLayout>& slider) {
    if (!slider) {
        LWExceptionHandler::instance().reportError(Error(std::string("Not mounted")));
        return;
    }
    // Having no lookup installed, or finding no holder above this view, is a normal case and
    // passes quietly, unlike a view that is already gone.
    if (!SysGestureExclusionBloc::providedAbove) {
        return;
    }
    std::shared_ptr<SysGestureExclusionBloc> exclusions = SysGestureExclusionBloc::providedAbove(slider.data());
    if (exclusions) {
        // The whole layout widget is registered, title and labels included, not just the inner
        // slider.
        exclusions->add(SysGestureExclusionAdded(slider.data()));
    }
}

// ---- volumes -----------------------------------------------------------------------------------

VolumeControlSliderView::VolumeControlSliderView(VolumeControlsBloc& volumes, std::function<void(double)> onChanged,
                                                 std::function<void(double)> onChangeEnd, QWidget* parent)
    : SliderHorizontalLayout(QStringLiteral("Sounds Volume"),
                             continuousSlider(QStringLiteral("volume_control_sounds_volume_slider"),
                                              std::clamp(volumes.state()->soundVolume, 0.0, 1.0), std::move(onChanged),
                                              std::move(onChangeEnd)),
                             {QStringLiteral("Min"), QStringLiteral("Max")}, 0, parent),
      m_shown(std::clamp(volumes.state()->soundVolume, 0.0, 1.0)) {
    // m_shown already holds the clamped value the slider was built with, so the labels are set
    // directly; show() would return early on an equal value.
    setHighlighted(SliderLabels::soundsVolume(m_shown));
    m_subscription = volumes.stream().listen(
        this, [this](const VolumeControlsStatePtr& s) { show(std::clamp(s->soundVolume, 0.0, 1.0)); });
}

// The holder's state carries both volumes, so a change of the main volume also arrives here. The
// equality test drops it, along with the echo of a value already shown.
void VolumeControlSliderView::show(double value) {
    if (value == m_shown) {
        return;
    }
    m_shown = value;
    slider()->setValue(value);
    setHighlighted(SliderLabels::soundsVolume(value));
}

MainVolumeControlsView::MainVolumeControlsView(VolumeControlsBloc& volumes, std::shared_ptr<RecoverService> recover,
                                               QWidget* parent)
    : SliderHorizontalLayout(
          QStringLiteral("Main Volume"),
          continuousSlider(
              QStringLiteral("volume_control_main_volume_slider"), std::clamp(volumes.state()->mainVolume, 0.0, 1.0),
              [&volumes](double v) {
                  // The holder may be closed while the slider can still be dragged; a change is
                  // then dropped. The reference itself must still be valid.
                  if (!volumes.isClosed()) volumes.add(VolumeControlsMainVolumeChanged(v));
              },
              [recover](double v) {
                  // Runs at the end of a drag, so the moves in between are neither recorded nor
                  // reported. Without a recover service the usage event is still sent, for example
                  // "Stopped : 0.5".
                  recordSliderValue(recover, "mainVolume", v);
                  UsageTracker::instance().report(
                      UsageEvent::MainVolumeChanged,
                      std::make_shared<const UsageTrackerData>("Stopped : " + sliderViewsNumberText(v)));
              }),
          {QStringLiteral("Min"), QStringLiteral("Max")}, 0, parent),
      m_shown(std::clamp(volumes.state()->mainVolume, 0.0, 1.0)) {
    setHighlighted(SliderLabels::mainVolume(m_shown));
    m_subscription = volumes.stream().listen(
        this, [this](const VolumeControlsStatePtr& s) { show(std::clamp(s->mainVolume, 0.0, 1.0)); });
}

// Same guard as in the sounds volume view: changes to the other volume in the shared state stop at
// the comparison.
void MainVolumeControlsView::show(double value) {
    if (value == m_shown) {
        return;
    }
    m_shown = value;
    slider()->setValue(value);
    setHighlighted(SliderLabels::mainVolume(value));
}

GlobalAmbienceSliderView::GlobalAmbienceSliderView(GlobalSelectionBloc& globals, PlaybackControlsBloc& music,
                                                   std::shared_ptr<RecoverService> recover, QWidget* parent)
    : SliderHorizontalLayout(QString(),
                             continuousSlider(
                                 QStringLiteral("global_ambiences_slider_key"), globals.state()->intensity,
                                 [&globals, &music](double v) {
                                     // Both holders get the same value from one drag step, but the
                                     // thumb is later set from the ambience holder alone.
                                     globals.add(GlobalSelectionGlobalIntensityChanged(v));
                                     music.add(PlaybackControlsGlobalIntensityChanged(v));
                                 },
                                 [recover](double v) {
                                     UsageTracker::instance().report(UsageEvent::GlobalIntensityChanged);
                                     recordSliderValue(recover, "globalAmbienceIntensity", v);
                                 }),
                             {}, 0, parent) {
    // Reads the ambience holder's current state instead of the delivered one, so a single function
    // serves both streams although their state types differ.
    auto refresh = [this, &globals] { slider()->setValue(globals.state()->intensity); };
    m_globalsSubscription = globals.stream().listen(this, [refresh](const GlobalSelectionStatePtr&) { refresh(); });
    m_musicSubscription = music.stream().listen(this, [refresh](const PlaybackControlsStatePtr&) { refresh(); });
}

// ---- mood and intensity ------------------------------------------------------------------------

namespace {

// Two divisions over 0 to 2 give the stops 0, 1 and 2, which are the cubit's mood numbers and the
// label indices.
KitSlider* moodSlider(MoodCubit& mood) {
    KitSlider::Options options;
    options.min = 0;
    options.max = 2;
    options.divisions = 2;
    options.tickMarks = true;
    options.useGradient = false;
    options.wideEnds = true;
    options.sidePadding = SliderHorizontalLayout::kThumbRoom;
    // The text comes from the cubit's current mood, and the position passed in is ignored, so it
    // is right only once select() has taken the new stop.
    options.valueLabel = [&mood](double) { return QString::fromStdString(mood.getMoodLabel()); };
    options.valueLabelAbove = true;
    // The cast to int truncates, which relies on the divisions yielding whole values.
    auto* slider = new KitSlider(
        mood.state(), options, [&mood](double v) { mood.select(static_cast<int>(v)); },
        [&mood](double) {
            // Reports the mood the cubit holds when the drag ends, and skips one outside the three
            // stops.
            const int m = mood.state();
            if (m >= 0 && m <= 2) {
                UsageTracker::instance().report(UsageEvent::LocSitMoodChanged,
                                                std::make_shared<const UsageTrackerDataMoodChanged>(m));
            }
        });
    slider->setObjectName(QStringLiteral("mood_slider_key"));
    return slider;
}

}  // namespace

MoodsControlsView::MoodsControlsView(MoodCubit& mood, PlaybackControlsBloc& music, LocalSelectionBloc& locals,
                                     Stream<SituationRef>* situations, Stream<SkinStatePtr>* skins,
                                     SliderForwarding forwarding, QWidget* parent)
    : SliderHorizontalLayout(QStringLiteral("Mood"), moodSlider(mood),
                             {QStringLiteral("Dark"), QStringLiteral("Neutral"), QStringLiteral("Bright")}, 4, parent),
      m_mood(mood) {
    rebuild();
    // The new mood goes to the music and location holders before this view redraws. A view that
    // only shows skips that part but still follows the cubit.
    m_moodSubscription = mood.stream().listen(this, [this, &music, &locals, forwarding](const int& m) {
        if (forwarding == SliderForwarding::forwards) {
            music.add(PlaybackControlsMoodChanged(m));
            locals.add(LocalSelectionMoodChanged(m));
        }
        rebuild();
    });
    if (situations != nullptr) {
        m_situationSubscription = situations->listen(this, [this](const SituationRef&) { rebuild(); });
    }
    if (skins != nullptr) {
        m_skinSubscription = skins->listen(this, [this](const SkinStatePtr&) { rebuild(); });
    }
}

void MoodsControlsView::rebuild() {
    // A mood outside the three stops (a scene's unknown mood name) rests the thumb at the
    // nearest end and lights no label.
    slider()->setValue(m_mood.state());
    setHighlighted(SliderLabels::mood(m_mood.state()));
    // A situation or skin event may leave the mood as it was, in which case setHighlighted()
    // returns early; update() still schedules a repaint.
    update();
}

IntensityControlsView::IntensityControlsView(IntensityCubit& intensity, PlaybackControlsBloc& music,
                                             LocalSelectionBloc& locals, Stream<SkinStatePtr>* skins,
                                             SliderForwarding forwarding, QWidget* parent)
    : SliderHorizontalLayout(QStringLiteral("Intensity"),
                             continuousSlider(
                                 QStringLiteral("intensity_slider_key"), intensity.state(),
                                 [&intensity](double v) { intensity.setIntensity(v); },
                                 [](double v) {
                                     // Sends the slider's own end value, not the cubit's state.
                                     // Nothing is written to the recovery snapshot here, unlike at
                                     // the end of a main volume drag.
                                     UsageTracker::instance().report(UsageEvent::LocSitIntensityChanged,
                                                                     std::make_shared<const UsageTrackerData>(
                                                                         "Stopped : " + sliderViewsNumberText(v)));
                                 }),
                             {QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High")}, 0, parent),
      m_intensity(intensity) {
    rebuild();
    // Forwarding hangs on the cubit's stream and not on the drag, so an intensity set from
    // elsewhere reaches the music and location holders too.
    m_intensitySubscription = intensity.stream().listen(this, [this, &music, &locals, forwarding](const double& x) {
        if (forwarding == SliderForwarding::forwards) {
            music.add(PlaybackControlsIntensityChanged(x));
            locals.add(LocalSelectionIntensityChanged(x));
        }
        rebuild();
    });
    if (skins != nullptr) {
        m_skinSubscription = skins->listen(this, [this](const SkinStatePtr&) { rebuild(); });
    }
}

// Takes the value from the cubit, so after a drag the thumb settles on what the cubit accepted: a
// state of 0.5 lights only the middle label.
void IntensityControlsView::rebuild() {
    slider()->setValue(m_intensity.state());
    setHighlighted(SliderLabels::intensity(m_intensity.state()));
    update();
}

DevIntensityControlsView::DevIntensityControlsView(IntensityCubit& intensity, std::function<void(double)> onIntensity,
                                                   QWidget* parent)
    : SliderHorizontalLayout(
          QStringLiteral("Intensity"),
          new KitSlider(intensity.state(), devSliderOptions(), [&intensity](double v) { intensity.setIntensity(v); }),
          {QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High")}, 0, parent),
      m_intensity(intensity) {
    setHighlighted(SliderLabels::devIntensity(intensity.state()));
    // `onIntensity` is moved into the listener and called last, when thumb and labels already show
    // the new value. It may be empty, and the constructor itself does not call it.
    m_subscription = intensity.stream().listen(this, [this, onIntensity = std::move(onIntensity)](const double& x) {
        slider()->setValue(x);
        setHighlighted(SliderLabels::devIntensity(x));
        if (onIntensity) onIntensity(x);
    });
}

}  // namespace lw
