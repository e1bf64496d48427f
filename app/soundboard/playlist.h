#pragma once

// Where the soundboard's music comes from: the playlist of the music map's titles for the
// heard location and situation (installed ones only, cut to the app-wide length, never
// shuffled), the app-wide history of recently chosen titles that keeps a new location or
// an automatic advance from repeating what just played, and the repeat mode. UI thread
// only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/alias_repository.h"
#include "catalogue/loc_sit_music_repository.h"
#include "presets/situation_repository.h"
#include "runtime/task.h"
#include "services/bloc.h"
#include "services/logger.h"
#include "soundboard/local.h"

namespace lw {

template <class T>
class Playlist {
public:
    // Index 0, the items copied, the history emptied.
    void load(std::vector<T> items) {
        m_items = std::move(items);
        m_history.clear();
        m_currentIndex = 0;
    }
    void clear() {
        m_items.clear();
        m_history.clear();
        m_currentIndex = -1;
    }
    std::optional<T> current() const {
        if (m_currentIndex < 0 || static_cast<std::size_t>(m_currentIndex) >= m_items.size()) {
            return std::nullopt;
        }
        return m_items[static_cast<std::size_t>(m_currentIndex)];
    }
    std::optional<T> next() {
        if (m_items.empty()) {
            return std::nullopt;
        }
        m_history.push_back(m_currentIndex);
        m_currentIndex = static_cast<int>((static_cast<std::size_t>(m_currentIndex + 1)) % m_items.size());
        Logger::instance().atClass("Playlist").log("play " + std::to_string(m_currentIndex) + " false");
        return current();
    }
    // The newest remembered position, else one step back (from the first to the last).
    std::optional<T> previous() {
        if (m_items.empty()) {
            return std::nullopt;
        }
        if (!m_history.empty()) {
            m_currentIndex = m_history.back();
            m_history.pop_back();
        } else {
            m_currentIndex = m_currentIndex <= 0 ? static_cast<int>(m_items.size()) - 1 : m_currentIndex - 1;
        }
        return current();
    }
    void setCurrent(const T& item) {
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            if (m_items[i] == item) {
                m_currentIndex = static_cast<int>(i);
                m_history.push_back(m_currentIndex);
                Logger::instance()
                    .atClass("Playlist")
                    .log("setCurrent: new current index is " + std::to_string(m_currentIndex));
                return;
            }
        }
        Logger::instance().atClass("Playlist").log("setCurrent: item not found in the playlist");
    }
    void resetToStart() {
        if (m_items.empty()) {
            Logger::instance().atClass("Playlist").log("resetToStart: No items in playlist to reset.");
            return;
        }
        m_currentIndex = 0;
        Logger::instance().atClass("Playlist").log("resetToStart: Playlist reset to start.");
    }

    const std::vector<T>& items() const { return m_items; }
    int currentIndex() const { return m_currentIndex; }
    const std::vector<int>& history() const { return m_history; }

private:
    std::vector<T> m_items;
    std::vector<int> m_history;
    int m_currentIndex = -1;
};

enum class MusicRepeatMode { playlist, single };

// "MusicRepeatMode." + the value's name.
std::string toString(MusicRepeatMode mode);
// The value's name alone.
std::string nameOf(MusicRepeatMode mode);

class MusicRepeatModeCubit : public Cubit<MusicRepeatMode> {
public:
    explicit MusicRepeatModeCubit(MusicRepeatMode initial = MusicRepeatMode::playlist) : Cubit(initial) {}
    void toggle() { emit(state() == MusicRepeatMode::playlist ? MusicRepeatMode::single : MusicRepeatMode::playlist); }
    bool isPlaylist() const { return state() == MusicRepeatMode::playlist; }
};

// The app-wide history of recently chosen music, oldest first (the developer tools show it
// as the repeat blocker). Its limit is the configuration's music history length.
std::vector<std::string>& musicHistory();

class MusicPlaylistService {
public:
    MusicPlaylistService(std::shared_ptr<IAliasRepository> aliases, std::shared_ptr<ILocSitMusicRepository> maps);

    // The music map's installed titles for the pair, in map order, at most the app-wide
    // playlist length.
    Task<std::vector<std::string>> getPlaylistMusicAliasProductionCodes(LocalPtr local, SituationRef situation);
    void reset(std::vector<std::string> codes);
    void clear() { m_playlist.clear(); }
    std::optional<std::string> current() const { return m_playlist.current(); }
    const std::vector<std::string>& currentPlaylistItems() const { return m_playlist.items(); }
    const Playlist<std::string>& playlist() const { return m_playlist; }

    // The next title the history accepts; when every title is in the history, the history
    // starts afresh from the playlist's second title.
    std::optional<std::string> next();
    std::optional<std::string> previous();
    bool playSceneMusic(const std::string& code);
    void playMusicForNewLocation(const std::string& firstCode);
    std::optional<std::string> findNextValidMusic();
    static void resetMusicHistory() { musicHistory().clear(); }

private:
    // Refuses a code the history holds; otherwise appends it, dropping the oldest at the
    // limit.
    static bool acceptIntoHistory(const std::string& code);

    Playlist<std::string> m_playlist;
    std::shared_ptr<IAliasRepository> m_aliases;
    std::shared_ptr<ILocSitMusicRepository> m_maps;
};

}  // namespace lw
