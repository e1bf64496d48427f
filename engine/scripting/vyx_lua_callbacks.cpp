/*
 * Implements the engine functions that scripts call as globals, carrying each request from the
 * interpreter's stack to the playback adapter. registerCallbacks stores the object in the state's
 * extra space, where the dispatch function finds it on each call. A script function reads its
 * arguments first, while a Lua error skips no destructor; then it works inside runGuarded and
 * raises a caught failure once the guarded lambda has ended. Requests go through target(), which
 * prefers the route over the installed adapter. The object must outlive the last script call,
 * since the state keeps a bare pointer to it.
 */
#include "scripting/vyx_lua_callbacks.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/vyx_log_defines.h"
#include "parameters/vyx_active_parameter.h"
#include "scripting/vyx_lua_context.h"
#include "scripting/vyx_lua_render_adapter.h"
#include "scripting/vyx_lua_support.h"

namespace Vyx::Cre {

// T has to be the type registerCallbacks stored, VyxLuaCallbacksBase, because the extra space
// holds an untyped pointer. A null pointer there ends the call without results. A coroutine finds
// the same object, since Lua copies the main thread's extra space into each new thread.
template <typename T, int (T::*Member)(lua_State*)>
int dispatchT(lua_State* state) {
    T* callbacks = *static_cast<T**>(lua_getextraspace(state));
    if (callbacks == nullptr) return 0;
    return (callbacks->*Member)(state);
}

namespace {

// Fits a uint16_t, so a capped fade is stored back without loss.
constexpr int kMaximumSelectFadeMs = 10000;

// setLevel receives these as a plain int, because the header does not know this type.
enum LevelKind { Volume = 0, Pan = 1, Width = 2 };

// A failure of the engine's own, kept in a fixed buffer so that it can be raised as
// a script error after every object of the function's frame is gone.
struct EngineFailure {
    char text[512] = {};
    bool failed() const { return text[0] != '\0'; }
    // Text past 511 characters is cut. A null or empty message becomes a fixed text, so failed()
    // is true after every set.
    void set(const char* message) {
        std::snprintf(text, sizeof(text), "%s", message != nullptr && *message != '\0' ? message : "engine failure");
    }
};

// Work must not raise a Lua error itself: the longjmp would skip the destructors of what it holds.
// C++ exceptions end here, so none crosses the interpreter's C frames.
template <typename Work>
void runGuarded(EngineFailure& failure, Work&& work) {
    try {
        work();
    } catch (const std::exception& exception) {
        failure.set(exception.what());
    } catch (...) {
        failure.set(nullptr);
    }
}

// Toward zero to 32 bits; values beyond the range saturate and a NaN gives 0, so no
// script number reaches an undefined conversion.
int32_t truncateToInt32(lua_Number number) {
    if (std::isnan(number)) return 0;
    const double truncated = std::trunc(static_cast<double>(number));
    // For example, -1.9 gives -1 and 3e9 gives 2147483647.
    if (truncated >= 2147483647.0) return INT32_MAX;
    if (truncated <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(truncated);
}

// Wraps rather than clamps: 70000 gives 4464 and -1 gives 65535. Saturation comes first, so 3e9
// gives 65535 too.
uint16_t lowSixteenBits(lua_Number number) {
    return static_cast<uint16_t>(static_cast<uint32_t>(truncateToInt32(number)) & 0xFFFFu);
}

// Wraps in the same way: 257 gives 1 and -1 gives 255.
uint8_t lowEightBits(lua_Number number) {
    return static_cast<uint8_t>(static_cast<uint32_t>(truncateToInt32(number)) & 0xFFu);
}

// Absent or nil takes the fallback; a value that is no number raises a script error, so call this
// before any object with a destructor exists.
float clampedArgument(lua_State* state, int index, lua_Number fallback) {
    return vyxClampUnit(static_cast<float>(luaL_optnumber(state, index, fallback)));
}

}  // namespace

VyxLuaCallbacksBase::VyxLuaCallbacksBase(VyxPlaybackI* node) : m_node(node) {}

// Defined here because deleting the adapter needs its complete type, which the header only
// declares.
VyxLuaCallbacksBase::~VyxLuaCallbacksBase() = default;

// The same pointer again is ignored: resetting to it would delete the adapter and keep a dangling
// pointer. The route learns of a new adapter through the next routeThrough call, which the context
// makes before each hand-over.
void VyxLuaCallbacksBase::installAdapter(VyxLuaAdapterI* adapter) {
    // The callbacks own their adapter, so an earlier one is released rather than lost.
    if (adapter != m_adapter.get()) m_adapter.reset(adapter);
}

// Returns the installed adapter, not the earlier route, so passing the same route repeatedly never
// makes it its own target.
VyxLuaAdapterI* VyxLuaCallbacksBase::routeThrough(VyxLuaAdapterI* route) {
    m_route = route;
    return m_adapter.get();
}

void VyxLuaCallbacksBase::registerCallbacks(lua_State* state) {
    if (state == nullptr) return;
    *static_cast<VyxLuaCallbacksBase**>(lua_getextraspace(state)) = this;
    using B = VyxLuaCallbacksBase;
    // A new script function needs its pair here before scripts can see it.
    const std::pair<const char*, lua_CFunction> functions[] = {
        {"getRngInt", &dispatchT<B, &B::getRngInt>},
        {"setParameter", &dispatchT<B, &B::setParameter>},
        {"getParameter", &dispatchT<B, &B::getParameter>},
        {"setVolumeSelf", &dispatchT<B, &B::setVolumeSelf>},
        {"setPanSelf", &dispatchT<B, &B::setPanSelf>},
        {"setVolume", &dispatchT<B, &B::setVolume>},
        {"setPan", &dispatchT<B, &B::setPan>},
        {"setWidth", &dispatchT<B, &B::setWidth>},
        {"setPluginParameter", &dispatchT<B, &B::setPluginParameter>},
        {"setPluginParameterValue", &dispatchT<B, &B::setPluginParameterValue>},
        {"selectModuleAdaptive", &dispatchT<B, &B::selectModuleAdaptive>},
        {"selectModuleAdaptiveFast", &dispatchT<B, &B::selectModuleAdaptiveFast>},
        {"selectModuleInstant", &dispatchT<B, &B::selectModuleInstant>},
        {"selectPatternAdaptive", &dispatchT<B, &B::selectPatternAdaptive>},
        {"selectPatternInstant", &dispatchT<B, &B::selectPatternInstant>},
        {"selectPatternWalk", &dispatchT<B, &B::selectPatternWalk>},
    };
    for (const auto& [name, function] : functions) lua_register(state, name, function);
}

// The state still points at this object afterwards, so the context's destructor closes the
// interpreter before it releases the callbacks.
void VyxLuaCallbacksBase::unRegisterCallbacks(lua_State*) {}

void VyxLuaCallbacksElement::registerCallbacks(lua_State* state) {
    if (state == nullptr) return;
    VyxLuaCallbacksBase::registerCallbacks(state);
}

// ---- the script functions ----

int VyxLuaCallbacksBase::getRngInt(lua_State* state) {
    // Fractions go before the range is built: 1.9 and 6.9 draw from 1 to 6, both ends included.
    int32_t minimum = truncateToInt32(luaL_checknumber(state, 1));
    int32_t maximum = truncateToInt32(luaL_checknumber(state, 2));
    double result = 0.0;
    EngineFailure failure;
    runGuarded(failure, [&] {
        // The distribution requires minimum <= maximum, so the arguments 6 and 1 draw from 1 to 6
        // after a warning.
        if (minimum > maximum) {
            VYX_LUAclient->traces(VyxSeverity::Warning, "getRngInt minimum " + std::to_string(minimum) +
                                                            " greater than maximum " + std::to_string(maximum) +
                                                            ", bounds swapped!");
            std::swap(minimum, maximum);
        }
        // Reseeded on every call: successive results are independent.
        std::random_device device("/dev/urandom");
        std::mt19937 engine(device());
        std::uniform_int_distribution<int32_t> distribution(minimum, maximum);
        result = static_cast<double>(distribution(engine));
    });
    if (failure.failed()) return luaL_error(state, "%s", failure.text);
    // Pushed as a float, so a script that prints a drawn 3 sees 3.0.
    lua_pushnumber(state, static_cast<lua_Number>(result));
    return 1;
}

int VyxLuaCallbacksBase::setParameter(lua_State* state) {
    // The text belongs to the interpreter and stays valid while the argument is on the stack,
    // which is the whole call.
    const char* path = luaL_checklstring(state, 1, nullptr);
    const float value = vyxClampUnit(static_cast<float>(luaL_checknumber(state, 2)));
    // Checked after the arguments, so a wrong type raises an error even without an adapter. A
    // route alone is not enough: the installed adapter must exist as well.
    if (*path == '\0' || !m_adapter) return 0;
    EngineFailure failure;
    runGuarded(failure, [&] { target()->setParameter(path, value); });
    if (failure.failed()) return luaL_error(state, "%s", failure.text);
    return 0;
}

// An empty path or a missing adapter yields 0 rather than nil or an error.
int VyxLuaCallbacksBase::getParameter(lua_State* state) {
    const char* path = luaL_checklstring(state, 1, nullptr);
    float value = 0.0f;
    if (*path != '\0' && m_adapter) {
        EngineFailure failure;
        runGuarded(failure, [&] { value = target()->getParameter(path); });
        if (failure.failed()) return luaL_error(state, "%s", failure.text);
    }
    lua_pushnumber(state, static_cast<lua_Number>(value));
    return 1;
}

// The self forms take value and fade at places 1 and 2; the others have the path first, so both
// move up by one. With only a path, volume falls back to 0, pan and width to 0.5.
int VyxLuaCallbacksBase::setLevel(lua_State* state, int kind, bool self) {
    const int first = self ? 1 : 2;
    const char* path = self ? "" : luaL_checklstring(state, 1, nullptr);
    const lua_Number fallback = kind == Volume ? 0.0 : 0.5;
    const float value = clampedArgument(state, first, fallback);
    const int fade = lowSixteenBits(luaL_optnumber(state, first + 1, 0));
    // Only the named forms are refused for an empty path; the self forms read none from the stack.
    if ((!self && *path == '\0') || !m_adapter) return 0;
    EngineFailure failure;
    runGuarded(failure, [&] {
        // Built inside the guard: its allocation may throw, and it must be destroyed before
        // luaL_error jumps.
        const std::string where = path;
        // Any kind but Volume and Pan ends up as width, so a further kind needs its own branch.
        if (kind == Volume) {
            target()->setVolume(where, value, fade);
        } else if (kind == Pan) {
            target()->setPan(where, value, fade);
        } else {
            target()->setWidth(where, value, fade);
        }
    });
    if (failure.failed()) return luaL_error(state, "%s", failure.text);
    return 0;
}

int VyxLuaCallbacksBase::setVolumeSelf(lua_State* state) { return setLevel(state, Volume, true); }
int VyxLuaCallbacksBase::setPanSelf(lua_State* state) { return setLevel(state, Pan, true); }
int VyxLuaCallbacksBase::setVolume(lua_State* state) { return setLevel(state, Volume, false); }
int VyxLuaCallbacksBase::setPan(lua_State* state) { return setLevel(state, Pan, false); }
int VyxLuaCallbacksBase::setWidth(lua_State* state) { return setLevel(state, Width, false); }

int VyxLuaCallbacksBase::setPlugin(lua_State* state, bool normalised) {
    const char* path = luaL_checklstring(state, 1, nullptr);
    // An index beyond 255 is not refused but wraps: 256 addresses index 0.
    const uint8_t index = lowEightBits(luaL_optnumber(state, 2, 0));
    const lua_Number raw = luaL_optnumber(state, 3, 0.5);
    // Only the normalised form is clamped; the other passes the script's number on as a float.
    // Both default to 0.5.
    const float value = normalised ? vyxClampUnit(static_cast<float>(raw)) : static_cast<float>(raw);
    const int fade = lowSixteenBits(luaL_optnumber(state, 4, 0));
    if (*path == '\0' || !m_adapter) return 0;
    EngineFailure failure;
    runGuarded(failure, [&] {
        if (normalised) {
            target()->setPluginParameter(path, index, value, fade);
        } else {
            target()->setPluginParameterValue(path, index, value, fade);
        }
    });
    if (failure.failed()) return luaL_error(state, "%s", failure.text);
    return 0;
}

int VyxLuaCallbacksBase::setPluginParameter(lua_State* state) { return setPlugin(state, true); }
int VyxLuaCallbacksBase::setPluginParameterValue(lua_State* state) { return setPlugin(state, false); }

int VyxLuaCallbacksBase::selectModule(lua_State* state, bool fast) {
    const char* path = luaL_checklstring(state, 1, nullptr);
    if (*path == '\0' || !m_adapter) return 0;
    EngineFailure failure;
    runGuarded(failure, [&] { target()->selectModuleAdaptive(path, fast); });
    if (failure.failed()) return luaL_error(state, "%s", failure.text);
    return 0;
}

int VyxLuaCallbacksBase::selectModuleAdaptive(lua_State* state) { return selectModule(state, false); }
int VyxLuaCallbacksBase::selectModuleAdaptiveFast(lua_State* state) { return selectModule(state, true); }

int VyxLuaCallbacksBase::selectModuleInstant(lua_State* state) {
    const char* path = luaL_checklstring(state, 1, nullptr);
    uint16_t fade = lowSixteenBits(luaL_optnumber(state, 2, 0));
    // Capped after the wrap: 12000 gives 10000, but 70000 has already become 4464 and stays so.
    if (fade > kMaximumSelectFadeMs) fade = kMaximumSelectFadeMs;
    if (*path == '\0' || !m_adapter) return 0;
    EngineFailure failure;
    runGuarded(failure, [&] { target()->selectModuleInstant(path, fade); });
    if (failure.failed()) return luaL_error(state, "%s", failure.text);
    return 0;
}

int VyxLuaCallbacksBase::selectPatternAdaptive(lua_State* state) {
    const char* path = luaL_checklstring(state, 1, nullptr);
    if (*path == '\0' || !m_adapter) return 0;
    EngineFailure failure;
    runGuarded(failure, [&] { target()->selectPatternAdaptive(path); });
    if (failure.failed()) return luaL_error(state, "%s", failure.text);
    return 0;
}

int VyxLuaCallbacksBase::selectPatternInstant(lua_State* state) {
    const char* path = luaL_checklstring(state, 1, nullptr);
    uint16_t fade = lowSixteenBits(luaL_optnumber(state, 2, 0));
    // Same order as in selectModuleInstant: 65535 is capped to 10000, while 65536 has wrapped to
    // 0.
    if (fade > kMaximumSelectFadeMs) fade = kMaximumSelectFadeMs;
    if (*path == '\0' || !m_adapter) return 0;
    EngineFailure failure;
    runGuarded(failure, [&] { target()->selectPatternInstant(path, fade); });
    if (failure.failed()) return luaL_error(state, "%s", failure.text);
    return 0;
}

int VyxLuaCallbacksBase::selectPatternWalk(lua_State* state) {
    const char* path = luaL_checklstring(state, 1, nullptr);
    if (!lua_istable(state, 2)) return luaL_error(state, "selectPatternWalk expects a list of string arrays!");
    // Raw length and raw reads run no metamethods, so no script code can change the table between
    // the three passes below.
    const lua_Integer count = static_cast<lua_Integer>(lua_rawlen(state, 2));
    // Every element is checked before the list is built, so an argument error never
    // leaves a half-built list behind.
    for (lua_Integer i = 1; i <= count; ++i) {
        const int type = lua_rawgeti(state, 2, i);
        // Called only for the error it raises, as the value is neither string nor number here.
        if (type != LUA_TNIL && type != LUA_TSTRING && type != LUA_TNUMBER) luaL_checklstring(state, -1, nullptr);
        // Popping each element keeps the stack flat however long the list is.
        lua_pop(state, 1);
    }
    // The list is a copy of every id: it counts against the script's memory ceiling, so that
    // a list naming one long text many times is refused before it is built.
    size_t bytes = 0;
    for (lua_Integer i = 1; i <= count; ++i) {
        lua_rawgeti(state, 2, i);
        // A megabyte string named 100 times takes little room in the table but counts as over 100
        // MB here. Numbers and nils count a flat 64.
        bytes += lua_type(state, -1) == LUA_TSTRING ? lua_rawlen(state, -1) + sizeof(std::string) : 64;
        lua_pop(state, 1);
    }
    // This only asks and reserves nothing. It comes before the vector exists, so the error leaves
    // nothing undestroyed.
    if (!vyxLuaMayHold(state, bytes)) return luaL_error(state, "not enough memory");
    EngineFailure failure;
    runGuarded(failure, [&] {
        std::vector<std::string> ids;
        for (lua_Integer i = 1; i <= count; ++i) {
            const int type = lua_rawgeti(state, 2, i);
            // A string is read without conversion. lua_tolstring on a number would create a Lua
            // string, which can raise a memory error while ids is alive. Nils are skipped, and a
            // text is copied up to its first zero byte.
            if (type == LUA_TSTRING) {
                ids.emplace_back(lua_tolstring(state, -1, nullptr));
            } else if (type == LUA_TNUMBER) {
                ids.push_back(vyxLuaNumberText(state, -1));
            }
            lua_pop(state, 1);
        }
        // A list without usable ids does nothing. An empty path is passed on here, unlike in the
        // other select functions.
        if (!ids.empty() && m_adapter) target()->selectPatternWalkAdaptive(path, ids);
    });
    if (failure.failed()) return luaL_error(state, "%s", failure.text);
    return 0;
}

}  // namespace Vyx::Cre
