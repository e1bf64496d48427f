/*
 * Exercises the queue that runs playback commands one per 50 ms tick, with a clock the tests
 * advance and a fake engine that records its calls as text. Selections are also held back: once
 * four are under way, a fifth waits until the oldest has stopped, is heard again or has had its
 * time. The tests post the engine's state reports themselves and so decide when a location counts
 * as stopped. Failures of commands arrive on a stream, and clearing the queue also cancels a
 * command that is waiting halfway.
 */
#include "soundboard/local_playback_command_pipeline.h"

#include <gtest/gtest.h>

#include "soundboard/load_asset_strategy.h"
#include "soundboard_test_support.h"

namespace lw::test {
namespace {

// Notes its name before it fails, so a failed command still appears in the log as run. The two
// flags choose between an exception already of the pipeline's type and a plain one that the
// pipeline has to wrap. The log is held by reference and must outlive the command.
class RecordingCommand : public ICommand {
public:
    RecordingCommand(std::vector<std::string>& log, std::string name, bool fails = false, bool failsPlainly = false)
        : m_log(log), m_name(std::move(name)), m_fails(fails), m_failsPlainly(failsPlainly) {}
    Task<void> execute() override {
        m_log.push_back(m_name);
        if (m_failsPlainly) {
            throw std::runtime_error("plain failure");
        }
        if (m_fails) {
            throw LocalPlaybackException(toString(), std::make_exception_ptr(std::runtime_error("engine said no")));
        }
        // This statement makes the function a coroutine, so the throws above land in its promise.
        co_return;
    }
    std::string toString() const override { return m_name; }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
    bool m_fails;
    bool m_failsPlainly;
};

class LocalPlaybackCommandPipelineTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        stack = makeStack(PlaybackStackNames::locals);
        factory = std::make_shared<LocalsPlaybackFactory>(stack);
        for (int i = 0; i < 5; ++i) {
            // Location i gets page UUID i + 1, and the report helper below counts on the same
            // shift. The location's own UUID is built around a single digit, which keeps its
            // length right only for i below 10.
            LocationSpec spec{"LOC-" + std::to_string(i),
                              "0000000" + std::to_string(i) + "-0000-4000-8000-000000000000",
                              "place" + std::to_string(i),
                              {{"relaxed", uuidOf(i + 1)}}};
            locals.push_back(
                std::make_shared<Local>(LocalConfig(spec.code, i), LocalAlias::fromAlias(locationAlias(spec))));
        }
        // Drops whatever the set-up made the engine record, so that counts of calls start at zero
        // in each test.
        fake.calls.clear();
    }
    void TearDown() override {
        // Commands still in the queue were given the locals and the factory, so the pipeline goes
        // first and the locals follow before the base class tears down.
        pipeline.reset();
        locals.clear();
        BridgeTest::TearDown();
    }

    LocalSelectionContext context() {
        // The first two members are functions and not values, so a command can ask for them when
        // it runs. Here they return constants.
        return LocalSelectionContext{[] { return 1; }, [] { return 0.5; }, TargetCurves::defaults(), factory};
    }
    void tick() { time.advance(std::chrono::milliseconds(50)); }
    std::uintptr_t handleOf(int local) {
        // A playback exists only after a selection of this location has run; before that, at()
        // throws.
        return locals[static_cast<std::size_t>(local)]->playbacks().at("relaxed")->handle();
    }
    void report(int local, bool selected, VyxPlaybackState state) {
        // Plays the engine's part by posting a state for the page and handle of this location,
        // then settles so that the report is delivered before the test goes on. The location must
        // have been selected earlier.
        fake.postState(registryOf(stack), uuidOf(local + 1), handleOf(local), selected,
                       static_cast<std::int32_t>(state));
        settle();
    }
    std::size_t selections() const { return fake.callsOf("VyxPlaybackStack_SelectPageInstant").size(); }

    VyxPlaybackStackPtr stack;
    std::shared_ptr<LocalsPlaybackFactory> factory;
    std::vector<LocalPtr> locals;
    SituationRepository situations;
    SituationRef relaxed = situations.situation(SituationId::relaxed);
    // The limit passed is 3, yet four selections go through before one has to wait: the newest is
    // let in while three others are still sounding.
    std::unique_ptr<LocalPlaybackCommandPipeline> pipeline = std::make_unique<LocalPlaybackCommandPipeline>(3);
};

