#include "scripting/vyx_lua_context.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "model/vyx_model.h"
#include "scripting/vyx_lua_callbacks.h"
#include "scripting/vyx_lua_recorder.h"
#include "scripting/vyx_lua_support.h"

namespace Vyx::Cre {

namespace {

// How long the render thread looks for a call's return before it sleeps on it.
constexpr std::chrono::microseconds kReturnLook{3};

// How often the instruction budget is counted down.
constexpr int kHookInterval = 1000;

const char* const kBudgetExceeded = "script exceeded its instruction budget";
const char* const kTimeExceeded = "script exceeded its time budget";

using Clock = std::chrono::steady_clock;

// A thousand plain instructions take a few microseconds. Once the hook's interval takes
// longer than this, instructions themselves run long (comparing long strings, walking long
// chains of metatables, copying many arguments), and the hook comes that much more often.
constexpr std::chrono::microseconds kHookPeriod{1000};

// What print may write to the trace per second, and at most at once: a script that prints
// in a loop neither floods the log nor waits for it.
constexpr int64_t kPrintBytesPerSecond = 16 * 1024;

// What growing the interpreter's memory costs, in instructions: each allocation, and
// each run of bytes it adds.
constexpr int64_t kAllocationCost = 100;
constexpr size_t kBytesPerInstruction = 16;

const char* entryName(int entry) {
    switch (entry) {
        case 0: return "prepare";
        case 1: return "init";
        default: return "update";
    }
}

VyxLuaContext::VyxLimits* limitsOf(lua_State* state) {
    void* data = nullptr;
    lua_getallocf(state, &data);
    return static_cast<VyxLuaContext::VyxLimits*>(data);
}

void* limitedAllocate(void* data, void* block, size_t oldSize, size_t newSize) {
    auto* limits = static_cast<VyxLuaContext::VyxLimits*>(data);
    const size_t old = block != nullptr ? oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        limits->memoryUsed -= std::min(old, limits->memoryUsed);
        return nullptr;
    }
    // Only growth is refused, and only for script code inside a call: the interpreter
    // then raises its memory error there, where it is caught.
    if (limits->active && newSize > old) {
        if (limits->memoryUsed - std::min(old, limits->memoryUsed) + newSize > limits->memoryLimit) return nullptr;
        // Building strings and tables (copying, and collecting them again) costs far more
        // than the few instructions the hook sees: a loop that makes a kilobyte string per
        // turn would otherwise run for seconds inside its budget. Growth is charged, and
        // once the budget is spent it is refused, so no C function keeps copying until the
        // hook next fires and fails the call.
        limits->instructionsLeft -= kAllocationCost + static_cast<int64_t>((newSize - old) / kBytesPerInstruction);
        if (limits->instructionsLeft <= 0 && !limits->budgetSpent) return nullptr;
    }
    void* grown = std::realloc(block, newSize);
    if (grown != nullptr) limits->memoryUsed = limits->memoryUsed - std::min(old, limits->memoryUsed) + newSize;
    return grown;
}

// Whether the running call has used up its time at `now`, on its thread's CPU clock. The
// thread cannot have used more CPU time than wall time has passed, so the clock is read
// only once the rest of the budget could have gone.
bool timeSpent(VyxLuaContext::VyxLimits& limits, Clock::time_point now) {
    if (now < limits.nextClockCheck) return false;
    const auto used = vyxThreadCpuTime() - limits.cpuAtStart;
    if (used >= VyxLuaContext::kTimeBudget) return true;
    limits.nextClockCheck = now + (VyxLuaContext::kTimeBudget - used);
    return false;
}

void countInstructions(lua_State* state, lua_Debug*);

// Takes `cost` instructions from the running call's budget; an exhausted budget, or a call
// past its time, fails the call. Every library function the script calls comes here, so a
// loop of them ends within one call of its time.
void chargeInstructions(lua_State* state, int64_t cost, Clock::time_point now) {
    VyxLuaContext::VyxLimits* limits = limitsOf(state);
    if (limits == nullptr || !limits->active) return;
    limits->instructionsLeft -= cost;
    if (!limits->budgetSpent) {
        if (limits->instructionsLeft > 0 && !timeSpent(*limits, now)) return;
        limits->spentMessage = limits->instructionsLeft > 0 ? kTimeExceeded : kBudgetExceeded;
        limits->instructionsLeft = std::min<int64_t>(limits->instructionsLeft, 0);
    }
    // From now on every instruction fails, so a script that catches the error with
    // pcall cannot keep running; the failing call may still allocate its message.
    lua_sethook(state, countInstructions, LUA_MASKCOUNT, 1);
    limits->budgetSpent = true;
    luaL_error(state, limits->spentMessage);
}

void chargeInstructions(lua_State* state, int64_t cost) { chargeInstructions(state, cost, Clock::now()); }

// While the hook's interval runs longer than its period the interval shrinks in proportion,
// down to every instruction; once instructions run fast again it grows back.
void adaptHookInterval(lua_State* state, VyxLuaContext::VyxLimits& limits, int interval, Clock::time_point now) {
    const auto elapsed = now - limits.lastHook;
    limits.lastHook = now;
    int next = interval;
    if (elapsed > kHookPeriod) {
        next = static_cast<int>(std::max<int64_t>(
            1, interval * std::chrono::nanoseconds(kHookPeriod).count() / std::chrono::nanoseconds(elapsed).count()));
    } else if (elapsed < kHookPeriod / 4 && interval < kHookInterval) {
        next = std::min(kHookInterval, interval * 2);
    }
    if (next != interval) lua_sethook(state, countInstructions, LUA_MASKCOUNT, next);
}

void countInstructions(lua_State* state, lua_Debug*) {
    const int interval = lua_gethookcount(state);
    const auto now = Clock::now();
    VyxLuaContext::VyxLimits* limits = limitsOf(state);
    if (limits != nullptr && limits->active && !limits->budgetSpent) adaptHookInterval(state, *limits, interval, now);
    chargeInstructions(state, interval, now);
}

// The string library matches patterns in C, where the instruction hook never fires. A
// pattern with k repeating items (*, +, -, ?, %b, back-references) over n bytes backtracks
// through at most (n + 1)^(k + 1) positions per pattern byte; that bound is what a call
// costs, taken from the budget before the match runs.
int64_t patternCostBound(size_t subjectLength, const char* pattern, size_t patternLength, bool plain) {
    constexpr int64_t kSaturated = int64_t{1} << 62;
    const auto times = [](int64_t a, int64_t b) { return a != 0 && b > kSaturated / a ? kSaturated : a * b; };
    const int64_t positions = static_cast<int64_t>(std::min<size_t>(subjectLength, size_t{1} << 40)) + 1;
    int64_t cost = times(positions, static_cast<int64_t>(std::min<size_t>(patternLength, size_t{1} << 20) + 1));
    if (plain) return cost;
    for (size_t i = 0; i < patternLength; ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < patternLength) {
            const char next = pattern[++i];
            if (next == 'b' || (next >= '1' && next <= '9')) cost = times(cost, positions);
        } else if (c == '[') {
            // A set's '-' is a range, not a repetition: skip to the set's end.
            if (i + 1 < patternLength && pattern[i + 1] == '^') ++i;
            if (i + 1 < patternLength && pattern[i + 1] == ']') ++i;
            while (++i < patternLength && pattern[i] != ']') {
                if (pattern[i] == '%') ++i;
            }
        } else if (c == '*' || c == '+' || c == '-' || c == '?') {
            cost = times(cost, positions);
        }
    }
    return cost;
}

