/*
 * Drives MusicPlaylistService over test stores filled by hand, so a playlist can be checked
 * without real packages or sound. One route builds a list from a location's map and the installed
 * aliases; the other loads a list directly, sets the history and makes one step. The history and
 * the two length limits are globals that outlast a test, so the fixture resets or restores them on
 * both sides of it. The steps are a table run through a single test body that compares the answer,
 * the current title and the history left behind. A last test, which needs none of this, toggles
 * the repeat mode.
 */
#include "soundboard/playlist.h"

#include <gtest/gtest.h>

#include "model/configuration_asset.h"
#include "music_test_support.h"

namespace lw::test {
namespace {

class PlaylistServiceTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Titles left by an earlier test would count as already heard and change which title a
        // step takes.
        MusicPlaylistService::resetMusicHistory();
        // Both limits are saved before a test body can change them, and TearDown puts them back
        // even when an assertion ended the body early.
        m_savedHistoryLength = appMusicHistoryLength;
        m_savedPlaylistLength = appPlaylistLength;
    }
    void TearDown() override {
        MusicPlaylistService::resetMusicHistory();
        appMusicHistoryLength = m_savedHistoryLength;
        appPlaylistLength = m_savedPlaylistLength;
        AppTest::TearDown();
    }

    // Installs an alias for each code in `installed`, maps `mapped` to the relaxed situation of
    // location LOC, and returns the codes the service picks for it. The store lives as long as the
    // fixture and aliases are added or replaced here, not removed, so a second call in one test
    // still finds those of the first.
    std::vector<std::string> built(const std::vector<std::string>& mapped, const std::vector<std::string>& installed) {
        for (const std::string& code : installed) {
            store->aliases.insert_or_assign(
                code, musicSpecAlias({code, "22222222-0000-4000-8000-000000000001", "x.ogg", uuidOf(40)}));
        }
        maps->add("LOC", "relaxed", mapped);
        // The same location also has a list for another situation; the request below asks for
        // relaxed, so Z has no place in the result.
        maps->add("LOC", "combat", {"Z"});
        auto local = std::make_shared<Local>(
            LocalConfig("LOC", 0),
            LocalAlias::fromAlias(locationAlias({"LOC", "aaaaaaaa-0000-4000-8000-00000000000a", "t", {}})));
        Task<std::vector<std::string>> task =
            service.getPlaylistMusicAliasProductionCodes(local, situations.situation(SituationId::relaxed));
        // The result may be read once the task has finished, and the flush gives its pending steps
        // the chance to run. The check is an EXPECT because an ASSERT returns without a value,
        // which a function with a result does not allow.
        time.flush();
        EXPECT_TRUE(task.isDone());
        return task.result();
    }

    // Replaces the service's playlist without going through the map or the aliases, so a step test
    // needs no installed titles. A list that is not empty starts at its first title, as the Q case
    // below shows.
    void loaded(std::vector<std::string> codes) { service.reset(std::move(codes)); }

    std::shared_ptr<MusicTestAliasStore> store = std::make_shared<MusicTestAliasStore>();
    std::shared_ptr<MusicTestMapRepository> maps = std::make_shared<MusicTestMapRepository>();
    // Members are initialised in the order of their declaration, so the service has to stay below
    // `store` and `maps`; above them it would be given pointers not yet constructed. The fixture
    // shares both objects with it, which is how `built` can fill them afterwards.
    MusicPlaylistService service{std::make_shared<AliasRepository>(store), maps};
    SituationRepository situations;

private:
    std::int64_t m_savedHistoryLength = 0;
    std::int64_t m_savedPlaylistLength = 0;
};

TEST_F(PlaylistServiceTest, KeepsTheMapOrderOfInstalledTitlesUpToThePlaylistLength) {
    // The installed codes are given as C, A and come back as A, C: the order is the map's. B is
    // mapped but has no alias, so it drops out.
    EXPECT_EQ(built({"A", "B", "C"}, {"C", "A"}), (std::vector<std::string>{"A", "C"}));
    // The limit is read when the list is built, so the same input now ends after A.
    appPlaylistLength = 1;
    EXPECT_EQ(built({"A", "B", "C"}, {"C", "A"}), (std::vector<std::string>{"A"}));
}

// One row of the step table. The rows are filled by position, so a new field belongs at the end
// with a default, or the values of the existing rows shift.
struct PlaylistCase {
    const char* name;
    std::vector<std::string> history;  // before the step
    // Returns what the step answered, as an optional title; steps whose call has no such answer
    // translate it themselves.
    std::function<std::optional<std::string>(MusicPlaylistService&)> step;
    std::optional<std::string> result;
    std::optional<std::string> current;
    std::vector<std::string> historyAfter;
    // Comes last so that rows may leave it out; five is more than the three titles of the list, so
    // the limit does not show unless a row lowers it.
    std::int64_t historyLength = 5;
};

class PlaylistStepTest : public PlaylistServiceTest, public ::testing::WithParamInterface<PlaylistCase> {};

TEST_P(PlaylistStepTest, StepsAsTheHistoryAllows) {
    const PlaylistCase& c = GetParam();
    appMusicHistoryLength = c.historyLength;
    loaded({"A", "B", "C"});
    // The history is set last, directly before the step, so the step starts from exactly the row's
    // titles.
    musicHistory() = c.history;
    // The step runs inside this expectation and changes the service, so the two checks of the
    // state left behind have to follow it.
    EXPECT_EQ(c.step(service), c.result);
    EXPECT_EQ(service.current(), c.current);
    EXPECT_EQ(musicHistory(), c.historyAfter);
}