TEST_F(LocalPlaybackCommandPipelineTest, CommandsRunOnePerTickAndTheIdleTimerStops) {
    std::vector<std::string> ran;
    tick();
    EXPECT_FALSE(pipeline->isTimerActive()) << "the first tick with an empty queue stops the timer";

    pipeline->add(std::make_shared<RecordingCommand>(ran, "first"));
    pipeline->add(std::make_shared<RecordingCommand>(ran, "second"));
    EXPECT_TRUE(pipeline->isTimerActive());
    // Stopping at 49 ms and then adding 1 ms pins the tick to 50 ms after the add, so a restarted
    // timer waits a full period.
    time.advance(std::chrono::milliseconds(49));
    EXPECT_TRUE(ran.empty());
    time.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
    tick();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    tick();
    EXPECT_FALSE(pipeline->isTimerActive());
}

TEST_F(LocalPlaybackCommandPipelineTest, FailuresReachTheStreamOnceAndTheQueueGoesOn) {
    std::vector<std::string> ran;
    std::vector<std::string> failures;
    // The subscription is kept in a variable so that the listener stays connected for the whole
    // test.
    Subscription listening =
        pipeline->exceptionStream().listen([&](const LocalPlaybackException& e) { failures.push_back(e.toString()); });
    pipeline->add(std::make_shared<RecordingCommand>(ran, "refused", true));
    pipeline->add(std::make_shared<RecordingCommand>(ran, "broken", false, true));
    pipeline->add(std::make_shared<RecordingCommand>(ran, "fine"));
    for (int i = 0; i < 3; ++i) {
        tick();
        settle();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"refused", "broken", "fine"}));
    // The text is the prefix, then the source of the failure, then the cause, without separators.
    // The first command names itself as the source, while for the plain exception the pipeline
    // puts its own name there.
    EXPECT_EQ(failures, (std::vector<std::string>{
                            "LocalPlaybackException:refusedengine said no",
                            "LocalPlaybackException:Instance of 'LocalPlaybackCommandPipeline'plain failure"}));
}

TEST_F(LocalPlaybackCommandPipelineTest, BeyondTheLimitTheOldestSelectionMustStopFirst) {
    pipeline->add(std::make_shared<SelectLocal>(4000, context(), locals[0], relaxed));
    for (int i = 1; i < 5; ++i) {
        pipeline->add(std::make_shared<ChangeLocal>(4000, context(), locals[static_cast<std::size_t>(i - 1)],
                                                    locals[static_cast<std::size_t>(i)], relaxed));
    }
    // Five commands would need five ticks. The sixth shows that the fifth command is really held
    // back and not merely late.
    for (int i = 0; i < 6; ++i) {
        tick();
    }
    EXPECT_EQ(selections(), 4u) << "four selections run on consecutive ticks; the fifth waits";

    // Location 0 was selected first, so its stop is the one that frees the queue.
    report(0, false, VyxPlaybackState::stopped);
    tick();
    EXPECT_EQ(selections(), 5u);
}

TEST_F(LocalPlaybackCommandPipelineTest, OldestSelectionHeardAgainOrNeverStoppingDoesNotHoldTheQueue) {
    struct Case {
        const char* name;
        bool heardAgain;
        std::chrono::milliseconds released;  // after which the fifth command runs
    };
    // The case that never stops is released after the 4000 ms fade, another 5000 ms and one tick,
    // 9050 ms after the fifth command is queued. Being heard again releases it on the very next
    // tick.
    for (const Case& c : {Case{"heard again", true, std::chrono::milliseconds(50)},
                          Case{"never stops", false, std::chrono::milliseconds(4000 + 5000 + 50)}}) {
        SCOPED_TRACE(c.name);
        // Both cases share one pipeline, so the selections remembered from the first must be
        // forgotten before the second counts its own four.
        pipeline->clear();
        fake.calls.clear();
        pipeline->add(std::make_shared<SelectLocal>(4000, context(), locals[0], relaxed));
        tick();
        for (int i = 1; i < 4; ++i) {
            pipeline->add(std::make_shared<SelectLocal>(4000, context(), locals[static_cast<std::size_t>(i)], relaxed));
            tick();
        }
        report(0, c.heardAgain, VyxPlaybackState::playing);
        pipeline->add(std::make_shared<SelectLocal>(4000, context(), locals[4], relaxed));
        // Goes to one tick before the release, 0 ms or 9000 ms, where the fifth selection must
        // still be waiting.
        time.advance(c.released - std::chrono::milliseconds(50));
        EXPECT_EQ(selections(), 4u);
        tick();
        EXPECT_EQ(selections(), 5u);
        tick();
    }
}

