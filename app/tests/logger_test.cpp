/*
 * Checks the logger end to end: each fixture test prepares the device id, assets or folders, calls
 * initLogger(), logs through the Logger singleton and compares what reached the log file, the
 * console record or standard output. Preparation comes before initLogger(), because the file name,
 * folder and keyword filter are settled there. Expected stamps are exact since the test's clock
 * moves only when a test advances it. The last two tests need no log file and check the module
 * texts and the packaged keyword asset.
 */
#include "services/logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/device_info.h"
#include "test_support.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

// Gives at() an object whose class name can be printed. The log shows plain "UserBloc", without
// the enclosing namespaces.
class UserBloc {
public:
    virtual ~UserBloc() = default;
};

class LoggerTest : public AppTest {
protected:
    // The program's own state folder, not the user's documents.
    std::string logFolder() const { return home + "/.local/state/lorewell/logs"; }
};

TEST_F(LoggerTest, LogFileIsNamedAfterVersionDeviceAndStartTime) {
    // Only the first four characters of this id, "9f8e", end up in the file name.
    DeviceIdStorage::instance().setDeviceId("9f8e7d6c-0000-4000-8000-000000000000");
    initLogger(false, "0123456789abcdef", "TestModel");
    EXPECT_EQ(Logger::logPath(),
              logFolder() + "/LW_log_1.40.0.152703_0123456789abcdef-TestModel_9f8e_20261126-094107.log");
    EXPECT_TRUE(std::filesystem::exists(Logger::logPath()));
}

// Prefixes come in a fixed order: class, function, module, then an optional third argument before
// the message, as in "Store: loaded". The 5us step turns .052000 into .052005, which proves
// microsecond precision. The last two calls leave no line, since trace and a plain log() lie below
// the threshold outside developer mode.
TEST_F(LoggerTest, WritesLinesInTheExactFormat) {
    initLogger();
    UserBloc bloc;
    time.advance(5us);
    Logger::instance().at(bloc).level(Level::info).log("text");
    Logger::instance().at(bloc).when("load").info(LogModule::user, "signed in");
    Logger::instance().warning(LogModule::preset, "loaded", "Store");
    Logger::instance().error(LogModule::automatedMusicDownload, "failed");
    Logger::instance().trace(LogModule::general, "below the threshold");
    Logger::instance().log("debug below the threshold");
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "09:41:07.052005 A I: [C:UserBloc] text",
                              "09:41:07.052005 A I: [C:UserBloc] [F:load] [User] signed in",
                              "09:41:07.052005 A W: [Preset] Store: loaded",
                              "09:41:07.052005 A E: [AMD] failed",
                          }));
}

// atClass() leaves its prefix pending on the shared logger until a line uses it up, so "two" must
// come out without "[C:First]".
TEST_F(LoggerTest, PendingPrefixesAndLevelLastForOneLineOnly) {
    initLogger();
    Logger::instance().atClass("First").level(Level::warning).log("one");
    Logger::instance().level(Level::info).log("two");
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "09:41:07.052000 A W: [C:First] one",
                              "09:41:07.052000 A I: two",
                          }));
}

// Early lines are held in memory, and opening the file does not write them: the next logged line
// does, ahead of itself. They then carry that line's time, .053000, and lose their class prefix,
// so "[C:UserBloc]" is absent. The held debug line is dropped by the threshold.
TEST_F(LoggerTest, LinesLoggedBeforeTheFileOpenedComeFirst) {
    UserBloc bloc;
    Logger::instance().at(bloc).info(LogModule::startup, "held info");
    Logger::instance().warning(LogModule::vault, "held warning");
    Logger::instance().log("held debug");
    initLogger();
    EXPECT_TRUE(logLines().empty());
    time.advance(1ms);
    Logger::instance().atClass("After").error(LogModule::general, "first after init");
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "09:41:07.053000 A I: [Startup] held info",
                              "09:41:07.053000 A W: [Vault] held warning",
                              "09:41:07.053000 A E: [C:After] [General] first after init",
                          }));
}

