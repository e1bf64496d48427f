#include "services/console.h"

#include <iostream>

namespace lw {

namespace {

// Standard output for prints; standard error stands in for the debugging console.
class StandardConsole : public IConsole {
public:
    void print(std::string_view text) override { std::cout << text << std::endl; }
    void debug(std::string_view line, int /*level*/) override { std::cerr << line << '\n'; }
};

IConsole*& installedConsole() {
    static IConsole* console = nullptr;
    return console;
}

}  // namespace

IConsole& console() {
    if (installedConsole() != nullptr) {
        return *installedConsole();
    }
    static StandardConsole standard;
    return standard;
}

ScopedConsole::ScopedConsole(IConsole& console) : m_previous(installedConsole()) { installedConsole() = &console; }

ScopedConsole::~ScopedConsole() { installedConsole() = m_previous; }

}  // namespace lw
