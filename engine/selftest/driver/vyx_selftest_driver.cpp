// Runs the engine's built-in tests and developer routines from the command line and
// checks what their output must contain; the exit code is the verdict.
//
//   vyx_selftest unit                  the built-in unit tests: the summary reports no failure
//   vyx_selftest fade                  testFade: the envelope table
//   vyx_selftest audio <folder>        the audio component routines on Ogg files generated into the folder
//   vyx_selftest plugins [blocks]      pluginTest: its lines per plug-in and parameter
//   vyx_selftest load <folder>         loadTest on a null device against a project generated into the folder
//
// Every trace line is printed as "[channel, severity]:message".

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "audio/vyx_audio_device_null.h"
#include "control/vyx_engine.h"
#include "control/vyx_playback_manager.h"
#include "dsp/vyx_fader.h"
#include "fixtures/vyx_fixture_audio.h"
#include "fixtures/vyx_fixture_project.h"
#include "foundation/vyx_filesystem_handler.h"
#include "foundation/vyx_log_defines.h"
#include "foundation/vyx_platform.h"
#include "foundation/vyx_tracer.h"
#include "selftest/vyx_audio_component_tests.h"
#include "selftest/vyx_load_test.h"
#include "selftest/vyx_plugin_test.h"
#include "selftest/vyx_test_builders.h"
#include "selftest/vyx_unit_test.h"

using namespace Vyx::Cre;

namespace {

// Owns copies of the callback's strings, since the references handed to the callback need not
// outlive the call.
struct Line {
    std::string channel;
    VyxSeverity severity;
    std::string message;
};

// Records and prints every trace line of the given channels while it lives.
class TraceLog {
public:
    // Starts the platform first, because getCurrent() is used right after it, and sets the
    // callback before the first client is installed, so that lines written during installation are
    // recorded too. The platform runs only as long as this object, so a routine that needs it must
    // run inside the object's scope.
    explicit TraceLog(std::vector<VyxTraceClient*> clients) : m_clients(std::move(clients)) {
        VyxPlatform::startup(VyxPlatformConfig());
        VyxTracer::clear();
        // The callback captures this, so the object must stay at its address until the destructor
        // has replaced the callback.
        VyxPlatform::getCurrent()->setTraceOutputCallback(
            [this](const std::string& channel, VyxSeverity severity, const std::string& message) {
                // One lock covers both the record and the print, so lines from several threads
                // appear on screen in the order in which they are stored.
                std::lock_guard lock(m_mutex);
                m_lines.push_back({channel, severity, message});
                std::printf("[%s, %s]:%s\n", channel.c_str(), toString(severity), message.c_str());
            });
        for (VyxTraceClient* client : m_clients) {
            VyxTrace::install(client);
            // The two test channels are opened down to Info because the expected lines, such as
            // "Fader Test", are traced at that level. The others stay at Warning, which keeps
            // ordinary chatter out of the record.
            client->setLevel(client == VYX_TESTclient || client == FADER_TESTclient ? VyxSeverity::Info
                                                                                    : VyxSeverity::Warning);
        }
    }

    // Undoes the constructor roughly backwards: the clients go first, then the callback that
    // points into this object, and the platform last, because getCurrent() is still needed to
    // clear the callback.
    ~TraceLog() {
        std::fflush(stdout);
        for (VyxTraceClient* client : m_clients) VyxTrace::deinstall(client);
        VyxTracer::clear();
        VyxPlatform::getCurrent()->setTraceOutputCallback({});
        VyxPlatform::shutdown();
    }

    // Returns a copy, so that a caller can walk the lines without holding the lock while other
    // threads go on tracing.
    std::vector<Line> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    // Keeps the order of arrival, on which the checks of first, last and successive messages rely.
    // Channels are compared by name because a Line holds no client pointer.
    std::vector<std::string> messages(const VyxTraceClient* channel) const {
        std::vector<std::string> result;
        for (const Line& line : lines())
            if (line.channel == channel->getName()) result.push_back(line.message);
        return result;
    }

private:
    std::vector<VyxTraceClient*> m_clients;
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

std::vector<VyxTraceClient*> allChannels() {
    std::vector<VyxTraceClient*> clients(std::begin(kAllTraceClients), std::end(kAllTraceClients));
    // Appended so that the "Fader Test" lines counted by runAudio are captured as well.
    clients.push_back(FADER_TESTclient);
    return clients;
}

// Collects failed expectations and prints the verdict.
class Verdict {
public:
    // A failed check is only noted and the run goes on, so one run can report several failures.
    // Code that would be invalid after a failure, such as indexing into rows, has to test the
    // condition again itself.
    void check(bool condition, const std::string& what) {
        if (!condition) m_failures.push_back(what);
    }

