#pragma once

// The soundboard's horizontal sliders: the sounds and main volumes, the ambience
// intensity, the mood and the intensity. All share one layout (title, slider, end labels
// under it) and the kit's slider look; each shows one holder's value and sends its changes.

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "presets/recover_snapshot.h"
#include "presets/situation_repository.h"
#include "presets/skin_bloc.h"
#include "runtime/reactive.h"
#include "soundboard/global_selection_bloc.h"
#include "soundboard/local_selection_bloc.h"
#include "soundboard/playback_controls_bloc.h"
#include "soundboard/soundboard_cubits.h"
#include "soundboard/volume_controls_bloc.h"
#include "uikit/slider_shapes.h"

namespace lw {

// Which end labels light up for a value.
namespace SliderLabels {
// "Min" up to 0.15, "Max" from 0.85.
std::vector<bool> soundsVolume(double value);
// "Min" up to 0.5, "Max" from 0.5: both at exactly 0.5.
std::vector<bool> mainVolume(double value);
// Label i of three when i/3 ≤ value ≤ (i+1)/3.
std::vector<bool> intensity(double value);
// Label i of three when i/2 ≤ value ≤ (i+1)/2.
std::vector<bool> devIntensity(double value);
// The label whose index is the mood.
std::vector<bool> mood(int mood);
}  // namespace SliderLabels

// Title, slider and the end labels spread under it; on the small layout the title in small
// type above the slider in a 36-high strip and no end labels.
class SliderHorizontalLayout : public QWidget {
public:
    // Room inside the slider, left and right of its track, for the thumb and its shadow.
    static constexpr double kThumbRoom = 12;

    SliderHorizontalLayout(QString title, KitSlider* slider, std::vector<QString> endLabels = {}, double labelGap = 0,
                           QWidget* parent = nullptr);

    KitSlider* slider() const { return m_slider; }
    bool isCompact() const;
    void setHighlighted(const std::vector<bool>& highlighted);
    const std::vector<QLabel*>& endLabels() const { return m_labels; }
    QLabel* titleLabel() const { return m_title; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void arrange();
    void restyle();
    // Hands the slider's area to the gesture exclusion holder above it.
    static void registerGestureExclusion(const QPointer<SliderHorizontalLayout>& slider);

    bool m_exclusionRequested = false;
    QLabel* m_title;
    KitSlider* m_slider;
    std::vector<QLabel*> m_labels;
    std::vector<bool> m_highlighted;
    double m_labelGap;
};

// "Sounds Volume": the volume holder's sound volume; the soundboard decides what a change
// and the end of a drag do.
class VolumeControlSliderView : public SliderHorizontalLayout {
public:
    VolumeControlSliderView(VolumeControlsBloc& volumes, std::function<void(double)> onChanged,
                            std::function<void(double)> onChangeEnd, QWidget* parent = nullptr);

private:
    void show(double value);
    double m_shown;
    Subscription m_subscription;
};

// "Main Volume": changes go to the volume holder; the end of a drag is recorded.
class MainVolumeControlsView : public SliderHorizontalLayout {
public:
    // `recover` may be null: nothing is recorded.
    MainVolumeControlsView(VolumeControlsBloc& volumes, std::shared_ptr<RecoverService> recover,
                           QWidget* parent = nullptr);

private:
    void show(double value);
    double m_shown;
    Subscription m_subscription;
};

// The ambience intensity: changes go to the ambience and the music holders.
class GlobalAmbienceSliderView : public SliderHorizontalLayout {
public:
    GlobalAmbienceSliderView(GlobalSelectionBloc& globals, PlaybackControlsBloc& music,
                             std::shared_ptr<RecoverService> recover, QWidget* parent = nullptr);

private:
    Subscription m_globalsSubscription;
    Subscription m_musicSubscription;
};

// Whether a mood or intensity view sends its holder's new values on to the music and location
// holders. Where two views show one holder (the paged panel's pages each have the pair, one of
// them hidden), one of them forwards and the other only shows, or every value would reach
// the holders twice.
enum class SliderForwarding { forwards, showsOnly };

// "Mood": three stops, the mood's name over the thumb while it is dragged; every new mood of
// the holder goes on to the music and location holders.
class MoodsControlsView : public SliderHorizontalLayout {
public:
    // `situations` and `skins` may be null.
    MoodsControlsView(MoodCubit& mood, PlaybackControlsBloc& music, LocalSelectionBloc& locals,
                      Stream<SituationRef>* situations = nullptr, Stream<SkinStatePtr>* skins = nullptr,
                      SliderForwarding forwarding = SliderForwarding::forwards, QWidget* parent = nullptr);

private:
    void rebuild();
    MoodCubit& m_mood;
    Subscription m_moodSubscription;
    Subscription m_situationSubscription;
    Subscription m_skinSubscription;
};

// "Intensity": continuous; the holder rounds to hundredths, so the forwarded intensity moves
// in steps of 0.01 and repeats are dropped.
class IntensityControlsView : public SliderHorizontalLayout {
public:
    IntensityControlsView(IntensityCubit& intensity, PlaybackControlsBloc& music, LocalSelectionBloc& locals,
                          Stream<SkinStatePtr>* skins = nullptr,
                          SliderForwarding forwarding = SliderForwarding::forwards, QWidget* parent = nullptr);

private:
    void rebuild();
    IntensityCubit& m_intensity;
    Subscription m_intensitySubscription;
    Subscription m_skinSubscription;
};

// The developer music screen's intensity slider: each new intensity goes to `onIntensity`.
class DevIntensityControlsView : public SliderHorizontalLayout {
public:
    DevIntensityControlsView(IntensityCubit& intensity, std::function<void(double)> onIntensity,
                             QWidget* parent = nullptr);

private:
    IntensityCubit& m_intensity;
    Subscription m_subscription;
};

// Records a slider's value in the recovery snapshot without waiting for it.
void recordSliderValue(const std::shared_ptr<RecoverService>& recover, const std::string& key, double value);

}  // namespace lw
