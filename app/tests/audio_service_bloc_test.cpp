/*
 * Checks how the audio service bloc turns events into handler calls, emitted states and a
 * keep-awake switch. The fixture supplies the session, the switch and the artwork through one
 * platform object, send() posts an event and flushes, and each state the bloc emits is kept as
 * text in seen. Init has to come first: other events before it, or a second init, end in an error
 * state. The handler is a shared instance, so it is reset before and after each test.
 */
#include "soundboard/audio_service_bloc.h"

#include <gtest/gtest.h>

#include "music_test_support.h"
#include "soundboard/mpris_media_session.h"

namespace lw::test {
namespace {

// Records changes, not calls: a repeated enable() adds no second "on". The list therefore shows
// exactly when the machine was kept awake and released.
class AudioServiceKeepAwakeRecorder : public IKeepAwake {
public:
    void enable() override {
        if (!m_enabled) {
            switches.push_back("on");
        }
        m_enabled = true;
    }
    void disable() override {
        if (m_enabled) {
            switches.push_back("off");
        }
        m_enabled = false;
    }
    bool isEnabled() const override { return m_enabled; }
    std::vector<std::string> switches;

private:
    bool m_enabled = false;
};

class AudioServiceBlocTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        DefaultAudioHandler::resetInstance();
        // Counts the starts so that a test can tell whether a refused init opened another session.
        platform.startSession = [this] {
            ++sessionStarts;
            return DefaultAudioHandler::instance();
        };
        platform.keepAwake = keepAwake;
        platform.prepareArtwork = [] { return std::string("file:///art.png"); };
    }
    void TearDown() override {
        // The bloc is closed before the handler instance it works with is reset. The check is
        // needed because the test without a bus never makes a bloc.
        if (bloc) {
            bloc->close();
            bloc.reset();
        }
        DefaultAudioHandler::resetInstance();
        AppTest::TearDown();
    }

    // Subscribes before any event is sent, so seen also holds the states that init emits. A second
    // call replaces the bloc and the subscription but leaves earlier entries in seen, so clear it
    // before comparing whole lists.
    void make() {
        bloc = std::make_unique<AudioServiceBloc>(platform);
        subscription = bloc->stream().listen([this](const AudioServiceStatePtr& s) { seen.push_back(s->toString()); });
    }
    template <class E>
    void send(E event) {
        bloc->add(std::move(event));
        // Lets the bloc handle the event before send() returns, so assertions can follow directly.
        time.flush();
    }

    std::shared_ptr<AudioServiceKeepAwakeRecorder> keepAwake = std::make_shared<AudioServiceKeepAwakeRecorder>();
    AudioServicePlatform platform;
    int sessionStarts = 0;
    std::unique_ptr<AudioServiceBloc> bloc;
    Subscription subscription;
    std::vector<std::string> seen;
};

TEST_F(AudioServiceBlocTest, InitReplaysThePausedStateAndPlayPauseFollowTheHandler) {
    make();
    send(AudioServiceInit());
    // The paused state is expected twice. Comparing the whole list makes the test fail if the
    // repeat is lost or another one is added.
    EXPECT_EQ(seen, (std::vector<std::string>{"AudioServicePausedState", "AudioServicePausedState"}));
    EXPECT_EQ(
        bloc->audioHandler()->playbackState().controls,
        (std::vector<MediaControl>{MediaControl::skipToPrevious(), MediaControl::play(), MediaControl::skipToNext()}));
    seen.clear();

    send(AudioServicePlay());
    EXPECT_EQ(seen, (std::vector<std::string>{"AudioServicePlayingState"}));
    EXPECT_EQ(bloc->audioHandler()->playbackState().processingState, AudioProcessingState::ready);
    // Index 1 is the middle button, between previous and next; it changes from play to pause while
    // playing.
    EXPECT_EQ(bloc->audioHandler()->playbackState().controls[1], MediaControl::pause());
    EXPECT_TRUE(keepAwake->isEnabled());

    send(AudioServicePause());
    EXPECT_EQ(seen.back(), "AudioServicePausedState");
    EXPECT_FALSE(keepAwake->isEnabled()) << "the machine may sleep again once playback pauses";

    // The system's keys reach the handler directly and take the same road.
    bloc->audioHandler()->play();
    time.flush();
    EXPECT_EQ(seen.back(), "AudioServicePlayingState");
    EXPECT_TRUE(keepAwake->isEnabled());
    bloc->audioHandler()->skipToNext();
    time.flush();
    EXPECT_EQ(seen.back(), "AudioServiceNextState");

    send(AudioServiceShutdown());
    EXPECT_EQ(seen.back(), "AudioServiceUninitializedState");
    EXPECT_EQ(bloc->audioHandler()->playbackState().processingState, AudioProcessingState::idle);
    // The first pair comes from the play and pause events, the second "on" from the handler's own
    // play(). By the end of shutdown the switch must be off again.
    EXPECT_EQ(keepAwake->switches, (std::vector<std::string>{"on", "off", "on", "off"}));
}

