/*
 * Drives a whole engine through its life cycle of start-up, prepare, pull, release and shut-down,
 * and checks both the returned state and the lines it traces. The fixture creates a trace capture
 * before the engine and takes them down in the opposite order, so start-up and shut-down messages
 * can both be read. Calls in the wrong order are expected to leave a trace line and otherwise
 * change nothing. Trace channels are process-wide state, so the fixture uninstalls them after a
 * test. Two further groups need no engine: one checks the configuration's names and priorities,
 * the other the master plugins and pause on a bare top render.
 */
#include "control/vyx_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "audio/vyx_reader_pool.h"
#include "control/vyx_playback_manager.h"
#include "control/vyx_playback_player.h"
#include "control/vyx_user_plugin.h"
#include "render/vyx_top_render.h"
#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using testing::TraceCapture;

// The channels the engine installs, and those whose level setLogLevel moves.
const std::vector<VyxTraceClient*> kInstalled = {
    VYX_DEVICEclient,
    VYX_MODELclient,
    VYX_LOGICclient,
    VYX_SEQUENCERclient,
    VYX_PLAYclient,
    VYX_PLAYBACK_WATCHDOGclient,
    VYX_RENDER_CTRLclient,
    VYX_RENDERclient,
    VYX_RESOURCEclient,
    VYX_NETWORKclient,
    VYX_PLATFORMclient,
    VYX_LUAclient,
    VYX_SERIALIZATION_IFFclient,
    VYX_SERIALIZATION_JSONclient,
    VYX_TESTclient,
    VYX_MEASSUREclient,
    VYX_USERclient,
    VYX_TIMEclient,
    VYX_APIclient,
    VYX_STORAGEclient,
    VYX_PREVIEW_PLAYERclient,
};
// Five installed channels are absent here: NETWORK, PLATFORM, MEASSURE, API and PREVIEW_PLAYER. A
// channel added to the engine has to go into the first list, and into this one only if setLogLevel
// moves it, because the level test derives its expectations from membership in both.
const std::vector<VyxTraceClient*> kFollowLevel = {
    VYX_DEVICEclient,
    VYX_SEQUENCERclient,
    VYX_RENDERclient,
    VYX_RENDER_CTRLclient,
    VYX_PLAYclient,
    VYX_PLAYBACK_WATCHDOGclient,
    VYX_LOGICclient,
    VYX_MODELclient,
    VYX_RESOURCEclient,
    VYX_LUAclient,
    VYX_SERIALIZATION_IFFclient,
    VYX_SERIALIZATION_JSONclient,
    VYX_USERclient,
    VYX_TIMEclient,
    VYX_STORAGEclient,
    VYX_TESTclient,
};

// Compares pointers, so a channel is identified by its client object and not by its name.
bool contains(const std::vector<VyxTraceClient*>& list, VyxTraceClient* client) {
    return std::find(list.begin(), list.end(), client) != list.end();
}

class EngineTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The engine goes first because its shut-down still traces, and the capture should be
        // there to take those lines.
        engine.reset();
        capture.reset();
        // Covers every client, not just the captured ones: even after a clean shut-down the engine
        // leaves DEVICE and PLATFORM installed, which would upset the installed checks of a later
        // test.
        for (VyxTraceClient* client : kAllTraceClients) VyxTrace::deinstall(client);
        VyxTracer::clear();
    }

    // Returns a fresh snapshot in capture order, so tests may compare whole vectors or positions
    // to check the sequence. A result taken earlier does not grow when more lines arrive; call
    // again to see them.
    std::vector<std::string> messages(const VyxTraceClient* channel, VyxSeverity severity) const {
        std::vector<std::string> result;
        for (const auto& line : capture->lines())
            if (line.channel == channel->getName() && line.severity == severity) result.push_back(line.message);
        return result;
    }

    // Declared before the engine because members are built in declaration order: the two channels
    // are already being captured when the engine is constructed. A test that reads lines of
    // another channel has to add it here.
    std::unique_ptr<TraceCapture> capture =
        std::make_unique<TraceCapture>(std::initializer_list<VyxTraceClient*>{VYX_USERclient, VYX_RENDERclient});
    std::unique_ptr<VyxEngine> engine = std::make_unique<VyxEngine>();
};

