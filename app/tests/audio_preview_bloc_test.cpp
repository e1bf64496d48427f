/*
 * Drives the preview bloc with a recording player in place of real sound output, and checks which
 * file is chosen, at what volume, and how play state, failure and closing are handled. A test puts
 * files under the content folder, builds the bloc with create(), posts events and pumps until the
 * log or the bloc's state shows the effect. Player states travel the other way: the test adds them
 * to the player's stream, and isPlaying and the pause marks of the track rows follow. Candidate
 * paths and the track view model are tested on their own, without a bloc.
 */
#include "screens/audio_preview_bloc.h"

#include <gtest/gtest.h>

#include <fstream>

#include "content/file_managers.h"
#include "screens/track.h"
#include "test_support.h"
#include "uikit/buttons.h"

namespace lw::test {
namespace {

// Records what it was asked to do; states are reported only when a test says so.
class RecordingPreviewPlayer : public IPreviewPlayer {
public:
    // Held through a shared_ptr by both the fixture and the player, so the record can still be
    // read after the player is gone. The volume starts at -1, which no case expects, so a
    // setVolume() that never came cannot pass for the silent case that expects 0.0.
    struct Log {
        std::vector<std::string> calls;
        std::vector<std::filesystem::path> played;
        double volume = -1;
        bool failSource = false;
    };
    explicit RecordingPreviewPlayer(std::shared_ptr<Log> log) : m_log(std::move(log)) {}
    void setVolume(double volume) override {
        m_log->calls.push_back("volume");
        m_log->volume = volume;
    }
    void setSourceFile(const std::filesystem::path& file) override {
        m_log->calls.push_back("source");
        // The call is logged before the throw and the file is added to played only after it, so a
        // failed open leaves "source" in calls and played unchanged.
        if (m_log->failSource) throw std::runtime_error("cannot open");
        m_log->played.push_back(file);
    }
    void seekToStart() override { m_log->calls.push_back("seek"); }
    void resume() override { m_log->calls.push_back("resume"); }
    void stop() override { m_log->calls.push_back("stop"); }
    void dispose() override { m_log->calls.push_back("dispose"); }
    Stream<PreviewPlayerState>& stateStream() override { return states; }

