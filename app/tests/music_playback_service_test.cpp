/*
 * Drives the music service against a fake engine and checks its command pipeline. select() queues
 * a command, a tick 50 ms long runs the newest one waiting, and the outcome is read from the page
 * loads and calls the fake recorded. Stop reports posted through the fake tell the service that a
 * title has ended, which frees its place for another. The pipeline tests call makeService() before
 * anything else on the service, and clear the recorded calls just before the step they examine.
 * The last test needs no service and checks the selection as an immutable value.
 */
#include "soundboard/music_playback_service.h"

#include <gtest/gtest.h>

#include "music_test_support.h"

namespace lw::test {
namespace {

// n must be a single digit: it becomes the last digit of the id, which would be too long from 10
// on. The page is uuidOf(50 + n), so T1 plays page uuidOf(51), and the tests tell titles apart by
// that number.
MusicSpec titleNumber(int n) {
    return {"T" + std::to_string(n), "44444444-0000-4000-8000-00000000000" + std::to_string(n),
            "t" + std::to_string(n) + ".ogg", uuidOf(50 + n)};
}

class MusicPipelineTest : public MusicStackTest {
protected:
    void SetUp() override {
        MusicStackTest::SetUp();
        for (int n = 1; n <= 5; ++n) {
            addMusic(titleNumber(n));
        }
    }
    // Gives the first page of each load, in the order of loading. A load without pages must not
    // occur, since front() needs one.
    std::vector<VyxUuid> loadedPages() const {
        std::vector<VyxUuid> pages;
        for (const auto& load : fake.pageLoads) {
            pages.push_back(load.front().second);
        }
        return pages;
    }
};

TEST_F(MusicPipelineTest, ABurstWithinOneTickRunsOnlyItsNewestCommand) {
    makeService();
    select("T1");
    select("T2");
    select("T3");
    // All three commands wait for the same tick; T3, with page uuidOf(53), displaces the two
    // before it.
    tick();
    EXPECT_EQ(loadedPages(), (std::vector<VyxUuid>{uuidOf(53)}));
    EXPECT_EQ(repository->musics().size(), 1u) << "the dropped commands never loaded anything";
    EXPECT_EQ(service->pipeline().pendingCommands(), 0u);
}

TEST_F(MusicPipelineTest, AnIdlePipelineRestsItsTickAndTheNextCommandStillRunsOneTickLater) {
    makeService();
    EXPECT_TRUE(service->pipeline().isTimerActive()) << "the tick runs from construction on";
    tick();
    EXPECT_FALSE(service->pipeline().isTimerActive()) << "nothing waits, nothing runs";
    // A long rest, so that a command run at once for being overdue would show up below.
    time.advance(std::chrono::seconds(2));

    select("T1");
    EXPECT_TRUE(service->pipeline().isTimerActive());
    time.advance(std::chrono::milliseconds(49));
    // The loads are answered at 49 ms as well as at 50 ms, so the two checks differ by that one
    // millisecond alone.
    answerPageLoads();
    EXPECT_TRUE(fake.pageLoads.empty()) << "a command waits one whole tick, as on a running tick";
    time.advance(std::chrono::milliseconds(1));
    answerPageLoads();
    EXPECT_EQ(loadedPages(), (std::vector<VyxUuid>{uuidOf(51)}));
    tick();
    EXPECT_FALSE(service->pipeline().isTimerActive());

    service->stopPipeline();
    select("T2");
    EXPECT_FALSE(service->pipeline().isTimerActive()) << "a command does not restart a stopped pipeline";
    // The command given while stopped was kept, so it runs on the first tick after the start.
    service->startPipeline();
    tick();
    EXPECT_EQ(loadedPages(), (std::vector<VyxUuid>{uuidOf(51), uuidOf(52)}));
}

TEST_F(MusicPipelineTest, TheFourthRunTakesTheFirstTitleAwayAtOnceBeforeItRuns) {
    makeService();
    std::vector<std::uintptr_t> handles;
    for (int n = 1; n <= 3; ++n) {
        select("T" + std::to_string(n));
        tick();
        // Taken while the title plays: the first handle is needed below, both for the expected
        // call and for the stop report.
        handles.push_back(repository->musics().back()->playback()->handle());
    }
    fake.calls.clear();
    select("T4");
    tick();
    // Three titles already run, so the fourth has to take away the oldest first. At this point the
    // engine has been asked to stop it, and no page of T4 is loaded yet.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"VyxPlaybackStack_UnSelectPageInstant(" + ms() + ", " +
                                                    std::to_string(handles[0]) + ", 0)"}))
        << "the run waits for the engine to report the first title stopped";
    fake.postState(registryOf(musicStack), uuidOf(51), handles[0], false, 0);
    answerPageLoads();
    EXPECT_EQ(loadedPages().back(), uuidOf(54));
    // T2, T3 and T4 remain; the stop report has ended the first run.
    EXPECT_EQ(service->pipeline().activeCommands(), 3u);
}