TEST_F(EngineTest, StartUpBuildsTheEngineAndNamesItsConfiguration) {
    engine->startUp(VyxEngineConfig(VyxEngineConfig::High, 2, false));
    EXPECT_TRUE(engine->isStarted());
    EXPECT_FALSE(engine->isPrepared());
    EXPECT_NE(engine->getTopRender(), nullptr);
    EXPECT_NE(engine->getPlaybackManager(), nullptr);
    EXPECT_NE(engine->getUserStackFactory(), nullptr);
    EXPECT_NE(engine->getEngineControl(), nullptr);
    EXPECT_EQ(engine->getNumChannels(), 2);
    const auto info = messages(VYX_USERclient, VyxSeverity::Info);
    // An assertion that stops the test, since the next two lines index into the vector.
    ASSERT_GE(info.size(), 2u);
    EXPECT_EQ(info[0], "Engine Startup Release Product Version:10.5.1.0");
    EXPECT_EQ(info[1], "Engine Startup Config:{VyxEngineConfig: priority:High ,channels:2 ,reader pool active:0}");
    // The engine's own player is linked and started.
    VyxPlaybackPlayer* player = engine->getPlaybackManager()->getPlayer();
    ASSERT_NE(player->getRootPlayback(), nullptr);
    EXPECT_TRUE(player->getRootPlayback()->getState().prepared);
}

// The second call differs in priority, channel count and reader pool, so a configuration that was
// wrongly taken over would show as 6 channels. Comparing the whole vector also proves that the
// refusal is traced exactly once.
TEST_F(EngineTest, SecondStartUpKeepsTheFirstConfiguration) {
    engine->startUp(VyxEngineConfig(VyxEngineConfig::High, 2, false));
    engine->startUp(VyxEngineConfig(VyxEngineConfig::Low, 6, true));
    EXPECT_EQ(engine->getNumChannels(), 2);
    EXPECT_EQ(messages(VYX_RENDERclient, VyxSeverity::Error), std::vector<std::string>{"startup called twice !!!"});
}

TEST_F(EngineTest, OutOfOrderCallsAreRefusedWithTheirLines) {
    // 7.0 is a marker no refused call should overwrite: a pull before start-up returns 0 samples
    // and leaves the caller's buffers as they were, without clearing them to silence.
    std::vector<float> left(64, 7.0f), right(64, 7.0f);
    float* arrays[] = {left.data(), right.data()};
    engine->prepareToPlay(480, 48000.0);
    engine->releaseResources();
    EXPECT_EQ(engine->getAudioBuffer(2, arrays, 64), 0);
    engine->shutDown();
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == 7.0f; }));
    // The order matches the calls above. The refused pull is missing here because it is traced as
    // a warning, which the next check reads.
    EXPECT_EQ(messages(VYX_RENDERclient, VyxSeverity::Error),
              (std::vector<std::string>{
                  "prepareToPlay called before startup or called twice without release resources!!!",
                  "releaseResources called before startup and prepare!!!",
                  "shutDown called without startup!!!",
              }));
    EXPECT_EQ(messages(VYX_RENDERclient, VyxSeverity::Warning),
              std::vector<std::string>{
                  "!Critical! Get audio buffer calls, before startup and  prepare, should be prevented!!!"});

    engine->startUp(VyxEngineConfig());
    engine->prepareToPlay(480, 48000.0);
    engine->prepareToPlay(480, 48000.0);
    // Three errors from the calls before start-up plus one from the second prepareToPlay. The
    // total also shows that startUp and the first prepareToPlay added none.
    EXPECT_EQ(messages(VYX_RENDERclient, VyxSeverity::Error).size(), 4u);
}

