/*
 * Passes diagnostic lines to one replaceable sink in a process-wide logger that is built on first
 * use with the console as its sink. Each message goes through logAs to whichever sink is set at
 * that moment.
 */
#include "bridge/di_logger.h"

#include "services/console.h"

namespace lw {

std::string toString(DILoggerLevel level) {
    switch (level) {
        case DILoggerLevel::debug: return "DILoggerLevel.debug";
        case DILoggerLevel::trace: return "DILoggerLevel.trace";
        case DILoggerLevel::info: return "DILoggerLevel.info";
        case DILoggerLevel::warning: return "DILoggerLevel.warning";
        case DILoggerLevel::error: return "DILoggerLevel.error";
    }
    return "DILoggerLevel.debug";
}

DILogger& DILogger::instance() {
    static DILogger logger;
    return logger;
}

void DILogger::logAs(const std::string& typeName, DILoggerLevel level, const std::string& message) {
    // An empty std::function would throw when called, so without a sink the message is dropped.
    if (m_sink) {
        m_sink(typeName, level, message);
    }
}

DILogger::Sink DILogger::consoleSink() {
    return [](const std::string& typeName, DILoggerLevel level, const std::string& message) {
        console().print("[C:" + typeName + "," + toString(level) + "]:{" + message + "}");
    };
}

void DILogger::resetInstance() { instance().setSink(consoleSink()); }

}  // namespace lw
