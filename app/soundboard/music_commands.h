#pragma once

// The music commands: play this title for this location and situation. A command loads
// the title, loads its page when the engine does not hold it, creates a playback on the
// "Music" stack, sets the page parameters and selects the page with the engine's adaptive
// transition; the music that played before gives way as the stack decides. Cancelling a
// command that selected a title takes that title away at once. UI thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/formula.h"
#include "presets/situation_repository.h"
#include "runtime/task.h"
#include "services/bloc.h"
#include "services/lorewell_bloc_observer.h"
#include "soundboard/local.h"
#include "soundboard/music.h"

namespace lw {

// Which title plays in which situation; immutable, a change gives a new selection.
class MusicSelection {
public:
    static std::shared_ptr<const MusicSelection> empty() { return std::make_shared<const MusicSelection>(); }
    // None when the situation has no entry or an entry without music.
    MusicPtr musicForSituation(const Situation& situation) const;
    // A copy with the situation's entry set (also to none).
    std::shared_ptr<const MusicSelection> withMusicForSituation(MusicPtr music, const Situation& situation) const;
    const std::map<SituationId, MusicPtr>& entries() const { return m_entries; }

private:
    std::map<SituationId, MusicPtr> m_entries;
};

using MusicSelectionPtr = std::shared_ptr<const MusicSelection>;

// Every selection is a change: two selections are never taken as equal.
class MusicSelectionCubit : public Cubit<MusicSelectionPtr> {
public:
    MusicSelectionCubit() : Cubit(MusicSelection::empty()) {}
    // Logs a warning instead once closed.
    void setMusicSelection(MusicSelectionPtr selection);
    void close() { m_closed = true; }
    bool isClosed() const { return m_closed; }

private:
    bool m_closed = false;
};

namespace commands {

// What a music command carries from the service that built it.
struct MusicCommandContext {
    std::string musicAliasProductionCode;
    int mood = 1;
    double intensity = 0.5;
    Formula targetFormula = Formula::defaults();
    LocalPtr local;
    SituationRef situation;
    std::shared_ptr<MusicSelectionCubit> musicSelectionCubit;
    std::function<Task<MusicPtr>(std::string)> loader;
    std::function<void(std::int64_t, std::shared_ptr<VyxPagePlayback>)> updateLocalMusicMapping;
    std::function<void(const Situation&, std::shared_ptr<VyxPagePlayback>)> updateSituationMusicMapping;
    std::shared_ptr<IVyxPlaybackFactory> factory;
    std::function<Task<std::vector<std::shared_ptr<VyxPage>>>(std::vector<VyxPageLocation>)> pageLoader;
};

// The base of the music commands.
class MusicSelection : public ICommand {
public:
    explicit MusicSelection(MusicCommandContext context) : m_context(std::move(context)) {}

    Task<void> execute() override;
    // Takes the title this command selected away at once and waits until the engine
    // reports it stopped; nothing when the command selected nothing.
    virtual Task<void> cancel();

    const MusicCommandContext& context() const { return m_context; }
    const MusicPtr& selectedMusic() const { return m_selectedMusic; }

protected:
    virtual bool fast() const = 0;
    virtual const char* missingMusicText() const = 0;

private:
    Task<MusicPtr> setUpMusic();
    void selectMusic(const MusicPtr& music);

    MusicCommandContext m_context;
    MusicPtr m_selectedMusic;
};

class SelectSituationMusic : public MusicSelection {
public:
    using MusicSelection::MusicSelection;
    std::string toString() const override;

protected:
    bool fast() const override { return false; }
    const char* missingMusicText() const override { return "music == null"; }
};

class SelectCombatMusic : public MusicSelection {
public:
    using MusicSelection::MusicSelection;
    std::string toString() const override;

protected:
    bool fast() const override { return true; }
    const char* missingMusicText() const override { return "music == null || _isCanceled"; }
};

}  // namespace commands

}  // namespace lw