TEST_F(EngineTest, PreparedEngineAnswersPullsAndTracesTheFirst) {
    engine->startUp(VyxEngineConfig());
    engine->prepareToPlay(512, 44100.0);
    std::vector<float> left(512, 7.0f), right(512, 7.0f);
    float* arrays[] = {left.data(), right.data()};
    // Three pulls but one expected trace line, so the count below tells a first-pull trace from
    // one made on each pull.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(engine->getAudioBuffer(2, arrays, 512), 512);
    // The render worker's block, never the values that were there.
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [](float v) { return v == 7.0f; }));
    // The device thread leaves its line to the render worker, which hands it to the
    // trace relay: it arrives a moment later (bounded, so that a lost line fails).
    const std::string firstPull = "Engine getAudioBuffer from device called with buffer size:512";
    // Fetches the captured lines anew on each call; with a stored snapshot the polling below would
    // never see a late line.
    const auto countOf = [&](const std::string& line) {
        const auto info = messages(VYX_USERclient, VyxSeverity::Info);
        return std::count(info.begin(), info.end(), line);
    };
    // Returns the last count instead of failing itself, so the caller's comparison reports how
    // many lines did arrive. It stops polling once the wanted count is reached.
    const auto waitForCount = [&](const std::string& line, long count) {
        for (int i = 0; i < 5000 && countOf(line) < count; ++i) VyxThread::sleep(1);
        return countOf(line);
    };
    // Read without waiting: the prepare line has to be there when prepareToPlay has returned,
    // unlike the line of the first pull.
    EXPECT_EQ(countOf("Engine Prepare To Play:buffer size:512sample rate:44100"), 1);
    EXPECT_EQ(waitForCount(firstPull, 1), 1);

    // Released and prepared again: the first pull is traced again.
    engine->releaseResources();
    // Between release and the next prepare the engine is started but not prepared, and a pull is
    // refused with 0 just as before start-up.
    EXPECT_EQ(engine->getAudioBuffer(2, arrays, 512), 0);
    engine->prepareToPlay(512, 44100.0);
    EXPECT_EQ(engine->getAudioBuffer(2, arrays, 512), 512);
    EXPECT_EQ(waitForCount(firstPull, 2), 2);
}

// Started with the reader pool active, so the null check on the pool's singleton proves that
// shutDown removed it. The final reset destroys an engine that is already down; the fixture's own
// reset then finds an empty pointer, which is harmless.
TEST_F(EngineTest, ShutDownClearsEverythingAndAllowsDestruction) {
    engine->startUp(VyxEngineConfig(VyxEngineConfig::Realtime, 2, true));
    engine->prepareToPlay(256, 48000.0);
    engine->releaseResources();
    engine->shutDown();
    EXPECT_FALSE(engine->isStarted());
    EXPECT_EQ(engine->getTopRender(), nullptr);
    EXPECT_EQ(engine->getPlaybackManager(), nullptr);
    EXPECT_EQ(engine->getUserStackFactory(), nullptr);
    EXPECT_EQ(engine->getEngineControl(), nullptr);
    EXPECT_EQ(VyxReaderPoolSingelton::instance(), nullptr);
    engine.reset();
}

TEST_F(EngineTest, EngineDestroyedWhileStartedShutsDownFirst) {
    engine->startUp(VyxEngineConfig());
    engine->prepareToPlay(256, 48000.0);
    engine.reset();
    // Resources go first, then the shut-down, without complaints of a wrong order.
    const auto info = messages(VYX_USERclient, VyxSeverity::Info);
    const auto released = std::find(info.begin(), info.end(), "Engine Release resources:");
    const auto shutDown = std::find(info.begin(), info.end(), "Engine ShutDown");
    // Both lines must exist before their iterators are compared; the comparison then gives the
    // order in which they were traced.
    ASSERT_NE(released, info.end());
    ASSERT_NE(shutDown, info.end());
    EXPECT_LT(released, shutDown);
    EXPECT_TRUE(messages(VYX_RENDERclient, VyxSeverity::Error).empty());
}

TEST_F(EngineTest, LogChannelsAndLevels) {
    engine->startUp(VyxEngineConfig());
    // Walks all known clients and not only the expected ones, so a channel installed by mistake
    // fails as well as a missing one.
    for (VyxTraceClient* client : kAllTraceClients) {
        EXPECT_EQ(client->isInstalled(), contains(kInstalled, client)) << client->getName();
        if (!contains(kInstalled, client)) continue;
        EXPECT_EQ(client->getLevel(), client == VYX_MEASSUREclient ? VyxSeverity::Info : VyxSeverity::Debug)
            << client->getName();
    }
    engine->setLogLevel(3);
    for (VyxTraceClient* client : kInstalled) {
        // MEASSURE does not follow the level, but it starts at Info and so is expected at Info
        // both before and after the call.
        const VyxSeverity expected =
            contains(kFollowLevel, client) || client == VYX_MEASSUREclient ? VyxSeverity::Info : VyxSeverity::Debug;
        EXPECT_EQ(client->getLevel(), expected) << client->getName();
    }
    // Level 3 drops Debug lines of the engine's channels but not of the interface's.
    EXPECT_FALSE(VYX_LOGICclient->isValid(VyxSeverity::Debug));
    EXPECT_TRUE(VYX_APIclient->isValid(VyxSeverity::Debug));

    // Values outside the accepted range are ignored, not clamped: the level stays at the Info set
    // by the earlier call with 3.
    for (int invalid : {6, -1, 100}) {
        engine->setLogLevel(invalid);
        EXPECT_EQ(VYX_LOGICclient->getLevel(), VyxSeverity::Info) << invalid;
    }
    engine->setLogLevel(0);
    EXPECT_EQ(VYX_TESTclient->getLevel(), VyxSeverity::Function);

    engine->shutDown();
    // After shut-down DEVICE and PLATFORM are the only ones of the list still installed.
    for (VyxTraceClient* client : kInstalled)
        EXPECT_EQ(client->isInstalled(), client == VYX_DEVICEclient || client == VYX_PLATFORMclient)
            << client->getName();
}