// string.find, match, gmatch and gsub: the cost of the match's worst case. Arguments of
// other kinds cost nothing; the library refuses them.
int64_t patternCost(lua_State* state, bool plainMode) {
    const int subjectType = lua_type(state, 1);
    const int patternType = lua_type(state, 2);
    if ((subjectType != LUA_TSTRING && subjectType != LUA_TNUMBER) ||
        (patternType != LUA_TSTRING && patternType != LUA_TNUMBER))
        return 0;
    // Read before the copies below take the fourth place on the stack.
    const bool plain = plainMode && lua_toboolean(state, 4) != 0;
    // Copies, so that a number argument reaches the library unconverted.
    size_t subjectLength = 0;
    size_t patternLength = 0;
    lua_pushvalue(state, 1);
    lua_tolstring(state, -1, &subjectLength);
    lua_pushvalue(state, 2);
    const char* pattern = lua_tolstring(state, -1, &patternLength);
    const int64_t cost = patternCostBound(subjectLength, pattern, patternLength, plain);
    lua_pop(state, 2);
    return cost;
}

// Library functions that loop in C over a count the script hands them, where the hook never
// fires; the loop need not allocate anything either (string.rep('', 1e15), a move over an
// empty range of 1e15 places, or an insert whose table claims a huge length through __len
// and reads and writes through C metamethods), so neither the hook nor the allocator
// would ever stop it. Functions that hand back one result per place reuse the stack they
// grew the first time, so a loop of them is not charged by the allocator either. Each call
// is charged one instruction per turn of its loop (per byte scanned, the rate of the
// allocator's charge), taken from the budget before the library's own function runs. A
// count the library refuses before it loops costs nothing.
enum class Walk { Repeat, Move, Concat, Insert, Remove, Sort, Unpack, Bytes, Scan, Pattern, PlainPattern };

constexpr int64_t kSaturatedCost = int64_t{1} << 62;

int64_t saturatedSum(int64_t a, int64_t b) { return a > kSaturatedCost - b ? kSaturatedCost : a + b; }

int64_t saturatedProduct(int64_t a, int64_t b) { return a != 0 && b > kSaturatedCost / a ? kSaturatedCost : a * b; }

// The number of integers from first to last, 0 for an empty range.
int64_t span(lua_Integer first, lua_Integer last) {
    if (last < first) return 0;
    const lua_Unsigned count = static_cast<lua_Unsigned>(last) - static_cast<lua_Unsigned>(first);
    return count >= static_cast<lua_Unsigned>(kSaturatedCost) ? kSaturatedCost : static_cast<int64_t>(count) + 1;
}

// More results than the stack can ever hold are refused before any is made.
int64_t ifResultsFit(int64_t results) { return results < LUAI_MAXSTACK ? results : 0; }

// An integer argument as the library reads it, or `fallback` when it is absent, nil or
// not an integer (the library then raises its own argument error).
lua_Integer integerArgument(lua_State* state, int index, lua_Integer fallback) {
    if (lua_isnoneornil(state, index)) return fallback;
    int isInteger = 0;
    const lua_Integer value = lua_tointegerx(state, index, &isInteger);
    return isInteger != 0 ? value : fallback;
}

bool isPresent(lua_State* state, int index) { return !lua_isnoneornil(state, index); }

lua_Integer stringLength(lua_State* state, int index) {
    return lua_type(state, index) == LUA_TSTRING ? static_cast<lua_Integer>(lua_rawlen(state, index)) : 0;
}

// The length the table functions walk: the table's own length, which a __len metamethod
// may claim to be anything. Such a metamethod therefore runs once more than the library
// alone would run it.
lua_Integer walkedLength(lua_State* state) {
    if (lua_type(state, 1) == LUA_TSTRING) return stringLength(state, 1);
    if (lua_type(state, 1) != LUA_TTABLE) return 0;
    return luaL_len(state, 1);
}

// A string position as the string functions read it: negative counts from the end.
lua_Integer stringPosition(lua_Integer position, lua_Integer length) {
    if (position >= 0) return position;
    if (static_cast<lua_Unsigned>(0) - static_cast<lua_Unsigned>(position) > static_cast<lua_Unsigned>(length))
        return 0;
    return length + position + 1;
}

