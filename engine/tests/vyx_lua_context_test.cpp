/*
 * Runs small Lua scripts through a script context and checks when their functions run, what they
 * can reach and how a failing call ends. A chunk runs when the context is initialised, prepare at
 * each preparation, and the script's init ahead of update in the first update after that. Scripts
 * report through setPluginParameterValue('probe', ...), which a recording adapter stores, and
 * errors come back as trace lines. Globals outlive a failed call, so a later init can still report
 * them. The last tests run updates under a time share, where a call can outlast its pass.
 */
#include "scripting/vyx_lua_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "foundation/vyx_script_time_share.h"
#include "foundation/vyx_thread.h"
#include "scripting/vyx_script_threads.h"

#include "scripting_test_support.h"
#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using testing::isBudgetError;
using testing::ProbedContext;
using testing::setScript;
using testing::TraceCapture;

using Strings = std::vector<std::string>;

// Loads the script and prepares the context, as the render node does before its
// first block.
ProbedContext prepared(const std::string& source) {
    // The context's init loads the text and runs the chunk. The script's own init function has not
    // run when this returns; it waits for the first update.
    ProbedContext probed(source);
    probed.context->init();
    probed.context->prepare();
    return probed;
}

TEST(LuaFactoryTest, OnlyProjectsPagesAndModulesWithScriptTextGetAContext) {
    auto page = std::make_shared<VyxPage>();
    // The page's id later becomes the context's name, which is the name that appears in traced
    // script errors.
    page->setId("calm");
    EXPECT_EQ(VyxLuaFactory::createContext(page), nullptr) << "no script record";
    setScript(page, "");
    EXPECT_EQ(VyxLuaFactory::createContext(page), nullptr) << "empty script";
    setScript(page, "x = 1");
    auto context = VyxLuaFactory::createContext(page);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->getName(), "calm");
    // Creating a context only stores the script. There is no interpreter, and none of the entry
    // functions is known, until init has run the chunk.
    EXPECT_FALSE(context->hasInterpreter());
    EXPECT_FALSE(context->hasInit() || context->hasPrepare() || context->hasUpdate() || context->isPrepared());
    for (std::shared_ptr<VyxBase> object :
         std::vector<std::shared_ptr<VyxBase>>{std::make_shared<VyxProject>(), std::make_shared<VyxModule>()}) {
        setScript(object, "x = 1");
        EXPECT_NE(VyxLuaFactory::createContext(object), nullptr);
    }
    // A pattern, a bare model and a null object give no context, so callers have to expect null
    // from the factory.
    EXPECT_EQ(VyxLuaFactory::createContext(std::make_shared<VyxPattern>()), nullptr);
    EXPECT_EQ(VyxLuaFactory::createContext(std::make_shared<VyxModel>()), nullptr);
    EXPECT_EQ(VyxLuaFactory::createContext(nullptr), nullptr);
}

TEST(LuaContextTest, StatusNames) {
    // 0 and 1 are Lua's success and yield statuses, not errors, so they share the fallback name
    // with the unknown 7.
    const std::pair<int, const char*> names[] = {{2, "LUA_ERRRUN"},  {3, "LUA_ERRSYNTAX"}, {4, "LUA_ERRMEM"},
                                                 {5, "LUA_ERRGCMM"}, {6, "LUA_ERRERR"},    {0, "LUA_UKNOWN"},
                                                 {1, "LUA_UKNOWN"},  {7, "LUA_UKNOWN"}};
    for (const auto& [status, name] : names) EXPECT_STREQ(vyxLuaStatusName(status), name) << status;
}

TEST(LuaContextTest, SyntaxErrorIsTracedAndTheNodePlaysWithoutScript) {
    TraceCapture capture({VYX_LUAclient});
    // The percent sign is there because the source is traced in full: used as a format string, the
    // text would come out changed.
    const std::string source = "function update( 100% end";
    ProbedContext probed(source);
    probed.context->init();
    EXPECT_EQ(capture.messages(), (Strings{"LUA load script invalid ! Lua error:LUA_ERRSYNTAX",
                                           "LUA script invalid:\n" + source, "lua script 'page' init failed!"}));
    for (const auto& line : capture.lines()) {
        EXPECT_EQ(line.channel, "VYX_LUA");
        EXPECT_EQ(line.severity, VyxSeverity::Error);
    }
    EXPECT_FALSE(probed.context->hasInterpreter());
    // After a failed load each entry call has to be harmless, because a caller may go on preparing
    // and updating the context. The count staying at three shows that no further error is traced.
    probed.context->prepare();
    probed.context->update();
    EXPECT_FALSE(probed.context->executeUpdate());
    EXPECT_EQ(capture.messages().size(), 3u) << "a failed context never calls the script";
}

TEST(LuaContextTest, ErrorWhileRunningTheChunk) {
    TraceCapture capture({VYX_LUAclient});
    // Here the text compiles and fails only when run, so the status is LUA_ERRRUN and the source
    // is not traced. The '%s' in the error has to arrive untouched.
    ProbedContext probed("error('100%s broken')");
    probed.context->init();
    EXPECT_EQ(capture.messages(),
              (Strings{"lua status:LUA_ERRRUN", "lua error:[string \"error('100%s broken')\"]:1: 100%s broken",
                       "LUA initialize scripts:page fails !", "lua script 'page' init failed!"}));
    EXPECT_FALSE(probed.context->hasInterpreter());
}

TEST(LuaContextTest, BinaryChunksAreRefused) {
    TraceCapture capture({VYX_LUAclient});
    // An escape character followed by "Lua" marks a precompiled chunk. Lua's loader does not
    // verify bytecode, so such a chunk is turned down as a syntax error instead of being run.
    ProbedContext probed(std::string("\x1bLua\x53") + std::string(40, 'x'));
    probed.context->init();
    ASSERT_FALSE(capture.messages().empty());
    EXPECT_EQ(capture.messages()[0], "LUA load script invalid ! Lua error:LUA_ERRSYNTAX");
    EXPECT_FALSE(probed.context->hasInterpreter());

    // A script could also build bytecode itself with string.dump and pass it to load. With mode
    // 'b' asked for, load has to return nil, which the script reports as 1.
    auto viaLoad = prepared(
        "function update()\n"
        "  local f, message = load(string.dump(function() return 1 end), 'x', 'b')\n"
        "  setPluginParameterValue('probe', 0, f == nil and 1 or 0)\n"
        "end");
    viaLoad.context->update();
    EXPECT_EQ(viaLoad.adapter->probes(), std::vector<float>{1.0f}) << "load compiles text only";
}

