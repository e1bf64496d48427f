#pragma once

// Presses on the sound slots and on the sound list become triggered sound instances. Two
// small holders tell the screens what plays: the playback each slot's last press started,
// and the sounds of the sound list whose instance has not stopped yet. A stopped instance is destroyed
// and leaves its sound's pool. UI thread only.

#include <array>
#include <memory>
#include <set>
#include <source_location>
#include <string>
#include <vector>

#include "services/bloc.h"
#include "services/lw_invocation_location.h"
#include "soundboard/sound.h"

namespace lw {

inline constexpr const char* kSoundSelectionBlocLabel = "Bloc:SoundSelectionBloc";

struct SoundPlaybackSelection {
    static constexpr std::size_t kSlots = 12;
    std::array<std::shared_ptr<VyxPagePlayback>, kSlots> playbacks{};

    // A copy with the slot's entry replaced; an index outside the slots changes nothing.
    SoundPlaybackSelection withPlayback(std::int64_t index, std::shared_ptr<VyxPagePlayback> playback) const;
    bool operator==(const SoundPlaybackSelection&) const = default;
};

class SoundPlaybackSelectionCubit : public Cubit<SoundPlaybackSelection> {
public:
    SoundPlaybackSelectionCubit() : Cubit(SoundPlaybackSelection{}) {}
    void setPlayback(std::int64_t index, std::shared_ptr<VyxPagePlayback> playback) {
        emit(state().withPlayback(index, std::move(playback)));
    }
};

// The sound list's playing marks, keyed by the alias production code of the sound that
// plays: a mark stays with its sound when a search or the universe switch moves the rows.
class CurrentPlayingSoundListCubit : public Cubit<std::set<std::string>> {
public:
    CurrentPlayingSoundListCubit() : Cubit(std::set<std::string>{}) {}
    void addPlaying(const std::string& aliasProductionCode);
    void removePlaying(const std::string& aliasProductionCode);
};

struct SoundSelectionState : LWBaseState {
    enum class Kind { initial, error };
    explicit SoundSelectionState(Kind kind, std::source_location where = std::source_location::current())
        : LWBaseState(kSoundSelectionBlocLabel, where), kind(kind) {}

    Kind kind;
    // Low, medium, high: only high is used.
    int densityIndex = 2;
    double volume = 1.0;

    SoundDensity density() const { return static_cast<SoundDensity>(densityIndex); }
    std::string toString() const override {
        return kind == Kind::initial ? "SoundSelectionInitial" : "SoundSelectionError";
    }
};

using SoundSelectionStatePtr = std::shared_ptr<const SoundSelectionState>;

struct SoundSelectionEvent : LWBaseEvent {
    explicit SoundSelectionEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kSoundSelectionBlocLabel, where) {}
};
struct SoundSelectionSoundButtonPressed : SoundSelectionEvent {
    explicit SoundSelectionSoundButtonPressed(std::int64_t i, std::source_location w = std::source_location::current())
        : SoundSelectionEvent(w), buttonIndex(i) {}
    std::int64_t buttonIndex;
};
// A sound of the sound list; its mark is taken off when its instance stops.
struct SoundSelectionSoundListPressed : SoundSelectionEvent {
    explicit SoundSelectionSoundListPressed(SoundPtr s, std::source_location w = std::source_location::current())
        : SoundSelectionEvent(w), sound(std::move(s)) {}
    SoundPtr sound;
};

class SoundSelectionBloc : public Bloc<SoundSelectionStatePtr> {
public:
    SoundSelectionBloc(std::shared_ptr<SoundPlaybackSelectionCubit> selection,
                       std::shared_ptr<CurrentPlayingSoundListCubit> playingList,
                       std::shared_ptr<ISoundAssetMetadataRepository> sounds);
    ~SoundSelectionBloc() override;

    // Ends every watch of a playback's state, then the holder takes no more presses.
    void close();

private:
    void watchForDestruction(const SoundPtr& sound, SoundDensity density,
                             const std::shared_ptr<VyxPagePlayback>& playback, std::optional<std::string> listMark);

    std::shared_ptr<SoundPlaybackSelectionCubit> m_selection;
    std::shared_ptr<CurrentPlayingSoundListCubit> m_playingList;
    std::shared_ptr<ISoundAssetMetadataRepository> m_sounds;
    std::vector<Subscription> m_destroyPlaybackListeners;
};

}  // namespace lw
