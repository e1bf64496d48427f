/*
 * Turns a call site into short text for traces and reports failed assertions, first the location
 * and expression, then the stack.
 */
#include "foundation/vyx_source_location.h"

#include "foundation/vyx_log_defines.h"
#include "foundation/vyx_system_status.h"

SourceLocationInfo::SourceLocationInfo(const std::string& file, int line, const std::string& function)
    : m_file(file), m_line(line), m_function(function) {
    // The parameter list goes first, because its spaces would mislead the search for the return
    // type: "int f(char* p, int n)" becomes "int f" and then "f", while searching first would
    // leave "n)". A name without spaces stays whole.
    const size_t paren = m_function.find('(');
    if (paren != std::string::npos) m_function.erase(paren);
    const size_t space = m_function.rfind(' ');
    if (space != std::string::npos) m_function.erase(0, space + 1);
}

std::string SourceLocationInfo::getLocation() const {
    size_t cut = m_file.rfind('/');
    // Backslashes count only when the path has no slash; with neither, the whole path is used.
    if (cut == std::string::npos) cut = m_file.rfind('\\');
    const std::string name = cut == std::string::npos ? m_file : m_file.substr(cut + 1);
    return name + ":" + std::to_string(m_line) + " --- " + m_function + "()";
}

std::string SourceLocationInfo::getLocationShort() const { return m_function + "():" + std::to_string(m_line); }

namespace Vyx::Cre {

void _VyxAssertLogNamespace(const SourceLocationInfo& location, const std::string& expression) {
    VYX_PLATFORMclient->traces(VyxSeverity::Error, "\nAssertion occurred in : " + location.getLocation() +
                                                       "\nExpression failed     : " + expression);
    VYX_PLATFORMclient->traces(VyxSeverity::Error, "Assertion. StackTrace:\n" + VyxSystemStatus::getStackBacktrace());
}

}  // namespace Vyx::Cre

void _VyxAssertLog(const SourceLocationInfo& location, const char* expression) {
    const SourceLocationInfo copy = location;
    // A null expression is replaced because a std::string cannot be built from a null pointer.
    Vyx::Cre::_VyxAssertLogNamespace(copy, expression ? expression : "");
}