TEST(LuaContextTest, ScriptWithoutEntryFunctionsRunsItsChunkOnce) {
    // The chunk runs during init, which accounts for the single probe. Four updates and a second
    // preparation after it have no function to call and do not run the chunk again.
    auto probed = prepared("setPluginParameterValue('probe', 0, 1)");
    EXPECT_TRUE(probed.context->hasInterpreter());
    EXPECT_FALSE(probed.context->hasPrepare() || probed.context->hasInit() || probed.context->hasUpdate());
    for (int i = 0; i < 3; ++i) probed.context->update();
    probed.context->prepare();
    probed.context->update();
    EXPECT_EQ(probed.adapter->probes().size(), 1u);
}

TEST(LuaContextTest, EntryFunctionsDefinedLaterDoNotCount) {
    // Which entry functions exist is noted once the chunk has run. The update defined inside
    // prepare comes after that, so it is not called even though the global exists.
    auto probed = prepared("function prepare() function update() setPluginParameterValue('probe', 0, 1) end end");
    EXPECT_TRUE(probed.context->hasPrepare());
    EXPECT_FALSE(probed.context->hasUpdate());
    probed.context->update();
    EXPECT_TRUE(probed.adapter->probes().empty());
}

TEST(LuaContextTest, InitAndUpdateReceiveSampleTimeZeroAndPrepareNothing) {
    // Each function reports a number that names it. Prepare sends its argument count, 0; init
    // sends 10 plus 1 for a correct table, 11; update sends 20 plus 1, 21. The sequence 0, 11, 21,
    // 21 also shows that init runs once, ahead of the first update.
    auto probed = prepared(
        "function prepare(...) setPluginParameterValue('probe', 0, select('#', ...)) end\n"
        "local function check(t)\n"
        "  return (type(t) == 'table' and t.sample_time == 0 and math.type(t.sample_time) == 'integer') and 1 or 0\n"
        "end\n"
        "function init(t) setPluginParameterValue('probe', 0, 10 + check(t)) end\n"
        "function update(t) setPluginParameterValue('probe', 0, 20 + check(t)) end");
    probed.context->update();
    probed.context->update();
    EXPECT_EQ(probed.adapter->probes(), (std::vector<float>{0, 11, 21, 21}));
    EXPECT_TRUE(probed.context->isInitDone());
}

TEST(LuaContextTest, EveryPreparationRunsPrepareAndInitAgainWhileGlobalsPersist) {
    // The first preparation sends 1 and the init after it 101. The second update sends nothing,
    // and a new preparation gives 2 and then 102, because count lives on in the same interpreter.
    auto probed = prepared(
        "count = 0\n"
        "function prepare() count = count + 1 setPluginParameterValue('probe', 0, count) end\n"
        "function init() setPluginParameterValue('probe', 0, 100 + count) end\n"
        "function update() end");
    probed.context->update();
    probed.context->update();
    probed.context->prepare();
    probed.context->update();
    EXPECT_EQ(probed.adapter->probes(), (std::vector<float>{1, 101, 2, 102}));
}

TEST(LuaContextTest, NothingRunsUntilPreparedAndResetClearsInit) {
    // Only two of the four updates reach init: the first comes before any preparation and the
    // third follows a reset. A reset clears both marks, so init runs again after the next
    // preparation, but the interpreter itself stays.
    ProbedContext probed("function init() setPluginParameterValue('probe', 0, 1) end");
    probed.context->init();
    probed.context->update();
    EXPECT_TRUE(probed.adapter->probes().empty());
    probed.context->prepare();
    probed.context->update();
    probed.context->reset();
    EXPECT_FALSE(probed.context->isPrepared());
    EXPECT_FALSE(probed.context->isInitDone());
    probed.context->update();
    probed.context->prepare();
    probed.context->update();
    EXPECT_EQ(probed.adapter->probes().size(), 2u);
}

TEST(LuaContextTest, UpdateErrorIsTracedOnceThenTheScriptIsSilent) {
    TraceCapture capture({VYX_LUAclient});
    // The first update runs init and then fails, which drops the update function, so the second
    // one is silent and the three lines are not repeated in each block. The source has several
    // lines, so Lua names the chunk by its first line and dots.
    auto probed = prepared(
        "x = 0\n"
        "function init() setPluginParameterValue('probe', 0, 1) end\n"
        "function update() error('out of tune') end");
    probed.context->update();
    probed.context->update();
    EXPECT_EQ(probed.adapter->probes(), std::vector<float>{1.0f}) << "init ran before update in that block";
    EXPECT_EQ(capture.messages(), (Strings{"lua call update script 'page' fails!", "lua status:LUA_ERRRUN",
                                           "lua error:[string \"x = 0...\"]:3: out of tune"}));
    EXPECT_FALSE(probed.context->hasUpdate());
}

TEST(LuaContextTest, ErrorsInPrepareAndInitAreTracedAndTheContextCarriesOn) {
    TraceCapture capture({VYX_LUAclient});
    // A table as error value has no text, so the line ends after the colon, while the number 42 is
    // turned into text. Unlike a failing update, failing prepare and init functions still count as
    // done, and update runs in the same pass.
    auto probed = prepared(
        "function prepare() error({}) end\n"
        "function init() error(42) end\n"
        "function update() setPluginParameterValue('probe', 0, 1) end");
    probed.context->update();
    EXPECT_EQ(capture.messages(),
              (Strings{"lua call prepare script 'page' fails!", "lua status:LUA_ERRRUN",
                       "lua error:", "lua call init script 'page' fails!", "lua status:LUA_ERRRUN", "lua error:42"}));
    EXPECT_TRUE(probed.context->isPrepared());
    EXPECT_TRUE(probed.context->isInitDone());
    EXPECT_EQ(probed.adapter->probes(), std::vector<float>{1.0f});
}

TEST(LuaContextTest, EntryFunctionsThatVanishAreReported) {
    TraceCapture capture({VYX_LUAclient});
    // Both functions were noted as present and vanish later. Prepare removes init, so the first
    // update warns about it and still runs update, which replaces itself with 5. The second update
    // reports that and drops the function, and the third has nothing left to report.
    auto probed = prepared(
        "function prepare() init = nil end\n"
        "function init() end\n"
        "function update() update = 5 end");
    probed.context->update();  // prepare already removed init
    probed.context->update();  // update replaced itself
    probed.context->update();
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 2u);
    // Searching backwards from place 0 can only match at the very start, so this compares the
    // beginning of the message and leaves the interpreter's own wording open.
    EXPECT_EQ(messages[0].rfind("lua init function missing in lua script 'page'! lua error:", 0), 0u);
    EXPECT_EQ(capture.lines()[0].severity, VyxSeverity::Warning);
    EXPECT_EQ(messages[1], "lua try to call update, but function not existing!");
    EXPECT_EQ(capture.lines()[1].severity, VyxSeverity::Error);
    EXPECT_FALSE(probed.context->hasUpdate());
}

