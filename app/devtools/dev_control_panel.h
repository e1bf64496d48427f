#pragma once

// The developer music player's control panel: the soundboard's mood and intensity holders,
// which follow the scenes as they are applied elsewhere, and a bottom sheet with the
// intensity panel above the mood panel.

#include <QWidget>

#include <functional>
#include <memory>

#include "model/parameters.h"
#include "presets/scene_bloc.h"
#include "runtime/reactive.h"
#include "screens/slider_views.h"
#include "soundboard/soundboard_cubits.h"

namespace lw {

class CustomBottomSheet;

// "Mood" from 0 to 2 in two steps; the label under the current step lights up.
class DevMoodsControlsView : public SliderHorizontalLayout {
public:
    // "Dark", "Medium" and "Bright": this panel's own names for the three moods.
    static QString moodLabel(int mood);

    explicit DevMoodsControlsView(MoodCubit& mood, QWidget* parent = nullptr);
    QString valueLabel() const;

private:
    Subscription m_subscription;
    int m_shown;
};

class DevMenuControlPanelContainerView : public QWidget {
public:
    // `scenes` is the scene holder's stream (may be null): a scene about to be applied
    // moves the two holders as it moves the soundboard's.
    DevMenuControlPanelContainerView(std::function<void(int)> onMood, std::function<void(double)> onIntensity,
                                     Stream<SceneStatePtr>* scenes, QWidget* parent = nullptr);
    ~DevMenuControlPanelContainerView() override;

    MoodCubit& mood() { return *m_mood; }
    IntensityCubit& intensity() { return *m_intensity; }
    CustomBottomSheet* sheet() const { return m_sheet; }
    // The closed sheet shows the intensity panel under its handle (small windows only).
    bool showsIntensityWhenClosed() const { return m_small; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // `_BottomSheetView`: picks the sheet's variant by the window's size.
    void rebuildSheet();

    Stream<Parameters> m_sceneParameters;
    Subscription m_sceneSubscription;
    SceneApplyGate m_sceneGate;
    std::unique_ptr<IntensityCubit> m_intensity;
    std::unique_ptr<MoodCubit> m_mood;
    Subscription m_moodChanges;
    Subscription m_intensityChanges;
    CustomBottomSheet* m_sheet = nullptr;
    bool m_small = false;
    bool m_built = false;
    QWidget* m_watchedWindow = nullptr;
};

}  // namespace lw
