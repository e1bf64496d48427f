/*
 * Checks the functions a script can call to reach the engine: how they convert their arguments,
 * what they pass on and how they fail. A script text runs as a chunk when its context is
 * initialised, and a recording adapter behind the callbacks keeps each call with its path, value,
 * fade, index and fast flag. Tests compare those records, or use setPluginParameterValue with the
 * path 'probe' to get a value out of the script. Failures inside a script show up as trace lines
 * and a context without an interpreter.
 */
#include "scripting/vyx_lua_callbacks.h"

#include <gtest/gtest.h>

#include "scripting_test_support.h"
#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using testing::ProbedContext;
using testing::RecordingLuaAdapter;
using testing::TraceCapture;

using Call = RecordingLuaAdapter::Call;

// Runs the text as a script's chunk and returns what reached the adapter.
std::vector<Call> run(const std::string& chunk) {
    // The chunk runs inside init, so the calls are complete when it returns. They are returned as
    // a copy because the adapter does not outlive this function.
    ProbedContext probed(chunk);
    probed.context->init();
    return probed.adapter->calls;
}

TEST(LuaCallbacksTest, ArgumentsAreConvertedClampedAndDefaulted) {
    struct Case {
        const char* script;
        Call expected;
    };
    // Values are limited to 0 to 1 and a NaN becomes 0, but setPluginParameterValue passes 3 on
    // unchanged. Volume fades keep 16 bits, so 70000 arrives as 4464; the plugin index keeps 8, so
    // 258 arrives as 2. Instant selections also stop at 10000: 65536 + 500 gives 500, while 20000,
    // -1 and 1e300 give 10000. A path ends at its first zero byte.
    const Case cases[] = {
        {"setParameter('x', 3)", {"setParameter", "x", 1.0f}},
        {"setParameter('x', -3)", {"setParameter", "x", 0.0f}},
        {"setParameter('x', 0/0)", {"setParameter", "x", 0.0f}},
        {"setVolumeSelf()", {"setVolume", "", 0.0f, 0}},
        {"setPanSelf()", {"setPan", "", 0.5f, 0}},
        {"setVolumeSelf(0.4, 300)", {"setVolume", "", 0.4f, 300}},
        {"setVolume('m')", {"setVolume", "m", 0.0f, 0}},
        {"setVolume('m', 2, 70000)", {"setVolume", "m", 1.0f, 70000 & 0xFFFF}},
        {"setPan('m')", {"setPan", "m", 0.5f, 0}},
        {"setWidth('m')", {"setWidth", "m", 0.5f, 0}},
        {"setWidth('m', nil, 12.9)", {"setWidth", "m", 0.5f, 12}},
        {"setPluginParameter('m.fx')", {"setPluginParameter", "m.fx", 0.5f, 0, 0}},
        {"setPluginParameter('m.fx', 258, 3, 7)", {"setPluginParameter", "m.fx", 1.0f, 7, 2}},
        {"setPluginParameterValue('m.fx', 1, 3)", {"setPluginParameterValue", "m.fx", 3.0f, 0, 1}},
        {"selectModuleAdaptive('m')", {"selectModuleAdaptive", "m", 0.0f, 0, 0, false}},
        {"selectModuleAdaptiveFast('m')", {"selectModuleAdaptive", "m", 0.0f, 0, 0, true}},
        {"selectModuleInstant('m', 65536 + 500)", {"selectModuleInstant", "m", 0.0f, 500}},
        {"selectModuleInstant('m', 20000)", {"selectModuleInstant", "m", 0.0f, 10000}},
        {"selectModuleInstant('m', -1)", {"selectModuleInstant", "m", 0.0f, 10000}},
        {"selectModuleInstant('m', 0/0)", {"selectModuleInstant", "m", 0.0f, 0}},
        {"selectModuleInstant('m', 1e300)", {"selectModuleInstant", "m", 0.0f, 10000}},
        {"selectModuleInstant('m')", {"selectModuleInstant", "m", 0.0f, 0}},
        {"selectPatternAdaptive('p')", {"selectPatternAdaptive", "p"}},
        {"selectPatternInstant('p', 65536 + 500)", {"selectPatternInstant", "p", 0.0f, 500}},
        {"selectPatternInstant('p', 20000)", {"selectPatternInstant", "p", 0.0f, 10000}},
        {"setVolume('ab\\0cd', 0.5)", {"setVolume", "ab", 0.5f, 0}},
    };
    for (const auto& c : cases) {
        const auto calls = run(c.script);
        // Exactly one call is required before its fields are read, since a script that failed
        // would leave the list empty.
        ASSERT_EQ(calls.size(), 1u) << c.script;
        const Call& call = calls[0];
        EXPECT_EQ(call.name, c.expected.name) << c.script;
        EXPECT_EQ(call.path, c.expected.path) << c.script;
        EXPECT_FLOAT_EQ(call.value, c.expected.value) << c.script;
        EXPECT_EQ(call.fade, c.expected.fade) << c.script;
        EXPECT_EQ(call.index, c.expected.index) << c.script;
        EXPECT_EQ(call.fast, c.expected.fast) << c.script;
    }
}

