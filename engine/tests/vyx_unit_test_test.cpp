/*
 * Runs small scripted tests through the unit test runner and compares the lines it logs, the
 * results it stores and the hooks it calls. A ScriptedTest carries its body as a function and
 * notes each hook, while a RecordingRunner collects the log instead of printing it. Control goes
 * from the runner into initialise, runTest and shutdown, and the body calls back with beginTest
 * and expect, which open a result and count checks in it. Constructing a test also enters it in a
 * registry shared by the process, and destroying it takes it out, so tests here must not outlive
 * their case.
 */
#include "selftest/vyx_unit_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <stdexcept>

#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using testing::TraceCapture;

// A line of 65 hyphens opens each section, and one of 66 equals signs frames a whole run or
// category.
const std::string kHyphens(65, '-');
const std::string kEquals(66, '=');

// Keeps every line the runner writes, and can ask to stop after a number of tests.
class RecordingRunner : public VyxUnitTestRunner {
public:
    void logMessage(const std::string& text) override { lines.push_back(text); }
    // The counter moves only while a limit is set, because a negative abortAfter ends the
    // condition early. With abortAfter = 1 the first question compares 0 >= 1 and goes on, the
    // second compares 1 >= 1 and stops.
    bool shouldAbortTests() override { return abortAfter >= 0 && started++ >= abortAfter; }

    std::vector<std::string> lines;
    int abortAfter = -1;
    int started = 0;
};

// A test whose body is given by the case; it records which hooks ran.
class ScriptedTest : public VyxUnitTest {
public:
    // The base class registers the object on construction, so even a local test is seen by runs
    // that go through the registry, such as a run by category.
    ScriptedTest(const std::string& name, const std::string& category, std::function<void(ScriptedTest&)> body = {},
                 std::string description = {})
        : VyxUnitTest(name, category), m_body(std::move(body)), m_description(std::move(description)) {}

    std::string getDescription() const override { return m_description; }
    void initialise() override {
        // The call is noted before the throw, so a failing initialise still shows up in the list.
        calls.push_back("initialise");
        if (throwInInitialise) throw std::runtime_error("initialise");
    }
    void runTest() override {
        calls.push_back("runTest");
        if (m_body) m_body(*this);
    }
    void shutdown() override { calls.push_back("shutdown"); }

    std::vector<std::string> calls;
    bool throwInInitialise = false;

private:
    std::function<void(ScriptedTest&)> m_body;
    std::string m_description;
};

// The pattern must cover the whole text, so literal dots and brackets in it have to be escaped.
bool matches(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
}

// Durations differ from run to run, so the pattern accepts either form: whole microseconds, or
// milliseconds with six decimals.
const char* kDuration = R"((\d+ \[us\]|\d+\.\d{6} \[ms\]))";

TEST(VyxUnitTestRunner, EmptyRegistryWritesOnlyTheFrameAndAZeroSummary) {
    // The run takes every live test, so one left over from another case would add lines and break
    // the exact count of five.
    ASSERT_TRUE(VyxUnitTest::getAllTests().empty());
    RecordingRunner runner;
    runner.runAllTests();
    ASSERT_EQ(runner.lines.size(), 5u);
    EXPECT_EQ(runner.lines[0], "Start All Tests");
    EXPECT_EQ(runner.lines[1], kEquals);
    EXPECT_EQ(runner.lines[2], kEquals);
    EXPECT_TRUE(matches(runner.lines[3], R"(Tests Completed, time consumed:\d+\[ms\], total checks : 0 FAILED: 0)"))
        << runner.lines[3];
    EXPECT_EQ(runner.lines[4], kEquals);
    EXPECT_EQ(runner.getNumResults(), 0);
}

