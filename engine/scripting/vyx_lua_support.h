#pragma once

// Small pieces shared by the scripting sources; includes the interpreter's headers,
// so only engine sources include it.

#include <lua.hpp>

#include <cstdio>
#include <string>

#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

// The interpreter's own text form of a number on the stack, made without calling
// into the interpreter (which may allocate and so run a script's finalizers).
inline std::string vyxLuaNumberText(lua_State* state, int index) {
    char buffer[64];
    if (lua_isinteger(state, index)) {
        std::snprintf(buffer, sizeof(buffer), LUA_INTEGER_FMT, static_cast<LUAI_UACINT>(lua_tointeger(state, index)));
        return buffer;
    }
    std::snprintf(buffer, sizeof(buffer), LUA_NUMBER_FMT, static_cast<LUAI_UACNUMBER>(lua_tonumber(state, index)));
    std::string text = buffer;
    if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
    return text;
}

// Script texts and interpreter messages can be long (a whole script after a compile
// error): lines are cut to the tracer's line length and passed as plain text.
inline void vyxTraceLua(VyxSeverity severity, std::string text) {
    constexpr size_t kTraceLineLength = 1383;
    if (text.size() > kTraceLineLength) text.resize(kTraceLineLength);
    VYX_LUAclient->traces(severity, text);
}

}  // namespace Vyx::Cre