TEST(LuaContextTest, LongTextsAreCutToTheTraceLineLength) {
    TraceCapture capture({VYX_LUAclient});
    // The second '=' makes the syntax error, and the comment after it only adds length. The 1383
    // characters kept include the heading in front of the source.
    const std::string source = "x = = 1 --" + std::string(3000, '%');
    ProbedContext probed(source);
    probed.context->init();
    ASSERT_EQ(capture.messages().size(), 3u);
    EXPECT_EQ(capture.messages()[1], ("LUA script invalid:\n" + source).substr(0, 1383));
}

TEST(LuaContextTest, ClosingEndsAllCalls) {
    auto probed = prepared("function update() setPluginParameterValue('probe', 0, 1) end");
    // The functions are unregistered while the interpreter still exists, and closing comes after.
    // From then on both the update path and the direct execute calls have to find no interpreter
    // and return.
    probed.context->unRegisterLuaFunctions();
    probed.context->close();
    EXPECT_FALSE(probed.context->hasInterpreter());
    probed.context->update();
    probed.context->executePrepare();
    probed.context->executeInit();
    EXPECT_FALSE(probed.context->executeUpdate());
    EXPECT_TRUE(probed.adapter->probes().empty());
}

TEST(LuaContextTest, ListenersHearEveryChangeOfThePreparedMark) {
    // Declared ahead of the context, so it is destroyed after it. The first preparation gives
    // true, the second gives false and then true because it clears the mark first, and the first
    // reset gives false. The second reset changes nothing and the last preparation comes after the
    // removal, so neither is heard.
    struct Listener : VyxLuaContext::VyxListener {
        void preparedChanged(VyxLuaContext*, bool prepared) override { marks.push_back(prepared); }
        std::vector<bool> marks;
    } listener;
    ProbedContext probed("x = 1");
    probed.context->init();
    probed.context->addListener(&listener);
    probed.context->prepare();
    probed.context->prepare();
    probed.context->reset();
    probed.context->reset();
    probed.context->removeListener(&listener);
    probed.context->prepare();
    EXPECT_EQ(listener.marks, (std::vector<bool>{true, false, true, false}));
}

// Scripts come with content: they must not reach files, processes or modules, and a
// failed attempt is an ordinary traced script error.
TEST(LuaContextSandboxTest, FileProcessAndModuleAccessFailWithATracedError) {
    // Two kinds of absence appear here. The io, package and debug libraries are gone as a whole,
    // so indexing them fails, whereas os stays and lacks only the named functions, so calling
    // those fails.
    const std::pair<const char*, const char*> attempts[] = {
        {"io.open('/etc/passwd')", "attempt to index a nil value (global 'io')"},
        {"os.execute('true')", "attempt to call a nil value (field 'execute')"},
        {"os.remove('/tmp/x')", "attempt to call a nil value (field 'remove')"},
        {"os.getenv('HOME')", "attempt to call a nil value (field 'getenv')"},
        {"os.exit(1)", "attempt to call a nil value (field 'exit')"},
        {"require('os')", "attempt to call a nil value (global 'require')"},
        {"dofile('/etc/passwd')", "attempt to call a nil value (global 'dofile')"},
        {"loadfile('/etc/passwd')", "attempt to call a nil value (global 'loadfile')"},
        {"package.loadlib('libc.so.6', 'system')", "attempt to index a nil value (global 'package')"},
        {"debug.sethook()", "attempt to index a nil value (global 'debug')"},
    };
    for (const auto& [code, error] : attempts) {
        TraceCapture capture({VYX_LUAclient});
        const std::string source = std::string("function update() ") + code + " end";
        auto probed = prepared(source);
        // The chunk merely defines update, so it has to succeed. This makes sure that the
        // forbidden access happens in the update call and not while loading.
        ASSERT_TRUE(probed.context->hasUpdate()) << code;
        probed.context->update();
        const auto messages = capture.messages();
        ASSERT_EQ(messages.size(), 3u) << code;
        EXPECT_EQ(messages[0], "lua call update script 'page' fails!");
        EXPECT_NE(messages[2].find(error), std::string::npos) << messages[2];
        EXPECT_FALSE(probed.context->hasUpdate());
    }
}

TEST(LuaContextSandboxTest, TheRestOfTheStandardLibrariesStayAvailable) {
    // All results are joined into one condition and sent as 1 or 0, so a failure tells only that
    // one of them broke. A function missing altogether would raise an error and leave no probe.
    auto probed = prepared(
        "function update()\n"
        "  local ok = type(os.time()) == 'number' and type(os.clock()) == 'number' and\n"
        "             string.format('%d', 3) == '3' and math.max(1, 2) == 2 and table.concat({'a','b'}) == 'ab' and\n"
        "             load('return 7')() == 7 and coroutine.wrap(function() return 1 end)() == 1 and\n"
        "             utf8.char(65) == 'A' and select(2, pcall(error, 'x')) == 'x'\n"
        "  setPluginParameterValue('probe', 0, ok and 1 or 0)\n"
        "end");
    probed.context->update();
    EXPECT_EQ(probed.adapter->probes(), std::vector<float>{1.0f});
}

TEST(LuaContextSandboxTest, AScriptThatNeverReturnsFailsItsCall) {
    // The second script catches the budget's error in an inner pcall and loops on. The error has
    // to come again outside that pcall, or a script could escape the budget by catching it.
    for (const char* body : {"while true do end", "while true do pcall(function() while true do end end) end"}) {
        TraceCapture capture({VYX_LUAclient});
        auto probed = prepared(std::string("function update() ") + body + " end");
        probed.context->update();
        const auto messages = capture.messages();
        ASSERT_EQ(messages.size(), 3u) << body;
        EXPECT_EQ(messages[1], "lua status:LUA_ERRRUN") << body;
        EXPECT_TRUE(isBudgetError(messages[2])) << messages[2];
        EXPECT_FALSE(probed.context->hasUpdate());
    }
}