TEST_F(MusicPipelineTest, CancellingATitleWhosePlaybackIsGoneOnlyWarns) {
    makeService();
    for (int n = 1; n <= 3; ++n) {
        select("T" + std::to_string(n));
        tick();
    }
    // Read before the stop report, after which the title may no longer have a playback to ask.
    const std::uintptr_t first = repository->musics()[0]->playback()->handle();
    // Here the first title ends on its own before the fourth comes. Nothing is left to take away,
    // so T4 loads without a stop call and without waiting for a report.
    fake.postState(registryOf(musicStack), uuidOf(51), first, false, 0);
    settle();
    fake.calls.clear();
    select("T4");
    tick();
    EXPECT_TRUE(fake.callsOf("VyxPlaybackStack_UnSelectPageInstant").empty());
    EXPECT_EQ(loadedPages().back(), uuidOf(54));
}

TEST_F(MusicPipelineTest, ACommandAddedWhileStoppedWaitsForStartUnlessCleared) {
    makeService();
    service->stopPipeline();
    select("T1");
    // Twenty ticks' worth of time, so a pipeline that still ran would have loaded the page.
    time.advance(std::chrono::seconds(1));
    EXPECT_TRUE(fake.pageLoads.empty());
    service->startPipeline();
    tick();
    EXPECT_EQ(loadedPages(), (std::vector<VyxUuid>{uuidOf(51)}));

    service->stopPipeline();
    select("T2");
    // clear() drops the waiting T2. Two ticks after the start the one page loaded is still that of
    // T1.
    service->clear();
    service->startPipeline();
    tick();
    tick();
    EXPECT_EQ(loadedPages().size(), 1u);
}

TEST_F(MusicPipelineTest, NoCodeEmptiesTheSituationsSelectionAndLeavesTheEngineAlone) {
    makeService();
    select("T1");
    tick();
    const Situation& relaxed = *situations.situation(SituationId::relaxed);
    // Makes sure there is a selection to empty; otherwise the check for null below would prove
    // nothing.
    ASSERT_NE(selection->state()->musicForSituation(relaxed), nullptr);
    fake.calls.clear();
    select(std::nullopt);
    tick();
    settle();
    EXPECT_EQ(selection->state()->musicForSituation(relaxed), nullptr);
    EXPECT_TRUE(fake.calls.empty());
    // Emptying the selection does not end the music: both lookups still find the playback of T1.
    EXPECT_EQ(service->playbackForMusicBySituation(relaxed), repository->musics()[0]->playback());
    EXPECT_EQ(service->playbackForMusicByLocal(3), repository->musics()[0]->playback());
}

TEST_F(MusicPipelineTest, AFailingCommandIsReportedAndTheNextOneRuns) {
    // LOC exists but is a location and not music, while this test adds no alias called NOPE. The
    // two commands thus fail for different reasons, and T2 has to run after both.
    store->aliases.insert_or_assign(
        "LOC", locationAlias({"LOC", "aaaaaaaa-0000-4000-8000-00000000000a", "tavern", {{"relaxed", uuidOf(1)}}}));
    makeService();
    int before = static_cast<int>(uncaught.size());
    select("LOC");
    tick();
    select("NOPE");
    tick();
    select("T2");
    tick();
    EXPECT_EQ(loadedPages(), (std::vector<VyxUuid>{uuidOf(52)}));
    // Two commands failed, yet one error is recorded in the repository.
    EXPECT_EQ(repository->errors().size(), 1u);
    EXPECT_EQ(static_cast<int>(uncaught.size()), before) << "the pipeline reports; nothing escapes";
}