// Without a comparison function, sorting compares strings in C, byte by byte, out of the
// hook's sight (20 000 places holding one long string took half a minute). Each place
// takes part in about 2 log2(n) comparisons, each reading at most its string: that bound
// is charged at the allocator's rate. A comparison function runs as script code the hook
// sees.
int64_t comparedBytesCost(lua_State* state, int64_t places) {
    // More places than the budget fail the call by their count alone; they are not walked.
    if (lua_type(state, 1) != LUA_TTABLE || places > VyxLuaContext::kInstructionBudget) return 0;
    int64_t bytes = 0;
    for (int64_t place = 1; place <= places; ++place) {
        if (lua_rawgeti(state, 1, place) == LUA_TSTRING)
            bytes = saturatedSum(bytes, static_cast<int64_t>(lua_rawlen(state, -1)));
        lua_pop(state, 1);
    }
    int64_t comparisons = 2;
    for (int64_t rest = places; rest > 1; rest /= 2) comparisons += 2;
    return saturatedProduct(comparisons, bytes / static_cast<int64_t>(kBytesPerInstruction));
}

int64_t walkCost(lua_State* state, Walk walk) {
    switch (walk) {
        case Walk::Repeat: {
            // string.rep(s, n, sep): n turns, and the bytes it makes.
            const lua_Integer count = integerArgument(state, 2, 0);
            if (count <= 0) return 0;
            const int64_t turns = std::min<int64_t>(count, kSaturatedCost);
            const int64_t made = saturatedSum(saturatedProduct(turns, stringLength(state, 1)),
                                              saturatedProduct(turns - 1, stringLength(state, 3)));
            // A result beyond the memory ceiling is refused when its buffer is asked for.
            if (made > static_cast<int64_t>(VyxLuaContext::kMemoryLimit)) return 0;
            return saturatedSum(turns, made / static_cast<int64_t>(kBytesPerInstruction));
        }
        case Walk::Move:
            // table.move(a1, f, e, t [, a2]): the places f to e.
            if (!isPresent(state, 2) || !isPresent(state, 3)) return 0;
            return span(integerArgument(state, 2, 1), integerArgument(state, 3, 0));
        case Walk::Concat:
            // table.concat(list [, sep [, i [, j]]]): the places i to j.
            return span(integerArgument(state, 3, 1),
                        isPresent(state, 4) ? integerArgument(state, 4, 0) : walkedLength(state));
        case Walk::Insert:
            // table.insert(list, pos, value) moves the places pos to #list up by one.
            if (lua_gettop(state) != 3 || !isPresent(state, 2)) return 0;
            return span(integerArgument(state, 2, 0), walkedLength(state));
        case Walk::Remove: {
            // table.remove(list, pos) moves the places pos + 1 to #list down by one.
            if (!isPresent(state, 2)) return 0;
            const lua_Integer position = integerArgument(state, 2, 0);
            const lua_Integer length = walkedLength(state);
            return position < length ? span(position, length - 1) : 0;
        }
        case Walk::Sort: {
            // At least one turn per place; a list of INT_MAX places or more is refused.
            const int64_t places = span(1, walkedLength(state));
            if (places >= INT_MAX) return 0;
            return saturatedSum(places, isPresent(state, 2) ? 0 : comparedBytesCost(state, places));
        }
        case Walk::Unpack:
            // table.unpack(list [, i [, j]]): one result per place i to j.
            return ifResultsFit(span(integerArgument(state, 2, 1),
                                     isPresent(state, 3) ? integerArgument(state, 3, 0) : walkedLength(state)));
        case Walk::Bytes: {
            // string.byte and utf8.codepoint (s [, i [, j]]): one result per byte from i to j,
            // within the string.
            const lua_Integer length = stringLength(state, 1);
            const lua_Integer first = std::max<lua_Integer>(stringPosition(integerArgument(state, 2, 1), length), 1);
            const lua_Integer last =
                std::min(stringPosition(integerArgument(state, 3, integerArgument(state, 2, 1)), length), length);
            return ifResultsFit(span(first, last));
        }
        case Walk::Scan:
            // utf8.len and utf8.offset scan at most the whole string.
            return stringLength(state, 1) / static_cast<lua_Integer>(kBytesPerInstruction);
        case Walk::Pattern: return patternCost(state, false);
        // Only string.find has a plain mode, named by its fourth argument.
        case Walk::PlainPattern: return patternCost(state, true);
    }
    return 0;
}

// The library's own function (upvalue 1) once its walk (upvalue 2) is charged. It runs as
// this very call, on the same stack, so that its errors name the function the script
// called.
int chargedWalk(lua_State* state) {
    chargeInstructions(state, walkCost(state, static_cast<Walk>(lua_tointeger(state, lua_upvalueindex(2)))));
    return lua_tocfunction(state, lua_upvalueindex(1))(state);
}

