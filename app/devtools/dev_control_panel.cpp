/*
 * Lets a developer set mood and intensity by slider and passes each change to callbacks. The
 * container owns the two cubits, which share one set of scene parameters fed from an optional
 * scene stream; the slider views listen to the cubits, and so does the container for its
 * callbacks. The sheet holding the views is built on first show and replaced when the window
 * changes size class, while the values survive in the cubits.
 */
#include "devtools/dev_control_panel.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

#include "uikit/popup.h"
#include "uikit/responsive.h"
#include "uikit/responsive_builder.h"
#include "uikit/side_panel.h"
#include "uikit/slider_shapes.h"

namespace lw {

namespace {

// One flag per label, in the order Dark, Medium, Bright; a mood outside 0 to 2 highlights none.
std::vector<bool> moodHighlights(int mood) { return {mood == 0, mood == 1, mood == 2}; }

// Two divisions over 0 to 2 give the three stops 0, 1 and 2. The slider works in doubles, so
// values are rounded before use as a mood.
KitSlider::Options moodSliderOptions() {
    KitSlider::Options options;
    options.min = 0;
    options.max = 2;
    options.divisions = 2;
    options.sidePadding = SliderHorizontalLayout::kThumbRoom;
    options.valueLabel = [](double value) {
        return DevMoodsControlsView::moodLabel(static_cast<int>(std::lround(value)));
    };
    options.valueLabelAbove = true;
    return options;
}

}  // namespace

QString DevMoodsControlsView::moodLabel(int mood) {
    static const char* const names[] = {"Dark", "Medium", "Bright"};
    // The clamp keeps the array index valid: -1 reads "Dark" and 5 reads "Bright".
    return QString::fromLatin1(names[std::clamp(mood, 0, 2)]);
}

DevMoodsControlsView::DevMoodsControlsView(MoodCubit& mood, QWidget* parent)
    : SliderHorizontalLayout(QStringLiteral("Mood"),
                             new KitSlider(mood.state(), moodSliderOptions(),
                                           [&mood](double v) { mood.select(static_cast<int>(std::lround(v))); }),
                             {moodLabel(0), moodLabel(1), moodLabel(2)}, 0, parent),
      m_shown(mood.state()) {
    setObjectName(QStringLiteral("dev_moods_controls"));
    setHighlighted(moodHighlights(m_shown));
    // The view updates from the stream, so it also follows mood changes that didn't come from its
    // own slider.
    m_subscription = mood.stream().listen(this, [this](const int& value) {
        m_shown = value;
        slider()->setValue(value);
        setHighlighted(moodHighlights(value));
    });
}

QString DevMoodsControlsView::valueLabel() const { return moodLabel(m_shown); }

DevMenuControlPanelContainerView::DevMenuControlPanelContainerView(std::function<void(int)> onMood,
                                                                   std::function<void(double)> onIntensity,
                                                                   Stream<SceneStatePtr>* scenes, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("dev_control_panel"));
    if (scenes) {
        m_sceneSubscription = scenes->listen(this, [this](const SceneStatePtr& state) {
            // The gate may return nothing for a state, and the parameters are then left as they
            // are.
            if (const SceneConfigRef scene = m_sceneGate.sceneToApply(state)) {
                m_sceneParameters.add(scene->parameters());
            }
        });
    }
    // The starting values are the middle ones: intensity 0.5 and mood 1, "Medium". Both cubits
    // keep using m_sceneParameters, so it has to be set up before them.
    m_intensity = std::make_unique<IntensityCubit>(0.5, &m_sceneParameters);
    m_mood = std::make_unique<MoodCubit>(1, &m_sceneParameters);
    // The container hands each new value on once, however many panels show it: the closed
    // bar and the open sheet may both hold an intensity panel.
    m_moodChanges = m_mood->stream().listen(this, [onMood = std::move(onMood)](const int& mood) {
        if (onMood) onMood(mood);
    });
    m_intensityChanges = m_intensity->stream().listen(this, [onIntensity = std::move(onIntensity)](const double& v) {
        if (onIntensity) onIntensity(v);
    });
    // The sheet's variant follows the window's size class, which a panel made before it is
    // placed in its window does not know yet: the sheet is made when the panel is first shown.
    // A sheet made earlier and replaced then would leave its sliders' first-frame work to
    // find them gone.
}

DevMenuControlPanelContainerView::~DevMenuControlPanelContainerView() {
    if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
    m_sceneSubscription.cancel();
    // The panels listen to the holders: they go first.
    delete m_sheet;
    m_sheet = nullptr;
    m_intensity->close();
    m_mood->close();
}

void DevMenuControlPanelContainerView::rebuildSheet() {
    // A hidden panel skips the work; showEvent() calls this again, so a size change missed
    // meanwhile is caught up.
    if (!isVisible()) return;
    const QSize window = Responsive::windowSize(this).toSize();
    const bool small = !ResponsiveBuilder::forceStandardLayout() && ResponsiveBuilder::wouldUseSmall(window);
    // Resizing within the same size class keeps the existing sheet, and with it the sliders in
    // use.
    if (m_built && small == m_small) return;
    m_built = true;
    m_small = small;
    delete m_sheet;
    // The intensity view gets an empty callback because the container's own subscription already
    // reports the change.
    std::vector<PanelBuilder> panels = {[this] { return new DevIntensityControlsView(*m_intensity, {}); },
                                        [] { return dialogGap(20); },
                                        [this] { return new DevMoodsControlsView(*m_mood); }};
    m_sheet = new CustomBottomSheet(std::move(panels), QMarginsF(25, 0, 25, 10), !m_small, this);
    m_sheet->setObjectName(QStringLiteral("dev_control_panel_sheet"));
    // A child created after its parent became visible stays hidden until it is shown explicitly.
    m_sheet->show();
    updateGeometry();
    // Replacing the sheet need not resize this widget, so the geometry is set by a direct call;
    // the handler ignores its argument, which makes null fine here.
    resizeEvent(nullptr);
}

QSize DevMenuControlPanelContainerView::sizeHint() const {
    return m_sheet ? QSize(320, m_sheet->sizeHint().height()) : QSize(320, 0);
}

void DevMenuControlPanelContainerView::resizeEvent(QResizeEvent*) {
    if (m_sheet) m_sheet->setGeometry(rect());
}

void DevMenuControlPanelContainerView::showEvent(QShowEvent*) {
    QWidget* window = this->window();
    // The panel may have moved to another window since it was last shown, so the filter moves
    // along with it.
    if (window != m_watchedWindow) {
        if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window;
        if (window != this) window->installEventFilter(this);
    }
    rebuildSheet();
}

bool DevMenuControlPanelContainerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::Resize) rebuildSheet();
    // The resize is only observed: the base result is returned, so the window still handles its
    // event.
    return QWidget::eventFilter(watched, event);
}

}  // namespace lw
