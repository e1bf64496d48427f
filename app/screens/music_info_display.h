#pragma once

// The app bar's band that says what music plays in which preset, as an endless text that
// scrolls slowly from right to left, and its state holder. With nothing playing the band
// shows the selected preset's name, or in edit mode that the preset is being edited.
//
// The band moves in whole steps of 35 logical pixels a second on the injected clock and
// stands still while the application is not in front; it goes on from where it stood.

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <source_location>
#include <string>

#include "presets/preset.h"
#include "runtime/reactive.h"
#include "runtime/time_source.h"
#include "screens/edit_mode_bloc.h"
#include "services/bloc.h"
#include "services/lw_invocation_location.h"
#include "soundboard/music.h"
#include "uikit/box_decoration.h"
#include "uikit/navigator.h"

namespace lw {

inline constexpr const char* kMusicInfoDisplayBlocLabel = "Bloc:MusicInfoDisplayBloc";

struct MusicInfoDisplayEvent : LWBaseEvent {
    explicit MusicInfoDisplayEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kMusicInfoDisplayBlocLabel, where) {}
};

struct MusicInfoDisplayChanged : MusicInfoDisplayEvent {
    MusicInfoDisplayChanged(Preset preset, std::shared_ptr<const Music> music,
                            std::source_location where = std::source_location::current())
        : MusicInfoDisplayEvent(where), preset(std::move(preset)), music(std::move(music)) {}
    Preset preset;
    std::shared_ptr<const Music> music;
};

struct MusicInfoDisplayStopped : MusicInfoDisplayEvent {
    explicit MusicInfoDisplayStopped(std::source_location where = std::source_location::current())
        : MusicInfoDisplayEvent(where) {}
};

struct MusicInfoDisplayState : LWBaseState {
    explicit MusicInfoDisplayState(std::source_location where = std::source_location::current())
        : LWBaseState(kMusicInfoDisplayBlocLabel, where) {}
};

struct MusicInfoDisplayEmptyState : MusicInfoDisplayState {
    explicit MusicInfoDisplayEmptyState(std::source_location where = std::source_location::current())
        : MusicInfoDisplayState(where) {}
};

struct MusicInfoDisplayPlayingState : MusicInfoDisplayState {
    explicit MusicInfoDisplayPlayingState(std::string text,
                                          std::source_location where = std::source_location::current())
        : MusicInfoDisplayState(where), text(std::move(text)) {}
    std::string text;
};

using MusicInfoDisplayStatePtr = std::shared_ptr<const MusicInfoDisplayState>;

class MusicInfoDisplayBloc : public Bloc<MusicInfoDisplayStatePtr> {
public:
    MusicInfoDisplayBloc();

    // The text of a playing state, or none while nothing plays.
    static std::optional<std::string> playingText(const MusicInfoDisplayStatePtr& state);
    // The music's name: its alias's comment when there is one, else the alias's name.
    static std::string musicName(const Music& music);
};

// One line of text under the kit's default text style.
class TextWidget : public QWidget {
public:
    TextWidget(QString text, QRgb color, std::optional<QFont::Style> style = std::nullopt,
               std::optional<double> size = std::nullopt, QWidget* parent = nullptr);

    // Weight 300; without a style, italic on a standard screen and upright otherwise.
    static QFont fontFor(const QSizeF& window, std::optional<QFont::Style> style, std::optional<double> size);

    const QString& text() const { return m_text; }
    QRgb color() const { return m_color; }
    QFont textFont() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QRgb m_color;
    std::optional<QFont::Style> m_style;
    std::optional<double> m_size;
};

class MusicInfoDisplay : public QWidget {
public:
    // The application's lifecycle as the band reacts to it.
    enum class Lifecycle { resumed, inactive, hidden, paused, detached };

    static constexpr std::chrono::seconds kStepDuration{1};
    static constexpr double kStepDistance = 35;

    // `editMode`: the soundboard's edit mode holder, whose unedited preset is the selected one.
    MusicInfoDisplay(MusicInfoDisplayBloc& bloc, Bloc<EditModeState>& editMode, QWidget* parent = nullptr);
    ~MusicInfoDisplay() override;

    void didChangeAppLifecycleState(Lifecycle state);

    // Where the band stands now and where its current step goes.
    double scrollOffset() const;
    double scrollTarget() const { return m_to; }
    int elapsedSteps() const { return m_elapsedSteps; }
    bool isTimerRunning() const { return m_timer.isActive(); }

    // The repeated item as it is drawn now.
    struct Item {
        QString text;
        QRgb color;
        std::optional<QFont::Style> style;
        std::optional<double> size;
        double sidePadding;
    };
    Item item() const;

    // 72 high on a tablet, 54 otherwise.
    static int bandHeight(const QSizeF& window);
    // The band's box for the colour palette in force.
    static const BoxDecoration& decoration();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void startTimer();
    void onTick();
    // Ends the steps for now, counting the one under way as made.
    void holdSteps();

    MusicInfoDisplayBloc& m_bloc;
    Bloc<EditModeState>& m_editMode;
    Subscription m_blocWatch;
    Subscription m_editWatch;
    QMetaObject::Connection m_lifecycle;
    Timer m_timer;
    Timer m_frames;
    int m_ticks = 0;
    int m_elapsedSteps = 0;
    double m_from = 0;
    double m_to = 0;
    SteadyTime m_glideStart{};
    // Paused by the application's lifecycle (inactive, paused, detached) until resumed.
    bool m_lifecycleHeld = false;
    // The band steps only while someone can see it.
    std::unique_ptr<StageWatch> m_stage;
};

}  // namespace lw