void chargeWalk(lua_State* state, const char* library, const char* name, Walk walk) {
    if (lua_getglobal(state, library) != LUA_TTABLE) {
        lua_pop(state, 1);
        return;
    }
    // Only a C function without upvalues of its own can run in the place of this one.
    const int table = lua_gettop(state);
    const bool plainFunction = lua_getfield(state, table, name) == LUA_TFUNCTION &&
                               lua_tocfunction(state, -1) != nullptr && lua_getupvalue(state, -1, 1) == nullptr;
    lua_settop(state, table + 1);
    if (plainFunction) {
        lua_pushinteger(state, static_cast<lua_Integer>(walk));
        lua_pushcclosure(state, chargedWalk, 2);
        lua_setfield(state, -2, name);
    } else {
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
}

void chargeWalks(lua_State* state) {
    chargeWalk(state, "string", "find", Walk::PlainPattern);
    chargeWalk(state, "string", "match", Walk::Pattern);
    chargeWalk(state, "string", "gmatch", Walk::Pattern);
    chargeWalk(state, "string", "gsub", Walk::Pattern);
    chargeWalk(state, "string", "rep", Walk::Repeat);
    chargeWalk(state, "table", "move", Walk::Move);
    chargeWalk(state, "table", "concat", Walk::Concat);
    chargeWalk(state, "table", "insert", Walk::Insert);
    chargeWalk(state, "table", "remove", Walk::Remove);
    chargeWalk(state, "table", "sort", Walk::Sort);
    chargeWalk(state, "table", "unpack", Walk::Unpack);
    chargeWalk(state, "string", "byte", Walk::Bytes);
    chargeWalk(state, "utf8", "codepoint", Walk::Bytes);
    chargeWalk(state, "utf8", "len", Walk::Scan);
    chargeWalk(state, "utf8", "offset", Walk::Scan);
}

// Any other library function (the upvalue), run as this very call once the running call's
// time is checked and each argument charged as an instruction. Many loop in C over their
// arguments (tonumber in base 36 over a long string, a format or pack layout of millions of
// items, the maximum of a hundred thousand arguments, next across a long run of empty
// places, a full collection), each call bounded by what the memory ceiling lets a script
// build, but a loop of them runs for seconds on a few instructions.
int checkedLibraryCall(lua_State* state) {
    chargeInstructions(state, 1 + lua_gettop(state));
    return lua_tocfunction(state, lua_upvalueindex(1))(state);
}

// pairs and utf8.codes: checked themselves, and the iterator they hand out (a library
// function of no table) is handed out checked (upvalue 2) in its place, so that a script
// calling the iterator itself over and over is checked too.
int checkedIteratorMaker(lua_State* state) {
    const int results = checkedLibraryCall(state);
    const int first = lua_gettop(state) - results + 1;
    if (results < 1 || !lua_iscfunction(state, first)) return results;
    lua_getupvalue(state, lua_upvalueindex(2), 1);
    if (lua_tocfunction(state, -1) == lua_tocfunction(state, first)) {
        lua_pushvalue(state, lua_upvalueindex(2));
        lua_replace(state, first);
    }
    lua_pop(state, 1);
    return results;
}

bool isPlainLibraryFunction(lua_State* state, int index) {
    if (lua_tocfunction(state, index) == nullptr) return false;
    if (lua_getupvalue(state, index, 1) == nullptr) return true;
    lua_pop(state, 1);
    return false;
}

// Every plain library function in the table on top of the stack, checked.
void checkLibraryTable(lua_State* state) {
    const int table = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, table) != 0) {
        if (isPlainLibraryFunction(state, -1)) {
            lua_pushcclosure(state, checkedLibraryCall, 1);
            lua_pushvalue(state, -2);
            lua_insert(state, -2);
            lua_rawset(state, table);
        } else {
            lua_pop(state, 1);
        }
    }
}

// `maker` of `library` (nullptr: a global) makes its iterator when called with `probe`.
void checkIteratorMaker(lua_State* state, const char* library, const char* maker, const char* probe) {
    const bool global = library == nullptr;
    if (global) {
        lua_pushglobaltable(state);
    } else if (lua_getglobal(state, library) != LUA_TTABLE) {
        lua_pop(state, 1);
        return;
    }
    const int table = lua_gettop(state);
    lua_getfield(state, table, maker);
    if (isPlainLibraryFunction(state, -1)) {
        lua_pushvalue(state, -1);
        if (probe != nullptr) {
            lua_pushstring(state, probe);
        } else {
            lua_newtable(state);
        }
        if (lua_pcall(state, 1, 1, 0) == LUA_OK && isPlainLibraryFunction(state, -1)) {
            lua_pushcclosure(state, checkedLibraryCall, 1);
            lua_pushcclosure(state, checkedIteratorMaker, 2);
            lua_setfield(state, table, maker);
        }
    }
    lua_settop(state, table - 1);
}

void checkLibraryCalls(lua_State* state) {
    checkIteratorMaker(state, nullptr, "pairs", nullptr);
    checkIteratorMaker(state, "utf8", "codes", "");
    lua_pushglobaltable(state);
    checkLibraryTable(state);
    lua_pop(state, 1);
    for (const char* library : {"string", "table", "math", "utf8", "os", "coroutine"}) {
        if (lua_getglobal(state, library) == LUA_TTABLE) checkLibraryTable(state);
        lua_pop(state, 1);
    }
}

// Raising and catching an error (the message, the unwinding) costs the interpreter about
// as much as a thousand plain instructions, while the hook counts only the few that
// surround it: a loop that keeps catching errors would run far past the budget's time.
constexpr int64_t kCaughtErrorCost = 1000;

// pcall, xpcall and coroutine.resume: the library's own function (the upvalue), run as this
// very call so that its errors name the function the script called; a call that caught an
// error is charged for it. The library's own continuation keeps them yieldable.
int chargedProtectedCall(lua_State* state) {
    const int results = lua_tocfunction(state, lua_upvalueindex(1))(state);
    if (results >= 1 && lua_type(state, -results) == LUA_TBOOLEAN && lua_toboolean(state, -results) == 0)
        chargeInstructions(state, kCaughtErrorCost);
    return results;
}

// Switching into a coroutine (and, for a fresh one, building its stack) costs about as much
// as catching an error, while the hook sees none of it; and the hook counts every coroutine
// on its own, so a fresh one that runs fewer instructions than the hook's interval is never
// counted at all. Each resume is therefore charged like a caught error, before it runs.
int chargedResume(lua_State* state) {
    chargeInstructions(state, kCaughtErrorCost);
    return chargedProtectedCall(state);
}

int returnEverything(lua_State* state, int, lua_KContext) { return lua_gettop(state); }

// A function made by coroutine.wrap (the upvalue) resumes its coroutine on every call.
int chargedWrappedResume(lua_State* state) {
    chargeInstructions(state, kCaughtErrorCost);
    const int arguments = lua_gettop(state);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_callk(state, arguments, LUA_MULTRET, 0, returnEverything);
    return lua_gettop(state);
}

// coroutine.wrap: the library's own (the upvalue), its function handed out charged.
int chargedWrap(lua_State* state) {
    lua_tocfunction(state, lua_upvalueindex(1))(state);
    lua_pushcclosure(state, chargedWrappedResume, 1);
    return 1;
}

// A message handler runs where the error was raised, and the interpreter turns the hook
// off inside it when the hook raised the error: a handler that never returned would hold
// the call for good once the budget failed it. The script's handler (the upvalue) is left
// out once the budget is spent, and the message passes on as it stands.
int boundedMessageHandler(lua_State* state) {
    lua_settop(state, 1);
    const VyxLuaContext::VyxLimits* limits = limitsOf(state);
    if (limits != nullptr && limits->active && limits->budgetSpent) return 1;
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, 1, 1);
    return 1;
}

