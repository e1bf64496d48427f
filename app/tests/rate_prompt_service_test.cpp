#include "devtools/rate_prompt_service.h"

#include <gtest/gtest.h>

#include <regex>

#include "services/date_time.h"
#include "services/lw_exceptions.h"
#include "storage/preferences.h"
#include "test_support.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

class RatePromptServiceTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Preferences::resetInstance();
        RatePromptService::instance().resetForTesting();
    }
    void TearDown() override {
        RatePromptService::instance().resetForTesting();
        Preferences::resetInstance();
        AppTest::TearDown();
    }

    void finish(Task<void> task) {
        ASSERT_TRUE(pumpUntil([&] { return task.isDone(); }));
        task.result();
    }
};

TEST_F(RatePromptServiceTest, OneStartPerRunAndTheFirstDateIsKeptAcrossRuns) {
    {
        Preferences preferences;
        finish(preferences.load());
        RatePromptService& service = RatePromptService::instance();
        // A second home screen of the same run, even while the first call still writes.
        Task<void> first = service.recordAppOpen();
        Task<void> second = service.recordAppOpen();
        finish(std::move(first));
        finish(std::move(second));
        finish(service.recordAppOpen());
        EXPECT_EQ(preferences.appOpenCount(), 1);
        const auto date = preferences.firstAppOpenDate();
        ASSERT_TRUE(date);
        EXPECT_TRUE(std::regex_match(*date, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.052Z)"))) << *date;
        const DateTime stored = DateTime::parse(*date);
        EXPECT_TRUE(stored.isUtc());
        EXPECT_EQ(stored.toWallTime(), time.wallNow());
    }
    Preferences::resetInstance();
    RatePromptService::instance().resetForTesting();  // the next start
    time.advance(48h);
    Preferences restarted;
    finish(restarted.load());
    const auto date = restarted.firstAppOpenDate();
    finish(RatePromptService::instance().recordAppOpen());
    EXPECT_EQ(restarted.appOpenCount(), 2);
    EXPECT_EQ(restarted.firstAppOpenDate(), date);
    EXPECT_FALSE(RatePromptService::instance().shouldShowPrompt());
}

TEST_F(RatePromptServiceTest, WithoutLoadedPreferencesTheRunRecordsNoStart) {
    Task<void> task = RatePromptService::instance().recordAppOpen();
    ASSERT_TRUE(pumpUntil([&] { return task.isDone(); }));
    try {
        task.result();
        FAIL() << "the preferences are not loaded";
    } catch (const LWException& error) {
        EXPECT_EQ(error.message(), "Preferences instance has not been created yet.");
    }

    Preferences preferences;
    finish(preferences.load());
    finish(RatePromptService::instance().recordAppOpen());
    EXPECT_EQ(preferences.appOpenCount(), 0);
    EXPECT_FALSE(preferences.firstAppOpenDate());
}

}  // namespace
}  // namespace lw::test
