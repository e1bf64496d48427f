#pragma once

// The game master's playing surface. The screen owns the holders that live as long as it
// does; its body, built only while a preset is selected and its resources are loaded, owns
// the holders of playback control and the wiring between them, so every preset selection
// closes them and makes them afresh from the new preset and recovery snapshot.

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "catalogue/alias_repository.h"
#include "catalogue/loc_sit_music_repository.h"
#include "catalogue/universe_bloc.h"
#include "model/app_playback_config.h"
#include "model/configuration_repository.h"
#include "model/target_curves.h"
#include "presets/preset_bloc.h"
#include "presets/recover_snapshot.h"
#include "presets/scene_bloc.h"
#include "presets/scene_repository.h"
#include "presets/selection_manager_bloc.h"
#include "presets/situation_repository.h"
#include "presets/skin_bloc.h"
#include "screens/audio_preview_bloc.h"
#include "screens/edit_mode_bloc.h"
#include "screens/music_info_display.h"
#include "screens/scene_details_config.h"
#include "screens/soundboard_layout.h"
#include "screens/soundboard_listeners.h"
#include "screens/wheel_button_factories.h"
#include "services/lw_exception_handler.h"
#include "soundboard/asset_metadata_bloc.h"
#include "soundboard/audio_service_bloc.h"
#include "soundboard/keep_awake.h"
#include "soundboard/sound_selection_bloc.h"
#include "uikit/side_panel.h"

namespace lw {

// The control in the middle of the app bar.
enum class AppBarMiddle { musicInfo, storeButton, quitDemoButton };

// What decides the app bar's middle: the demo mode and account holders of the application.
struct AppBarMiddleSource {
    // The control the holders call for now.
    std::function<AppBarMiddle()> current;
    // Calls `changed` on every later state of either holder, for as long as `context` lives.
    std::function<std::vector<Subscription>(QObject* context, std::function<void()> changed)> watch;
    std::function<QWidget*()> quitDemoButton;
};

// What the screen reads from the application around it.
struct SoundboardEnvironment {
    std::shared_ptr<Bloc<SelectionManagerStatePtr>> selectionManager;
    std::shared_ptr<Bloc<AssetMetadataStatePtr>> assetMetadata;
    std::shared_ptr<Bloc<PresetStatePtr>> preset;
    std::shared_ptr<Bloc<SceneStatePtr>> scenes;  // may be null
    std::shared_ptr<Bloc<SkinStatePtr>> skin;     // may be null
    std::shared_ptr<AudioServiceBloc> audioService;
    // With a music repository: the music playback service reads its playbacks.
    std::shared_ptr<AssetMetadataRepositoriesFacade> repositories;
    // The engine's playback stacks; null takes the stack of that name from the engine.
    std::shared_ptr<IVyxPlaybackFactory> localsFactory;
    std::shared_ptr<IVyxPlaybackFactory> globalsFactory;
    std::shared_ptr<IVyxPlaybackFactory> musicFactory;
    std::shared_ptr<IAliasRepository> aliases;
    // The selected preset's scenes, which a saved edit keeps; null: an empty list of them.
    std::shared_ptr<SceneRepository> sceneRepository;
    // The dialogs of edit mode; null: the screen's own (the save-as dialog only over a PresetBloc).
    std::shared_ptr<IEditModeScreen> editModeScreen;
    std::shared_ptr<ILocSitMusicRepository> locSitMusic;
    std::shared_ptr<SituationRepository> situations = std::make_shared<SituationRepository>();
    std::shared_ptr<RecoverService> recover;  // may be null: nothing is recorded
    // The application's configuration: the holders take its current playback timing and
    // target curves each time they are made, so a configuration loaded later applies from
    // the next preset selection on. Without it they take the two values below.
    std::shared_ptr<IConfigurationRepository> configurations;
    AppPlaybackConfig config = AppPlaybackConfig::defaults();
    TargetCurves targetCurves = TargetCurves::defaults();
    std::shared_ptr<IKeepAwake> keepAwake;  // may be null
    // Stops the audio output device when the application goes; may raise.
    std::function<void()> stopAudioDevice;
    std::shared_ptr<LWExceptionOccurredCubit> exceptions;  // may be null
    // What the lists, the slot editor and the scene list read; without the universe holder
    // the wheel's centre buttons and the slot editor open nothing.
    std::shared_ptr<UniverseBloc> universes;
    std::shared_ptr<IAssetFileManager> files;                    // the previews' files; may be null
    std::shared_ptr<SceneDetailsConfig> sceneDetails;            // the lists' backgrounds; may be null
    std::shared_ptr<SelectionManagerBloc> selectionManagerBloc;  // the scene list's preset copies; may be null
    // Opens the main menu as the drawer over the window of `context`, with the screen's
    // edit-mode holder, and returns it; closing its route closes the drawer. Without it the
    // menu button opens an empty drawer.
    std::function<QWidget*(const QWidget* context, std::shared_ptr<EditModeBloc> editMode)> openMainMenu;
    // Without it the app bar's middle is always the music information band.
    AppBarMiddleSource appBarMiddle;
    // Developer mode: the scene list shows its developer toolbar. None: not a developer.
    std::function<bool()> isDeveloper;
};

class AppLifecycleObserver;
class SoundboardBody;
class SoundboardControlPanelContainerView;
class SoundboardScaffold;

// The scaffold whose drawer the application's back handling closes before it asks
// whether to quit; none while no soundboard is shown.
SoundboardScaffold* soundboardScaffoldKey();

class SoundboardScreen : public QWidget {
public:
    explicit SoundboardScreen(SoundboardEnvironment environment, QWidget* parent = nullptr);
    ~SoundboardScreen() override;