// xpcall: the library's own (the upvalue) with the script's handler bounded.
int chargedXpcall(lua_State* state) {
    if (lua_type(state, 2) == LUA_TFUNCTION) {
        lua_pushvalue(state, 2);
        lua_pushcclosure(state, boundedMessageHandler, 1);
        lua_replace(state, 2);
    }
    return chargedProtectedCall(state);
}

void chargeCaughtErrors(lua_State* state) {
    lua_getglobal(state, "pcall");
    lua_pushcclosure(state, chargedProtectedCall, 1);
    lua_setglobal(state, "pcall");
    lua_getglobal(state, "xpcall");
    lua_pushcclosure(state, chargedXpcall, 1);
    lua_setglobal(state, "xpcall");
    if (lua_getglobal(state, "coroutine") == LUA_TTABLE) {
        lua_getfield(state, -1, "resume");
        lua_pushcclosure(state, chargedResume, 1);
        lua_setfield(state, -2, "resume");
        lua_getfield(state, -1, "wrap");
        lua_pushcclosure(state, chargedWrap, 1);
        lua_setfield(state, -2, "wrap");
    }
    lua_pop(state, 1);
}

// A reader function of load (the upvalue): every piece it hands over is charged like a
// string chunk, and once the budget is spent compiling stops (a reader may hand over
// text for ever).
int chargedReader(lua_State* state) {
    lua_settop(state, 0);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_call(state, 0, 1);
    chargeInstructions(state, stringLength(state, 1) / static_cast<lua_Integer>(kBytesPerInstruction));
    return 1;
}

// load: source text only (a crafted binary chunk can break the interpreter's memory
// safety). Compiling scans the whole chunk in C, where the hook never fires, so a string
// chunk is charged by its length at the allocator's rate, and a reader's pieces as they
// come, before the library's own load (the upvalue) runs as this very call.
int textOnlyLoad(lua_State* state) {
    chargeInstructions(state, stringLength(state, 1) / static_cast<lua_Integer>(kBytesPerInstruction));
    if (lua_type(state, 1) == LUA_TFUNCTION) {
        lua_pushvalue(state, 1);
        lua_pushcclosure(state, chargedReader, 1);
        lua_replace(state, 1);
    }
    // Without a chunk there is nothing to compile: the library raises its own error.
    if (lua_gettop(state) > 0) {
        if (lua_gettop(state) < 3) lua_settop(state, 3);
        lua_pushliteral(state, "t");
        lua_replace(state, 3);
    }
    return lua_tocfunction(state, lua_upvalueindex(1))(state);
}

// print: to the engine's trace, at a bounded rate, never to the process's standard output
// (a pipe nobody reads would hold the call for good). The line is cut to the trace's line
// length as it is built; lines past the rate are dropped and counted.
int tracedPrint(lua_State* state) {
    constexpr size_t kLineLength = 1383;
    char line[kLineLength + 1];
    size_t length = 0;
    const int arguments = lua_gettop(state);
    for (int i = 1; i <= arguments; ++i) {
        size_t pieceLength = 0;
        const char* piece = luaL_tolstring(state, i, &pieceLength);
        if (i > 1 && length < kLineLength) line[length++] = '\t';
        const size_t taken = std::min(pieceLength, kLineLength - length);
        std::memcpy(line + length, piece, taken);
        length += taken;
        lua_pop(state, 1);
    }
    line[length] = '\0';
    VyxLuaContext::VyxLimits* limits = limitsOf(state);
    if (limits == nullptr) return 0;
    const auto now = Clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - limits->printRefilled).count();
    if (elapsed > 0) {
        limits->printBytesLeft =
            std::min(kPrintBytesPerSecond, limits->printBytesLeft + elapsed * kPrintBytesPerSecond / 1000);
        limits->printRefilled = now;
    }
    if (limits->printBytesLeft < static_cast<int64_t>(length)) {
        ++limits->printDropped;
        return 0;
    }
    limits->printBytesLeft -= static_cast<int64_t>(length);
    if (limits->printDropped > 0) {
        VYX_LUAclient->trace(VyxSeverity::Warning, "lua print: %lld lines dropped",
                             static_cast<long long>(limits->printDropped));
        limits->printDropped = 0;
    }
    try {
        VYX_LUAclient->traces(VyxSeverity::Info, std::string(line, length));
    } catch (...) {
        // A line the tracer could not take is lost, as a dropped one is.
    }
    return 0;
}

int panic(lua_State* state) {
    const char* message = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : "";
    vyxTraceLua(VyxSeverity::Error, std::string("lua panic: ") + message);
    return 0;
}

// Scripts arrive with content packages: no file, process or module-loading access,
// and only source text may be compiled (a crafted binary chunk can break the
// interpreter's memory safety).
void restrictLibraries(lua_State* state) {
    for (const char* name : {"io", "package", "require", "debug", "dofile", "loadfile"}) {
        lua_pushnil(state);
        lua_setglobal(state, name);
    }
    if (lua_getglobal(state, "os") == LUA_TTABLE) {
        for (const char* name : {"execute", "exit", "getenv", "remove", "rename", "tmpname", "setlocale"}) {
            lua_pushnil(state);
            lua_setfield(state, -2, name);
        }
    }
    lua_pop(state, 1);
    // Finalisers run with the instruction hook off, at any collection and when the
    // interpreter closes: scripts may not set them.
    static const char kSafeGlobals[] =
        "local rawsetmetatable, rawget, type, error = setmetatable, rawget, type, error\n"
        "setmetatable = function(object, metatable)\n"
        "  if type(metatable) == 'table' and rawget(metatable, '__gc') ~= nil then\n"
        "    error('finalisers (__gc) are not available to scripts', 2)\n"
        "  end\n"
        "  return rawsetmetatable(object, metatable)\n"
        "end\n";
    lua_pushcfunction(state, tracedPrint);
    lua_setglobal(state, "print");
    lua_getglobal(state, "load");
    if (lua_tocfunction(state, -1) != nullptr) {
        lua_pushcclosure(state, textOnlyLoad, 1);
    } else {
        lua_pop(state, 1);
        lua_pushnil(state);
    }
    lua_setglobal(state, "load");
    if (luaL_loadbufferx(state, kSafeGlobals, sizeof(kSafeGlobals) - 1, "=engine", "t") == LUA_OK &&
        lua_pcall(state, 0, 0, 0) == LUA_OK)
        return;
    lua_settop(state, 0);
    for (const char* name : {"load", "setmetatable"}) {
        lua_pushnil(state);
        lua_setglobal(state, name);
    }
}