// Play A, long-press B twice (the pair settles on B with the indecisive fade), then tap C, D
// and E: E waits for A's fade-out of 15 s, not for A's own 4 s fade.
TEST_F(LocalPlaybackCommandPipelineTest, TheWaitForTheOldestSelectionFollowsTheFadeThatEndsIt) {
    pipeline->add(std::make_shared<SelectLocal>(4000, context(), locals[0], relaxed));
    pipeline->add(std::make_shared<IndecisivelySelectLocal>(15000, context(), locals[0], locals[1], relaxed));
    pipeline->add(makeDecisivelySelectNextLocal(locals[0], locals[1], relaxed, 15000));
    for (int i = 2; i < 5; ++i) {
        pipeline->add(std::make_shared<ChangeLocal>(4000, context(), locals[static_cast<std::size_t>(i - 1)],
                                                    locals[static_cast<std::size_t>(i)], relaxed));
    }
    // The ticks run A, B, the settling, C and D, and on the sixth E is held back.
    for (int i = 0; i < 6; ++i) {
        tick();
    }
    report(0, false, VyxPlaybackState::stopping);
    EXPECT_EQ(selections(), 4u) << "A, B, C and D are selected; E waits for A";
    // A's long fade began on the third tick, 150 ms before the loop ended, so now 14850 of its
    // 15000 ms have passed.
    time.advance(std::chrono::milliseconds(15000 - 300));
    EXPECT_EQ(selections(), 4u) << "A is still fading out";
    report(0, false, VyxPlaybackState::stopped);
    tick();
    EXPECT_EQ(selections(), 5u);
}

TEST_F(LocalPlaybackCommandPipelineTest, ClearWhileMovingToAThirdLocationKeepsTheCurrentOne) {
    pipeline->add(std::make_shared<SelectLocal>(15000, context(), locals[0], relaxed));
    pipeline->add(std::make_shared<IndecisivelySelectLocal>(15000, context(), locals[0], locals[1], relaxed));
    tick();
    tick();
    pipeline->add(
        std::make_shared<DecisivelySelectAnotherLocal>(4000, context(), locals[0], locals[1], locals[2], relaxed));
    fake.calls.clear();
    tick();
    const std::string s = std::to_string(stack->handle());
    const std::string strip = std::to_string(stack->handle() + 0x20);
    // The fake engine numbers the channel strip 0x20 above its stack.
    EXPECT_EQ(fake.calls,
              (std::vector<std::string>{
                  "VyxChannelStrip_SetVolume(" + strip + ", " + std::to_string(handleOf(0)) + ", 1.000000, 4000)",
                  "VyxPlaybackStack_UnSelectPageInstant(" + s + ", " + std::to_string(handleOf(1)) + ", 4000)"}));
    pipeline->clear();
    // Five seconds exceed the command's 4000 ms transition, so a continuation that survived the
    // clearing would have shown itself by now.
    time.advance(std::chrono::seconds(5));
    EXPECT_EQ(fake.calls.size(), 2u) << "neither the current location's fade nor the third location's selection";

    // Uncancelled, the same command moves on after its transition time.
    pipeline->add(
        std::make_shared<DecisivelySelectAnotherLocal>(4000, context(), locals[0], locals[1], locals[2], relaxed));
    tick();
    fake.calls.clear();
    time.advance(std::chrono::milliseconds(3999));
    EXPECT_TRUE(fake.callsOf("VyxPlaybackStack_UnSelectPageInstant").empty());
    time.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_UnSelectPageInstant"),
              (std::vector<std::string>{"VyxPlaybackStack_UnSelectPageInstant(" + s + ", " +
                                        std::to_string(handleOf(0)) + ", 4000)"}));
    // Only the third location needs a new playback, since the first two got theirs from the
    // earlier selections.
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_CreatePlayback").size(), 1u);
}

}  // namespace
}  // namespace lw::test