TEST(VyxUnitTestRunner, SectionsReportTheirChecks) {
    struct Case {
        const char* name;
        bool passesLogged;
        std::vector<std::pair<bool, std::string>> checks;
        std::vector<std::string> lines;  // between the starting line and the closing line
        std::string closing;             // regular expression
    };
    // Checks are numbered whether or not they are logged: in PassesNotLogged the silent pass is
    // number 1, so the failure appears as "Test 2". The closing line also switches from "1 test
    // failed" to "2 tests failed".
    const Case cases[] = {
        {"NoChecks", true, {}, {}, std::string("All tests completed successfully\\. Duration:") + kDuration},
        {"PassThenFail",
         true,
         {{true, ""}, {false, ""}},
         {"Test 1 passed", "!!! Test 2 failed"},
         std::string("!!TEST FAILED!!  1 test failed, out of a total of 2\\. Duration:") + kDuration},
        {"TwoFailuresWithMessages",
         true,
         {{false, "first"}, {true, "middle"}, {false, "last"}},
         {"!!! Test 1 failed: first", "Test 2 passed: middle", "!!! Test 3 failed: last"},
         std::string("!!TEST FAILED!!  2 tests failed, out of a total of 3\\. Duration:") + kDuration},
        {"PassesNotLogged",
         false,
         {{true, "quiet"}, {false, "loud"}},
         {"!!! Test 2 failed: loud"},
         std::string("!!TEST FAILED!!  1 test failed, out of a total of 2\\. Duration:") + kDuration},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTest test("T", "LOGIC", [&](ScriptedTest& self) {
            self.beginTest("section");
            for (const auto& [result, message] : c.checks) self.expect(result, message);
        });
        RecordingRunner runner;
        runner.setPassesAreLogged(c.passesLogged);
        runner.runTests({&test});

        // The three extra lines are the hyphens, the starting line and the closing line around the
        // logged checks.
        ASSERT_EQ(runner.lines.size(), c.lines.size() + 3);
        EXPECT_EQ(runner.lines[0], kHyphens);
        EXPECT_EQ(runner.lines[1], "Starting test: T/section...");
        EXPECT_EQ(std::vector<std::string>(runner.lines.begin() + 2, runner.lines.end() - 1), c.lines);
        EXPECT_TRUE(matches(runner.lines.back(), c.closing)) << runner.lines.back();

        const int failures = static_cast<int>(
            std::count_if(c.checks.begin(), c.checks.end(), [](const auto& check) { return !check.first; }));
        ASSERT_EQ(runner.getNumResults(), 1);
        const auto* result = runner.getResult(0);
        EXPECT_EQ(result->testName, "T");
        EXPECT_EQ(result->sectionName, "section");
        EXPECT_EQ(result->failures, failures);
        EXPECT_EQ(result->passes, static_cast<int>(c.checks.size()) - failures);
        // Only failures leave a message in the result, even when passes are logged.
        EXPECT_EQ(result->messages.size(), static_cast<size_t>(failures));
        EXPECT_EQ(runner.getTotalFailures(), failures);
    }
}

TEST(VyxUnitTestRunner, DurationTextSwitchesToMillisecondsAfter1000Microseconds) {
    EXPECT_EQ(VyxUnitTestRunner::durationText(0), "0 [us]");
    // The switch comes above 1000, so exactly 1000 stays in microseconds and 1001 becomes 1001 /
    // 1000 = 1.001000 ms.
    EXPECT_EQ(VyxUnitTestRunner::durationText(1000), "1000 [us]");
    EXPECT_EQ(VyxUnitTestRunner::durationText(1001), "1.001000 [ms]");
    EXPECT_EQ(VyxUnitTestRunner::durationText(2500000), "2500.000000 [ms]");
}

TEST(VyxUnitTestRunner, ResultsOutsideTheRangeAreNone) {
    // Each beginTest opens a result of its own, so two sections without any check give the valid
    // indices 0 and 1.
    ScriptedTest test("T", "", [](ScriptedTest& self) {
        self.beginTest("a");
        self.beginTest("b");
    });
    RecordingRunner runner;
    runner.runTests({&test});
    EXPECT_EQ(runner.getNumResults(), 2);
    EXPECT_EQ(runner.getResult(-1), nullptr);
    EXPECT_EQ(runner.getResult(2), nullptr);
    EXPECT_EQ(runner.getResult(1)->sectionName, "b");
}

TEST(VyxUnitTestRunner, TotalsGrowAcrossRunsWhileResultsStartAfresh) {
    ScriptedTest test("T", "", [](ScriptedTest& self) {
        self.beginTest("s");
        self.expect(true);
        self.expect(false);
    });
    RecordingRunner runner;
    runner.runTests({&test});
    // The second run discards the stored results but keeps adding to the totals: one pass and one
    // failure per run give a single result with 1 pass, and totals of 2 and 2.
    runner.runTests({&test});
    EXPECT_EQ(runner.getNumResults(), 1);
    EXPECT_EQ(runner.getResult(0)->passes, 1);
    EXPECT_EQ(runner.getTotalPasses(), 2);
    EXPECT_EQ(runner.getTotalFailures(), 2);
}

