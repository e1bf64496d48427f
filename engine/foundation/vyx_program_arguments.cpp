/*
 * Looks options up by exact, case-sensitive comparison, scanning the argument vector anew on each
 * call. The getters share indexOf(), so a repeated option is read at its first occurrence.
 */
#include "foundation/vyx_program_arguments.h"

#include <cstdlib>

namespace Vyx::Cre {

// Null elements are skipped, and -1 means not found.
int VyxProgramArguments::indexOf(const std::string& name) const {
    for (int i = 0; i < m_argc; ++i)
        if (m_argv[i] && name == m_argv[i]) return i;
    return -1;
}

bool VyxProgramArguments::existsOption(const std::string& name) const { return indexOf(name) >= 0; }

// Yields 0 for a missing value and for text without a leading number; "12ab" gives 12.
int VyxProgramArguments::getParameterInt(const std::string& name) const {
    const std::string value = getParameterString(name);
    return value.empty() ? 0 : std::atoi(value.c_str());
}

std::string VyxProgramArguments::getParameterString(const std::string& name) const {
    const int index = indexOf(name);
    if (index < 0 || index + 1 >= m_argc || !isValue(m_argv[index + 1])) return {};
    return m_argv[index + 1];
}

std::vector<std::string> VyxProgramArguments::getParameterStrings(const std::string& name) const {
    std::vector<std::string> values;
    const int index = indexOf(name);
    if (index < 0) return values;
    // The bound is tested before the element is read.
    for (int i = index + 1; i < m_argc && isValue(m_argv[i]); ++i) values.emplace_back(m_argv[i]);
    return values;
}

}  // namespace Vyx::Cre