    PageViewCubit& pageView() { return *m_pageView; }
    EditModeBloc& editMode() { return *m_editMode; }
    const std::shared_ptr<EditModeBloc>& editModePtr() const { return m_editMode; }
    SoundPlaybackSelectionCubit& soundPlaybacks() { return *m_soundPlaybacks; }
    CurrentPlayingSoundListCubit& playingSounds() { return *m_playingSounds; }
    const std::shared_ptr<SoundPlaybackSelectionCubit>& soundPlaybacksPtr() const { return m_soundPlaybacks; }
    const std::shared_ptr<CurrentPlayingSoundListCubit>& playingSoundsPtr() const { return m_playingSounds; }
    MusicInfoDisplayBloc& musicInfoDisplay() { return *m_musicInfoDisplay; }
    const SoundboardEnvironment& environment() const { return m_env; }
    // What the next body makes its holders with: the configuration current now.
    AppPlaybackConfig playbackConfig() const;
    TargetCurves targetCurves() const;
    SoundboardScaffold* scaffold() const { return m_scaffold; }
    // The layer whose detach stops the device and the media session.
    AppLifecycleObserver* lifecycleObserver() const { return m_lifecycle; }
    // The body while one is shown.
    SoundboardBody* body() const;

    // The application is going: the device stops, then the media session shuts down.
    void onDetached();

private:
    SoundboardEnvironment m_env;
    std::unique_ptr<PageViewCubit> m_pageView;
    std::shared_ptr<EditModeBloc> m_editMode;
    std::shared_ptr<SoundPlaybackSelectionCubit> m_soundPlaybacks;
    std::shared_ptr<CurrentPlayingSoundListCubit> m_playingSounds;
    std::unique_ptr<MusicInfoDisplayBloc> m_musicInfoDisplay;
    AppLifecycleObserver* m_lifecycle = nullptr;
    SoundboardScaffold* m_scaffold = nullptr;
};

// Frame, app bar, background, the drawer, and the choice between the loading indicator
// and the body.
class SoundboardScaffold : public QWidget, public ISoundboardMessages {
public:
    SoundboardScaffold(SoundboardScreen& screen, QWidget* parent = nullptr);
    ~SoundboardScaffold() override;

    static double appBarHeight(const QSizeF& window);

    SoundboardBody* body() const { return m_body; }
    QWidget* loadingIndicator() const { return m_loading; }
    QWidget* menuButton() const { return m_menuButton; }
    QWidget* appBarMiddle() const { return m_middle; }
    QWidget* logoButton() const { return m_logoButton; }
    // The logo's picture now: the skin's icon, or the bundled logo when the skin names none
    // or its file cannot be shown.
    const QImage& logo() const { return m_logo; }
    const QImage& background() const { return m_background; }
    static constexpr const char* kLogoButtonPicture = ":/assets/images/logo2.png";
    // The drawer: the main menu while it is open, else the empty stand-in.
    QWidget* drawer() const;
    bool isDrawerOpen() const;
    void openDrawer();
    void closeDrawer();
    // Back: closes an open drawer and says so; false leaves the decision to the caller.
    bool handleBack();

    void showSnackBar(const std::string& text) override;
    void showEditModeError(const std::string& text) override;
    // The last message shown, for the screen's own checks.
    const QString& lastMessage() const { return m_lastMessage; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuildContent();
    Task<void> buildBodyFromRecorded(SelectionManagerStatePtr selection, std::uint64_t generation);
    void buildBody(const Preset& preset, const RecoverSnapshot& snapshot);
    void layoutChildren();
    void refreshSkin();
    void rebuildMiddle();
    bool isMainMenuShown() const;

    SoundboardScreen& m_screen;
    QWidget* m_appBar = nullptr;
    QWidget* m_menuButton = nullptr;
    QWidget* m_middle = nullptr;
    QWidget* m_logoButton = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_loading = nullptr;
    SoundboardBody* m_body = nullptr;
    // Counts the body builds asked for; a read of the recorded snapshot that finishes after
    // a later rebuild builds nothing.
    std::uint64_t m_bodyGeneration = 0;
    // The selected state whose board was shown when the loader began a load: the selection
    // manager's load for the selection that replaces it (or for the same one taken up again). The loader says loaded
    // before the manager says which selection is now made; until then no body is built, so that none is made for the
    // selection going away only to be thrown away a moment later.
    SelectionManagerStatePtr m_selectionBeingReplaced;
    QWidget* m_drawer = nullptr;
    QPointer<QWidget> m_mainMenu;
    QWidget* m_message = nullptr;
    QString m_lastMessage;
    std::optional<AppBarMiddle> m_middleKind;
    QImage m_logo;
    QImage m_background;
    double m_backgroundOpacity = 1.0;
    // The background as painted last, at device pixels: what repaints over it (a glow, a
    // slider) copies its pixels instead of scaling the skin's picture again.
    struct PaintedBackground {
        QSize size;
        double ratio = 0;
        QRgb base = 0, top = 0, bottom = 0;
        qint64 picture = 0;
        double opacity = 0;
        bool operator==(const PaintedBackground&) const = default;
    };
    PaintedBackground m_paintedKey;
    QPixmap m_painted;
    std::vector<Subscription> m_subscriptions;
};

// The soundboard's holders of playback control, their wiring and the content.
class SoundboardBody : public QWidget {
public:
    SoundboardBody(SoundboardScreen& screen, ISoundboardMessages& messages, Preset preset, RecoverSnapshot snapshot,
                   QWidget* parent = nullptr);
    ~SoundboardBody() override;

