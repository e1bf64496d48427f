// A script as the scripting host runs it: loaded, prepared, its entry functions called
// under the instruction and memory budgets, and closed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/vyx_platform.h"
#include "model/vyx_lua_scripts.h"
#include "scripting/vyx_lua_context.h"

using namespace Vyx::Cre;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    VyxPlatform::startup(VyxPlatformConfig());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto script = std::make_shared<VyxLuaScripts>(std::string(reinterpret_cast<const char*>(data), size));
    VyxLuaContext context("fuzz", script);
    context.init();
    context.prepare();
    context.update();
    context.update();
    context.close();
    return 0;
}
