/*
 * Makes readable names from C++ type information: a mangled name is demangled, then stripped of
 * its qualifiers in a single pass.
 */
#include "services/type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <vector>

namespace lw {

std::string demangle(const char* mangledName) {
    if (mangledName == nullptr) {
        return {};
    }
    int status = 0;
    // The buffer comes from malloc, so it is copied into a string and released with free.
    char* demangled = abi::__cxa_demangle(mangledName, nullptr, nullptr, &status);
    if (status != 0 || demangled == nullptr) {
        std::free(demangled);
        return mangledName;
    }
    std::string result(demangled);
    std::free(demangled);
    return result;
}

std::string typeName(const std::type_info& type) {
    const std::string full = demangle(type.name());
    // Drop every namespace or enclosing-class qualifier ("a::b<c>::" before a name),
    // also inside template arguments.
    std::string result;
    result.reserve(full.size());
    // A stack of where the current name starts in the result, one entry per open bracket; "::"
    // erases back to the top entry. In "std::map<int, lw::A>" the first "::" erases to 0, the
    // second to 9, just after "map<int, ", which gives "map<int, A>".
    std::vector<std::size_t> segmentStarts{0};
    for (std::size_t i = 0; i < full.size(); ++i) {
        const char c = full[i];
        if (c == ':' && i + 1 < full.size() && full[i + 1] == ':') {
            result.erase(segmentStarts.back());
            ++i;
            continue;
        }
        result.push_back(c);
        if (c == '<' || c == '(') {
            segmentStarts.push_back(result.size());
        } else if ((c == '>' || c == ')') && segmentStarts.size() > 1) {
            segmentStarts.pop_back();
        } else if (c == ',' || c == ' ') {
            segmentStarts.back() = result.size();
        }
    }
    return result;
}

std::string defaultObjectText(const std::type_info& type) { return "Instance of '" + typeName(type) + "'"; }

}  // namespace lw