// The string library's matching runs in C, out of the instruction hook's sight; these
// patterns backtrack for hours over the subject unless their cost counts against the budget.
TEST(LuaContextSandboxTest, BacktrackingPatternsFailTheirCallWithinTheBudget) {
    // The last script catches the error of the costly search and then loops. Catching it must not
    // give the call a new budget.
    for (const char* call : {"string.find(s, '.-.-.-.-.-.-b')", "s:match('(a*)*b')", "s:gsub('a-a-a-a-b', '')",
                             "for m in s:gmatch('.-.-.-.-b') do end", "string.find(s, '%b()%b()')",
                             "pcall(string.find, s, '.-.-.-.-.-.-b') while true do end"}) {
        TraceCapture capture({VYX_LUAclient});
        // The subject is 20000 times 'a' with no 'b' and no bracket, so the patterns cannot match
        // and have to try their combinations to the end.
        auto probed = prepared(std::string("function update() local s = string.rep('a', 20000) ") + call + " end");
        probed.context->update();
        const auto messages = capture.messages();
        ASSERT_EQ(messages.size(), 3u) << call;
        EXPECT_EQ(messages[1], "lua status:LUA_ERRRUN") << call;
        EXPECT_TRUE(isBudgetError(messages[2])) << messages[2];
    }
}

// Work the hook does not see costs the interpreter far more than the few instructions around
// it. Each caught error, and each coroutine resume (switching stacks, and for a fresh coroutine
// creating one); and the hook counts each coroutine apart: a fresh coroutine that runs fewer
// instructions than the hook's interval is never counted at all. Making strings and tables
// too: a loop that built a kilobyte string per turn ran for seconds within the budget.
// Uncharged, these loops turn millions of times before the budget runs out.
TEST(LuaContextSandboxTest, WorkOutOfTheHooksSightCountsAgainstTheBudget) {
    // The last member is the least a single turn has to cost. It sets the highest number of turns
    // the check at the end accepts, so raising it makes a case stricter.
    const struct {
        const char* what;
        const char* call;
        int leastCostPerTurn;
    } cases[] = {
        {"a caught error", "pcall(function() local t = nil; return t.x end)", 1000},
        {"an error caught with a handler", "xpcall(error, function() end)", 1000},
        {"an error in a resumed coroutine", "coroutine.resume(coroutine.create(error))", 1000},
        {"a fresh coroutine resumed", "coroutine.resume(coroutine.create(function() end))", 1000},
        {"a fresh coroutine wrapped", "coroutine.wrap(function() end)()", 1000},
        {"a kept coroutine resumed", "coroutine.resume(keeper)", 1000},
        {"a wrapped coroutine yielding inside pcall", "pcall(coroutine.wrap(function() coroutine.yield() end))", 1000},
        {"a kilobyte string made", "made = string.rep('x', 1000) .. repeated", 100},
        {"a table made", "made = {repeated}", 100},
        // Compiling scans the whole chunk, however few instructions it makes.
        {"a long chunk compiled", "load(blanks)", 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TraceCapture capture({VYX_LUAclient});
        // Update counts its turns in a global, which survives the failed call. Init sends that
        // count: 0 in the first pass, before update has run, and the turns reached in the second.
        auto probed =
            prepared(std::string("repeated = 0\n"
                                 "keeper = coroutine.create(function() while true do coroutine.yield() end end)\n"
                                 "blanks = string.rep(' ', 16000)\n"
                                 "function update() while true do repeated = repeated + 1 ") +
                     c.call +
                     " end end\n"
                     "function init() setPluginParameterValue('probe', 0, repeated) end");
        probed.context->update();
        const auto messages = capture.messages();
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[0], "lua call update script 'page' fails!");
        EXPECT_EQ(messages[1], "lua status:LUA_ERRRUN");
        EXPECT_TRUE(isBudgetError(messages[2])) << messages[2];
        EXPECT_FALSE(probed.context->hasUpdate());
        // Update was dropped by its failure, so this second round runs only init, whose probe
        // carries the final count.
        probed.context->prepare();
        probed.context->update();
        ASSERT_EQ(probed.adapter->probes().size(), 2u);
        // The count is held from both sides. More than 1000 turns shows that the charge leaves
        // room for ordinary use, and at most the budget divided by the least cost shows that the
        // work was charged: at a cost of 1000, no more than a thousandth of the budget.
        EXPECT_GT(probed.adapter->probes()[1], 1000.0f);
        EXPECT_LE(probed.adapter->probes()[1], 1.0f * VyxLuaContext::kInstructionBudget / c.leastCostPerTurn);
    }
}

// These library functions loop in C over a count the script gives them, allocating
// nothing and never running script code, so neither the hook nor the memory ceiling would
// ever end the call; each of these once hung its update for good.
TEST(LuaContextSandboxTest, LibraryLoopsOverAHugeCountFailTheirCallWithinTheBudget) {
    // A table that claims a huge length and reads and writes through C functions.
    const std::string claiming =
        "local claiming = setmetatable({}, {__len = function() return 2^30 end, __index = rawlen, "
        "__newindex = rawequal})\n";
    // Lengths such as 1e15 cost no memory here, because repeating an empty string gives an empty
    // string and moving missing elements stores only nils. The loop around pcall again checks that
    // a caught budget error comes back.
    for (const char* call :
         {"string.rep('', 1e15)", "table.move({}, 1, 1e15, 2)", "string.rep('', 1e15, '')", "(''):rep(1e15)",
          "table.move({}, -1e15, 1e15, 1, {})", "table.concat(setmetatable({}, {__index = table.concat}), '', 1, 1e15)",
          "table.concat(setmetatable({}, {__index = table.concat, __len = function() return 1e15 end}))",
          "table.insert(claiming, 1, 0)", "table.remove(claiming, 1)", "table.sort(claiming)",
          "while true do pcall(string.rep, '', 1e15) end",
          // Each call is bounded, but hands back its results on the stack it grew the first
          // time, or scans a string without making anything: a loop of them ran for hours
          // within the budget.
          "local s = string.rep('a', 1e6) while true do utf8.len(s) end",
          "local s = string.rep('a', 1e6) while true do utf8.offset(s, 999999) end",
          "local s = string.rep('a', 1e6) while true do string.byte(s, 1, 200000) end",
          "local s = string.rep('a', 1e6) while true do utf8.codepoint(s, 1, 200000) end",
          "while true do table.unpack({}, 1, 900000) end"}) {
        SCOPED_TRACE(call);
        TraceCapture capture({VYX_LUAclient});
        // The claiming table is a local of the chunk, which update reaches as an upvalue, so each
        // case starts with a new one.
        auto probed = prepared(claiming + "function update() " + call + " end");
        probed.context->update();
        const auto messages = capture.messages();
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[0], "lua call update script 'page' fails!");
        EXPECT_EQ(messages[1], "lua status:LUA_ERRRUN");
        EXPECT_TRUE(isBudgetError(messages[2])) << messages[2];
        EXPECT_FALSE(probed.context->hasUpdate());
    }
}