// An engine line is split at "§§§§": the first part is the severity (3 gives I, 5 gives E), the
// second the text, and anything further is dropped. Such lines are marked E for their source where
// the program's own have A.
TEST_F(LoggerTest, EngineTraceLinesTakeTheirSeverityAndDropTheRest) {
    initLogger();
    Logger::instance().write("3§§§§[VYX_LOGIC]: loaded Project playback!§§§§dropped");
    Logger::instance().write("5§§§§[VYX_API]: failed");
    // Text without a separator takes the pending level instead. That level is used up here, so the
    // next write falls back to debug and leaves no line.
    Logger::instance().atClass("VyxLogger").level(Level::warning).write("bridge text");
    Logger::instance().write("bridge text at debug");
    Logger::instance().write("x§§§§[VYX_RENDER]: not a severity");
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "09:41:07.052000 E I: [VYX_LOGIC]: loaded Project playback!",
                              "09:41:07.052000 E E: [VYX_API]: failed",
                              "09:41:07.052000 E W: [C:VyxLogger] bridge text",
                          }));
}

// The message "loaded" does not contain the keyword, so the line is kept through its module, and
// the lower-case "preset" matches although the line prints "Preset".
TEST_F(LoggerTest, KeywordFilterKeepsOnlyMatchingLines) {
    assets.assets["assets/config/logger.yaml"] = "keywords:\n  - preset\n";
    initLogger();
    Logger::instance().info(LogModule::preset, "loaded");
    Logger::instance().info(LogModule::user, "login");
    EXPECT_EQ(Logger::config().keywords, (std::vector<std::string>{"preset"}));
    EXPECT_EQ(logLines(), (std::vector<std::string>{"09:41:07.052000 A I: [Preset] loaded"}));
}

// The unclosed bracket makes the YAML unparsable. Start-up must survive that and log everything
// rather than nothing.
TEST_F(LoggerTest, MalformedKeywordAssetMeansNoFilter) {
    assets.assets["assets/config/logger.yaml"] = "keywords: [unclosed";
    initLogger();
    Logger::instance().info(LogModule::user, "login");
    EXPECT_TRUE(Logger::config().keywords.empty());
    EXPECT_EQ(logLines().size(), 1u);
}

TEST_F(LoggerTest, DeveloperModeWritesEveryLevelToFileConsoleAndStandardOutput) {
    // Switching developer mode on logs a line itself, which is why two calls below give three
    // lines.
    initLogger(true);
    Logger::instance().warning(LogModule::general, "careful");
    Logger::instance().log("debug line");
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "09:41:07.052000 A I: [General] DevMenu-enabled changed to : true");
    EXPECT_EQ(lines[1], "09:41:07.052000 A W: [General] careful");
    EXPECT_EQ(lines[2], "09:41:07.052000 A D: debug line");
    ASSERT_EQ(consoleRecord.debugLines.size(), 3u);
    EXPECT_EQ(consoleRecord.debugLines[1], std::make_pair(lines[1], 4));
    // Standard output gets only the warning, without time stamp and level; the info and debug
    // lines stay out of it.
    EXPECT_EQ(consoleRecord.printed, (std::vector<std::string>{"[General] careful"}));
}

TEST_F(LoggerTest, OutsideDeveloperModeAWarningGoesToTheFileOnly) {
    initLogger(false);
    Logger::instance().warning(LogModule::general, "careful");
    EXPECT_EQ(logLines().size(), 1u);
    EXPECT_TRUE(consoleRecord.debugLines.empty());
    EXPECT_TRUE(consoleRecord.printed.empty());
}

TEST_F(LoggerTest, FallsBackToTheTemporaryFolderWhenTheStateFolderFails) {
    std::filesystem::create_directories(home + "/.local");
    // A regular file under the folder's name makes creating anything below it fail, which forces
    // the fallback.
    std::ofstream(home + "/.local/state") << "a file where the folder should be";
    initLogger();
    EXPECT_EQ(std::filesystem::path(Logger::logPath()).parent_path().string(), home + "/tmp/lorewell_test_logs");
    Logger::instance().info(LogModule::general, "still written");
    EXPECT_EQ(logLines().size(), 1u);
}

// The refusal is already stored in the returned task, with no need to run the clock, and is thrown
// only when result() is called.
TEST_F(LoggerTest, ASecondInitFails) {
    initLogger();
    Task<void> again = Logger::instance().init(nullptr);
    ASSERT_TRUE(again.isDone());
    EXPECT_THROW(again.result(), std::logic_error);
}

TEST_F(LoggerTest, MissingMessageAndUnknownModuleFailContracts) {
    std::vector<std::string> failures;
    // Collects contract failures in a list so that the test can compare their texts and order.
    Contracts::setFailureCallback([&](const std::string& message) { failures.push_back(message); });
    initLogger();
    Logger::instance().atClass("Caller").info(LogModule::general, LogMessage::missing());
    Logger::instance().atClass("Caller").info(LogModule::unknown, "still written");
    EXPECT_EQ(failures, (std::vector<std::string>{"Message object is null", "Logger module unknown must not be used"}));
    const std::vector<std::string> lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "09:41:07.052000 A I: [C:Caller] [Unknown] still written");
    // The call without a message must leave no line at all, whereas the unknown module is reported
    // but its line is still written.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("[C:Caller] [General]"), std::string::npos) << line;
    }
}