// Everything that may run script code (metamethods of the globals, the entry
// function itself) or allocate happens inside this function under lua_pcall.
int callEntryProtected(lua_State* state) {
    const auto* name = static_cast<const char*>(lua_touserdata(state, 1));
    const bool withTable = lua_toboolean(state, 2) != 0;
    lua_settop(state, 0);
    if (lua_getglobal(state, name) != LUA_TFUNCTION) {
        lua_pushboolean(state, 0);
        return 1;
    }
    int arguments = 0;
    if (withTable) {
        lua_createtable(state, 0, 1);
        lua_pushinteger(state, 0);
        lua_setfield(state, -2, "sample_time");
        arguments = 1;
    }
    lua_call(state, arguments, 0);
    lua_pushboolean(state, 1);
    return 1;
}

int isFunctionProtected(lua_State* state) {
    const auto* name = static_cast<const char*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    const bool isFunction = lua_getglobal(state, name) == LUA_TFUNCTION;
    lua_pushboolean(state, isFunction ? 1 : 0);
    return 1;
}

constexpr int kNotAFunction = -1;

}  // namespace

bool vyxLuaMayHold(lua_State* state, size_t bytes) {
    void* data = nullptr;
    if (lua_getallocf(state, &data) != limitedAllocate || data == nullptr) return true;
    const auto* limits = static_cast<const VyxLuaContext::VyxLimits*>(data);
    return limits->memoryUsed <= limits->memoryLimit && bytes <= limits->memoryLimit - limits->memoryUsed;
}

const char* vyxLuaStatusName(int status) {
    switch (status) {
        case 2: return "LUA_ERRRUN";
        case 3: return "LUA_ERRSYNTAX";
        case 4: return "LUA_ERRMEM";
        case 5: return "LUA_ERRGCMM";
        case 6: return "LUA_ERRERR";
        default: return "LUA_UKNOWN";
    }
}

VyxLuaContext::VyxLuaContext(std::string name, std::shared_ptr<VyxLuaScripts> script)
    : m_name(std::move(name)),
      m_script(std::move(script)),
      m_recorder(std::make_unique<VyxLuaRecorder>(m_limits.memoryUsed, m_limits.memoryLimit)) {
    // The script threads start here, on the thread that builds the playback, never on the
    // render thread's first hand-over.
    (void)VyxScriptThreads::instance();
}

VyxLuaContext::~VyxLuaContext() {
    close();
    waitForScriptThread();
    closeState();
    if (m_callbacks) m_callbacks->routeThrough(nullptr);
    m_callbacks.reset();
    m_script.reset();
}

void VyxLuaContext::installCallbacks(VyxLuaCallbacks* callbacks) {
    if (callbacks == m_callbacks.get()) return;
    m_callbacks.reset(callbacks);
    // The script functions go through the recorder; outside a call on a script thread it
    // passes them straight on.
    if (m_callbacks) m_recorder->setTarget(m_callbacks->routeThrough(m_recorder.get()));
}

void VyxLuaContext::registerLuaFunctions() {
    if (m_state != nullptr && m_callbacks) m_callbacks->registerCallbacks(m_state);
}

void VyxLuaContext::unRegisterLuaFunctions() {
    if (m_state != nullptr && m_callbacks) m_callbacks->unRegisterCallbacks(m_state);
}

void VyxLuaContext::init() {
    if (!m_script || m_script->getSource().empty()) return;
    close();
    waitForScriptThread();
    m_recorder->attach();
    if (m_callbacks) m_recorder->setTarget(m_callbacks->routeThrough(m_recorder.get()));
    m_prepareOwed = false;
    m_hasPrepare = m_hasInit = m_hasUpdate = m_initDone = false;
    m_recorder->clear();
    m_limits = VyxLimits{};
    m_limits.memoryLimit = kMemoryLimit;
    m_state = lua_newstate(limitedAllocate, &m_limits);
    if (m_state != nullptr) {
        lua_atpanic(m_state, panic);
        luaL_openlibs(m_state);
        restrictLibraries(m_state);
        chargeWalks(m_state);
        chargeCaughtErrors(m_state);
        checkLibraryCalls(m_state);
        lua_sethook(m_state, countInstructions, LUA_MASKCOUNT, kHookInterval);
        registerLuaFunctions();
    }
    const bool loaded = loadScript(m_script->getSource());
    if (m_state != nullptr && loaded) return;
    vyxTraceLua(VyxSeverity::Error, "lua script '" + m_name + "' init failed!");
    unRegisterLuaFunctions();
    close();
    m_hasPrepare = m_hasInit = m_hasUpdate = false;
}

bool VyxLuaContext::loadScript(const std::string& text) {
    if (m_state == nullptr) return false;
    // Compiled like a plain string chunk (named by its text, up to a zero byte), but
    // as source text only.
    const char* source = text.c_str();
    const int status = luaL_loadbufferx(m_state, source, std::strlen(source), source, "t");
    if (status != LUA_OK) {
        vyxTraceLua(VyxSeverity::Error, std::string("LUA load script invalid ! Lua error:") + vyxLuaStatusName(status));
        vyxTraceLua(VyxSeverity::Error, "LUA script invalid:\n" + text);
        lua_settop(m_state, 0);
        return false;
    }
    if (!initScripts()) {
        vyxTraceLua(VyxSeverity::Error, "LUA initialize scripts:" + m_name + " fails !");
        return false;
    }
    return true;
}