// Each of these held its update for tens of seconds or for good on a few instructions: library
// functions looping in C over long arguments, a message handler that runs with the hook off
// once the budget failed the call, and single instructions whose work grows with their
// operands. Each ends its update with the budget's error, about when an endless loop does.
TEST(LuaContextSandboxTest, ScriptsThatRunLongOnFewInstructionsEndWithinTheBudgetsTime) {
    // The long strings and large tables are built in the chunk or in prepare, so that update
    // spends its budget on the named operation. Setting entries to nil leaves their places
    // allocated in the table, which is why next and the iterator of pairs then have a million of
    // them to cross.
    const struct {
        const char* what;
        const char* script;
    } cases[] = {
        {"an endless loop", "function update() while true do end end"},
        {"tonumber in base 36",
         "local s = string.rep('z', 4e6)\n"
         "function update() while true do tonumber(s, 36) end end"},
        {"a format of 200 000 items",
         "local t = {} for i = 1, 200000 do t[i] = 'x' end\n"
         "local f = string.rep('%s', 200000)\n"
         "function update() while true do string.format(f, table.unpack(t)) end end"},
        {"unpack with a long layout",
         "local f = string.rep(' ', 4e6) .. 'b'\n"
         "function update() while true do string.unpack(f, 'a') end end"},
        {"packsize with a long layout",
         "local f = string.rep('x', 4e6)\n"
         "function update() while true do string.packsize(f) end end"},
        {"a utf8.codes step over continuation bytes",
         "local s = string.rep('\\x80', 4e6)\n"
         "local step = utf8.codes(s)\n"
         "function update() while true do step(s, 1) end end"},
        {"the maximum of 400 000 arguments",
         "local t = {} for i = 1, 400000 do t[i] = i end\n"
         "local function spin(...) while true do math.max(...) end end\n"
         "function update() spin(table.unpack(t)) end"},
        {"counting 400 000 arguments",
         "local t = {} for i = 1, 400000 do t[i] = i end\n"
         "local function spin(...) while true do select('#', ...) end end\n"
         "function update() spin(table.unpack(t)) end"},
        {"next across a million empty places",
         "local t = {} for i = 1, 1e6 do t[i] = true end\n"
         "function prepare() for i = 1, 1e6 do t[i] = nil end end\n"
         "function update() while true do next(t) end end"},
        {"the iterator of pairs across a million empty places",
         "local t = {} for i = 1, 1e6 do t[i] = true end\n"
         "function prepare() for i = 1, 1e6 do t[i] = nil end end\n"
         "local step = pairs(t)\n"
         "function update() while true do step(t) end end"},
        {"full collections over a million entries",
         "t = {} for i = 1, 5e5 do t[i] = i end\n"
         "function prepare() for i = 5e5 + 1, 1e6 do t[i] = i end end\n"
         "function update() while true do collectgarbage() end end"},
        {"load reading the same text for ever",
         "local s = string.rep(' ', 4e6)\n"
         "function update() load(function() return s end) end"},
        {"an endless message handler after the budget's error",
         "function update() xpcall(function() while true do end end, function(m) while true do end end) end"},
        {"an endless message handler after an error",
         "function update() xpcall(error, function(m) while true do end end) end"},
        {"comparing long strings for equality",
         "local a, b = string.rep('a', 4e6), string.rep('a', 4e6)\n"
         "function update() while true do local _ = a == b end end"},
        {"ordering long strings",
         "local a, b = string.rep('a', 4e6), string.rep('a', 4e6)\n"
         "function update() while true do local _ = a < b end end"},
        {"a chain of 1999 __index tables",
         "local t = {} for i = 1, 1999 do t = setmetatable({}, {__index = t}) end\n"
         "function update() while true do local _ = t.x end end"},
        {"gsub with a long replacement",
         "local r = string.rep('x', 500000)\n"
         "function update() while true do string.gsub('a', 'a', r) end end"},
        {"sorting 20 000 places holding one long string",
         "local s = string.rep('a', 4e6)\n"
         "local t = {} for i = 1, 20000 do t[i] = s end\n"
         "function update() table.sort(t) end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TraceCapture capture({VYX_LUAclient});
        auto probed = prepared(c.script);
        // If the setup itself had used up a budget, update would be missing and the timing below
        // would pass without testing anything.
        ASSERT_TRUE(probed.context->hasUpdate());
        // A steady clock measures the real time the caller was held, and a change of the system
        // time cannot disturb it.
        const auto started = std::chrono::steady_clock::now();
        probed.context->update();
        // Only a generous bound: without the bounds these took from seconds to for ever.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30 * VyxLuaContext::kTimeBudget);
        const auto messages = capture.messages();
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[0], "lua call update script 'page' fails!");
        EXPECT_EQ(messages[1], "lua status:LUA_ERRRUN");
        EXPECT_TRUE(isBudgetError(messages[2])) << messages[2];
        EXPECT_FALSE(probed.context->hasUpdate());
    }
}

TEST(LuaContextSandboxTest, BoundedLibraryFunctionsKeepWorkingOnOrdinaryArguments) {
    // Worked by hand: the move gives 1 1 2 3; inserting 4 in front and 5 at the end gives 4 3 1 2
    // 5, removing the second takes the 3, and sorting leaves 1,2,4,5. The accented text has five
    // characters in six bytes, so its third character starts at byte 4. Bytes -2 to 9 of 'abc' are
    // 98 and 99.
    auto probed = prepared(
        "function update()\n"
        "  local moved = table.move({1, 2, 3}, 1, 3, 2)\n"
        "  local list = {3, 1, 2}\n"
        "  table.insert(list, 1, 4) table.insert(list, 5)\n"
        "  local removed = table.remove(list, 2)\n"
        "  table.sort(list)\n"
        "  local ok = string.rep('ab', 3, ',') == 'ab,ab,ab' and ('x'):rep(0) == '' and string.rep(7, 2) == '77' and\n"
        "             table.concat(moved, ' ') == '1 1 2 3' and table.concat({1, 2, 3}, '-', 2) == '2-3' and\n"
        "             removed == 3 and table.concat(list, ',') == '1,2,4,5' and table.remove({}) == nil and\n"
        "             #string.rep('x', 100000) == 100000 and table.concat({}, ',', 5, 1) == '' and\n"
        "             not pcall(table.insert, {}, 5, 1) and not pcall(string.rep) and not pcall(string.rep, 'x', 1e15) "
        "and\n"
        "             select('#', table.unpack(table.move({1, 2}, 1, 2, 1, {}))) == 2 and\n"
        "             select(2, table.unpack({1, 2, 3}, 2)) == 3 and not pcall(table.unpack, {}, 1, 1e7) and\n"
        "             select('#', string.byte('abc', 1, -1)) == 3 and select(2, string.byte('abc', -2, 9)) == 99 and\n"
        "             string.byte('abc') == 97 and utf8.len('h\\u{e9}llo') == 5 and utf8.offset('h\\u{e9}llo', 3) == 4 "
        "and\n"
        "             select('#', utf8.codepoint('h\\u{e9}llo', 1, -1)) == 5 and #string.rep('ab', 3e4) == 6e4\n"
        "  setPluginParameterValue('probe', 0, ok and 1 or 0)\n"
        "end");
    probed.context->update();
    EXPECT_EQ(probed.adapter->probes(), std::vector<float>{1.0f});
}

