/*
 * Pins down what reaches the trace outputs and in which form, from severity texts and level
 * filters to coloured console lines and dated file lines. Tests that look at delivered messages
 * create a TraceCapture for the clients they use, trace through those clients and then compare the
 * captured lines. Further tests cover the helpers that trace or time things: source locations, the
 * assertion report, the threshold-based time measurement and the stop watch. Clients, outputs and
 * the global severity are shared by the whole process, so the order of install, trace and
 * deinstall calls matters in each test.
 */
#include "foundation/vyx_tracer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "foundation/vyx_source_location.h"
#include "foundation/vyx_stop_watch.h"
#include "foundation/vyx_thread.h"
#include "trace_capture.h"

#include <atomic>
#include <thread>

using namespace Vyx::Cre;
using Vyx::Cre::testing::TraceCapture;

TEST(VyxSeverity, Texts) {
    EXPECT_STREQ(toString(VyxSeverity::Function), "Function");
    EXPECT_STREQ(toString(VyxSeverity::Error), "Error");
    EXPECT_STREQ(toString(static_cast<VyxSeverity>(6)), "UNKOWN");
}

TEST(VyxTracer, MessageWithPercentComesOutVerbatim) {
    TraceCapture capture({VYX_MODELclient});
    const std::string hostile = "page 100% loaded from %s/%n%x";
    VYX_MODELclient->traces(VyxSeverity::Info, hostile);
    // Here the text is an argument of "%s", so its own percent signs are not read as conversions;
    // traces() takes the same text without any format.
    VYX_MODELclient->trace(VyxSeverity::Info, "%s", hostile.c_str());
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{hostile, hostile}));
    EXPECT_EQ(capture.lines()[0].channel, "VYX_MODEL");
}

TEST(VyxTracer, FormattedLinesAreCutAndEmptyOnesDropped) {
    TraceCapture capture({VYX_MODELclient});
    // Three calls give two messages: the formatted 3000 characters are cut to 1383, the empty
    // formatted text is dropped, and the finished text keeps its full length.
    const std::string longText(3000, 'x');
    VYX_MODELclient->trace(VyxSeverity::Info, "%s", longText.c_str());
    VYX_MODELclient->trace(VyxSeverity::Info, "%s", "");
    VYX_MODELclient->traces(VyxSeverity::Info, longText);  // finished texts have no limit
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].size(), 1383u);
    EXPECT_EQ(messages[1].size(), 3000u);
}

TEST(VyxTracer, ClientAndGlobalLevelsFilter) {
    TraceCapture capture({VYX_MODELclient, VYX_LUAclient});
    VYX_MODELclient->setLevel(VyxSeverity::Info);
    VYX_MODELclient->traces(VyxSeverity::Debug, "dropped by client");
    VYX_MODELclient->traces(VyxSeverity::Info, "kept");
    VYX_PARAMETERclient->traces(VyxSeverity::Error, "never installed");

    // Setting the global severity overwrites the level of clients already installed, so the Info
    // level set above becomes Warning. A client installed afterwards keeps its own level but must
    // still pass the global one, which is why Info fails on the time client although its own level
    // is Function.
    VyxTrace::setGlobalSeverity(VyxSeverity::Warning);
    EXPECT_EQ(VYX_MODELclient->getLevel(), VyxSeverity::Warning);
    EXPECT_EQ(VYX_LUAclient->getLevel(), VyxSeverity::Warning);
    VyxTrace::install(VYX_TIMEclient);  // installed later: keeps its own level
    VYX_TIMEclient->setLevel(VyxSeverity::Function);
    VYX_TIMEclient->traces(VyxSeverity::Info, "dropped by global level");
    EXPECT_FALSE(VYX_TIMEclient->isValid(VyxSeverity::Info));
    EXPECT_TRUE(VYX_TIMEclient->isValid(VyxSeverity::Warning));
    VyxTrace::deinstall(VYX_TIMEclient);

    EXPECT_EQ(capture.messages(), std::vector<std::string>{"kept"});
}

TEST(VyxTracer, SecondClientWithSameNameStaysUninstalled) {
    TraceCapture capture({VYX_MODELclient});
    VyxTraceClient impostor("VYX_MODEL");
    VyxTrace::install(VYX_MODELclient);
    VyxTrace::install(&impostor);
    EXPECT_TRUE(VYX_MODELclient->isInstalled());
    EXPECT_FALSE(impostor.isInstalled());
    // Deinstalling looks up the name and not the object, so passing a client that was never
    // installed still removes the one registered under "VYX_MODEL".
    VyxTrace::deinstall(&impostor);  // removes the mapped client by name
    EXPECT_FALSE(VYX_MODELclient->isInstalled());
}

