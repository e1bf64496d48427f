#pragma once

#include <string>

// Where an assertion or trace came from. The function text is reduced to its
// qualified name: "void Ns::Cls::run(int a)" becomes "Ns::Cls::run".
class SourceLocationInfo {
public:
    SourceLocationInfo() = default;
    SourceLocationInfo(const std::string& file, int line, const std::string& function);
    virtual ~SourceLocationInfo() = default;

    std::string getLocation() const;       // "b.src:12 --- f()"
    std::string getLocationShort() const;  // "f():12"
    bool isEmpty() const { return m_file.empty() || m_line == 0; }

    const std::string& getFile() const { return m_file; }
    int getLine() const { return m_line; }
    const std::string& getFunction() const { return m_function; }

private:
    std::string m_file;
    int m_line = 0;
    std::string m_function;
};

namespace Vyx::Cre {
// Reports a failed assertion on the platform channel; the program goes on.
void _VyxAssertLogNamespace(const SourceLocationInfo& location, const std::string& expression);
}  // namespace Vyx::Cre

extern "C++" __attribute__((visibility("default"))) void _VyxAssertLog(const SourceLocationInfo& location,
                                                                       const char* expression);

#define VYX_ASSERT(expression)                                                                                      \
    do {                                                                                                            \
        if (!(expression)) _VyxAssertLog(SourceLocationInfo(__FILE__, __LINE__, __PRETTY_FUNCTION__), #expression); \
    } while (false)
