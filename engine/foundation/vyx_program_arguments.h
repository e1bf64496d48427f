#pragma once

#include <string>
#include <vector>

namespace Vyx::Cre {

// Reads options from a borrowed argument vector, which must outlive this object.
class VyxProgramArguments {
public:
    VyxProgramArguments(int argc, const char* const* argv) : m_argc(argc), m_argv(argv) {}

    bool empty() const { return m_argc < 2; }
    bool existsOption(const std::string& name) const;
    // The element after the first occurrence of the name, unless it is missing,
    // empty or another option.
    int getParameterInt(const std::string& name) const;
    std::string getParameterString(const std::string& name) const;
    // Every element after the first occurrence of the name up to the next option.
    std::vector<std::string> getParameterStrings(const std::string& name) const;

private:
    int indexOf(const std::string& name) const;
    static bool isValue(const char* element) { return element && element[0] != '\0' && element[0] != '-'; }

    int m_argc;
    const char* const* m_argv;
};

}  // namespace Vyx::Cre
