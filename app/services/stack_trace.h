#pragma once

// Stack traces as text, one frame a line: "#N" padded to eight characters, the function,
// " (", the module and the code offset in it, ")". Function texts never contain ")", so
// splitting the text at ")" gives one frame per part.

#include <map>
#include <string>

namespace lw {

class StackTrace {
public:
    StackTrace() = default;
    explicit StackTrace(std::string text) : m_text(std::move(text)) {}

    // The caller's stack; `skip` drops that many further frames above the caller.
    static StackTrace current(int skip = 0);

    const std::string& text() const { return m_text; }
    std::string toString() const { return m_text; }
    bool empty() const { return m_text.empty(); }
    bool operator==(const StackTrace& other) const = default;

private:
    std::string m_text;
};

// A demangled function name reduced to a frame's function text: without its parameter
// list, and with any bracket that remains turned into "[" or "]".
std::string frameFunctionName(const std::string& demangledName);

}  // namespace lw
