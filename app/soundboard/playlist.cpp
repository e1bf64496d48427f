/*
 * Builds a location's playlist from the music map and moves through it, asking the app-wide
 * history about each title before it is chosen. The caller fetches codes with
 * getPlaylistMusicAliasProductionCodes() and hands them to reset(). Two records are in play: the
 * playlist's own positions, which previous() walks back through, and musicHistory(), shared by
 * every service object, which blocks repeats.
 */
#include "soundboard/playlist.h"

#include <algorithm>

#include "model/configuration_asset.h"

namespace lw {

std::string nameOf(MusicRepeatMode mode) { return mode == MusicRepeatMode::playlist ? "playlist" : "single"; }

std::string toString(MusicRepeatMode mode) { return "MusicRepeatMode." + nameOf(mode); }

std::vector<std::string>& musicHistory() {
    static std::vector<std::string> history;
    return history;
}

MusicPlaylistService::MusicPlaylistService(std::shared_ptr<IAliasRepository> aliases,
                                           std::shared_ptr<ILocSitMusicRepository> maps)
    : m_aliases(std::move(aliases)), m_maps(std::move(maps)) {}

// Map entries are filtered before the cut, so titles that are not installed use up no places: of
// 10 entries with 3 missing and a length of 5, the first 5 of the remaining 7 are returned.
Task<std::vector<std::string>> MusicPlaylistService::getPlaylistMusicAliasProductionCodes(LocalPtr local,
                                                                                          SituationRef situation) {
    std::vector<LocSitMusicMap> entries =
        co_await m_maps->getMusicPlayList(local->alias().model().aliasProductionCode(), situation->id());
    std::vector<std::string> codes;
    for (const LocSitMusicMap& entry : entries) {
        codes.push_back(entry.musicAliasProductionCode);
    }
    std::vector<std::string> installed = co_await m_aliases->filterOutNotExistMusicAliasProductionCodes(codes);
    // A negative length means no cut; testing it first keeps the cast to an unsigned size from
    // seeing it.
    if (appPlaylistLength >= 0 && installed.size() > static_cast<std::size_t>(appPlaylistLength)) {
        installed.resize(static_cast<std::size_t>(appPlaylistLength));
    }
    co_return installed;
}

// Afterwards current() is the first title and next() gives the second. The app-wide history stays
// as it was.
void MusicPlaylistService::reset(std::vector<std::string> codes) {
    m_playlist.clear();
    m_playlist.load(std::move(codes));
}

// With a limit of 3, A B C becomes B C D when D is accepted. A refused code keeps its old place.
bool MusicPlaylistService::acceptIntoHistory(const std::string& code) {
    std::vector<std::string>& history = musicHistory();
    if (std::find(history.begin(), history.end(), code) != history.end()) {
        return false;
    }
    if (!history.empty() && static_cast<std::int64_t>(history.size()) >= appMusicHistoryLength) {
        history.erase(history.begin());
    }
    history.push_back(code);
    return true;
}

std::optional<std::string> MusicPlaylistService::next() {
    std::optional<std::string> candidate = m_playlist.next();
    if (!candidate) {
        return std::nullopt;
    }
    if (acceptIntoHistory(*candidate)) {
        return candidate;
    }
    for (std::size_t tries = 0; tries < m_playlist.items().size(); ++tries) {
        candidate = m_playlist.next();
        if (candidate && acceptIntoHistory(*candidate)) {
            return candidate;
        }
    }
    // Every title was refused. For A, B, C the index returns to 0 and next() steps to B, leaving B
    // alone in the history; a single title steps back onto itself.
    musicHistory().clear();
    m_playlist.resetToStart();
    candidate = m_playlist.next();
    if (candidate) {
        acceptIntoHistory(*candidate);
    }
    return candidate;
}

// Dropping the newest history entry lets that title be chosen again. The title returned is not
// checked against the history or added to it.
std::optional<std::string> MusicPlaylistService::previous() {
    if (!musicHistory().empty()) {
        musicHistory().pop_back();
    }
    return m_playlist.previous();
}

bool MusicPlaylistService::playSceneMusic(const std::string& code) {
    const auto& items = m_playlist.items();
    if (std::find(items.begin(), items.end(), code) == items.end()) {
        return false;
    }
    m_playlist.setCurrent(code);
    return true;
}

void MusicPlaylistService::playMusicForNewLocation(const std::string& firstCode) {
    if (acceptIntoHistory(firstCode)) {
        m_playlist.setCurrent(firstCode);
        return;
    }
    if (std::optional<std::string> found = findNextValidMusic()) {
        m_playlist.setCurrent(*found);
    }
}

// Offers as many candidates as the playlist has items, then gives up; without this bound a fully
// blocked playlist would loop forever.
std::optional<std::string> MusicPlaylistService::findNextValidMusic() {
    std::size_t tried = 0;
    while (true) {
        std::optional<std::string> candidate = m_playlist.next();
        if (!candidate || tried >= m_playlist.items().size()) {
            return std::nullopt;
        }
        ++tried;
        if (acceptIntoHistory(*candidate)) {
            return candidate;
        }
    }
}

}  // namespace lw