void VyxLuaContext::armLimits() {
    lua_sethook(m_state, countInstructions, LUA_MASKCOUNT, kHookInterval);
    m_limits.instructionsLeft = kInstructionBudget;
    m_limits.budgetSpent = false;
    m_limits.spentMessage = nullptr;
    m_limits.started = m_limits.lastHook = Clock::now();
    m_limits.cpuAtStart = vyxThreadCpuTime();
    m_limits.nextClockCheck = m_limits.started + kTimeBudget;
    m_limits.active = true;
}

int VyxLuaContext::disarmLimits(int status) {
    m_limits.active = false;
    // Growth refused because the budget ran out fails the call as a memory error; it is
    // the budget that failed it.
    if (status == LUA_ERRMEM && m_limits.instructionsLeft <= 0) {
        lua_pop(m_state, 1);
        lua_pushstring(m_state, m_limits.budgetSpent ? m_limits.spentMessage : kBudgetExceeded);
        return LUA_ERRRUN;
    }
    return status;
}

bool VyxLuaContext::initScripts() {
    if (m_state == nullptr || lua_gettop(m_state) < 1 || !lua_isfunction(m_state, -1)) return false;
    armLimits();
    const int status = disarmLimits(lua_pcall(m_state, 0, 0, 0));
    if (status != LUA_OK) {
        vyxTraceLua(VyxSeverity::Error, std::string("lua status:") + vyxLuaStatusName(status));
        vyxTraceLua(VyxSeverity::Error, "lua error:" + errorText());
        lua_settop(m_state, 0);
        return false;
    }
    lua_settop(m_state, 0);
    m_hasPrepare = isGlobalFunction("prepare");
    m_hasInit = isGlobalFunction("init");
    m_hasUpdate = isGlobalFunction("update");
    return true;
}

bool VyxLuaContext::isGlobalFunction(const char* name) {
    lua_settop(m_state, 0);
    lua_pushcfunction(m_state, isFunctionProtected);
    lua_pushlightuserdata(m_state, const_cast<char*>(name));
    armLimits();
    const int status = disarmLimits(lua_pcall(m_state, 1, 1, 0));
    const bool result = status == LUA_OK && lua_toboolean(m_state, -1) != 0;
    lua_settop(m_state, 0);
    return result;
}

int VyxLuaContext::callEntry(Entry entry) {
    const char* name = entryName(static_cast<int>(entry));
    lua_settop(m_state, 0);
    lua_pushcfunction(m_state, callEntryProtected);
    lua_pushlightuserdata(m_state, const_cast<char*>(name));
    lua_pushboolean(m_state, entry == Entry::Prepare ? 0 : 1);
    armLimits();
    const int status = disarmLimits(lua_pcall(m_state, 2, 1, 0));
    if (status != LUA_OK) return status;  // the error value stays on top for the caller
    const bool called = lua_toboolean(m_state, -1) != 0;
    lua_settop(m_state, 0);
    return called ? LUA_OK : kNotAFunction;
}

std::string VyxLuaContext::errorText() const {
    if (m_state == nullptr || lua_gettop(m_state) < 1) return {};
    switch (lua_type(m_state, -1)) {
        case LUA_TSTRING: return lua_tostring(m_state, -1);
        case LUA_TNUMBER: return vyxLuaNumberText(m_state, -1);
        default: return {};
    }
}

void VyxLuaContext::executePrepare() {
    if (m_state == nullptr) return;
    const int status = callEntry(Entry::Prepare);
    if (status == kNotAFunction) {
        vyxTraceLua(VyxSeverity::Warning, "lua prepare function missing in lua script '" + m_name + "'!");
        return;
    }
    if (status == LUA_OK) return;
    vyxTraceLua(VyxSeverity::Error, "lua call prepare script '" + m_name + "' fails!");
    vyxTraceLua(VyxSeverity::Error, std::string("lua status:") + vyxLuaStatusName(status));
    vyxTraceLua(VyxSeverity::Error, "lua error:" + errorText());
    lua_settop(m_state, 0);
}

void VyxLuaContext::executeInit() {
    if (m_state == nullptr) return;
    const int status = callEntry(Entry::Init);
    if (status == kNotAFunction) {
        vyxTraceLua(VyxSeverity::Warning,
                    "lua init function missing in lua script '" + m_name + "'! lua error:init is not a function");
        return;
    }
    if (status == LUA_OK) return;
    vyxTraceLua(VyxSeverity::Error, "lua call init script '" + m_name + "' fails!");
    vyxTraceLua(VyxSeverity::Error, std::string("lua status:") + vyxLuaStatusName(status));
    vyxTraceLua(VyxSeverity::Error, "lua error:" + errorText());
    lua_settop(m_state, 0);
}

bool VyxLuaContext::executeUpdate() {
    if (m_state == nullptr) return false;
    const int status = callEntry(Entry::Update);
    if (status == kNotAFunction) {
        vyxTraceLua(VyxSeverity::Error, "lua try to call update, but function not existing!");
        return false;
    }
    if (status == LUA_OK) return true;
    vyxTraceLua(VyxSeverity::Error, "lua call update script '" + m_name + "' fails!");
    vyxTraceLua(VyxSeverity::Error, std::string("lua status:") + vyxLuaStatusName(status));
    vyxTraceLua(VyxSeverity::Error, "lua error:" + errorText());
    lua_settop(m_state, 0);
    return false;
}

// ---- the hand-over to the script threads ----

void VyxLuaContext::runScript() {
    // What the last call recorded has been applied (or dropped) by now.
    m_recorder->clear();
    m_recorder->setRecording(true);
    m_jobResult = false;
    try {
        switch (m_job) {
            case Job::Prepare: executePrepare(); break;
            case Job::Init: executeInit(); break;
            case Job::Update: m_jobResult = executeUpdate(); break;
            case Job::None: break;
        }
    } catch (...) {
        // The engine's own failure around the call (its trace lines could not be built): an
        // update that ends so is not called again, as a failed one.
    }
    m_recorder->setRecording(false);
}