// Values outside 0 to 3 are tried on both sides: 7 and -1 are named "Unknown" and run at Normal
// thread priority. The constructor accepts such a value too, as the string built from priority 7
// shows.
TEST(EngineConfigTest, PriorityNamesAndThreadPriorities) {
    struct Case {
        int32_t priority;
        const char* name;
        VyxThread::Priority thread;
    };
    const Case cases[] = {{0, "Low", VyxThread::Low},        {1, "Normal", VyxThread::Normal},
                          {2, "High", VyxThread::High},      {3, "Realtime", VyxThread::RealTime},
                          {7, "Unknown", VyxThread::Normal}, {-1, "Unknown", VyxThread::Normal}};
    for (const Case& c : cases) {
        EXPECT_EQ(VyxEngineConfig::priorityToString(c.priority), c.name) << c.priority;
        EXPECT_EQ(VyxEngineConfig::convertPriority(c.priority), c.thread) << c.priority;
    }
    EXPECT_EQ(VyxEngineConfig(7, 4, true).toString(),
              "{VyxEngineConfig: priority:Unknown ,channels:4 ,reader pool active:1}");
}

// The control is given a pointer to the top render, so the render is declared first and is
// destroyed last. It is also initialised and prepared before the control is built on it.
TEST(UserControlEngineTest, MasterPluginsAndPause) {
    VyxTopRender top(2, VyxThread::Normal);
    top.init();
    top.prepareToPlay(480, 48000.0);
    VyxUserControlEngine control(&top);
    ASSERT_NE(control.getLimiter(), nullptr);
    EXPECT_EQ(control.getLimiter()->getName(), "Master Limiter");
    EXPECT_EQ(control.getClipper()->getName(), "Master Clipper");
    EXPECT_EQ(control.getDither()->getName(), "Master Dither");
    // The dither's seven parameters, in layout order.
    VyxUserPluginImpl* dither = control.getDither();
    ASSERT_EQ(dither->countParameters(), 7);
    for (int32_t i = 0; i < dither->countParameters(); ++i) EXPECT_EQ(dither->getParameter(i)->getIndex(), i);
    // -1 and 7 lie just outside the valid indices 0 to 6 and give null instead of a parameter.
    EXPECT_EQ(dither->getParameter(-1), nullptr);
    EXPECT_EQ(dither->getParameter(7), nullptr);
    auto enable = dither->getParameter(0);
    enable->setValue(0.0f);
    EXPECT_EQ(enable->getValue(), 0.0f);
    // The normalised scale maps the parameter's minimum to 0 and its maximum to 1; an input above
    // 1, here 1.5, is limited to the maximum.
    EXPECT_FLOAT_EQ(enable->convertTo0to1(enable->getMin()), 0.0f);
    EXPECT_FLOAT_EQ(enable->convertTo0to1(enable->getMax()), 1.0f);
    EXPECT_FLOAT_EQ(enable->convertFrom0to1(1.5f), enable->getMax());

    // Fades that do not fit the top render's sample count are cut, not wrapped.
    control.pause(true, INT_MAX);
    // No block is pulled between the calls, so the pause state has to change at once and not when
    // the fade has run out. The negative length is accepted in the same way.
    EXPECT_TRUE(top.isPause());
    control.pause(false, -5);
    EXPECT_FALSE(top.isPause());
}

}  // namespace
}  // namespace Vyx::Cre