// Three rows step from A with next() alone. With B in the history, B is passed over and C taken,
// giving {B, C}. With A, B and C all heard, the history is emptied and B taken, giving {B}. With a
// limit of 2 and {X, Y}, adding B pushes out X, giving {Y, B}. Rows with previous() or scene music
// never add a title by that call.
INSTANTIATE_TEST_SUITE_P(Cases, PlaylistStepTest,
                         ::testing::Values(PlaylistCase{"NewLocationTakesTheFirstTitle",
                                                        {},
                                                        [](MusicPlaylistService& s) {
                                                            s.playMusicForNewLocation("A");
                                                            return s.current();
                                                        },
                                                        "A",
                                                        "A",
                                                        {"A"}},
                                           PlaylistCase{"NextAfterTheNewLocationsTitle",
                                                        {},
                                                        [](MusicPlaylistService& s) {
                                                            // The new location has entered A in the history, so
                                                            // next() moves on to B and the history ends as {A,
                                                            // B}.
                                                            s.playMusicForNewLocation("A");
                                                            return s.next();
                                                        },
                                                        "B",
                                                        "B",
                                                        {"A", "B"}},
                                           PlaylistCase{"NewLocationSkipsWhatJustPlayed",
                                                        {"A"},
                                                        [](MusicPlaylistService& s) {
                                                            // A is already in the history, so the location
                                                            // starts with B instead, which is then entered
                                                            // behind A.
                                                            s.playMusicForNewLocation("A");
                                                            return s.current();
                                                        },
                                                        "B",
                                                        "B",
                                                        {"A", "B"}},
                                           PlaylistCase{"NextSkipsTitlesInTheHistory",
                                                        {"B"},
                                                        [](MusicPlaylistService& s) { return s.next(); },
                                                        "C",
                                                        "C",
                                                        {"B", "C"}},
                                           PlaylistCase{"EveryTitleHeardStartsTheHistoryAfreshFromTheSecond",
                                                        {"A", "B", "C"},
                                                        [](MusicPlaylistService& s) { return s.next(); },
                                                        "B",
                                                        "B",
                                                        {"B"}},
                                           PlaylistCase{"HistoryDropsItsOldestAtTheLimit",
                                                        {"X", "Y"},
                                                        [](MusicPlaylistService& s) { return s.next(); },
                                                        "B",
                                                        "B",
                                                        {"Y", "B"},
                                                        2},
                                           PlaylistCase{"PreviousForgetsTheNewestHistoryEntry",
                                                        {"A", "B"},
                                                        [](MusicPlaylistService& s) {
                                                            s.next();  // B is refused, C taken
                                                            // After next() the history is {A, B, C}; previous()
                                                            // removes C and answers B, the entry that is now the
                                                            // newest.
                                                            return s.previous();
                                                        },
                                                        "B",
                                                        "B",
                                                        {"A", "B"}},
                                           PlaylistCase{"PreviousAfterSetCurrentGivesTheSameTitle",
                                                        {},
                                                        [](MusicPlaylistService& s) {
                                                            // Scene music makes C the current title without
                                                            // entering it in the history, so previous() finds no
                                                            // earlier entry and stays on C.
                                                            s.playSceneMusic("C");
                                                            return s.previous();
                                                        },
                                                        "C",
                                                        "C",
                                                        {}},
                                           PlaylistCase{"PreviousWithoutPositionsStepsFromFirstToLast",
                                                        {},
                                                        [](MusicPlaylistService& s) { return s.previous(); },
                                                        "C",
                                                        "C",
                                                        {}},
                                           PlaylistCase{"SceneMusicNotInThePlaylistChangesNothing",
                                                        {},
                                                        [](MusicPlaylistService& s) {
                                                            // The yes or no of the call is turned into an
                                                            // optional so that it fits the step's type; no value
                                                            // means the title was refused, and A stays current.
                                                            return s.playSceneMusic("Q")
                                                                       ? std::optional<std::string>("played")
                                                                       : std::nullopt;
                                                        },
                                                        std::nullopt,
                                                        "A",
                                                        {}}),
                         [](const ::testing::TestParamInfo<PlaylistCase>& info) {
                             // The name becomes part of the test's name, where GoogleTest accepts
                             // letters, digits and underscores and wants each name once.
                             return std::string(info.param.name);
                         });

// Without titles there is no index to step from or wrap to, so each query has to answer with no
// value instead of reaching into the list.
TEST_F(PlaylistServiceTest, EmptyPlaylistGivesNothingAnywhere) {
    loaded({});
    EXPECT_EQ(service.next(), std::nullopt);
    EXPECT_EQ(service.previous(), std::nullopt);
    EXPECT_EQ(service.current(), std::nullopt);
    EXPECT_EQ(service.findNextValidMusic(), std::nullopt);
    service.clear();
    // -1 stands for no position; 0 would point at a first title that does not exist.
    EXPECT_EQ(service.playlist().currentIndex(), -1);
}

// A toggle flips between two modes, so a second one leads back to the start.
TEST(MusicRepeatModeTest, TogglesBetweenPlaylistAndSingle) {
    MusicRepeatModeCubit cubit;
    EXPECT_TRUE(cubit.isPlaylist());
    cubit.toggle();
    EXPECT_EQ(cubit.state(), MusicRepeatMode::single);
    EXPECT_EQ(toString(cubit.state()), "MusicRepeatMode.single");
    cubit.toggle();
    EXPECT_TRUE(cubit.isPlaylist());
}

}  // namespace
}  // namespace lw::test