TEST(VyxTracer, ConsoleLineColours) {
    const struct {
        VyxSeverity severity;
        const char* prefix;
    } cases[] = {
        {VyxSeverity::Warning, "\x1b[49m\x1b[33m"},
        {VyxSeverity::Error, "\x1b[41m\x1b[33m"},
        {VyxSeverity::Info, "\x1b[49m\x1b[39m"},
    };
    for (const auto& c : cases) {
        const std::string line = VyxTraceOutputDisplay::formatLine("VYX_RENDER", c.severity, "m");
        EXPECT_EQ(line, std::string(c.prefix) + "[VYX_RENDER, " + toString(c.severity) + "]:m\x1b[49m\x1b[39m");
    }
}

TEST(VyxTracer, FileOutputAppendsDatedLines) {
    const auto path = std::filesystem::temp_directory_path() / "vyx_tracer_test.log";
    // The output appends and only the first line is read back, so a file left by an earlier run
    // would hide the line written here.
    std::filesystem::remove(path);
    VyxTracer::clear();
    VyxTrace::install(VYX_RENDERclient);
    VyxTrace::installLogToFile(path.string());
    VYX_RENDERclient->traces(VyxSeverity::Error, "BUFFER UNDERUN ERROR!!! return silent!");
    VyxTrace::deinstall(VYX_RENDERclient);
    VyxTracer::clear();

    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_TRUE(
        std::regex_match(line, std::regex(R"(:\d{8} \[VYX_RENDER, Error\]:BUFFER UNDERUN ERROR!!! return silent!)")))
        << line;
    std::filesystem::remove(path);
}

TEST(VyxTracer, ConcurrentTracingAndClearAreSafe) {
    TraceCapture capture({VYX_MODELclient});
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&] {
            // Each writer traces at least 500 lines and goes on until done is set, so tracing
            // overlaps all 200 rounds of clearing and reinstalling outputs below, however fast the
            // threads run.
            for (int i = 0; i < 500 || !done; ++i) VYX_MODELclient->traces(VyxSeverity::Info, "line");
        });
    for (int i = 0; i < 200; ++i) {
        VyxTracer::clear();
        VyxTrace::installLogToDisplay();
    }
    done = true;
    for (auto& writer : writers) writer.join();
    EXPECT_FALSE(capture.lines().empty());
}

TEST(SourceLocationInfo, StripsSignatureAndFormats) {
    // Only the last path component is kept, and the return type and parameter list are removed, so
    // "int f()" becomes "f" and the parentheses are added again where the long form needs them.
    const SourceLocationInfo location("src/a/b.src", 12, "int f()");
    EXPECT_EQ(location.getLocation(), "b.src:12 --- f()");
    EXPECT_EQ(location.getLocationShort(), "f():12");
    EXPECT_EQ(SourceLocationInfo("x", 1, "void Ns::Cls::run(int a)").getFunction(), "Ns::Cls::run");
    // Backslashes separate directories too, and a bare function name without a signature is
    // accepted.
    EXPECT_EQ(SourceLocationInfo("c:\\dir\\w.cpp", 3, "g").getLocation(), "w.cpp:3 --- g()");
    EXPECT_TRUE(SourceLocationInfo("", 3, "g").isEmpty());
    EXPECT_TRUE(SourceLocationInfo("f", 0, "g").isEmpty());
}

TEST(VyxAssert, ReportsTwoErrorLinesOnPlatformChannel) {
    TraceCapture capture({VYX_PLATFORMclient});
    _VyxAssertLog(SourceLocationInfo("src/x.cpp", 7, "void h()"), "a == b");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "\nAssertion occurred in : x.cpp:7 --- h()\nExpression failed     : a == b");
    EXPECT_EQ(lines[0].severity, VyxSeverity::Error);
    // Finding the text at position 0 makes this a prefix check; the stack trace that follows
    // varies between builds and machines.
    EXPECT_EQ(lines[1].message.rfind("Assertion. StackTrace:\n", 0), 0u);
}

TEST(VyxMessure, WarnsOnlyFromFiftyMilliseconds) {
    TraceCapture capture({VYX_TIMEclient});
    VyxMessure quick;
    EXPECT_LT(quick.print("quickOp"), 50);
    VyxMessure slow;
    // Sleeping 55 ms leaves a margin above the 50 ms threshold. The expected text is built from
    // the returned value, because the real duration varies, and its being the only message shows
    // that the quick measurement traced nothing.
    VyxThread::sleep(55);
    const int32_t elapsed = slow.print("selectPageInstant");
    ASSERT_GE(elapsed, 50);
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"selectPageInstant consumed:" + std::to_string(elapsed) + " [milliseconds]"});
    EXPECT_EQ(capture.lines()[0].severity, VyxSeverity::Warning);
}

TEST(VyxStopWatch, ReadingsRestartUnlessContinued) {
    VyxStopWatch watch;
    VyxThread::sleep(5);
    // This reading leaves the start time alone, so the next one still covers the 5 ms sleep. That
    // one restarts the watch, and the third therefore sees only the moment since.
    EXPECT_GE(watch.sinceStartContinue(), 5);
    EXPECT_GE(watch.sinceStartMicroSeconds(), 5000);  // restarts
    EXPECT_LT(watch.sinceStartMicroSeconds(), 5000);
    EXPECT_TRUE(watch.sinceStartStr().ends_with(" [ms]"));
}