TEST(LuaCallbacksTest, AnEmptyPathDoesNothing) {
    // The last script's path starts with a zero byte, so it reads as empty although its Lua length
    // is 2.
    for (const char* script : {"setParameter('', 1)", "getParameter('')", "setVolume('')", "setPan('', 1)",
                               "setWidth('')", "setPluginParameter('')", "setPluginParameterValue('')",
                               "selectModuleAdaptive('')", "selectModuleAdaptiveFast('')", "selectModuleInstant('')",
                               "selectPatternAdaptive('')", "selectPatternInstant('')", "setVolume('\\0x')"})
        EXPECT_TRUE(run(script).empty()) << script;
}

TEST(LuaCallbacksTest, WithoutAdapterNothingHappensAndGetParameterGivesZero) {
    TraceCapture capture({VYX_LUAclient});
    // The checks sit in the script itself: a failed assert would trace an error and cost the
    // context its interpreter, so an interpreter and no trace lines mean that each assert held.
    // Random numbers need no adapter, hence getRngInt still gives 3.
    VyxLuaContext context("page", std::make_shared<VyxLuaScripts>("assert(getParameter('x') == 0)\n"
                                                                  "setVolume('m', 1) selectPatternWalk('', {'a'})\n"
                                                                  "assert(getRngInt(3, 3) == 3)"));
    // The callbacks have to be installed before init, because init already runs the chunk that
    // calls them.
    context.installCallbacks(new VyxLuaCallbacksElement(nullptr));
    context.init();
    EXPECT_TRUE(context.hasInterpreter());
    EXPECT_TRUE(capture.lines().empty());
}

TEST(LuaCallbacksTest, GetParameterReturnsTheAdaptersValueWidened) {
    ProbedContext probed("setPluginParameterValue('probe', 0, getParameter('m.mood') * 2)");
    probed.adapter->values["m.mood"] = 0.3f;
    probed.context->init();
    ASSERT_EQ(probed.adapter->probes().size(), 1u);
    // An exact comparison works here: the float 0.3 widens to a double without loss, doubling it
    // only changes the exponent, and the result fits a float again.
    EXPECT_EQ(probed.adapter->probes()[0], static_cast<float>(static_cast<double>(0.3f) * 2.0));
}

TEST(LuaCallbacksTest, RandomIntegersStayInTheirTruncatedRangeAsFloats) {
    // Both bounds are cut towards zero before drawing. From 2.9 and 2.1 both become 2, so b can
    // only be 2; -1.5 becomes -1, which leaves -1, 0 and 1 for c. The draw of -1 is reported
    // through the probe, and 200 turns make missing it all but impossible.
    ProbedContext probed(
        "for i = 1, 200 do\n"
        "  local a = getRngInt(1, 6)\n"
        "  local b = getRngInt(2.9, 2.1)\n"
        "  local c = getRngInt(-1.5, 1)\n"
        "  assert(math.type(a) == 'float' and math.type(b) == 'float')\n"
        "  assert(a >= 1 and a <= 6 and a == math.floor(a))\n"
        "  assert(b == 2)\n"
        "  assert(c >= -1 and c <= 1)\n"
        "  if c == -1 then setPluginParameterValue('probe', 0, c) end\n"
        "end");
    TraceCapture capture({VYX_LUAclient});
    probed.context->init();
    // A failed assert in the chunk removes the interpreter, and the last trace line then names the
    // reason.
    EXPECT_TRUE(probed.context->hasInterpreter()) << (capture.messages().empty() ? "" : capture.messages().back());
    EXPECT_FALSE(probed.adapter->probes().empty()) << "-1.5 truncates to -1, which is drawn";
}