TEST_F(MusicPipelineTest, LiveTitlesFollowIntensityMoodAndAmbienceIntensity) {
    makeService();
    select("T1");
    tick();
    fake.calls.clear();
    service->sendIntensity(0.25);
    service->sendGlobalIntensity(0.75);
    // Of the values sent, 1.6 and -1 lie outside 0 to 1, but no value that reaches the engine
    // does. Four sends make five calls, because one of them sets two parameters.
    service->sendMood(1.6);
    service->setWinLoseParameterValue(-1);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{
                              "VyxParameter_SetValue(36867, 0.250000)", "VyxParameter_SetValue(36868, 0.750000)",
                              "VyxParameter_SetValue(36866, 1.000000)", "VyxParameter_SetValue(36865, 0.000000)",
                              "VyxParameter_SetValue(36866, 0.500000)"}));

    fake.postState(registryOf(musicStack), uuidOf(51), repository->musics()[0]->playback()->handle(), false, 0);
    settle();
    fake.calls.clear();
    service->sendIntensity(0.5);
    EXPECT_TRUE(fake.calls.empty()) << "stopped titles are left alone";
}

TEST_F(MusicPipelineTest, SmoothingStartsNewSmootheesFromTheOldLevels) {
    makeService();
    select("T1");
    tick();
    AppPlaybackSmoothingConfig smoothing;
    smoothing.duration = 1000;
    smoothing.interval = 100;
    // The same playback is smoothed twice. The first call finds it untracked and passes a start;
    // the second finds it tracked and passes none, so the level does not jump.
    service->smoothIntensityAndMood(1, 2, Formula::defaults(), smoothing, 0.5, 0.5);
    service->smoothIntensityAndMood(2, 0, Formula::defaults(), smoothing, 0.5, 0.5);
    ASSERT_EQ(smoother->resets.size(), 2u);
    EXPECT_TRUE(smoother->resets[0].start.has_value());
    EXPECT_FALSE(smoother->resets[1].start.has_value()) << "a tracked playback goes on from where it is";
    EXPECT_EQ(smoother->schedules.back(), (std::pair<std::int64_t, std::int64_t>{1000, 100}));
    // Clearing also cancels the running smoothing and rests the tick, so neither goes on for
    // titles that were dropped.
    service->clear();
    EXPECT_EQ(smoother->cancels, 1);
    EXPECT_FALSE(service->pipeline().isTimerActive());
}

TEST_F(MusicPipelineTest, ClosedSelectionHolderOnlyWarns) {
    makeService();
    selection->close();
    const MusicSelectionPtr before = selection->state();
    select(std::nullopt);
    EXPECT_EQ(selection->state(), before);
}

TEST(MusicSelectionTest, EntriesArePerSituationAndCopiesLeaveTheOriginal) {
    SituationRepository situations;
    const Situation& relaxed = *situations.situation(SituationId::relaxed);
    const Situation& combat = *situations.situation(SituationId::combat);
    MusicSelectionPtr empty = MusicSelection::empty();
    auto music = std::make_shared<Music>(MusicAlias::fromAlias(musicSpecAlias(titleNumber(1))));
    // withMusicForSituation returns a new selection and leaves the one it was called on alone, so
    // a holder of the old pointer keeps seeing the old entries.
    MusicSelectionPtr one = empty->withMusicForSituation(music, combat);
    EXPECT_EQ(one->musicForSituation(combat), music);
    EXPECT_EQ(one->musicForSituation(relaxed), nullptr);
    EXPECT_EQ(empty->musicForSituation(combat), nullptr);
    // Passing null takes the entry out again; a lookup then gives null, just as for a situation
    // that was never set.
    EXPECT_EQ(one->withMusicForSituation(nullptr, combat)->musicForSituation(combat), nullptr);
}

}  // namespace
}  // namespace lw::test
