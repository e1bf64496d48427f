/*
 * Runs the desktop shutdown sequence of Util against a fake platform whose first two steps throw,
 * and checks the order of the steps, the wait before the last one and the log. The fixture
 * installs the fake through a static setter, so TearDown has to take it out again. Time is
 * virtual: a test starts a task, then advances the clock by three seconds until "exit 0" is
 * recorded.
 */
#include "services/shutdown.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "test_support.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

// A step is recorded before it throws, so steps shows what was attempted, not what succeeded.
// exitProcess returns, which lets the test carry on after the exit.
class FailingShutdown : public IDesktopShutdown {
public:
    void stopAudioDevice() override {
        steps.push_back("stop audio");
        throw std::runtime_error("device busy");
    }
    void exitApplication() override {
        steps.push_back("exit application");
        throw std::runtime_error("no window");
    }
    void exitProcess(int code) override { steps.push_back("exit " + std::to_string(code)); }
    std::vector<std::string> steps;
};

class ShutdownTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Util::setDesktopShutdown(platform);
    }
    void TearDown() override {
        Util::setDesktopShutdown(nullptr);
        // Tests install callbacks that capture their locals by reference, so these must not
        // outlive the test body.
        Util::setAppExitReporter({});
        Util::setDatabaseCloser({});
        AppTest::TearDown();
    }
    std::vector<std::string> linesWithout(std::size_t timeLength = 16) const {
        std::vector<std::string> lines;
        for (const std::string& line : logLines()) {
            // The size check comes first and keeps line[2] in range; a line without a colon there
            // has no time prefix and is dropped.
            if (line.size() > timeLength && line[2] == ':') {
                lines.push_back(line.substr(timeLength));
            }
        }
        return lines;
    }
    std::shared_ptr<FailingShutdown> platform = std::make_shared<FailingShutdown>();
};

TEST_F(ShutdownTest, EveryStepIsGuardedAndTheProcessEndsWithZero) {
    initLogger();
    Task<void> task = Util::shutDown();
    EXPECT_EQ(platform->steps, (std::vector<std::string>{"stop audio", "exit application"}));
    // One millisecond short of the three-second wait, so the next advance pins the boundary.
    time.advance(2999ms);
    EXPECT_EQ(platform->steps.size(), 2u);
    time.advance(1ms);
    EXPECT_EQ(platform->steps.back(), "exit 0");
    EXPECT_EQ(linesWithout(), (std::vector<std::string>{
                                  "A I: User forced shut down app",
                                  "A W: Audio device stop on shut down failed: device busy",
                                  "A W: exitApplication failed, falling back to exit(0): no window",
                                  "A W: App still alive after exitApplication, calling exit(0)",
                              }));
}

TEST_F(ShutdownTest, KillAppReportsTheExitAndLogsWhereItWasCalled) {
    initLogger();
    int exits = 0;
    Util::setAppExitReporter([&] { ++exits; });
    Task<void> task = Util::killApp();
    time.advance(3s);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(platform->steps.back(), "exit 0");
    const auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    // 16 skips the time prefix, and 26 is the length of the expected text; the call site that
    // follows is not compared.
    EXPECT_EQ(lines[0].substr(16, 26), "A I: Exit called from: #0 ");
}

TEST_F(ShutdownTest, TheSequenceOutlivesTheScreenThatStartedIt) {
    {
        Lifetime screen;
        // The screen's lifetime ends at the closing brace, while the wait is still running.
        spawn(screen, [] { return Util::shutDown(); });
    }
    time.advance(3s);
    EXPECT_EQ(platform->steps.back(), "exit 0");
}

TEST_F(ShutdownTest, DeleteDatabaseClosesDeletesAndShutsDown) {
    const std::string database = home + "/lorewell.db";
    std::ofstream(database) << "data";
    GlobalData::instance().filePaths.databasePath = database;
    bool closed = false;
    Util::setDatabaseCloser([&] { closed = true; });
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        std::ofstream(database + suffix) << "journal";
    }
    Task<void> task = Util::deleteDatabase();
    // Deleting needs no clock time; the exit still takes the three seconds below.
    EXPECT_TRUE(task.isDone());
    EXPECT_TRUE(closed);
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        EXPECT_FALSE(std::filesystem::exists(database + suffix)) << suffix;
    }
    time.advance(3s);
    EXPECT_EQ(platform->steps.back(), "exit 0");
}

}  // namespace
}  // namespace lw::test
