#pragma once

// The row of music controls under the wheel: the like toggle, previous and next with the
// play button over their middle, and the repeat-mode toggle. The play button starts and
// pauses the soundboard through the media session holder; while music plays a soft glow
// around it breathes faster with higher intensity and slides its colour with the mood.
// Each widget takes the holders it shows and drives; none owns them.

#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "presets/skin_bloc.h"
#include "runtime/reactive.h"
#include "soundboard/audio_service_bloc.h"
#include "soundboard/playback_controls_bloc.h"
#include "soundboard/playback_controls_cubits.h"
#include "soundboard/playlist.h"
#include "uikit/kit_animation.h"
#include "uikit/mixer_painters.h"
#include "uikit/navigator.h"
#include "uikit/tap.h"

namespace lw {

class RoundRaisedButton;

// The process-wide switch of the play button's glow. Start-up sets it from the secure
// store; the settings screens flip it. A button reads it when it is created (whether the
// pulse runs) and at every paint (whether the glow is drawn).
inline bool enablePulsatingPlayButton = true;

namespace PlayButtonPulse {
// The way up of one pulse: 1200 ms at intensity 0 down to 400 ms at 1.
std::chrono::milliseconds rise(double intensity);
// The way down: 4400 ms at intensity 0 down to 1400 ms at 1.
std::chrono::milliseconds decay(double intensity);
// Where a mood puts the glow between the first (0) and the second (1) accent colour.
double moodColorPosition(int mood);
inline constexpr std::chrono::milliseconds kColorSlide{2000};
// How far the glow reaches beyond the button on every side.
inline constexpr double kGlowReach = 55;
// The steps of the glow's pulse and colour slide.
inline constexpr std::chrono::milliseconds kGlowFrame{33};
}  // namespace PlayButtonPulse

// The play button's face images and the row's icons, drawn by us under the names the
// layouts ask for, kept per name, size and pixel ratio for the life of the process.
namespace SoundboardImages {
QString playButtonImage(bool playing, bool legacy);
QImage image(const QString& name, double logicalSize, double pixelRatio);
// Draws the image into the cache ahead of its first use.
void precache(const QString& name, double logicalSize, double pixelRatio);
bool isCached(const QString& name, double logicalSize, double pixelRatio);
}  // namespace SoundboardImages

class PlayButtonGlowLayer;

class PlaybackControlsPlayButton : public QWidget {
public:
    // `skins` may be null: the button then follows no skin changes on its own.
    PlaybackControlsPlayButton(PlaybackControlsBloc& music, AudioServiceBloc& audioService,
                               Stream<SkinStatePtr>* skins = nullptr, QWidget* parent = nullptr);
    ~PlaybackControlsPlayButton() override;

    // 60 when the small layout applies, 85 otherwise.
    static double sizeOf(const QSizeF& window);
    static double sizeOf(const QWidget* context);
    double size() const;
    // The disc margin: 11 on the small layout, 16 otherwise.
    double glowInset() const;
    // The backdrop's inset: the disc margin while playing, 6 or 8 otherwise.
    double backdropInset() const;

    QSize sizeHint() const override;