// The event is a function because each event has a type of its own; wrapped this way they fit in
// one table. The text is what the error state shows between its brackets.
struct AudioServiceFailureCase {
    const char* name;
    bool initFirst;
    std::function<void(AudioServiceBloc&)> event;
    std::string text;
};

class AudioServiceFailureTest : public AudioServiceBlocTest,
                                public ::testing::WithParamInterface<AudioServiceFailureCase> {};

TEST_P(AudioServiceFailureTest, EndsInTheErrorState) {
    const AudioServiceFailureCase& c = GetParam();
    make();
    if (c.initFirst) {
        send(AudioServiceInit());
    }
    c.event(*bloc);
    time.flush();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "AudioServiceErrorState(" + c.text + ")");
    // At most one start: the second init must not open another session, and the cases without an
    // init may have none.
    EXPECT_LE(sessionStarts, 1);
}

// The case names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores, and they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioServiceFailureTest,
    ::testing::Values(
        AudioServiceFailureCase{"SecondInit", true, [](AudioServiceBloc& b) { b.add(AudioServiceInit()); },
                                "audioHandler has already been initialized"},
        AudioServiceFailureCase{"PlayBeforeInit", false, [](AudioServiceBloc& b) { b.add(AudioServicePlay()); },
                                "audioHandler has not been initialized"},
        AudioServiceFailureCase{"PauseBeforeInit", false, [](AudioServiceBloc& b) { b.add(AudioServicePause()); },
                                "audioHandler has not been initialized"},
        AudioServiceFailureCase{"ShutdownBeforeInit", false, [](AudioServiceBloc& b) { b.add(AudioServiceShutdown()); },
                                "audioHandler has not been initialized"}),
    [](const ::testing::TestParamInfo<AudioServiceFailureCase>& info) { return std::string(info.param.name); });

TEST_F(AudioServiceBlocTest, NowPlayingTitleIsTheMusicOrTheApplicationsName) {
    make();
    send(AudioServiceInit());
    auto music = std::make_shared<Music>(
        MusicAlias::fromAlias(musicSpecAlias({"M1", "11111111-0000-4000-8000-000000000001", "calm.ogg", uuidOf(21)})));

    send(AudioServiceMvpInfoUpdated("loc:relaxed", "Tavern - Relaxed", music));
    ASSERT_TRUE(bloc->audioHandler()->mediaItem());
    EXPECT_EQ(*bloc->audioHandler()->mediaItem(),
              (MediaItem{"loc:relaxed", "Lorewell", "Tavern - Relaxed", "file:///art.png", false}))
        << "the first item is always titled with the application's name";

    // The same music as before now supplies the title, so only the first item is forced to the
    // application's name.
    send(AudioServiceMvpInfoUpdated("loc:combat", "Tavern - Combat", music));
    EXPECT_EQ(bloc->audioHandler()->mediaItem()->title, "Title M1");
    EXPECT_EQ(bloc->audioHandler()->mediaItem()->album, "Tavern - Combat");

    // Without music the title falls back to the application's name, while the album still comes
    // from the event.
    send(AudioServiceMvpInfoUpdated("loc:mystical", "Tavern - Mystical", nullptr));
    EXPECT_EQ(bloc->audioHandler()->mediaItem()->title, "Lorewell");

    // Set before make() so that the new bloc gets the failing artwork function; the old bloc is
    // closed first.
    platform.prepareArtwork = []() -> std::string { throw std::runtime_error("disk full"); };
    bloc->close();
    make();
    send(AudioServiceInit());
    seen.clear();
    send(AudioServiceMvpInfoUpdated("x", "y", music));
    EXPECT_EQ(seen, (std::vector<std::string>{"AudioServiceErrorState(disk full)"}));
    // The session start hands the new bloc the same handler instance, so the item set through the
    // closed bloc is still there. The failed update must leave it as it was.
    EXPECT_EQ(bloc->audioHandler()->mediaItem()->album, "Tavern - Mystical") << "the previous item stays";
}

TEST_F(AudioServiceBlocTest, WithoutABusTheSessionAndTheSwitchDoNothing) {
    // Naming a connection that was never opened gives a disconnected object, so the test needs no
    // bus. The assertion after it guards that premise.
    QDBusConnection none(QStringLiteral("lw-no-such-connection"));
    ASSERT_FALSE(none.isConnected());
    MprisMediaSession session(DefaultAudioHandler::instance(), none);
    EXPECT_FALSE(session.isRegistered());
    DBusKeepAwake awake(none);
    awake.enable();
    // Gives work that enable() may have put off a chance to run before the holder is checked.
    time.flush();
    EXPECT_EQ(awake.holder(), DBusKeepAwake::Holder::none);
    EXPECT_EQ(session.playbackStatus(), "Stopped");
}

}  // namespace
}  // namespace lw::test