TEST_F(LoggerTest, FunctionTracingNamesTheCallerInDeveloperModeOnly) {
    initLogger(false);
    Logger::instance().logFunctionEntered(Level::info);
    EXPECT_TRUE(logLines().empty());
    GlobalData::instance().general.setDevMenuEnabled(true);
    Logger::instance().logFunctionEntered(Level::info, "with extra");
    const std::vector<std::string> lines = logLines();
    // The first line is the one that enabling developer mode logs; the traced entry is the second.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("09:41:07.052000 A I: Function entered: ", 0), 0u);
    // The traced function name contains the test's name and the next check the file's name, so
    // renaming either means changing these strings.
    EXPECT_NE(lines[1].find("FunctionTracingNamesTheCallerInDeveloperModeOnly"), std::string::npos);
    EXPECT_NE(lines[1].find("logger_test.cpp:"), std::string::npos);
    // The extra text is appended after a comma: ", with extra" is 12 characters long.
    EXPECT_EQ(lines[1].substr(lines[1].size() - 12), ", with extra");
}

TEST_F(LoggerTest, WithoutAMachineIdTheFileNameSaysUnknown) {
    // Paths that this test never creates, so every lookup of device details comes back
    // empty-handed.
    DeviceInfoSources nowhere{home + "/none", home + "/none2", home + "/nodmi"};
    auto provider = std::make_shared<LinuxDeviceInfoProvider>(readLinuxDeviceInfo(nowhere));
    Task<void> init = Logger::instance().init(provider);
    time.flush();
    init.result();
    // Each missing detail reads "unknown", and the four-character id part is cut from it to
    // "unkn".
    EXPECT_EQ(std::filesystem::path(Logger::logPath()).filename().string(),
              "LW_log_1.40.0.152703_unknown-unknown_unkn_20261126-094107.log");
}

// Slashes become underscores, so "../../escape" turns into ".._.._escape" and stays one file name.
// The dots may remain, as they mean nothing without a separator. The id part is empty here, hence
// the two underscores before the date.
TEST_F(LoggerTest, DeviceTextsCannotLeaveTheLogFolder) {
    initLogger(false, "../../escape", "Model/Name");
    EXPECT_EQ(std::filesystem::path(Logger::logPath()).parent_path().string(), logFolder());
    EXPECT_EQ(std::filesystem::path(Logger::logPath()).filename().string(),
              "LW_log_1.40.0.152703_.._.._escape-Model_Name__20261126-094107.log");
}

// Some texts are not the enumerator's name, such as "AMD" or "LWMapFinder", so they cannot be
// derived from it and are pinned here.
TEST(LogModuleTest, ModuleTexts) {
    const std::pair<LogModule, const char*> cases[] = {
        {LogModule::automatedMusicDownload, "AMD"},
        {LogModule::lwServerConfig, "LWServerConfig"},
        {LogModule::lwmapCandidatesFinder, "LWMapFinder"},
        {LogModule::vornAssetMetadata, "VornAssetMetadata"},
        {LogModule::aliasService, "AliasService"},
        {LogModule::exceptionHandling, "ExceptionHandling"},
        {LogModule::vyx, "Vyx"},
        {LogModule::filemanager, "Filemanager"},
    };
    for (const auto& [module, text] : cases) {
        EXPECT_EQ(logModuleText(module), text);
    }
    // No other test prints a verbose or trace line, so their letters are checked directly.
    EXPECT_EQ(levelLetter(Level::verbose), 'V');
    EXPECT_EQ(levelLetter(Level::trace), 'T');
}

}  // namespace
}  // namespace lw::test

namespace lw {

// Runs without the fixture, so assetLoader() is not given the fixture's asset map. The list is
// matched as text, spacing included, and a missing asset must give no value rather than an empty
// string.
TEST(LoggerAssetTest, ThePackageShipsAnEmptyKeywordList) {
    const std::optional<std::string> asset = assetLoader().loadString("assets/config/logger.yaml");
    ASSERT_TRUE(asset.has_value());
    EXPECT_NE(asset->find("keywords: []"), std::string::npos);
    EXPECT_EQ(assetLoader().loadString("assets/config/absent.yaml"), std::nullopt);
}

}  // namespace lw
