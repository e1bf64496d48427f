#pragma once

// Where a tap on the wheel becomes an action. Each factory turns a slot index into a ready
// button: it binds the button to what the slot holds (the loaded location or sound, or the
// edited preset's while editing), to the one playback whose state the button mirrors, and
// to its tap and long-press actions.

#include <functional>
#include <memory>
#include <optional>

#include "presets/situation_repository.h"
#include "screens/edit_mode_bloc.h"
#include "screens/panel_type.h"
#include "screens/wheel_pages.h"
#include "soundboard/local_selection_bloc.h"
#include "soundboard/music_commands.h"
#include "soundboard/playback_controls_cubits.h"
#include "soundboard/sound_selection_bloc.h"
#include "soundboard/soundboard_cubits.h"

namespace lw {

class ISectorDirectionInfoMapper {
public:
    virtual ~ISectorDirectionInfoMapper() = default;
    virtual const SectorDirectionInfo& map(int index) const = 0;
};

class LocalButtonMapper : public ISectorDirectionInfoMapper {
public:
    const SectorDirectionInfo& map(int index) const override;
};
class SituationButtonMapper : public ISectorDirectionInfoMapper {
public:
    const SectorDirectionInfo& map(int index) const override;
};
class SoundButtonMapper : public ISectorDirectionInfoMapper {
public:
    const SectorDirectionInfo& map(int index) const override;
};

// What the factories read and feed. The holders belong to the soundboard; the factories
// and their buttons only use them.
struct WheelButtonHolders {
    Bloc<LocalSelectionStatePtr>& localSelection;
    LocalButtonCubit& localButton;
    SituationCubit& situation;
    SituationButtonCubit& situationButton;
    Cubit<MusicSelectionPtr>& musicSelection;
    Bloc<SoundSelectionStatePtr>& soundSelection;
    SoundPlaybackSelectionCubit& soundPlaybacks;
    EditModeBloc& editMode;
    const ILocationAssetMetadataRepository& locations;
    const ISoundAssetMetadataRepository& sounds;
    SituationRepository& situations;
    // The music playback the music state holder started for a location or a situation.
    std::function<std::shared_ptr<VyxPlayback>(const LocalPtr&)> musicPlaybackForLocal;
    std::function<std::shared_ptr<VyxPlayback>(const Situation&)> musicPlaybackForSituation;
    // The screens a tap opens; none leaves the tap without effect.
    std::function<void(WheelSlot)> openSlotEditor;
    std::function<void()> openMusicList;
    std::function<void()> openSoundList;
};

// The label of a location or sound: the slot's display name, else the alias name.
QString wheelLabelOf(const LocalPtr& local);
QString wheelLabelOf(const SoundPtr& sound);

class LocalButtonFactory : public ISoundboardButtonFactory {
public:
    explicit LocalButtonFactory(WheelButtonHolders holders) : m_h(std::move(holders)) {}
    WheelSectorButton* createButton(int index, const QString& key) override;
    QWidget* createCenterButton() override;

    // The tap and the long press outside edit mode; nothing for an empty slot.
    void handleLocalButtonPressed(const LocalPtr& local);
    void handleLocalButtonLongPress(const LocalPtr& local);

private:
    WheelButtonHolders m_h;
    LocalButtonMapper m_mapper;
};

class SituationButtonFactory : public ISoundboardButtonFactory {
public:
    explicit SituationButtonFactory(WheelButtonHolders holders) : m_h(std::move(holders)) {}
    WheelSectorButton* createButton(int index, const QString& key) override;
    // Never asked for: the locations page takes its centre from the location factory.
    QWidget* createCenterButton() override { return nullptr; }

private:
    WheelButtonHolders m_h;
    SituationButtonMapper m_mapper;
};

class SoundButtonFactory : public ISoundboardButtonFactory {
public:
    explicit SoundButtonFactory(WheelButtonHolders holders) : m_h(std::move(holders)) {}
    WheelSectorButton* createButton(int index, const QString& key) override;
    QWidget* createCenterButton() override;

private:
    WheelButtonHolders m_h;
    SoundButtonMapper m_mapper;
};

// The state of a built button that the tests and the screen may look at: the playback
// state holder it owns.
PlaybackStateCubit* playbackStateOf(const QWidget* button);

}  // namespace lw
