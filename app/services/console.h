#pragma once

// Standard output and the debugging console, behind an interface so tests can read them.

#include <string_view>

namespace lw {

class IConsole {
public:
    virtual ~IConsole() = default;
    // Standard output (Util::print).
    virtual void print(std::string_view text) = 0;
    // The debugging console; `level` is the log level's ordinal.
    virtual void debug(std::string_view line, int level) = 0;
};

IConsole& console();

class ScopedConsole {
public:
    explicit ScopedConsole(IConsole& console);
    ~ScopedConsole();
    ScopedConsole(const ScopedConsole&) = delete;
    ScopedConsole& operator=(const ScopedConsole&) = delete;

private:
    IConsole* m_previous;
};

}  // namespace lw
