/*
 * Checks how app starts are counted and the first one dated, with runs of the program imitated
 * inside one process. newRun drops the Preferences object and its registered instance and loads a
 * new one from the same file, while a new RatePromptService stands for the state a fresh process
 * would have. Time is the fixture's virtual clock, so dates can be compared exactly.
 */
#include "devtools/rate_prompt_service.h"

#include <gtest/gtest.h>

#include "services/date_time.h"
#include "services/lw_exceptions.h"
#include "storage/preferences.h"
#include "test_support.h"

namespace lw {
namespace {

class RatePromptTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Preferences::resetInstance();
    }
    void TearDown() override {
        preferences.reset();
        Preferences::resetInstance();
        AppTest::TearDown();
    }
    template <class T>
    T run(Task<T> task) {
        // Flushes the virtual clock in each round, so that work due on it gets done while the task
        // is awaited.
        EXPECT_TRUE(test::pumpUntil([&] {
            time.flush();
            return task.isDone();
        }));
        return task.result();
    }
    // A new run of the program over the same preferences file.
    void newRun() {
        preferences.reset();
        Preferences::resetInstance();
        preferences = std::make_unique<Preferences>();
        run(preferences->load());
    }
    std::unique_ptr<Preferences> preferences;
};

TEST_F(RatePromptTest, TheFirstStartIsDatedAndEveryRunCountsOnce) {
    newRun();
    RatePromptService first;
    run(first.recordAppOpen());
    run(first.recordAppOpen());
    EXPECT_EQ(preferences->appOpenCount(), 1);
    const std::optional<std::string> date = preferences->firstAppOpenDate();
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(*date, DateTime::fromWallTime(time.wallNow(), true).toIso8601String());
    EXPECT_TRUE(date->ends_with("Z"));

    // The clock moves on so that a date written again in the second run would differ from the
    // first.
    time.advance(std::chrono::hours(30));
    newRun();
    RatePromptService second;
    run(second.recordAppOpen());
    EXPECT_EQ(preferences->appOpenCount(), 2);
    EXPECT_EQ(preferences->firstAppOpenDate(), date);
    EXPECT_FALSE(run(second.shouldShowPrompt()));
}

TEST_F(RatePromptTest, WithoutLoadedPreferencesNothingIsRecordedThisRun) {
    RatePromptService service;
    Task<void> early = service.recordAppOpen();
    ASSERT_TRUE(early.isDone());
    try {
        early.result();
        FAIL() << "recorded without preferences";
    } catch (const LWException& error) {
        EXPECT_EQ(error.message(), "Preferences instance has not been created yet.");
    }
    EXPECT_TRUE(service.hasRecordedThisRun());
    newRun();
    // The failed attempt has already marked this run as recorded, so the same service skips the
    // call though preferences are loaded now.
    run(service.recordAppOpen());
    EXPECT_EQ(preferences->appOpenCount(), 0);
    EXPECT_FALSE(preferences->firstAppOpenDate().has_value());
}

}  // namespace
}  // namespace lw