TEST(VyxUnitTestRunner, ExpectGreaterThanExplainsAFailure) {
    ScriptedTest test("T", "", [](ScriptedTest& self) {
        self.beginTest("s");
        // The comparison is strict, so 0 against 0 fails. A given message is put before the
        // explanation, joined by " -- "; without one the explanation stands alone, and a pass
        // shows just its message.
        self.expectGreaterThan(0, 0, "time:0 [ns]");
        self.expectGreaterThan(-3, 4);
        self.expectGreaterThan(5, 4, "fine");
    });
    RecordingRunner runner;
    runner.setPassesAreLogged(true);
    runner.runTests({&test});
    const std::vector<std::string> checks(runner.lines.begin() + 2, runner.lines.end() - 1);
    EXPECT_EQ(checks, (std::vector<std::string>{
                          "!!! Test 1 failed: time:0 [ns] -- Expected value greater than: 0, Actual value: 0",
                          "!!! Test 2 failed: Expected value greater than: 4, Actual value: -3",
                          "Test 3 passed: fine",
                      }));
}

TEST(VyxUnitTestRunner, AThrowingTestFailsItsSectionAndTheRunGoesOn) {
    ScriptedTest thrower("Thrower", "", [](ScriptedTest& self) {
        self.beginTest("s");
        self.expect(false, "check");
        throw std::runtime_error("boom");
    });
    ScriptedTest next("Next", "", [](ScriptedTest& self) {
        self.beginTest("t");
        self.expect(true);
    });
    RecordingRunner runner;
    runner.runTests({&thrower, &next});

    // An exception leaves runTest at once and shutdown is not called for that test, so cleanup
    // that must happen after a throw cannot rely on shutdown.
    EXPECT_EQ(thrower.calls, (std::vector<std::string>{"initialise", "runTest"}));
    EXPECT_EQ(next.calls, (std::vector<std::string>{"initialise", "runTest", "shutdown"}));
    ASSERT_EQ(runner.getNumResults(), 2);
    // The exception counts as one more check in the open section: the failed "check" is number 1
    // and the exception number 2.
    EXPECT_EQ(runner.getResult(0)->failures, 2);
    EXPECT_EQ(runner.getResult(0)->messages.back(), "!!! Test 2 failed: An unhandled exception was thrown!");
    EXPECT_NE(
        std::find(runner.lines.begin(), runner.lines.end(), "!!! Test 2 failed: An unhandled exception was thrown!"),
        runner.lines.end());
    EXPECT_EQ(runner.getResult(1)->failures, 0);
}

TEST(VyxUnitTestRunner, ChecksBeforeAnySectionOpenOneForTheirTest) {
    // Calling expect without beginTest makes the runner open a section with an empty name, hence
    // the "Early/..." in the starting line.
    ScriptedTest early("Early", "", [](ScriptedTest& self) { self.expect(false, "too early"); });
    ScriptedTest thrower("Thrower", "");
    thrower.throwInInitialise = true;
    RecordingRunner runner;
    runner.runTests({&early, &thrower});

    // The thrower opened no section either: its failure counts in the one still open.
    ASSERT_EQ(runner.getNumResults(), 1);
    EXPECT_EQ(runner.getResult(0)->testName, "Early");
    EXPECT_EQ(runner.getResult(0)->failures, 2);
    EXPECT_EQ(runner.lines[1], "Starting test: Early/...");

    // A new runner has no section open, so the same throwing test now gets one under its own name,
    // and its failure is number 1.
    RecordingRunner fresh;
    fresh.runTests({&thrower});
    ASSERT_EQ(fresh.getNumResults(), 1);
    EXPECT_EQ(fresh.getResult(0)->testName, "Thrower");
    EXPECT_EQ(fresh.getResult(0)->messages,
              (std::vector<std::string>{"!!! Test 1 failed: An unhandled exception was thrown!"}));
    EXPECT_TRUE(matches(fresh.lines.back(),
                        std::string("!!TEST FAILED!!  1 test failed, out of a total of 1\\. Duration:") + kDuration));
}

TEST(VyxUnitTestRunner, AbortStopsBeforeTheNextTestAndClosesTheOpenSection) {
    ScriptedTest first("First", "", [](ScriptedTest& self) { self.beginTest("s"); });
    ScriptedTest second("Second", "");
    RecordingRunner runner;
    // The runner asks before each test, so the first runs and the second is never entered. The
    // section left open still gets its closing line, which makes three lines: hyphens, start and
    // closing.
    runner.abortAfter = 1;
    runner.runTests({&first, &second});
    EXPECT_TRUE(second.calls.empty());
    ASSERT_EQ(runner.lines.size(), 3u);
    EXPECT_TRUE(matches(runner.lines.back(), std::string("All tests completed successfully\\. Duration:") + kDuration));
}