    // A rebuild that keeps the body refreshes the selection it was built with.
    void setSelection(Preset preset, RecoverSnapshot snapshot);
    const Preset& preset() const { return m_preset; }
    // Before the body goes: stops what it plays and pauses the media session. With
    // `comingBack` (home left for another page, or the player suspended) a session that
    // played is noted, so that the board made again for the same preset plays on.
    void leave(bool comingBack);

    LocalSelectionBloc& localSelection() { return *m_local; }
    GlobalSelectionBloc& globalSelection() { return *m_global; }
    SituationCubit& situation() { return *m_situation; }
    SituationButtonCubit& situationButton() { return *m_situationButton; }
    LocalButtonCubit& localButton() { return *m_localButton; }
    MusicRepeatModeCubit& repeatMode() { return *m_repeatMode; }
    FavoriteCubit& favorite() { return *m_favorite; }
    MusicSelectionCubit& musicSelection() { return *m_musicSelection; }
    SoundSelectionBloc& soundSelection() { return *m_soundSelection; }
    VolumeControlsBloc& volumeControls() { return *m_volume; }
    CombatBloc& combat() { return *m_combat; }
    IncludeOtherUniversesCubit& includeOtherUniverses() { return *m_includeOther; }
    PlaybackControlsBloc& playbackControls() { return *m_playbackControls; }
    SoundboardListeners& listeners() { return *m_listeners; }

    // The playback controls row above the paged panel; hidden in landscape.
    QWidget* playbackRow() const { return m_playbackRow; }
    // The control panel now shown: the landscape layout or the paged panel.
    QWidget* controlPanel() const;
    SoundboardControlPanelContainerView* controlPanelContainer() const { return m_container; }
    bool showsLandscape() const;

    // What the wheel's taps open: the slot editor, the music list, the sound list, and the
    // scene list; in landscape as side panels, otherwise as dialogs.
    void openSlotEditor(WheelSlot slot);
    void openMusicList();
    void openSoundList();
    QWidget* buildSceneListEditor();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void createHolders();
    void layoutChildren();
    WheelButtonHolders wheelHolders();
    // Shows a list or editor beside the wheels in landscape, otherwise as a dialog.
    void present(std::function<QWidget*()> builder, SidePanelSide side);
    std::shared_ptr<AudioPreviewBloc> newPreview(AudioPreviewKind kind);

    SoundboardScreen& m_screen;
    ISoundboardMessages& m_messages;
    Preset m_preset;
    RecoverSnapshot m_snapshot;
    bool m_left = false;
    // The parameters of each scene about to be applied, for the holders that follow scenes.
    Stream<Parameters> m_sceneParameters;
    Subscription m_sceneSubscription;
    SceneApplyGate m_sceneGate;

    std::unique_ptr<LocalSelectionBloc> m_local;
    std::unique_ptr<GlobalSelectionBloc> m_global;
    std::unique_ptr<SituationCubit> m_situation;
    std::unique_ptr<SituationButtonCubit> m_situationButton;
    std::unique_ptr<LocalButtonCubit> m_localButton;
    std::unique_ptr<MusicRepeatModeCubit> m_repeatMode;
    std::unique_ptr<FavoriteCubit> m_favorite;
    std::shared_ptr<MusicSelectionCubit> m_musicSelection;
    std::shared_ptr<SoundSelectionBloc> m_soundSelection;
    std::shared_ptr<VolumeControlsBloc> m_volume;
    std::unique_ptr<CombatBloc> m_combat;
    std::shared_ptr<IncludeOtherUniversesCubit> m_includeOther;
    std::shared_ptr<MusicPlaylistService> m_playlist;
    std::shared_ptr<MusicPlaybackService> m_musicService;
    std::shared_ptr<PlaybackControlsBloc> m_playbackControls;
    std::unique_ptr<SoundboardListeners> m_listeners;

    QWidget* m_playbackRow = nullptr;
    Subscription m_editModeWatch;
    SoundboardControlPanelContainerView* m_container = nullptr;
};

}  // namespace lw