    // Public so that a test can add states through the fixture's raw pointer. It ends with the
    // player, so it must not be used once the bloc has let the player go.
    Stream<PreviewPlayerState> states;

private:
    std::shared_ptr<Log> m_log;
};

class AudioPreviewBlocTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        content = home + "/content";
        std::filesystem::create_directories(content);
    }
    void TearDown() override {
        // Fixture members are destroyed only after TearDown(), so without this reset the bloc
        // would outlive the base class's teardown.
        bloc.reset();
        AppTest::TearDown();
    }
    // The parent folders are made first because std::ofstream does not create them. The content is
    // a single "x", which is enough because the recording player never reads the file.
    void touch(const std::string& relative) {
        const std::filesystem::path path = std::filesystem::path(content) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    // Volumes are fed in through the recovery snapshot, so a case can start at any level without
    // sending volume events. The player copies the log pointer here: a test that wants a fresh log
    // must assign it before this call.
    void create(AudioPreviewKind kind, double main = 1.0, double sound = 1.0) {
        RecoverSnapshot snapshot;
        snapshot.mainVolume = main;
        snapshot.soundVolume = sound;
        volumes = std::make_shared<VolumeControlsBloc>(AppPlaybackConfig::defaults(), snapshot, nullptr);
        auto owned = std::make_unique<RecordingPreviewPlayer>(log);
        // Taken before the move into the bloc, which owns the player from then on.
        player = owned.get();
        bloc = std::make_shared<AudioPreviewBloc>(
            AudioPreviewState::init(), std::make_shared<AssetFileManager>(content), kind, volumes, std::move(owned));
    }
    // Waits for the log to grow past its length before the event, so it also works for a second
    // play in the same test. Use it only where the player will be called; with no matching file
    // the log stays as it is and the wait runs to its limit.
    void play(const std::string& url, double volume = 0.5) {
        const std::size_t before = log->calls.size();
        bloc->add(AudioPreviewPlayed(url, "Title", volume));
        pumpUntil([&] { return log->calls.size() > before; }, std::chrono::milliseconds(2000));
        time.flush();
    }

    std::string content;
    std::shared_ptr<RecordingPreviewPlayer::Log> log = std::make_shared<RecordingPreviewPlayer::Log>();
    RecordingPreviewPlayer* player = nullptr;
    std::shared_ptr<VolumeControlsBloc> volumes;
    std::shared_ptr<AudioPreviewBloc> bloc;
};

// A dot counts as the start of an extension only inside the last path part and not at its
// beginning. So "private/v1.2/door" keeps its folder name and gets ".ogg" appended,
// "sounds/.hidden" becomes "sounds/.hidden.wav", and "c.d.e" loses just its last piece to become
// "c.d.opus".
TEST(AudioPreviewCandidates, ExtensionIsReplacedOrAppended) {
    struct Case {
        const char* path;
        AudioPlaySupportType type;
        const char* candidate;
    };
    const Case cases[] = {
        {"sounds/door", AudioPlaySupportType::mp3, "sounds/door.mp3"},
        {"sounds/door.flac", AudioPlaySupportType::mp3, "sounds/door.mp3"},
        {"private/v1.2/door", AudioPlaySupportType::ogg, "private/v1.2/door.ogg"},
        {"sounds/.hidden", AudioPlaySupportType::wav, "sounds/.hidden.wav"},
        {"a.b/c.d.e", AudioPlaySupportType::opus, "a.b/c.d.opus"},
    };
    for (const Case& c : cases) EXPECT_EQ(previewCandidate(c.path, c.type), c.candidate) << c.path;
    EXPECT_EQ(toString(AudioPlaySupportType::aac), "AudioPlaySupportType.aac");
    EXPECT_EQ(toString(AudioPreviewKind::location), "AudioPreviewKind.location");
}

// The url names door.flac and that file exists, yet door.ogg is played: the search follows its own
// order of types, not the extension in the url.
TEST_F(AudioPreviewBlocTest, TheFirstPreviewFileThatExistsIsPlayedFromTheStart) {
    touch("sounds/door.ogg");
    touch("sounds/door.flac");
    create(AudioPreviewKind::sound);
    play("sounds/door.flac");
    ASSERT_EQ(log->played.size(), 1u);
    EXPECT_EQ(log->played[0], std::filesystem::path(content) / "sounds/door.ogg");
    EXPECT_EQ(log->calls, (std::vector<std::string>{"volume", "source", "seek", "resume"}));
    EXPECT_EQ(bloc->state()->url, "sounds/door.flac");
    EXPECT_EQ(bloc->state()->title, "Title");
    // Still false although resume() was called, because the flag follows the states the player
    // reports and none has been added.
    EXPECT_FALSE(bloc->state()->isPlaying);
    // The mp3 of the same name comes first once it is there.
    touch("sounds/door.mp3");
    // The same url again gives another file, so the lookup has to go back to the disk on each play
    // instead of keeping the earlier result.
    play("sounds/door.flac");
    ASSERT_EQ(log->played.size(), 2u);
    EXPECT_EQ(log->played[1], std::filesystem::path(content) / "sounds/door.mp3");
}

TEST_F(AudioPreviewBlocTest, WithoutAPreviewFileNothingPlaysButTheStateNamesTheEntry) {
    touch("sounds/door.txt");
    create(AudioPreviewKind::sound);
    // Posted directly because play() waits for a player call, which must not come here: a .txt
    // file is no preview candidate.
    bloc->add(AudioPreviewPlayed("sounds/door", "Door", 0.5));
    pumpUntil([&] { return bloc->state()->url == "sounds/door"; });
    // The condition is never true, so this pumps for the whole 200 ms and gives a late player call
    // time to appear before the log is checked.
    pumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(log->calls.empty());
    EXPECT_EQ(bloc->state()->title, "Door");
}

TEST_F(AudioPreviewBlocTest, VolumeFollowsTheMainAndTheSoundVolume) {
    struct Case {
        const char* name;
        AudioPreviewKind kind;
        double main, sound, base, expected;
    };
    // The base volume is multiplied by the main volume for both kinds, and by the sound volume for
    // sounds only. A sound gives 0.5 * 0.5 * 1.0 = 0.25 and a location 0.7 * 0.5 = 0.35; with the
    // sound volume at 0 the sound falls to 0 while the location keeps 0.7.
    const Case cases[] = {
        {"sound at half main volume", AudioPreviewKind::sound, 0.5, 1.0, 0.5, 0.25},
        {"location at half main volume", AudioPreviewKind::location, 0.5, 1.0, 0.7, 0.35},
        {"sound volume 0 silences sounds", AudioPreviewKind::sound, 1.0, 0.0, 0.5, 0.0},
        {"sound volume 0 leaves locations", AudioPreviewKind::location, 1.0, 0.0, 0.7, 0.7},
    };
    touch("a/b.wav");
    for (const Case& c : cases) {
        // Must come before create(), which hands this log to the new player; otherwise play() and
        // the volume check would work on entries of the previous case.
        log = std::make_shared<RecordingPreviewPlayer::Log>();
        create(c.kind, c.main, c.sound);
        play("a/b", c.base);
        EXPECT_NEAR(log->volume, c.expected, 1e-9) << c.name;
        bloc.reset();
    }
}

TEST_F(AudioPreviewBlocTest, PlayerStatesTurnIsPlayingOnAndOffAndStopStopsThePlayer) {
    touch("a/b.mp3");
    create(AudioPreviewKind::location);
    play("a/b");
    player->states.add(PreviewPlayerState::playing);
    pumpUntil([&] { return bloc->state()->isPlaying; });
    EXPECT_TRUE(bloc->state()->isPlaying);
    bloc->add(AudioPreviewStopped());
    pumpUntil([&] { return log->calls.back() == "stop"; });
    EXPECT_EQ(log->calls.back(), "stop");
    // The stop request alone only reaches the player as a call. The flag is cleared by a reported
    // state, here completed, and the url stays in the state afterwards.
    player->states.add(PreviewPlayerState::completed);
    pumpUntil([&] { return !bloc->state()->isPlaying; });
    EXPECT_FALSE(bloc->state()->isPlaying);
    EXPECT_EQ(bloc->state()->url, "a/b");
}

TEST_F(AudioPreviewBlocTest, APlayerFailureIsLoggedAndStopsThePlayer) {
    initLogger();
    touch("a/b.mp3");
    create(AudioPreviewKind::sound);
    log->failSource = true;
    play("a/b");
    // play() can return after the first logged call, so the stop that follows the failure is
    // waited for separately. The exact list below also shows that neither seek nor resume is tried
    // after a failed open.
    pumpUntil([&] { return log->calls.back() == "stop"; });
    EXPECT_EQ(log->calls, (std::vector<std::string>{"volume", "source", "stop"}));
    // The stack trace spans lines: the entry is read as one text.
    std::string text;
    for (const std::string& line : logLines()) text += line + "\n";
    // Looks for the trace after the first error entry. If there is no such entry, the inner find
    // gives npos, the outer search from there gives npos too, and the one assertion covers both.
    const std::size_t trace = text.find("[F:", text.find(" E: ["));
    ASSERT_NE(trace, std::string::npos) << text;
    EXPECT_NE(text.find("] _handleAudioPreviewPlayed error: ", trace), std::string::npos) << text;
    EXPECT_NE(text.find("cannot open", trace), std::string::npos) << text;
}

TEST_F(AudioPreviewBlocTest, ClosingStopsAndDisposesOfThePlayer) {
    create(AudioPreviewKind::sound);
    bloc->close();
    // Nothing was played, and closing still stops the player before disposing of it.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"stop", "dispose"}));
    // An event that arrives after close() must not reach the disposed player, so the log has to
    // stay at two calls.
    bloc->add(AudioPreviewStopped());
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(log->calls.size(), 2u);
}

class AudioPreviewTrackWidgetTest : public AudioPreviewBlocTest {};

TEST_F(AudioPreviewTrackWidgetTest, EveryTrackOfThePlayingEntryShowsPauseAndPauseStops) {
    touch("loc/tavern.ogg");
    create(AudioPreviewKind::location);
    const TrackViewModel tavern{"Tavern", "Inn", std::string("loc/tavern"), false};
    // Same url as the tavern row but another title. It must not show the pause mark later, so
    // sharing the file alone does not make a row the playing entry.
    const TrackViewModel renamed{"Inn", "Inn", std::string("loc/tavern"), false};
    Track::Options options;
    options.previewVolume = 0.7;
    Track slotRow(tavern, options, bloc);
    Track catalogueRow(tavern, options, bloc);
    Track other(renamed, options, bloc);
    // Without a url there is nothing to preview, so the row has no play button at all.
    Track empty(TrackViewModel{"", "This slot is empty.", std::nullopt, true}, options, bloc);
    EXPECT_EQ(empty.playButton(), nullptr);

    slotRow.pressPlay();
    pumpUntil([&] { return !log->played.empty(); });
    EXPECT_NEAR(log->volume, 0.7, 1e-9);
    player->states.add(PreviewPlayerState::playing);
    pumpUntil([&] { return catalogueRow.showsPause(); });
    EXPECT_TRUE(slotRow.showsPause());
    EXPECT_TRUE(catalogueRow.showsPause());
    EXPECT_FALSE(other.showsPause());

    // "pause" stops the player; the marks go when the player reports the stop.
    catalogueRow.pressPlay();
    pumpUntil([&] { return log->calls.back() == "stop"; });
    EXPECT_EQ(log->calls.back(), "stop");
    EXPECT_TRUE(slotRow.showsPause());
    player->states.add(PreviewPlayerState::stopped);
    pumpUntil([&] { return !slotRow.showsPause(); });
    EXPECT_FALSE(slotRow.showsPause());
    EXPECT_FALSE(catalogueRow.showsPause());
}

TEST(TrackViewModel, TitlesDropHashesAndEmptySlotsExplainThemselves) {
    SoundAssetFields fields;
    fields.id = UuidValue("dddddddd-0000-4000-8000-000000000001");
    fields.assetName = "door";
    // Only the hash signs are dropped, the text between them stays: "#Old# Door" becomes "Old
    // Door".
    const SoundAlias alias =
        SoundAlias::fromAlias(Alias(AliasModel("PC-D", "#Old# Door", std::nullopt, {"aliasProductionCode=D"}),
                                    std::make_shared<const SoundAsset>(std::move(fields))));
    const TrackViewModel model = TrackViewModel::fromSoundAlias(alias);
    EXPECT_EQ(model.title, "Old Door");
    EXPECT_EQ(model.description, "empty description");
    EXPECT_EQ(model.url, alias.assetLocation());
    EXPECT_FALSE(model.isEmpty);
    // Null is a valid argument here and stands for an empty slot; the hint names a location or a
    // sound depending on the factory used.
    const TrackViewModel emptyLocation = TrackViewModel::fromLocal(nullptr);
    EXPECT_TRUE(emptyLocation.isEmpty);
    EXPECT_EQ(emptyLocation.description, "This slot is empty. Choose a location from the catalog below.");
    EXPECT_EQ(TrackViewModel::fromSound(nullptr).description,
              "This slot is empty. Choose a sound from the catalog below.");
}

}  // namespace
}  // namespace lw::test