// The charged library functions run as the very call the script made, so their errors name
// the function the script called, as those of the functions left alone do.
TEST(LuaContextSandboxTest, ChargedLibraryFunctionsNameThemselvesInTheirErrors) {
    // The same mistake can have another number depending on the form of the call. For string.rep()
    // the first argument is the string, while for (''):rep() Lua leaves the object out of the
    // count and the first argument is the number of copies.
    const struct {
        const char* call;
        const char* error;
    } cases[] = {
        {"string.len()", "bad argument #1 to 'len' (string expected, got no value)"},
        {"string.rep()", "bad argument #1 to 'rep' (string expected, got no value)"},
        {"(''):rep()", "bad argument #1 to 'rep' (number expected, got no value)"},
        {"string.find()", "bad argument #1 to 'find' (string expected, got no value)"},
        {"string.gsub('a', 'a')", "bad argument #3 to 'gsub' (string/function/table expected)"},
        {"table.insert({}, 1, 2, 3)", "wrong number of arguments to 'insert'"},
        {"table.unpack({}, 'x')", "bad argument #2 to 'unpack' (number expected, got string)"},
        {"table.concat({{}})", "invalid value (table) at index 1 in table for 'concat'"},
        {"utf8.len(1, 5)", "bad argument #2 to 'len' (initial position out of string)"},
        {"pcall()", "bad argument #1 to 'pcall' (value expected)"},
        {"coroutine.wrap(1)", "bad argument #1 to 'wrap' (function expected, got number)"},
        {"coroutine.resume(1)", "bad argument #1 to 'resume' (thread expected)"},
        {"load()", "bad argument #1 to 'load' (function expected, got no value)"},
        {"load({})", "bad argument #1 to 'load' (function expected, got table)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        TraceCapture capture({VYX_LUAclient});
        auto probed = prepared(std::string("function update()\n") + c.call + "\nend");
        probed.context->update();
        const auto messages = capture.messages();
        ASSERT_EQ(messages.size(), 3u);
        const std::string expected = std::string(":2: ") + c.error;
        ASSERT_GE(messages[2].size(), expected.size());
        // Only the end of the message is compared, since the front carries the chunk's name, which
        // depends on the source text.
        EXPECT_EQ(messages[2].substr(messages[2].size() - expected.size()), expected) << messages[2];
    }
}

TEST(LuaContextSandboxTest, ProtectedCallsStillReturnWhatTheyCaught) {
    // The level 0 given to error keeps position text out of 'boom'. The coroutine yields 1 + 1 = 2
    // and then returns 5 * 2 = 10. The wrapped one yields 7 from inside a pcall, so the charged
    // pcall has to let a yield pass through. A pcall of an empty function returns only true, hence
    // the count of 1.
    auto probed = prepared(
        "function update()\n"
        "  local ok, message = pcall(error, 'boom', 0)\n"
        "  local xok, handled = xpcall(error, function(m) return 'handled ' .. m end, 'it', 0)\n"
        "  local co = coroutine.create(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
        "  local r1, v1 = coroutine.resume(co, 1)\n"
        "  local r2, v2 = coroutine.resume(co, 5)\n"
        "  local inner = coroutine.wrap(function() local ok2, v = pcall(coroutine.yield, 7) return v end)\n"
        "  local yielded = inner()\n"
        "  local good = not ok and message == 'boom' and not xok and handled == 'handled it' and\n"
        "               r1 and v1 == 2 and r2 and v2 == 10 and yielded == 7 and select('#', pcall(function() end)) == "
        "1\n"
        "  setPluginParameterValue('probe', 0, good and 1 or 0)\n"
        "end");
    probed.context->update();
    EXPECT_EQ(probed.adapter->probes(), std::vector<float>{1.0f});
}

TEST(LuaContextSandboxTest, PatternFunctionsKeepWorkingOnOrdinaryTexts) {
    // The four words are a, bb, [c-d] and e. The plain search takes '.' literally and finds it at
    // 2, and numbers are searched as text, so 34 sits at place 3 of 12345. A table as subject
    // still has to be an error.
    auto probed = prepared(
        "function update()\n"
        "  local k, v = ('gain=12'):match('^(%w+)=(%d+)$')\n"
        "  local words = 0 for _ in ('a bb [c-d] e'):gmatch('[%w%[%]-]+') do words = words + 1 end\n"
        "  local ok = k == 'gain' and v == '12' and words == 4 and string.find('a.b', '.', 1, true) == 2 and\n"
        "             ('x y'):gsub('%s+', '_') == 'x_y' and string.find(12345, 34) == 3 and\n"
        "             not pcall(string.find, {}, 'a')\n"
        "  setPluginParameterValue('probe', 0, ok and 1 or 0)\n"
        "end");
    probed.context->update();
    EXPECT_EQ(probed.adapter->probes(), std::vector<float>{1.0f});
}

// Finalisers run with the hook off, at a collection or when the interpreter closes: an
// endless one would hang the render thread there.
TEST(LuaContextSandboxTest, ScriptsCannotSetFinalisers) {
    // Lua marks an object for finalising when its metatable holds any __gc value at the time it is
    // set, and looks the function up only later. The second script uses this by setting true first
    // and the function afterwards, so a check for functions alone would miss it. The third goes
    // through load.
    for (const char* body : {"setmetatable({}, {__gc = function() while true do end end}) collectgarbage()",
                             "local mt = {__gc = true} setmetatable({}, mt) mt.__gc = function() while true do end end",
                             "load('setmetatable({}, {__gc = function() while true do end end})')()"}) {
        TraceCapture capture({VYX_LUAclient});
        {
            // The context is closed and destroyed inside this block, because closing an
            // interpreter runs the finalisers still waiting. Exactly three lines afterwards show
            // that none ran or failed there.
            auto probed = prepared(std::string("function update() ") + body + " end");
            probed.context->update();
            probed.context->close();
        }
        const auto messages = capture.messages();
        ASSERT_EQ(messages.size(), 3u) << body;
        EXPECT_NE(messages[2].find("finalisers (__gc) are not available to scripts"), std::string::npos) << messages[2];
    }
    // Metatables without a finaliser are as before.
    auto probed = prepared(
        "function update()\n"
        "  local t = setmetatable({}, {__index = function() return 5 end})\n"
        "  setPluginParameterValue('probe', 0, t.x)\n"
        "end");
    probed.context->update();
    EXPECT_EQ(probed.adapter->probes(), std::vector<float>{5.0f});
}

TEST(LuaContextSandboxTest, AScriptThatHoardsMemoryFailsItsCallAndTheInterpreterLivesOn) {
    TraceCapture capture({VYX_LUAclient});
    // Appending i makes each entry a new string of about 100 kilobytes, so the memory ceiling is
    // reached after few instructions and ahead of the time budget. The hoard is a local, so it can
    // be collected once the call has failed, and prepare runs again with its probe of 1.
    auto probed = prepared(
        "function prepare() setPluginParameterValue('probe', 0, 1) end\n"
        "function update()\n"
        "  local hoard, kilobytes = {}, string.rep('x', 100000)\n"
        "  for i = 1, 1e9 do hoard[i] = kilobytes .. i end\n"
        "end");
    probed.context->update();
    EXPECT_EQ(capture.messages(), (Strings{"lua call update script 'page' fails!", "lua status:LUA_ERRMEM",
                                           "lua error:not enough memory"}));
    probed.context->prepare();
    EXPECT_EQ(probed.adapter->probes(), (std::vector<float>{1, 1}));
}

TEST(LuaContextSandboxTest, WellBehavedScriptsKeepTheirWork) {
    // The sum of 2i for i up to n is n * (n + 1), here 200000 * 200001. Reaching it shows that two
    // loops of 200000 turns and a table of that size fit within the budget and the ceiling.
    auto probed = prepared(
        "function update()\n"
        "  local t = {} for i = 1, 200000 do t[i] = i * 2 end\n"
        "  local s = 0 for i = 1, #t do s = s + t[i] end\n"
        "  setPluginParameterValue('probe', 0, s)\n"
        "end");
    probed.context->update();
    EXPECT_EQ(probed.adapter->probes(), std::vector<float>{200000.0f * 200001.0f});
}

// Runs `context`'s update as a render pass does, with `share` to wait for it.
void updateInAPass(VyxLuaContext& context, std::chrono::microseconds share) {
    // The share applies as long as this object lives, so it has to stay in scope across the
    // update. Without one, as in the tests above, the update returns with the script's call
    // finished.
    const VyxScriptTimeShare pass(share);
    context.update();
}

// Until the call handed over last has returned and a pass has applied it (bounded); the
// passes wait long enough for a quick call.
void settleInPasses(VyxLuaContext& context) {
    // Gives up after 5000 turns without saying so; callers that depend on the result have to check
    // isCallPending themselves. The pass that applies the old call may also start the next one, so
    // a script used here should be quick from its second call on.
    for (int i = 0; i < 5000 && context.isCallPending(); ++i) {
        VyxThread::sleep(1);
        updateInAPass(context, std::chrono::seconds(5));
    }
}

// A script's call runs on a script thread: a pass that waited its share goes on without it,
// and what the call did reaches the adapter once it has returned, in the order it was done.
TEST(LuaContextThreadTest, ACallLongerThanItsShareIsAppliedWhenItReturns) {
    // The first call spins for 0.05 seconds against a share of 500 microseconds, so the pass
    // leaves it pending and nothing has reached the adapter. Later calls return at once because
    // blocks is above 1, so the four recorded calls can only come from the first.
    auto probed = prepared(
        "blocks = 0\n"
        "function update()\n"
        "  blocks = blocks + 1\n"
        "  if blocks > 1 then return end\n"
        "  local started = os.clock() while os.clock() - started < 0.05 do end\n"
        "  setVolume('a', 0.25, 10) selectModuleAdaptive('m') setParameter('p', 0.5)\n"
        "  setPluginParameterValue('probe', 0, blocks)\n"
        "end");
    updateInAPass(*probed.context, std::chrono::microseconds(500));
    EXPECT_TRUE(probed.context->isCallPending());
    EXPECT_TRUE(probed.adapter->calls.empty());
    // A pass while the call runs neither calls the script again nor waits for it.
    updateInAPass(*probed.context, std::chrono::microseconds(500));
    settleInPasses(*probed.context);
    ASSERT_FALSE(probed.context->isCallPending());
    // Four calls in the order the script made them: the writes were kept back and then applied
    // together, not sorted or merged.
    ASSERT_EQ(probed.adapter->calls.size(), 4u);
    EXPECT_EQ(probed.adapter->calls[0].name, "setVolume");
    EXPECT_EQ(probed.adapter->calls[0].fade, 10);
    EXPECT_EQ(probed.adapter->calls[1].name, "selectModuleAdaptive");
    EXPECT_EQ(probed.adapter->calls[2].name, "setParameter");
    // Late is not failed.
    EXPECT_TRUE(probed.context->hasUpdate());
    EXPECT_EQ(probed.adapter->probes(), std::vector<float>{1.0f});
}

// A call that returns within its share takes effect in the same pass.
TEST(LuaContextThreadTest, ACallWithinItsShareTakesEffectInItsPass) {
    auto probed = prepared("function update() setVolume('a', 0.5) end");
    // This first call is only a warm-up, and its record is cleared so that the one call counted
    // below belongs to the measured pass.
    probed.context->update();  // the threads are warm
    probed.adapter->calls.clear();
    updateInAPass(*probed.context, std::chrono::seconds(5));
    EXPECT_FALSE(probed.context->isCallPending());
    ASSERT_EQ(probed.adapter->calls.size(), 1u);
    EXPECT_EQ(probed.adapter->calls[0].name, "setVolume");
}

// The script's own writes are what it reads back, before the tree has seen them.
TEST(LuaContextThreadTest, AScriptReadsWhatItWroteInTheSameCall) {
    // Reading p is answered from the script's own pending write and does not show up as an adapter
    // call. Reading q has no such write, so it goes to the adapter at once and is recorded first,
    // ahead of writes the script made earlier.
    auto probed = prepared(
        "function update() setParameter('p', 0.25) setVolume('a', getParameter('p')) "
        "setVolume('b', getParameter('q')) end");
    probed.adapter->values["q"] = 0.75f;
    probed.context->update();
    // The read of q reaches the tree during the call; the writes follow once it returned.
    ASSERT_EQ(probed.adapter->calls.size(), 4u);
    EXPECT_EQ(probed.adapter->calls[0].name, "getParameter");
    EXPECT_EQ(probed.adapter->calls[0].path, "q");
    EXPECT_EQ(probed.adapter->calls[1].name, "setParameter");
    EXPECT_FLOAT_EQ(probed.adapter->calls[2].value, 0.25f);
    EXPECT_FLOAT_EQ(probed.adapter->calls[3].value, 0.75f);
}

// A call is failed for the CPU time its own thread spent, not for the wall time it waited.
TEST(LuaContextThreadTest, WaitingIsNotRunning) {
    TraceCapture capture({VYX_LUAclient});
    // Its print waits for a stalled trace output far longer than the call's budget.
    auto waiting = prepared("function update() print('held') local x = 0 for i = 1, 5000 do x = x + i end end");
    // Set before the update, so that the script's print blocks inside the trace output and keeps
    // its script thread waiting.
    capture.holdLinesStartingWith("held");
    updateInAPass(*waiting.context, std::chrono::microseconds(500));
    // Waits until the print has really reached the held output. Otherwise the sleep could pass
    // before the call had started, and the test would prove nothing.
    ASSERT_TRUE(capture.waitUntilHolding(std::chrono::seconds(5)));
    // The wait is longer than the whole time budget. The 5000 loop turns after the print then run
    // with that wait behind them, which is where a budget measured in wall time would fail the
    // call.
    VyxThread::sleep(static_cast<int>(VyxLuaContext::kTimeBudget.count()) + 100);
    capture.release();
    settleInPasses(*waiting.context);
    EXPECT_TRUE(waiting.context->hasUpdate());
    for (const auto& message : capture.messages()) EXPECT_FALSE(isBudgetError(message)) << message;

    // A loop that computes for as long fails.
    auto busy = prepared("function update() local s = os.clock() while os.clock() - s < 1 do end end");
    // The counterpart: this loop spends processor time until a full second has gone by on
    // os.clock, so its call is failed and update is dropped.
    busy.context->update();
    EXPECT_FALSE(busy.context->hasUpdate());
    const auto messages = capture.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(isBudgetError(messages.back())) << messages.back();
}

// With every script thread held by a call of another script, a preparation is owed, not
// lost: passes that still find no thread leave it owed, and the first pass that finds one
// runs it, then init and update, in their order.
TEST(LuaContextThreadTest, APreparationThatFindsNoFreeThreadRunsOnceOneIsFree) {
    TraceCapture capture({VYX_LUAclient});
    capture.holdLinesStartingWith("held");
    std::vector<ProbedContext> holders;
    // Each holder's print blocks in the trace and occupies one script thread, so after kThreads of
    // them none is left. The short share lets this loop go on while the calls hang.
    for (int i = 0; i < VyxScriptThreads::kThreads; ++i) {
        holders.push_back(prepared("function update() print('held') end"));
        updateInAPass(*holders.back().context, std::chrono::microseconds(500));
    }
    auto owed = prepared(
        "function prepare() setParameter('prepared', 0.5) end\n"
        "function init() setParameter('initialised', 0.5) end\n"
        "function update() setParameter('updated', 0.5) end");
    // The share is generous, so the absence of calls comes from the missing thread and not from
    // too little time.
    updateInAPass(*owed.context, std::chrono::seconds(5));
    EXPECT_TRUE(owed.adapter->calls.empty()) << "no thread was free";
    capture.release();
    // Settling makes sure that each holder's call has returned. Their next prints are no longer
    // held, so the threads come free.
    for (ProbedContext& holder : holders) settleInPasses(*holder.context);

    // One pass has to bring all three calls in order. The preparation asked for while no thread
    // was free runs first, since init and update depend on it.
    updateInAPass(*owed.context, std::chrono::seconds(5));
    Strings written;
    for (const auto& call : owed.adapter->calls) written.push_back(call.path);
    EXPECT_EQ(written, (Strings{"prepared", "initialised", "updated"}));
}

// What the script functions copy for a script counts against its memory ceiling.
TEST(LuaContextThreadTest, CopiesOfTheScriptFunctionsCountAgainstTheCeiling) {
    TraceCapture capture({VYX_LUAclient});
    // In Lua the hundred entries share one string of 12 MiB, so the script itself stays small.
    // Copying the ids for the walk would take about 1200 MiB, and that copying has to be refused.
    auto probed = prepared(
        "local long = string.rep('x', 12 * 1024 * 1024)\n"
        "function update()\n"
        "  local ids = {} for i = 1, 100 do ids[i] = long end\n"
        "  selectPatternWalk('', ids)\n"
        "end");
    probed.context->update();
    EXPECT_FALSE(probed.context->hasUpdate());
    // The walk failed while its ids were being copied, so it reaches the adapter not even in part.
    EXPECT_TRUE(probed.adapter->calls.empty());
    const auto messages = capture.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("not enough memory"), std::string::npos) << messages.back();

    // Each write keeps its own copy of the path until the call returns, and ten of them would come
    // to 120 MiB. The ceiling stops the call part of the way, so fewer than ten arrive.
    auto paths = prepared(
        "local long = string.rep('x', 12 * 1024 * 1024)\n"
        "function update() for i = 1, 10 do setVolume(long, 0.5) end end");
    paths.context->update();
    EXPECT_FALSE(paths.context->hasUpdate());
    // What the call did before its copies were refused still takes effect, as it would have.
    EXPECT_LT(paths.adapter->calls.size(), 10u);
}

// print writes to the engine's trace, at a bounded rate.
TEST(LuaContextThreadTest, PrintGoesToTheTraceAtABoundedRate) {
    TraceCapture capture({VYX_LUAclient});
    // Arguments are joined by tabs and nil is written as text, as Lua's own print does. The
    // thousand long lines after that go beyond the rate.
    auto probed =
        prepared("function update() print('mood', 0.5, nil) for i = 1, 1000 do print(string.rep('y', 1000)) end end");
    probed.context->update();
    EXPECT_TRUE(probed.context->hasUpdate());
    const auto messages = capture.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "mood\t0.5\tnil");
    const auto printed = std::count(messages.begin(), messages.end(), std::string(1000, 'y'));
    // Some lines have to get through and most are dropped. The script is not failed for it, which
    // is why update is still there above.
    EXPECT_GT(printed, 0);
    EXPECT_LT(printed, 100);
}

}  // namespace
}  // namespace Vyx::Cre
