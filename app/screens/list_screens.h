#pragma once

// The music list (pick the music that plays next) and the sound list (play any installed
// sound once). Both open as side panels in landscape and as dialogs otherwise, on the
// see-through background, with a header, a search field and a scrolling list.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/alias_repository.h"
#include "catalogue/universe_bloc.h"
#include "runtime/reactive.h"
#include "screens/list_views.h"
#include "soundboard/music_commands.h"
#include "soundboard/playback_controls_bloc.h"
#include "soundboard/playback_controls_cubits.h"
#include "soundboard/sound_selection_bloc.h"
#include "uikit/tap.h"

namespace lw {

// What the music list reads of the music playback: the music playing for the current
// situation, the one that plays next, and where a pick goes.
class IMusicListHolders {
public:
    virtual ~IMusicListHolders() = default;
    virtual std::optional<std::string> playingCode() const = 0;
    virtual std::optional<std::string> nextCode() const = 0;
    virtual void pick(const std::string& aliasProductionCode) = 0;
    // Calls `onChange` whenever the marks may have changed.
    [[nodiscard]] virtual std::vector<Subscription> listen(QObject* context, std::function<void()> onChange) = 0;
    // Calls `onState` on every state of the playback controls: the situation, and with it
    // what plays and what comes next, may have changed, so the whole list builds again.
    [[nodiscard]] virtual Subscription listenPlayback(QObject* context, std::function<void()> onState) = 0;
};

// The soundboard's music holders behind the music list.
class PlaybackMusicListHolders : public IMusicListHolders {
public:
    PlaybackMusicListHolders(std::shared_ptr<PlaybackControlsBloc> playback,
                             std::shared_ptr<MusicSelectionCubit> selection)
        : m_playback(std::move(playback)), m_selection(std::move(selection)) {}
    std::optional<std::string> playingCode() const override;
    std::optional<std::string> nextCode() const override { return m_playback->upNextMusicAliasProductionCode(); }
    void pick(const std::string& aliasProductionCode) override;
    std::vector<Subscription> listen(QObject* context, std::function<void()> onChange) override;
    Subscription listenPlayback(QObject* context, std::function<void()> onState) override;

private:
    std::shared_ptr<PlaybackControlsBloc> m_playback;
    std::shared_ptr<MusicSelectionCubit> m_selection;
};

// The music list's entries: untagged or of the selected universe, the name containing the
// search text, by lower-case name.
std::vector<MusicAlias> musicListEntries(std::vector<MusicAlias> aliases, const std::optional<std::string>& selectedTag,
                                         const QString& search);

// A row of a list screen: an optional heading, a leading icon, the name and a trailing mark.
class ListRow : public QWidget {
public:
    ListRow(QString name, std::function<void()> onTap, QWidget* parent = nullptr);
    QString name() const { return m_name; }
    void setHeading(std::optional<QString> heading);
    const std::optional<QString>& heading() const { return m_heading; }
    void setIcon(std::optional<QString> icon);
    const std::optional<QString>& icon() const { return m_icon; }
    void setMark(QString mark);
    QString mark() const { return m_mark; }
    void setEmphasis(bool emphasis);
    bool emphasis() const { return m_emphasis; }
    void tap();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int headingHeight() const;

    QString m_name;
    std::function<void()> m_onTap;
    TapTracker m_tap;
    std::optional<QString> m_heading;
    std::optional<QString> m_icon;
    QString m_mark;
    bool m_emphasis = false;
};

// The frame both list screens share: background, top area with header and search field,
// optional extra row, then the list.
class ListScreenFrame : public QWidget {
public:
    ListScreenFrame(SidePanelSide side, QString title, SeeThroughOptionsSource options, QWidget* parent = nullptr);
    SeeThroughListBackground* background() const { return m_background; }
    ListScreenHeader* header() const { return m_header; }
    ListSearchField* searchField() const { return m_search; }
    ListBody* body() const { return m_body; }
    void setExtraRow(QWidget* row);
    std::function<void(const QString&)> onSearch;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    SeeThroughListBackground* m_background;
    QWidget* m_content;
    ListTopArea* m_top;
    ListScreenHeader* m_header;
    ListSearchField* m_search;
    QWidget* m_extra = nullptr;
    ListBody* m_body;
};

class MusicListScreen : public QWidget {
public:
    MusicListScreen(std::shared_ptr<IAliasRepository> aliases, std::shared_ptr<UniverseBloc> universes,
                    std::shared_ptr<IMusicListHolders> holders, SeeThroughOptionsSource options,
                    QWidget* parent = nullptr);
    ListScreenFrame* frame() const { return m_frame; }
    std::vector<ListRow*> rows() const { return m_rows; }
    bool isLoading() const;
    QString searchText() const { return m_search; }
    void setSearchText(const QString& text);
    // Queries the repository again and shows the answer (a new state of a holder, new
    // display options).
    void rebuild();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Task<void> query(std::uint64_t generation);
    void showRows(const std::vector<MusicAlias>& entries);
    void markRows();

    std::shared_ptr<IAliasRepository> m_aliases;
    std::shared_ptr<UniverseBloc> m_universes;
    std::shared_ptr<IMusicListHolders> m_holders;
    ListScreenFrame* m_frame;
    QString m_search;
    std::vector<ListRow*> m_rows;
    std::vector<std::string> m_codes;
    std::uint64_t m_generation = 0;
    Subscription m_universeStates;
    Subscription m_playbackStates;
    std::vector<Subscription> m_markSubscriptions;
    Lifetime m_lifetime;
};

class SoundListScreen : public QWidget {
public:
    SoundListScreen(std::shared_ptr<SoundSelectionBloc> soundSelection, std::shared_ptr<IAliasRepository> aliases,
                    std::shared_ptr<UniverseBloc> universes, std::shared_ptr<CurrentPlayingSoundListCubit> playing,
                    std::shared_ptr<IncludeOtherUniversesCubit> includeOthers, SeeThroughOptionsSource options,
                    QWidget* parent = nullptr);
    ListScreenFrame* frame() const { return m_frame; }
    UniverseSwitchRow* switchRow() const { return m_switch; }
    std::vector<ListRow*> rows() const { return m_rows; }
    const std::vector<SoundAlias>& shown() const { return m_shown; }
    bool isLoading() const;
    void setSearchText(const QString& text);
    void rebuild();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Task<void> query(std::uint64_t generation);
    void showRows(std::vector<SoundAlias> aliases);
    void markRows();
    void play(std::size_t n);

    std::shared_ptr<SoundSelectionBloc> m_soundSelection;
    std::shared_ptr<IAliasRepository> m_aliases;
    std::shared_ptr<UniverseBloc> m_universes;
    std::shared_ptr<CurrentPlayingSoundListCubit> m_playing;
    std::shared_ptr<IncludeOtherUniversesCubit> m_includeOthers;
    ListScreenFrame* m_frame;
    UniverseSwitchRow* m_switch;
    QString m_search;
    std::vector<SoundAlias> m_shown;
    std::vector<ListRow*> m_rows;
    std::uint64_t m_generation = 0;
    Subscription m_universeStates;
    Subscription m_includeStates;
    Subscription m_playingStates;
    Lifetime m_lifetime;
};

}  // namespace lw