TEST(LuaCallbacksTest, RandomWithMinimumAboveMaximumSwapsTheBoundsAndTraces) {
    TraceCapture capture({VYX_LUAclient});
    // The bounds are cut to whole numbers before they are compared and traced, so 7.9 and -2.5
    // appear as 7 and -2. Each swapped call writes its own warning: 50 from the loop and one from
    // the last line make 51.
    ProbedContext probed(
        "for i = 1, 50 do local v = getRngInt(5, 2) assert(v >= 2 and v <= 5) end\n"
        "assert(getRngInt(7.9, -2.5) <= 7)");
    probed.context->init();
    EXPECT_TRUE(probed.context->hasInterpreter());
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 51u);
    EXPECT_EQ(messages[0], "getRngInt minimum 5 greater than maximum 2, bounds swapped!");
    EXPECT_EQ(messages[50], "getRngInt minimum 7 greater than maximum -2, bounds swapped!");
    EXPECT_EQ(capture.lines()[0].severity, VyxSeverity::Warning);
}

TEST(LuaCallbacksTest, WalkTakesTextsAndNumbersSkipsNilsAndAcceptsAnEmptyPath) {
    // Numbers arrive as the text Lua gives them, 2 and 2.5. The nil in the second list is passed
    // over instead of ending it, so 'y' still arrives. The third walk has an empty list and makes
    // no call, which leaves two calls for three walks.
    const auto calls =
        run("selectPatternWalk('m', {'a', 2, 2.5, 'b'})\n"
            "local holes = {} holes[1] = 'x' holes[3] = 'y'\n"
            "selectPatternWalk('', {'x', nil, 'y'})\n"
            "selectPatternWalk('m', {})");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].path, "m");
    EXPECT_EQ(calls[0].ids, (std::vector<std::string>{"a", "2", "2.5", "b"}));
    EXPECT_EQ(calls[1].path, "");
    EXPECT_EQ(calls[1].ids, (std::vector<std::string>{"x", "y"}));
}

TEST(LuaCallbacksTest, ArgumentErrorsEndTheCallWithTheInterpretersText) {
    struct Case {
        const char* script;
        const char* error;
    };
    // The nested table is reported as argument #-1 because the number in Lua's message is the
    // stack index at which the element was checked, not a place in the script's argument list.
    const Case cases[] = {
        {"setParameter()", "bad argument #1 to 'setParameter' (string expected, got no value)"},
        {"setParameter('x')", "bad argument #2 to 'setParameter' (number expected, got no value)"},
        {"getRngInt(1)", "bad argument #2 to 'getRngInt' (number expected, got no value)"},
        {"setVolume('m', 'loud')", "bad argument #2 to 'setVolume' (number expected, got string)"},
        {"selectPatternWalk('m', 'a')", "selectPatternWalk expects a list of string arrays!"},
        {"selectPatternWalk('m')", "selectPatternWalk expects a list of string arrays!"},
        {"selectPatternWalk('m', {'a', {}})", "bad argument #-1 to 'selectPatternWalk' (string expected, got table)"},
    };
    for (const auto& c : cases) {
        TraceCapture capture({VYX_LUAclient});
        ProbedContext probed(c.script);
        probed.context->init();
        EXPECT_TRUE(probed.adapter->calls.empty()) << c.script;
        const auto messages = capture.messages();
        // A failing chunk writes four lines: the status, the error text and two that report the
        // failed initialisation.
        ASSERT_EQ(messages.size(), 4u) << c.script;
        EXPECT_EQ(messages[0], "lua status:LUA_ERRRUN") << c.script;
        // Lua names the chunk by its own source text. These scripts are one short line each, so
        // the text appears whole in the message instead of being cut.
        EXPECT_EQ(messages[1], std::string("lua error:[string \"") + c.script + "\"]:1: " + c.error) << c.script;
    }
}

TEST(LuaCallbacksTest, TheAdapterIsOwnedAndReplaced) {
    // Works with bare pointers on purpose of ownership: installing the second adapter has to free
    // the first, while installing the second again must leave it alone, or getAdapter would return
    // freed memory. Deleting the callbacks then frees the second. Registering with no interpreter
    // has to do nothing.
    auto* callbacks = new VyxLuaCallbacksElement(nullptr);
    callbacks->installAdapter(new RecordingLuaAdapter);
    auto* second = new RecordingLuaAdapter;
    callbacks->installAdapter(second);
    EXPECT_EQ(callbacks->getAdapter(), second);
    callbacks->installAdapter(second);
    EXPECT_EQ(callbacks->getAdapter(), second);
    callbacks->registerCallbacks(nullptr);
    delete callbacks;  // the sanitizer build sees a lost or doubly freed adapter
}

}  // namespace
}  // namespace Vyx::Cre
