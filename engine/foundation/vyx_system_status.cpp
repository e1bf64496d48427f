/*
 * Walks the calling thread's stack and writes each frame with its symbol, its object file and its
 * offset in that object.
 */
#include "foundation/vyx_system_status.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <sstream>

namespace Vyx::Cre {

std::string VyxSystemStatus::getStackBacktrace() {
    void* frames[64];
    // Deeper stacks are cut at 64 entries.
    const int count = backtrace(frames, 64);
    std::ostringstream text;
    // Frame 0 is this function.
    for (int i = 1; i < count; ++i) {
        Dl_info info{};
        std::string function = "??";
        std::string object = "??";
        if (dladdr(frames[i], &info)) {
            if (info.dli_fname) object = info.dli_fname;
            if (info.dli_sname) {
                int status = 0;
                char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
                // Names that are not mangled C++, such as main, fail to demangle and are printed
                // raw.
                function = status == 0 && demangled ? demangled : info.dli_sname;
                // __cxa_demangle allocates with malloc, and free accepts its null result.
                std::free(demangled);
            }
        }
        // When dladdr finds no object the base stays null, so the offset is the absolute address.
        const auto offset = static_cast<const char*>(frames[i]) - static_cast<const char*>(info.dli_fbase);
        text << "#" << (i - 1) << "   " << function << " (" << object << ":0x" << std::hex << offset << std::dec
             << ")\n";
    }
    return text.str();
}

}  // namespace Vyx::Cre
