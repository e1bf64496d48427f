/*
 * Checks the helpers for text, versions, lists, stack traces, line ends and connectivity, mostly
 * through tables of inputs and expected results. Tests that need the home folder, the log or the
 * test clock build on AppTest, while the others run without a fixture. The stack trace tests
 * belong together: frames are cut apart at closing parentheses, so the function names put into
 * them must not contain any. The connectivity tests install a monitor that Util keeps between
 * calls, and their fixture removes it afterwards.
 */
#include "services/util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <unordered_map>

#include "services/lw_exception_handler.h"
#include "services/lw_exceptions.h"
#include "services/lw_util_version.h"
#include "test_support.h"

namespace lw::test {
namespace {

TEST(FormatBytesTest, Table) {
    // Zero and negative sizes both give "0 B". The unit is chosen before rounding: 1048575 is one
    // byte short of a megabyte, so it stays in KB, and 1023.999 rounds to "1024.00 KB". The 5LL
    // makes the last product 64 bits wide, as it would overflow an int.
    const std::pair<std::int64_t, const char*> cases[] = {
        {-5, "0 B"},       {0, "0 B"},        {1, "1.00 B"},           {1023, "1023.00 B"},
        {1024, "1.00 KB"}, {1536, "1.50 KB"}, {1048575, "1024.00 KB"}, {5LL * 1024 * 1024 * 1024, "5.00 GB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(formatBytes(bytes), text) << bytes;
    }
}

class VersionTest : public AppTest {};

TEST_F(VersionTest, CompareTable) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Parts compare as numbers, so 1.10 is above 1.9, and absent parts count as zero, so 1.2
    // equals 1.2.0. A fourth part of 152703 therefore beats the zero assumed for 1.40.0.
    const Case cases[] = {
        {"1.2", "1.2.0", 0}, {"1.10", "1.9", 1},    {"1.9", "1.10", -1}, {"1.40.0.152703", "1.40.0", 1},
        {"2", "10", -1},     {"1.0.0", "1.0.0", 0}, {"0.9.9", "1", -1},  {"1.40.0", "1.40.0.0", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LWUtilVersion::compare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(LWUtilVersion::tryCompare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
}

TEST_F(VersionTest, ANonNumericPartIsReportedAndCountsAsNoUpdateRequired) {
    std::vector<std::string> texts;
    LWExceptionHandler& handler = LWExceptionHandler::instance();
    // The handler is shared by the whole process and may already hold entries, so the test
    // measures growth. Three comparisons fail below but only one entry is added: compare reports
    // the failure and returns 0, while tryCompare just returns nullopt.
    const std::size_t queued = handler.presentation().queue().size();
    // The first parts, 2 and 1, already differ, yet the bad third part "0-beta" still makes the
    // whole comparison fail.
    EXPECT_EQ(LWUtilVersion::compare("2.0.0-beta", "1.40.0"), 0);
    EXPECT_EQ(LWUtilVersion::tryCompare("2.0.0-beta", "1.40.0"), std::nullopt);
    // An empty part is invalid here and is not read as zero.
    EXPECT_EQ(LWUtilVersion::tryCompare("1..2", "1.0.2"), std::nullopt);
    ASSERT_EQ(handler.presentation().queue().size(), queued + 1);
    const auto& data = handler.presentation().queue().back();
    EXPECT_EQ(data->error.text(), "FormatException: Invalid version part \"0-beta\" comparing 2.0.0-beta with 1.40.0");
    EXPECT_EQ(data->message, "Version comparison failed");
}

TEST(VersionTextTest, BuildNumberAndDisplayVersion) {
    EXPECT_EQ(LWUtilVersion::buildNumber("1.40.0.152703"), "152703");
    EXPECT_EQ(LWUtilVersion::buildNumber("1.40.0"), std::nullopt);
    // Blanks are trimmed and the empty part is dropped, leaving 1, 40, 0 and 7, so the fourth part
    // is 7. With fewer than four parts there is no build number.
    EXPECT_EQ(LWUtilVersion::buildNumber(" 1..40.0.7 "), "7");
    EXPECT_EQ(LWUtilVersion::displayVersion("1.40.0.152703"), "1.40.0");
    EXPECT_EQ(LWUtilVersion::displayVersion("1.40"), "1.40");
    EXPECT_EQ(LWUtilVersion::displayVersion(""), "");
}

TEST(TextUtilTest, Table) {
    EXPECT_EQ(StringExtension::capitalize("hELLO"), "Hello");
    EXPECT_EQ(StringExtension::capitalizeFirstCharacter("hELLO"), "HELLO");
    // In UTF-8 this letter takes two bytes, so changing the case of single bytes would not work.
    EXPECT_EQ(StringExtension::capitalize("élan"), "Élan");
    // By default the last ", " is replaced by "]", both of its characters at once; text without
    // one comes back unchanged.
    EXPECT_EQ(StringExtension::replaceLast("a, b, c"), "a, b]c");
    EXPECT_EQ(StringExtension::replaceLast("abc"), "abc");
    EXPECT_EQ(Util::obfuscatePassword("abcd"), "a**d");
    // Stars are counted in characters, not bytes: the middle letter has two bytes but gives one
    // star.
    EXPECT_EQ(Util::obfuscatePassword("äöü"), "ä*ü");
    EXPECT_EQ(Util::obfuscatePassword("x"), "x");
    EXPECT_EQ(Util::getEnumAsString("AssetVariantType.preset"), "preset");
    // Lines follow the given order, k before a, without sorting.
    EXPECT_EQ(Util::formatMapAsText({{"k", "v"}, {"a", "b"}}), "   * k : v\n   * a : b\n");
}

TEST(ListUtilTest, FirstUniqueAndSorted) {
    const std::vector<int> values{1, 4, 6, 8};
    EXPECT_EQ(firstWhereOrNull(values, [](int v) { return v > 4; }), 6);
    EXPECT_EQ(firstWhereOrNull(values, [](int v) { return v > 9; }), std::nullopt);

    std::vector<std::pair<int, std::string>> items{{1, "a"}, {2, "b"}, {1, "c"}, {3, "d"}, {2, "e"}};
    // Works in place and returns the same vector. The first item of each key stays, so (1, "c")
    // and (2, "e") are dropped and the order of the rest is kept.
    std::vector<std::pair<int, std::string>>& same = unique(items, [](const auto& item) { return item.first; });
    EXPECT_EQ(&same, &items);
    EXPECT_EQ(items, (std::vector<std::pair<int, std::string>>{{1, "a"}, {2, "b"}, {3, "d"}}));

    const std::unordered_map<std::string, int> map{{"b", 2}, {"a", 1}, {"c", 3}};
    const auto sorted = sortedByKeyAsc(map);
    EXPECT_EQ(sorted.begin()->first, "a");
    EXPECT_EQ(sorted.rbegin()->first, "c");
}

TEST(StackMapTest, SplitsAtClosingBracketsIntoFrames) {
    const StackTrace stack("#0      first (a.so:0x1)\n#1      second (b.so:0x2)");
    const auto frames = Util::getStackTraceAsMap(stack);
    // The cut falls just after each closing parenthesis, so the line break opens the second part,
    // and nothing is left over for a third.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames.at(0), "#0      first (a.so:0x1)");
    EXPECT_EQ(frames.at(1), "\n#1      second (b.so:0x2)");
    // Nine characters precede the function: the line break, "#1" and six spaces.
    EXPECT_EQ(frames.at(1).substr(9), "second (b.so:0x2)");
}

// A closing parenthesis inside a name would make getStackTraceAsMap cut one frame into several.
// The outer parameter list and a trailing const are removed, and parentheses that remain inside
// the name become square brackets.
TEST(StackMapTest, FrameFunctionTextsHaveNoClosingBracket) {
    EXPECT_EQ(frameFunctionName("lw::Logger::log(std::basic_string_view<char>) const"), "lw::Logger::log");
    EXPECT_EQ(frameFunctionName("lw::Foo::operator()(int)"), "lw::Foo::operator[]");
    EXPECT_EQ(frameFunctionName("lw::f()::{lambda(int)#1}::operator()(int) const"),
              "lw::f[]::{lambda[int]#1}::operator[]");
    EXPECT_EQ(frameFunctionName("main"), "main");
}

class WindowsLineEndsTest : public AppTest {};

TEST_F(WindowsLineEndsTest, EveryLineEndBecomesCrLf) {
    EXPECT_EQ(Util::toWindowsLineEnds("a\nb\r\nc\rd"), "a\r\nb\r\nc\r\nd");
    // A lone carriage return is a line end of its own, so this input holds two: "\r" and then
    // "\r\n".
    EXPECT_EQ(Util::toWindowsLineEnds("\r\r\n"), "\r\n\r\n");

    const std::string source = home + "/table.csv";
    const std::string target = home + "/table_windows.csv";
    // Binary mode keeps the mixed line ends as written. The temporary stream closes at the end of
    // the statement, so the file is complete before the conversion reads it.
    std::ofstream(source, std::ios::binary) << "h1;h2\nv1;v2\r\nv3\r";
    Task<void> task = Util::convertToWindowsEOL(source, target);
    ASSERT_TRUE(pumpUntil([&] { return task.isDone(); }));
    task.result();
    std::ifstream in(target, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "h1;h2\r\nv1;v2\r\nv3\r\n");
}

TEST_F(WindowsLineEndsTest, InvalidUtf8AndMissingFilesReachTheCaller) {
    const std::string bad = home + "/bad.csv";
    // The bytes ff and fe never occur in valid UTF-8. The conversion must fail without leaving a
    // target file behind.
    std::ofstream(bad, std::ios::binary) << "ok\xff\xfe";
    Task<void> invalid = Util::convertToWindowsEOL(bad, home + "/out.csv");
    Task<void> missing = Util::convertToWindowsEOL(home + "/absent.csv", home + "/out2.csv");
    ASSERT_TRUE(pumpUntil([&] { return invalid.isDone() && missing.isDone(); }));
    EXPECT_THROW(invalid.result(), FormatException);
    EXPECT_THROW(missing.result(), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(home + "/out.csv"));
}

class FixedConnectivity : public IConnectivityMonitor {
public:
    explicit FixedConnectivity(std::vector<std::string> kinds) : m_kinds(std::move(kinds)) {}
    Task<std::vector<std::string>> checkConnectivity() override { co_return m_kinds; }

private:
    std::vector<std::string> m_kinds;
};

class ConnectivityTest : public AppTest {
protected:
    void TearDown() override {
        // Util holds the monitor beyond the test's life, so it is removed here to keep it out of
        // later tests.
        Util::setConnectivityMonitor(nullptr);
        AppTest::TearDown();
    }
};

TEST_F(ConnectivityTest, OnlyNoneMeansOffline) {
    GlobalData::instance().general.setDevMenuEnabled(true);
    initLogger(true);
    Util::setConnectivityMonitor(std::make_shared<FixedConnectivity>(std::vector<std::string>{"none"}));
    Task<bool> offline = Util::hasInternetConnection();
    // The monitor is swapped before the clock is flushed, so the first task must answer from the
    // monitor that was in place when it was called.
    Util::setConnectivityMonitor(std::make_shared<FixedConnectivity>(std::vector<std::string>{"wifi", "ethernet"}));
    Task<bool> online = Util::hasInternetConnection();
    time.flush();
    EXPECT_FALSE(offline.result());
    EXPECT_TRUE(online.result());
    const auto lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "09:41:07.052000 A T: Internet connectivity: [none]"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "09:41:07.052000 A T: Internet connectivity: [wifi, ethernet]"),
              lines.end());
}

// The routing tables as the kernel writes them, for a machine without NetworkManager.
TEST(ConnectivityFromRoutes, AnswersWhetherAnyRouteLeavesTheMachine) {
    const std::string ipv4Heading =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // A default route has a zero destination and a zero mask; flags 0003 mean up and through a
    // gateway. The subnet row below has a mask of 00FFFFFF and no gateway flag.
    const std::string ipv4Default = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    const std::string ipv4Subnet = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const std::string zero(32, '0');
    const std::string ipv6Loopback = "00000000000000000000000000000001 80 " + zero + " 00 " + zero +
                                     " 00000000 00000002 00000000 80200001       lo\n";
    // Zero destination and length 00 look like a default route, but this row is on lo with metric
    // ffffffff, and its flags lack the "up" bit. The first case expects "none" despite it.
    const std::string ipv6Unreachable =
        zero + " 00 " + zero + " 00 " + zero + " ffffffff 00000001 00000000 00200200       lo\n";
    const std::string ipv6Default = zero + " 00 " + zero +
                                    " 00 fe800000000000000000000000000001 00000400 00000001 "
                                    "00000000 00450003     eth0\n";
    const std::string ipv6Subnet = "fd000000000000000000000000000000 40 " + zero + " 00 " + zero +
                                   " 00000100 00000001 00000000 00000001     eth0\n";
    struct Case {
        const char* name;
        std::string ipv4;
        std::string ipv6;
        std::string expected;
    };
    // The three answers are "none" without a usable route, "local" when only subnets are
    // reachable, and "online" when either table has a default route.
    const Case cases[] = {
        {"loopback only (a network namespace without a route)", ipv4Heading, ipv6Loopback + ipv6Unreachable, "none"},
        {"nothing readable", "", "", "none"},
        {"IPv4 default route", ipv4Heading + ipv4Subnet + ipv4Default, ipv6Loopback, "online"},
        {"IPv6 default route only", ipv4Heading, ipv6Loopback + ipv6Default, "online"},
        {"nearby networks only", ipv4Heading + ipv4Subnet, ipv6Loopback + ipv6Subnet, "local"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Util::connectivityFromRoutes(c.ipv4, c.ipv6), std::vector<std::string>{c.expected}) << c.name;
    }
}

TEST_F(ConnectivityTest, DelayOneEventLoopIterationReturnsAtOnce) {
    Util::delayOneEventLoopIteration();
    // The call returns with its one timer still pending; flushing the clock then fires it.
    EXPECT_EQ(time.pendingTimers(), 1u);
    time.flush();
    EXPECT_EQ(time.pendingTimers(), 0u);
}

}  // namespace

// Outside the anonymous namespace, so that the frame has an exported name.
TEST(StackMapTest, TheCurrentStackHasOneFramePerPart) {
    const auto frames = Util::getCurrentStackAsMap();
    ASSERT_GT(frames.size(), 2u);
    // Comparing rfind from position 0 with 0 tests for a prefix. Frame 0 must be this test body,
    // so the helper's own frames may not appear.
    EXPECT_EQ(frames.at(0).rfind("#0      ", 0), 0u);
    EXPECT_NE(frames.at(0).find("StackMapTest_TheCurrentStackHasOneFramePerPart_Test::TestBody (lorewell_app_tests:0x"),
              std::string::npos)
        << frames.at(0);
    EXPECT_EQ(frames.at(1).rfind("\n#1      ", 0), 0u);
}

}  // namespace lw::test
