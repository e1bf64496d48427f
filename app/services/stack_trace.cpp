#include "services/stack_trace.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "services/type_name.h"

namespace lw {

std::string frameFunctionName(const std::string& demangledName) {
    std::string name = demangledName;
    // Trailing qualifiers of member functions.
    for (const char* suffix : {" const", " volatile", " &&", " &"}) {
        const std::string s(suffix);
        while (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
            name.erase(name.size() - s.size());
        }
    }
    // Walks back from the last bracket to its partner, so nested brackets go with the list:
    // "lw::f(void (*)(int))" becomes "lw::f". A name that is one bracket from its first character
    // on is kept, as nothing would be left of it.
    if (!name.empty() && name.back() == ')') {
        int depth = 0;
        for (std::size_t i = name.size(); i-- > 0;) {
            if (name[i] == ')') {
                ++depth;
            } else if (name[i] == '(') {
                if (--depth == 0) {
                    if (i > 0) {
                        name.erase(i);
                    }
                    break;
                }
            }
        }
    }
    for (char& c : name) {
        if (c == '(') {
            c = '[';
        } else if (c == ')') {
            c = ']';
        }
    }
    return name;
}

namespace {

std::string baseName(const char* path) {
    if (path == nullptr) {
        return "??";
    }
    std::string text(path);
    const auto slash = text.find_last_of('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

// Inlined, this function would have no frame of its own, and its return address would be that of a
// frame further out.
__attribute__((noinline)) StackTrace StackTrace::current(int skip) {
    std::array<void*, 64> addresses{};
    const int count = backtrace(addresses.data(), static_cast<int>(addresses.size()));
    // Start at our caller's frame, found by its return address: instrumented builds add
    // frames of their own in front.
    void* const caller = __builtin_return_address(0);
    // Used when the address is not found: entry 0 is this function itself.
    int first = 1;
    for (int i = 0; i < count; ++i) {
        if (addresses[i] == caller) {
            first = i;
            break;
        }
    }
    std::string text;
    int number = 0;
    for (int i = first + std::max(skip, 0); i < count; ++i) {
        Dl_info info{};
        std::string function = "??";
        std::string module = "??";
        std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(addresses[i]);
        if (dladdr(addresses[i], &info) != 0) {
            if (info.dli_sname != nullptr) {
                function = frameFunctionName(demangle(info.dli_sname));
            }
            module = baseName(info.dli_fname);
            // Relative to the module's load address, the offset stays the same wherever the module
            // is loaded.
            offset -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        }
        std::string prefix = "#" + std::to_string(number++);
        prefix.resize(std::max<std::size_t>(prefix.size() + 1, 8), ' ');
        char location[64];
        std::snprintf(location, sizeof location, ":0x%zx", static_cast<std::size_t>(offset));
        if (!text.empty()) {
            text += '\n';
        }
        text += prefix + function + " (" + module + location + ")";
    }
    return StackTrace(std::move(text));
}

}  // namespace lw
