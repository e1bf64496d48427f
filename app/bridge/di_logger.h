#pragma once

// The engine bridge's own diagnostic logger. It writes to the console until the
// integration service installs a sink that forwards to the application's log.

#include <functional>
#include <string>

#include "services/type_name.h"

namespace lw {

enum class DILoggerLevel { debug, trace, info, warning, error };

// "DILoggerLevel." and the value's name.
std::string toString(DILoggerLevel level);

class DILogger {
public:
    // Takes the logging object's type name, the level and the message.
    using Sink = std::function<void(const std::string& typeName, DILoggerLevel level, const std::string& message)>;

    static DILogger& instance();

    template <class T>
    void log(const T& source, DILoggerLevel level, const std::string& message) {
        logAs(typeName(source), level, message);
    }
    void logAs(const std::string& typeName, DILoggerLevel level, const std::string& message);

    void setSink(Sink sink) { m_sink = std::move(sink); }
    // The first sink: one console line "[C:<type>,<level>]:{<message>}".
    static Sink consoleSink();
    // Tests: back to the console.
    static void resetInstance();

private:
    DILogger() : m_sink(consoleSink()) {}
    Sink m_sink;
};

}  // namespace lw
