/*
 * Runs the engine's built-in tests once and judges them purely by the trace messages they write.
 * sectionsOf turns the starting lines into test, name and description, from which the order of the
 * tests, the number of sections and selected names are checked. The remaining messages are then
 * searched for passed and failed checks and for the closing summary. The capture has to exist
 * before runTests, since the messages are its only record of the run.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "selftest/vyx_unit_test.h"
#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using testing::TraceCapture;

struct Section {
    std::string test;
    std::string name;
    std::string description;
};

// The sections of one run, from the starting lines "Starting test: <test>/<name>...".
std::vector<Section> sectionsOf(const std::vector<std::string>& messages) {
    // The test name ends at the first slash, so a section name may itself contain slashes. The
    // class [\s\S] also matches line breaks, which a dot would not. The description is the
    // optional text on the lines after the three dots; without it, match[4] is unmatched and
    // converts to an empty string.
    const std::regex starting(R"(Starting test: ([^/]*)/([\s\S]*)\.\.\.(\n([\s\S]*))?)");
    std::vector<Section> sections;
    std::smatch match;
    for (const auto& message : messages)
        if (std::regex_match(message, match, starting)) sections.push_back({match[1], match[2], match[4]});
    return sections;
}

TEST(VyxBuiltInTests, RunTestsReportsEverySectionOfTheSixTestsInRegistryOrder) {
    TraceCapture capture({VYX_TESTclient});
    runTests();
    // The registry is empty once the run is over, so the sections below can be checked only
    // through the messages.
    EXPECT_TRUE(VyxUnitTest::getAllTests().empty());

    const auto messages = capture.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "Start All Tests");
    const auto sections = sectionsOf(messages);

    std::vector<std::string> order;
    std::map<std::string, int> counts;
    for (const auto& section : sections) {
        // Only a change of test name adds an entry, so a test whose sections were interleaved with
        // another's would appear twice and fail the comparison.
        if (order.empty() || order.back() != section.test) order.push_back(section.test);
        ++counts[section.test];
    }
    EXPECT_EQ(order, (std::vector<std::string>{"VyxResampleV2", "Loop Data Test", "Pattern Data Test",
                                               "RegionFinder Loop Position Tests", "VyxPlaybackRenderPatternTest",
                                               "VyxUnitTestPerformanceRenderPattern"}));
    // 48000 alone, then a title and 667 buffer sizes for each of three rates.
    EXPECT_EQ(counts["VyxResampleV2"], 1 + 3 * (1 + 667));
    EXPECT_EQ(counts["Loop Data Test"], 8);
    EXPECT_EQ(counts["Pattern Data Test"], 7);
    EXPECT_EQ(counts["RegionFinder Loop Position Tests"], 10);
    EXPECT_EQ(counts["VyxPlaybackRenderPatternTest"], 3);
    EXPECT_EQ(counts["VyxUnitTestPerformanceRenderPattern"], 1);

    std::vector<Section> loop;
    for (const auto& section : sections) {
        if (section.test == "Loop Data Test") loop.push_back(section);
        if (section.test == "Pattern Data Test" || section.test == "RegionFinder Loop Position Tests") {
            EXPECT_TRUE(section.description.empty()) << section.name;
        }
    }
    ASSERT_EQ(loop.size(), 8u);
    EXPECT_EQ(loop[1].name, "Standard Loop:VyxLoop {b: 0, e:48000}");
    EXPECT_EQ(loop[2].name, "Standard Loop:VyxLoop {b: 100, e:48100}");
    EXPECT_EQ(loop[3].name, "Standard Loop Copy test begin:100 end:48100");
    for (const auto& section : loop)
        EXPECT_EQ(section.description, "Simple VyxLoop Data Container Test with different loop definitions");

    const auto has = [&](const std::string& test, const std::string& name) {
        for (const auto& section : sections)
            if (section.test == test && section.name == name) return true;
        return false;
    };
    // The names fit 667 sizes from 100 in steps of 3: the last is 100 + 666 * 3 = 2098, so 2101
    // must be absent.
    EXPECT_TRUE(has("VyxResampleV2", "Resample 48000 to 96000 with buffer size:100"));
    EXPECT_TRUE(has("VyxResampleV2", "Resample 48000 to 44000 with buffer size:2098"));
    EXPECT_FALSE(has("VyxResampleV2", "Resample 48000 to 44000 with buffer size:2101"));

    // Only the three timings record checks; none of the logic and render sections does.
    int passes = 0;
    for (const auto& message : messages) {
        // With position 0, rfind looks only at the start of the message, so the same words further
        // in do not count.
        EXPECT_EQ(message.rfind("!!! Test", 0), std::string::npos) << message;
        if (message.rfind("Test ", 0) == 0) ++passes;
    }
    EXPECT_EQ(passes, 3);
    // The measured time is matched as any number of digits, since it differs from run to run; the
    // expected 1500 is fixed text.
    const std::regex timing(
        R"(Test 3 passed: Render 1000 times one pattern with 1024 buffer size, time required:\(expected 1500\)\d+ \[us\])");
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [&](const std::string& m) { return std::regex_match(m, timing); }));
    // The summary is the last message but one, so it is addressed from the end, whatever the
    // number of sections before it.
    EXPECT_TRUE(std::regex_match(messages[messages.size() - 2],
                                 std::regex(R"(Tests Completed, time consumed:\d+\[ms\], total checks : 3 FAILED: 0)")))
        << messages[messages.size() - 2];
}

}  // namespace
}  // namespace Vyx::Cre
