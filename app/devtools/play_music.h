#pragma once

// The developer music player's work apart from drawing: every installed music title in
// name order, one of them played on the engine's "Music" stack, and mood, intensity and
// the combat curve moved while it plays, with the soundboard's layer balance and smoothing.
//
// A played title's playback is destroyed once it has stopped, however long it played. A page
// load that the engine never answers ends the play action with WaitTimedOut. A smoothing run
// started just before the tool closes runs to its end.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/alias_repository.h"
#include "model/app_playback_config.h"
#include "model/target_curves.h"
#include "presets/recover_snapshot.h"
#include "runtime/reactive.h"
#include "runtime/task.h"
#include "soundboard/music.h"
#include "soundboard/playback_smoothers.h"

namespace lw {

class PlayMusicController {
public:
    struct Hooks {
        // Loads pages into the "Music" stack; default: the stack's page loader.
        std::function<Task<std::vector<std::shared_ptr<VyxPage>>>(std::vector<VyxPageLocation>)> loadPages;
        // Sets the "Music" stack's volume; default: the engine's stack (raises
        // VyxEngineNotCreatedException without an engine).
        std::function<void(double volume)> setStackVolume;
    };

    // How long the engine may take to load a title's page.
    static constexpr std::chrono::seconds kPageLoadLimit{30};

    PlayMusicController(std::shared_ptr<IAliasRepository> aliases, std::shared_ptr<IVyxPlaybackFactory> factory,
                        std::shared_ptr<RecoverService> recover, TargetCurves curves,
                        std::shared_ptr<PlaybackLevelsSmoother> smoother, AppPlaybackConfig config, Hooks hooks = {});
    ~PlayMusicController();

    Task<void> loadMusic();
    // Stops the playing title when `code` is the selected one, else plays `code`.
    Task<void> playOrPause(std::string code);
    void updateIntensity(double intensity);
    void updateMood(int mood);
    void setCombat(bool combat) { m_combat = combat; }

    bool combat() const { return m_combat; }
    int mood() const { return m_mood; }
    double intensity() const { return m_intensity; }
    const std::vector<MusicAlias>& musicAliases() const { return m_aliases; }
    const std::optional<std::string>& selectedCode() const { return m_selectedCode; }
    const MusicPtr& playingMusic() const { return m_playingMusic; }
    const MusicPtr& lastSelectedMusic() const { return m_lastSelected; }
    const std::vector<std::shared_ptr<VyxPage>>& loadedPages() const { return m_loadedPages; }
    const Formula& targetFormula() const { return m_combat ? m_curves.combatMusic() : m_curves.music(); }

    // Every change the screen draws.
    Stream<int>& changes() { return m_changes; }

private:
    Task<MusicPtr> setMusicPlayback(std::string code);
    Task<void> selectMusic(MusicPtr music, int mood, double intensity);
    void smooth(int oldMood, int newMood, double oldIntensity, double newIntensity);
    void changed() { m_changes.add(0); }

    std::shared_ptr<IAliasRepository> m_repository;
    std::shared_ptr<IVyxPlaybackFactory> m_factory;
    std::shared_ptr<RecoverService> m_recover;
    TargetCurves m_curves;
    std::shared_ptr<PlaybackLevelsSmoother> m_smoother;
    AppPlaybackConfig m_config;
    Hooks m_hooks;

    bool m_combat = false;
    int m_mood = 1;
    double m_intensity = 0.5;
    int m_previousMood = 1;
    double m_previousIntensity = 0.5;
    std::vector<MusicAlias> m_aliases;
    std::vector<std::shared_ptr<VyxPage>> m_loadedPages;
    std::optional<std::string> m_selectedCode;
    MusicPtr m_playingMusic;
    MusicPtr m_lastSelected;
    Stream<int> m_changes;
};

}  // namespace lw