TEST(VyxUnitTestRunner, StartingLineCarriesTheDescriptionAfterALineBreak) {
    ScriptedTest test(
        "T", "", [](ScriptedTest& self) { self.beginTest("s"); }, "what it does");
    RecordingRunner runner;
    runner.runTests({&test});
    // Name and description are one log entry with a line break inside, so a logger receives them
    // in a single call.
    EXPECT_EQ(runner.lines[1], "Starting test: T/s...\nwhat it does");
    EXPECT_EQ(runner.getResult(0)->description, "what it does");
}

TEST(VyxUnitTestRunner, CategoryRunFramesItsTests) {
    ScriptedTest logic("L", "LOGIC", [](ScriptedTest& self) {
        self.beginTest("s");
        self.expect(true);
    });
    ScriptedTest render("R", "RENDER");
    RecordingRunner runner;
    // No test is handed over; the runner finds them in the registry by category. The eight lines
    // are three of heading, three for the single section, the summary and the closing frame.
    runner.runTestsInCategory("LOGIC");
    EXPECT_TRUE(render.calls.empty());
    ASSERT_EQ(runner.lines.size(), 8u);
    EXPECT_EQ(runner.lines[0], "Start Tests for Category:LOGIC");
    EXPECT_EQ(runner.lines[1], "LOGIC");
    EXPECT_EQ(runner.lines[2], kEquals);
    EXPECT_TRUE(matches(runner.lines[6],
                        R"(Completed Tests,  time consumed:\d+\[ms\], in Category:LOGIC ,total checks : 1 ,FAILED: 0)"))
        << runner.lines[6];
    EXPECT_EQ(runner.lines[7], kEquals);
}

TEST(VyxUnitTest, RegistryKeepsLiveTestsInConstructionOrder) {
    auto a = std::make_unique<ScriptedTest>("A", "RENDER");
    auto b = std::make_unique<ScriptedTest>("B", "LOGIC");
    auto c = std::make_unique<ScriptedTest>("C", "LOGIC");
    auto d = std::make_unique<ScriptedTest>("D", "RENDER");
    auto e = std::make_unique<ScriptedTest>("E", "");
    EXPECT_EQ(VyxUnitTest::getAllTests(), (std::vector<VyxUnitTest*>{a.get(), b.get(), c.get(), d.get(), e.get()}));
    // Categories come in the order of their first appearance, each once, and the empty category of
    // E is left out.
    EXPECT_EQ(VyxUnitTest::getAllCategories(), (std::vector<std::string>{"RENDER", "LOGIC"}));
    EXPECT_EQ(VyxUnitTest::getTestsInCategory("LOGIC"), (std::vector<VyxUnitTest*>{b.get(), c.get()}));
    EXPECT_TRUE(VyxUnitTest::getTestsInCategory("logic").empty());
    // An empty category name selects every test, not just those without a category; other names
    // must match in case as well.
    EXPECT_EQ(VyxUnitTest::getTestsInCategory("").size(), 5u);

    // Removing C from the middle leaves the others in their order. The registry holds plain
    // pointers, so this removal on destruction is what keeps it free of dangling entries.
    c.reset();
    EXPECT_EQ(VyxUnitTest::getAllTests(), (std::vector<VyxUnitTest*>{a.get(), b.get(), d.get(), e.get()}));
    a.reset();
    b.reset();
    d.reset();
    e.reset();
    EXPECT_TRUE(VyxUnitTest::getAllTests().empty());
}

TEST(VyxUnitTestLoggerTrace, WritesEachLineUnchangedAtInfoOnTheTestChannel) {
    TraceCapture capture({VYX_TESTclient});
    // The section name contains format conversions, so the line would come out changed if the
    // logger used it as a format string.
    ScriptedTest test("T", "", [](ScriptedTest& self) { self.beginTest("100% %s %d"); });
    VyxUnitTestRunner runner;
    runner.setLogger(new VyxUnitTestLoggerTrace());
    runner.runTests({&test});
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].message, "Starting test: T/100% %s %d...");
    for (const auto& line : lines) {
        EXPECT_EQ(line.channel, "VYX_TEST");
        EXPECT_EQ(line.severity, VyxSeverity::Info);
    }

    // The logger writes at Info, so raising the channel to Warning silences the second run and the
    // count stays at 3.
    VYX_TESTclient->setLevel(VyxSeverity::Warning);
    runner.runTests({&test});
    EXPECT_EQ(capture.lines().size(), 3u);
}

}  // namespace
}  // namespace Vyx::Cre