void VyxLuaContext::scriptReturned() {
    // Taken out first: once the return is visible the driving thread may hand over again.
    std::shared_ptr<VyxLuaContext> keepAlive = std::move(m_keepAlive);
    int expected = kRunning;
    if (!m_call.compare_exchange_strong(expected, kReturned, std::memory_order_acq_rel)) {
        // The context was closed while the call ran: the interpreter closes here, and what
        // the call did goes with it.
        closeState();
        m_call.store(kIdle, std::memory_order_release);
    }
    m_returned.post();
    m_scriptThreadsInside.fetch_sub(1, std::memory_order_acq_rel);
}

VyxLuaContext::Handed VyxLuaContext::run(Job job) {
    VyxScriptTimeShare* share = VyxScriptTimeShare::current();
    m_job = job;
    m_keepAlive = weak_from_this().lock();
    m_recorder->setTarget(m_callbacks ? m_callbacks->routeThrough(m_recorder.get()) : nullptr);
    // A return of an earlier call that was waited for no more may still be posted.
    m_returned.drain();
    m_scriptThreadsInside.fetch_add(1, std::memory_order_acq_rel);
    m_call.store(kRunning, std::memory_order_release);
    if (!VyxScriptThreads::instance().handOver(this)) {
        m_call.store(kIdle, std::memory_order_relaxed);
        m_scriptThreadsInside.fetch_sub(1, std::memory_order_acq_rel);
        m_job = Job::None;
        m_keepAlive.reset();
        return Handed::NoThread;
    }
    if (share == nullptr) {
        while (m_call.load(std::memory_order_acquire) == kRunning) m_returned.wait();
    } else {
        const auto started = Clock::now();
        // A short call on a thread that is awake is back within a few microseconds: looked
        // for without going to sleep, which would cost the block a wake-up of its own.
        const auto lookUntil = started + std::min<Clock::duration>(kReturnLook, share->left());
        while (m_call.load(std::memory_order_acquire) == kRunning && Clock::now() < lookUntil) vyxSpinPause();
        for (;;) {
            if (m_call.load(std::memory_order_acquire) != kRunning) break;
            const auto waited = Clock::now() - started;
            if (waited >= share->left()) break;
            m_returned.waitFor(share->left() - waited);
        }
        share->waited(Clock::now() - started);
    }
    return settle() ? Handed::Returned : Handed::Running;
}

bool VyxLuaContext::settle() {
    const int call = m_call.load(std::memory_order_acquire);
    if (call == kRunning || call == kCloseOwed) return false;
    if (call == kIdle) return true;
    m_recorder->apply();
    switch (m_job) {
        case Job::Init: m_initDone = true; break;
        case Job::Update:
            // A script whose update failed once is not called again.
            m_hasUpdate = m_jobResult;
            m_initDone = true;
            break;
        case Job::Prepare:
        case Job::None: break;
    }
    m_job = Job::None;
    m_call.store(kIdle, std::memory_order_release);
    return true;
}

void VyxLuaContext::waitForScriptThread() {
    // Only a control thread comes here (a new init, the destructor): it may wait for a call
    // that runs away, the render thread never does.
    while (m_scriptThreadsInside.load(std::memory_order_acquire) > 0) m_returned.waitFor(std::chrono::milliseconds(1));
}

void VyxLuaContext::update() {
    if (!m_prepared) return;
    // A call still running keeps its node as it was; it is not called again meanwhile.
    if (!settle()) return;
    if (m_prepareOwed) {
        if (run(Job::Prepare) != Handed::Returned) {
            m_prepareOwed = m_call.load(std::memory_order_relaxed) == kIdle;
            return;
        }
        m_prepareOwed = false;
    }
    if (m_hasInit && !m_initDone) {
        if (run(Job::Init) != Handed::Returned) return;
        // What init did may have reset the node.
        if (!m_prepared) return;
    }
    if (m_hasUpdate) run(Job::Update);
}

void VyxLuaContext::prepare() {
    if (m_prepared) {
        m_initDone = false;
        setPrepared(false);
    }
    if (m_hasPrepare) {
        if (!settle()) {
            m_prepareOwed = true;
        } else {
            const Handed handed = run(Job::Prepare);
            m_prepareOwed = handed == Handed::NoThread;
        }
    }
    setPrepared(true);
}

void VyxLuaContext::reset() {
    if (!m_prepared) return;
    m_initDone = false;
    m_prepareOwed = false;
    setPrepared(false);
}

void VyxLuaContext::close() {
    if (m_state == nullptr) return;
    if (m_recorder) m_recorder->detach();
    int expected = kRunning;
    // A call still running: its script thread closes the interpreter once it returns.
    if (m_call.compare_exchange_strong(expected, kCloseOwed, std::memory_order_acq_rel)) return;
    if (expected == kCloseOwed) return;
    closeState();
    m_call.store(kIdle, std::memory_order_release);
    m_job = Job::None;
}

void VyxLuaContext::closeState() {
    if (m_recorder) m_recorder->clear();
    if (m_state == nullptr) return;
    // Finalizers of the script run while the interpreter closes; they are bounded too.
    armLimits();
    lua_close(m_state);
    disarmLimits(LUA_OK);
    m_state = nullptr;
}

void VyxLuaContext::setPrepared(bool prepared) {
    m_prepared = prepared;
    VyxScopedLock lock(m_lock);
    for (VyxListener* listener : m_listeners) listener->preparedChanged(this, prepared);
}

void VyxLuaContext::addListener(VyxListener* listener) {
    if (listener == nullptr) return;
    VyxScopedLock lock(m_lock);
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void VyxLuaContext::removeListener(VyxListener* listener) {
    VyxScopedLock lock(m_lock);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

// ---- factory ----

std::shared_ptr<VyxLuaContext> VyxLuaFactory::createContext(const std::shared_ptr<VyxBase>& object) {
    if (!object) return nullptr;
    const auto type = object->getType();
    if (type != VyxBase::Type::Project && type != VyxBase::Type::Page && type != VyxBase::Type::Module) return nullptr;
    auto* container = dynamic_cast<VyxLuaScriptContainer*>(object.get());
    if (container == nullptr || !container->getLuaScripts() || container->getLuaScripts()->getSource().empty())
        return nullptr;
    return std::make_shared<VyxLuaContext>(object->getId(), container->getLuaScripts());
}

}  // namespace Vyx::Cre