    // Returns the process exit code, which main passes on unchanged: 0 when nothing failed, 1
    // otherwise.
    int finish(const std::string& name) const {
        for (const auto& failure : m_failures)
            std::printf("vyx_selftest %s: FAILED: %s\n", name.c_str(), failure.c_str());
        if (m_failures.empty()) std::printf("vyx_selftest %s: OK\n", name.c_str());
        return m_failures.empty() ? 0 : 1;
    }

private:
    std::vector<std::string> m_failures;
};

// rfind with start position 0 can match only at the very beginning, so this is a prefix test that
// does not search the rest of the message.
size_t countStarting(const std::vector<std::string>& messages, const std::string& prefix) {
    return static_cast<size_t>(
        std::count_if(messages.begin(), messages.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; }));
}

// The pattern must cover the whole message, not a part of it: "={43}" accepts 43 equals signs and
// rejects 44.
size_t countMatching(const std::vector<std::string>& messages, const std::string& pattern) {
    const std::regex expression(pattern);
    return static_cast<size_t>(std::count_if(messages.begin(), messages.end(),
                                             [&](const std::string& m) { return std::regex_match(m, expression); }));
}

// ---- unit -------------------------------------------------------------------

int runUnit() {
    // Must exist before runTests(), since only lines traced during its lifetime are recorded.
    TraceLog log(allChannels());
    runTests();
    const auto messages = log.messages(VYX_TESTclient);
    Verdict verdict;
    verdict.check(!messages.empty() && messages.front() == "Start All Tests", "the run opens with \"Start All Tests\"");
    // Group 1 is the number of checks, group 2 the number of failures: "total checks : 120 FAILED:
    // 0" yields "120" and "0".
    const std::regex summary(R"(Tests Completed, time consumed:\d+\[ms\], total checks : (\d+) FAILED: (\d+))");
    std::smatch match;
    // any_of stops at the first hit, so match keeps that line's groups. They point into the string
    // inside messages, which therefore has to stay alive and unchanged until the groups have been
    // read.
    const bool found = std::any_of(messages.begin(), messages.end(),
                                   [&](const std::string& m) { return std::regex_match(m, match, summary); });
    verdict.check(found, "the summary line is written");
    if (found) {
        // A run without any check would also report zero failures, so the count itself must be
        // positive.
        verdict.check(std::stoi(match[1].str()) > 0, "the run made checks");
        verdict.check(match[2].str() == "0", "the summary reports no failure");
    }
    verdict.check(countStarting(messages, "!!! Test") == 0, "no check failed");
    // The test objects are locals of runTests() and are gone by now; an entry still in the
    // registry would point to a destroyed test.
    verdict.check(VyxUnitTest::getAllTests().empty(), "the built-in tests leave the registry");
    return verdict.finish("unit");
}

// ---- fade -------------------------------------------------------------------

int runFade() {
    std::ostringstream captured;
    // testFade writes to std::cout, so its buffer is swapped for a string while it runs. The old
    // buffer has to be back before captured is destroyed, or std::cout would be left writing to a
    // dead object.
    std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
    testFade();
    std::cout.rdbuf(previous);
    // Passes the table on to the real output, so that the developer still sees it.
    std::cout << captured.str() << std::flush;

    std::vector<std::string> rows;
    std::istringstream stream(captured.str());
    // The newline after the last value produces no extra empty row, so 110 printed values give
    // exactly 110 rows.
    for (std::string row; std::getline(stream, row);) rows.push_back(row);

    Verdict verdict;
    verdict.check(rows.size() == 110, "110 lines, one per sample (got " + std::to_string(rows.size()) + ")");
    // Tested again because the comparisons below index up to row 109 without a bounds check.
    if (rows.size() == 110) {
        // Both ends are inclusive, and rows are compared as text with two decimals, not as numbers
        // with a tolerance.
        auto expect = [&](int from, int to, const char* text) {
            for (int i = from; i <= to; ++i)
                verdict.check(rows[static_cast<size_t>(i)] == text, "position " + std::to_string(i) + " prints " +
                                                                        text + " (got " + rows[static_cast<size_t>(i)] +
                                                                        ")");
        };
        // The gain rises over samples 0 to 40, stays at 1 up to 60 and falls until 100. "0.00"
        // means only that the gain rounds to zero, so rows 1 to 8 may still hold a small value
        // below 0.005.
        expect(0, 8, "0.00");
        expect(9, 9, "0.01");
        expect(15, 15, "0.02");
        expect(20, 20, "0.04");
        expect(25, 25, "0.10");
        expect(30, 30, "0.22");
        expect(35, 35, "0.47");
        expect(36, 36, "0.55");
        expect(39, 39, "0.86");
        expect(40, 60, "1.00");
        // Falling rows pair with rising ones as 60 + k and 40 - k: 61 with 39, 65 with 35, 91 with
        // 9.
        expect(61, 61, "0.86");
        expect(65, 65, "0.47");
        expect(70, 70, "0.22");
        expect(80, 80, "0.04");
        expect(91, 91, "0.01");
        expect(92, 109, "0.00");
        // The fade-out mirrors the fade-in.
        for (int k = 0; k <= 40; ++k) expect(60 + k, 60 + k, rows[static_cast<size_t>(40 - k)].c_str());
    }
    return verdict.finish("fade");
}

// ---- audio components -------------------------------------------------------

bool writeOgg(const std::string& path, Vyx::Fixtures::Waveform waveform, uint64_t frames) {
    // Fields not set here keep the defaults of SignalSpec.
    Vyx::Fixtures::SignalSpec spec;
    spec.waveform = waveform;
    spec.channels = 2;
    spec.frames = frames;
    return Vyx::Fixtures::writeFile(path, Vyx::Fixtures::encodeOggVorbis(Vyx::Fixtures::synthesize(spec)));
}

// Runs once per resource folder. Three of these routines open one Ogg file each (testOGG,
// testVyxAudioClip and testVyxAudioClipCached), and runAudio's count of failed opens depends on
// that; adding a routine that opens a file changes the expected number.
void runAudioRoutines() {
    testOGG();
    testRingBuffer();
    testVyxAudioClip();
    testVyxAudioClipCached();
    faderValueTest();
    testCriticalSection();
    parameterTest();
    luaTest();
}

// Runs the same routines over three folders: one with long files, one with files of 300 frames and
// one that this function never creates, which exercises the path for files that cannot be opened.
int runAudio(const std::string& folder) {
    Verdict verdict;
    const std::string shortFolder = folder + "/short";
    std::filesystem::create_directories(shortFolder);
    // 96000 frames lead testOGG through 187 full chunks of 512 and a last one of 256.
    verdict.check(writeOgg(folder + "/median_test.ogg", Vyx::Fixtures::Waveform::Sine, 2 * 48000),
                  "median_test.ogg written");
    // 48000 frames put every position used by the clip tests inside the file; their tail read
    // starts at 47500.
    verdict.check(writeOgg(folder + "/layer.ogg", Vyx::Fixtures::Waveform::Noise, 48000), "layer.ogg written");
    // Shorter than one read of the clip tests: their reads near the end must stay inside.
    verdict.check(writeOgg(shortFolder + "/median_test.ogg", Vyx::Fixtures::Waveform::Sine, 300),
                  "short median_test.ogg written");
    verdict.check(writeOgg(shortFolder + "/layer.ogg", Vyx::Fixtures::Waveform::Clicks, 300),
                  "short layer.ogg written");

    TraceLog log(allChannels());
    for (const std::string& resources : {folder, shortFolder, folder + "/missing"}) {
        std::printf("-- test resources: %s\n", resources.c_str());
        setTestResourcesFolder(resources);
        runAudioRoutines();
    }

    const auto fader = log.messages(FADER_TESTclient);
    verdict.check(std::count(fader.begin(), fader.end(), "Fader Test") == 3,
                  "faderValueTest writes \"Fader Test\" on each run");
    // Only the missing folder may fail to open its files.
    const auto render = log.messages(VYX_RENDERclient);
    // One failure for each routine that opens a file, from the missing folder alone. A failed open
    // in either of the other folders would push the count above three.
    verdict.check(countStarting(render, "OGG Reader open failed!") == 3,
                  "only the three readers of the missing folder fail to open");
    return verdict.finish("audio");
}

// ---- plug-ins ---------------------------------------------------------------

int runPlugins(int blocks) {
    TraceLog log(allChannels());
    // A positive count goes straight to testPluginsWithBlocks, so the start and end lines are
    // written here; that way the checks below hold for both branches.
    if (blocks > 0) {
        VYX_TESTclient->traces(VyxSeverity::Info, std::string("Test pluginTest start"));
        testPluginsWithBlocks(blocks);
        VYX_TESTclient->traces(VyxSeverity::Info, std::string("Test pluginTest end"));
    } else {
        pluginTest();
    }
    const auto messages = log.messages(VYX_TESTclient);
    Verdict verdict;
    verdict.check(!messages.empty() && messages.front() == "Test pluginTest start",
                  "opens with \"Test pluginTest start\"");
    verdict.check(!messages.empty() && messages.back() == "Test pluginTest end", "closes with \"Test pluginTest end\"");

    // Expected plug-ins in the order in which they are tested, each with its number of parameters;
    // the numbers add up to 30. A plug-in that gains a parameter or changes its place needs its
    // entry here changed too.
    const std::vector<std::pair<std::string, int>> plugins = {
        {"Soft Clipper", 3},         {"Main Limiter", 7},       {"Dither", 7},      {"VyxShapeTschebyFilterV2", 4},
        {"VyxShapeSimpleFilter", 2}, {"VyxShapeDistortion", 4}, {"VyxShapePan", 2}, {"VyxShapeVol", 1}};
    std::vector<std::string> starts;
    for (const auto& m : messages)
        if (m.rfind("Test plugin:", 0) == 0) starts.push_back(m);
    verdict.check(starts.size() == plugins.size(), "one start line per plug-in");
    int parameters = 0;
    // Bounded by both sizes, so missing start lines fail a check instead of reading past the end;
    // parameters then covers only the plug-ins compared.
    for (size_t i = 0; i < plugins.size() && i < starts.size(); ++i) {
        verdict.check(starts[i] == "Test plugin:" + plugins[i].first + " start",
                      "plug-in " + plugins[i].first + " in order");
        parameters += plugins[i].second;
    }
    verdict.check(countMatching(messages, "={43}") == plugins.size(), "one line of 43 equals signs per plug-in");
    // At least one line rather than exactly one, because several plug-ins share a count: 7, 4 and
    // 2 each occur twice. The next check fixes the total.
    for (const auto& [id, count] : plugins)
        verdict.check(
            std::count(messages.begin(), messages.end(), "Test parameter count:" + std::to_string(count)) >= 1,
            id + " reports " + std::to_string(count) + " parameters");
    verdict.check(countStarting(messages, "Test parameter count:") == plugins.size(),
                  "one parameter count per plug-in");
    // With all eight plug-ins present this is 5 * 30 = 150 lines.
    verdict.check(countStarting(messages, "Test parameter name:") == static_cast<size_t>(5 * parameters),
                  "five set-and-read lines per parameter (" + std::to_string(5 * parameters) + ")");
    // The literal parts, unusual spelling included, have to equal the traced text letter for
    // letter.
    verdict.check(
        countMatching(messages, "Test audio processing \\d+ times of .+ Reult: time\\[ms\\]:\\d+") == plugins.size(),
        "one timing line per plug-in");
    // The timing line begins with this prefix as well, so eight plug-ins give 16 lines: eight
    // timing lines and eight others.
    verdict.check(countStarting(messages, "Test audio processing ") == 2 * plugins.size(),
                  "two processing lines per plug-in");
    verdict.check(countStarting(messages, "Test parameter index missmatch!") == 0, "every parameter index is found");
    // "Enable" of the first three is traced off and on.
    verdict.check(countStarting(messages, "Test parameter name:Enable value min set:0 get:0") == 3, "Enable goes off");
    verdict.check(countStarting(messages, "Test parameter name:Enable value max set:1 get:1") == 3, "Enable goes on");
    // A span of 1 halves to 0 in whole units.
    verdict.check(countStarting(messages, "Test parameter name:Enable value middle set:0 get:0") == 3,
                  "the middle of Enable is 0");
    return verdict.finish("plugins");
}

// ---- load -------------------------------------------------------------------

int runLoad(const std::string& folder) {
    Verdict verdict;
    // Deletes the folder with everything in it, so the argument must name a folder that may be
    // lost. Starting empty keeps files of an earlier run out of the project.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);

    // Comes before the next line because its constructor starts the platform that getCurrent()
    // returns.
    TraceLog log(allChannels());
    VyxPlatform::getCurrent()->getFilesystemHandler()->setResourcesDirectory(folder);
    Vyx::Fixtures::ProjectSpec spec;
    // VyxLoadTest requests the project under this id, so the generated one has to carry it.
    spec.id = VyxLoadTest::kProjectId;
    spec.pages = 2;
    verdict.check(!Vyx::Fixtures::writeProject(folder, spec).empty(), "the project is written");

    constexpr int kBlock = 512;
    auto engine = std::make_unique<VyxEngine>();
    engine->startUp(VyxEngineConfig(VyxEngineConfig::Normal, 2, true));
    // Block size and sample rate are the same as those given to the device below.
    engine->prepareToPlay(kBlock, 48000.0);
    VyxAudioDeviceNull device;
    device.init(2, 48000, kBlock);
    VyxEngine* pulled = engine.get();
    // The callback holds a plain pointer to the engine, so the device has to be stopped before the
    // engine is shut down and destroyed.
    device.start([pulled](int channels, float** data, int frames) { pulled->getAudioBuffer(channels, data, frames); });
    device.startPacedThread();

    // Blocks this thread for all ten cycles, which with a pause of two seconds each takes at least
    // 20 seconds.
    loadTest(engine->getPlaybackManager()->getControl());

    device.stop();
    device.deinit();
    engine->shutDown();
    engine.reset();

    const auto messages = log.messages(VYX_TESTclient);
    const auto first = std::find(messages.begin(), messages.end(), "Test loadTest start");
    const auto last = std::find(messages.begin(), messages.end(), "Test loadTest end");
    verdict.check(first != messages.end() && last != messages.end() && first < last, "framed by start and end lines");
    // Building inner from the two iterators is valid only if both were found and the start
    // precedes the end.
    if (first != messages.end() && last != messages.end() && first < last) {
        const std::vector<std::string> inner(first + 1, last);
        // Ten cycles of five lines. Warnings of the load test go to the same channel, so a timeout
        // or a skipped cycle changes this count and shifts the lines after it out of step.
        verdict.check(inner.size() == 50, "fifty timing lines (got " + std::to_string(inner.size()) + ")");
        // The steps in the order in which VyxLoadTest::test() traces them. The fixed 1 after
        // "Selected" and "Destroy" demands that both calls succeeded, and the page count must be
        // that of the generated project.
        const std::vector<std::string> cycle = {
            R"(Loading Model: Time\[ms\]:-?\d+)",
            "Create Playback Object for Pages:" + std::to_string(spec.pages) + R"( Time\[ms\]:-?\d+)",
            R"(Playback Selected:1 Time\[us\]:-?\d+)",
            R"(Playback Destroy:1 Time\[us\]:-?\d+)",
            R"(Unload Model: Time\[us\]:-?\d+)",
        };
        for (size_t i = 0; i < inner.size(); ++i)
            verdict.check(std::regex_match(inner[i], std::regex(cycle[i % cycle.size()])),
                          "line " + std::to_string(i + 1) + " is step " + std::to_string(i % cycle.size() + 1) +
                              " of its cycle: " + inner[i]);
    }
    return verdict.finish("load");
}

int usage() {
    std::fprintf(stderr, "usage: vyx_selftest unit | fade | audio <folder> | plugins [blocks] | load <folder>\n");
    // Differs from the 1 of a failed test, so a caller can tell a wrong command line from a failed
    // check.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    if (mode == "unit") return runUnit();
    if (mode == "fade") return runFade();
    // atoi gives 0 for text that is not a number, which selects pluginTest() just as a missing
    // argument does.
    if (mode == "plugins") return runPlugins(argc > 2 ? std::atoi(argv[2]) : 0);
    // The remaining modes need a folder, so the modes that can do without one are handled above
    // this line.
    if (argc < 3) return usage();
    if (mode == "audio") return runAudio(argv[2]);
    if (mode == "load") return runLoad(argv[2]);
    return usage();
}