    bool isPlaying() const { return m_playing; }
    double pulseValue() const { return m_pulse.value(); }
    double curvedPulse() const;
    bool isRising() const { return m_isRising; }
    // Whether the pulse animation ticks: only while its glow is drawn and can be seen (music
    // plays, the switch was on when the button was made, the button is on stage). Unseen,
    // the pulse is held and later taken to where it would stand had it kept cycling.
    bool pulseRunning() const { return m_pulse.isRunning(); }
    std::chrono::milliseconds pulseDuration() const { return m_pulse.duration(); }
    double lastIntensity() const { return m_lastIntensity; }
    int lastMood() const { return m_lastMood; }
    double colorFrom() const { return m_colorFrom; }
    double colorTo() const { return m_colorTo; }
    double colorPosition() const;
    QColor glowColor() const;
    // The glow widget, absent while the switch is off.
    QWidget* glowLayer() const;
    QString imageName() const;
    int buildCount() const { return m_builds; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build(const PlaybackControlsState& state);
    void onPulseEnd();
    void runPulse(double target);
    // Runs or holds the pulse as the music, the glow and the stage ask.
    void followPulse();
    // Moves the held pulse on by `elapsed` of cycling at the current intensity.
    void catchUpPulse(std::chrono::duration<double, std::milli> elapsed);
    void placeGlow();
    const QImage& backdrop(double pixelRatio);

    PlaybackControlsBloc& m_music;
    AudioServiceBloc& m_audioService;
    KitAnimation m_pulse;
    KitAnimation m_color;
    double m_colorFrom = 0.5;
    double m_colorTo = 0.5;
    int m_lastMood = 1;
    double m_lastIntensity = 0.5;
    bool m_isRising = true;
    // The pulse cycles for the button's whole life when the switch was on at its creation.
    bool m_pulsing = false;
    SteadyTime m_pulseHeldAt;
    bool m_playing = false;
    PlaybackControlsState::Kind m_kind = PlaybackControlsState::Kind::initial;
    TapTracker m_tap;
    int m_builds = 0;
    QPointer<PlayButtonGlowLayer> m_glow;
    std::vector<QPointer<QWidget>> m_watchedAncestors;
    QImage m_face;
    QString m_faceName;
    double m_faceSize = 0, m_faceRatio = 0;
    QImage m_backdrop;
    struct BackdropKey {
        double size = 0, inset = 0, ratio = 0;
        QRgb start = 0, end = 0;
        bool operator==(const BackdropKey&) const = default;
    } m_backdropKey;
    Subscription m_musicSubscription;
    Subscription m_skinSubscription;
    std::unique_ptr<StageWatch> m_stage;
};

// The glow around the play button: a sibling under it, 55 larger on every side, that lets
// every pointer event through and repaints on its own at every tick of the pulse.
class PlayButtonGlowLayer : public QWidget {
public:
    explicit PlayButtonGlowLayer(PlaybackControlsPlayButton& button);
    int paintCount() const { return m_paints; }
    // Repaints what the glow covers now and what it covered at the last paint, no more:
    // every pixel repainted here repaints the whole soundboard under and over it. A step
    // that leaves the glow's picture as the last paint drew it repaints nothing.
    void refresh();
    // The square the glow's outer circle fills now; empty while it draws nothing.
    QRect extent() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlayButtonGlowPainter painter() const;
    QRect extentOf(const PlayButtonGlowPainter& painter) const;

    PlaybackControlsPlayButton& m_button;
    int m_paints = 0;
    QRect m_painted;
    // What the last paint drew.
    std::optional<PlayButtonGlowPainter> m_shown;
    PlayButtonGlowRaster m_raster;
};

class PlaybackControlsView : public QWidget {
public:
    struct Holders {
        PlaybackControlsBloc& music;
        AudioServiceBloc& audioService;
        FavoriteCubit& favorite;
        MusicRepeatModeCubit& repeatMode;
        Stream<SkinStatePtr>* skins = nullptr;
    };
    // The largest width of the centre for a window; without one the centre takes what is left.
    using CenterWidthRule = std::function<double(const QSizeF& window)>;

    explicit PlaybackControlsView(Holders holders, CenterWidthRule centerWidth = {}, QWidget* parent = nullptr);

    struct Measures {
        double sideBox;
        double gap;
        double iconSize;
        std::optional<double> skipHeight;
        double skipGap;
    };
    static Measures measuresFor(const QSizeF& window);

    PlaybackControlsPlayButton* playButton() const { return m_play; }
    RoundRaisedButton* likeButton() const { return m_like; }
    RoundRaisedButton* previousButton() const { return m_previous; }
    RoundRaisedButton* nextButton() const { return m_next; }
    RoundRaisedButton* repeatButton() const { return m_repeat; }
    QRectF centerRect() const { return m_center; }
    int rowBuildCount() const { return m_rowBuilds; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildRow();
    void rebuildLike();
    void rebuildRepeat();
    void layoutRow();

    Holders m_h;
    CenterWidthRule m_centerWidth;
    PlaybackControlsPlayButton* m_play;
    RoundRaisedButton* m_like = nullptr;
    RoundRaisedButton* m_previous = nullptr;
    RoundRaisedButton* m_next = nullptr;
    RoundRaisedButton* m_repeat = nullptr;
    QRectF m_center;
    QSizeF m_builtFor;
    PlaybackControlsState::Kind m_kind;
    int m_rowBuilds = 0;
    Subscription m_musicSubscription;
    Subscription m_favoriteSubscription;
    Subscription m_repeatSubscription;
    Subscription m_skinSubscription;
};

}  // namespace lw
