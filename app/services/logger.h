#pragma once

// The one process-wide logger and its per-start log file.
//
// Lines are built from pending prefixes ("[C:" class, "[F:" text), a pending level and a
// pending source, then written in one call; afterwards the pending values return to
// debug, application and empty. Everything runs on the UI thread, so a line is never
// interleaved with another.
//
// Before init() has finished, lines are held and written first once the file is open.
// A held line keeps its text and level (its prefixes are dropped), so warnings and
// errors logged during start-up are not lost below the threshold.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/task.h"
#include "services/type_name.h"

namespace lw {

class IDeviceInfoProvider;

enum class Level { verbose = 0, debug = 1, trace = 2, info = 3, warning = 4, error = 5 };

const char* levelName(Level level);
char levelLetter(Level level);

enum class LogModule {
    aliasService,
    assetMetadata,
    automatedMusicDownload,
    banner,
    config,
    deeplink,
    doctor,
    download,
    edit,
    exceptionHandling,
    filemanager,
    general,
    global,
    healthCheck,
    installer,
    local,
    logger,
    lwmapCandidatesFinder,
    lwmapDownload,
    lwServerConfig,
    musicSelection,
    preset,
    vault,
    route,
    scene,
    selectionManager,
    skin,
    sound,
    startup,
    subscription,
    universe,
    updateOrchestrator,
    user,
    vornApi,
    vornAssetMetadata,
    vyx,
    unknown,
};

// The text in a line's square brackets.
std::string logModuleText(LogModule module);

struct VyxLoggerConfig {
    std::vector<std::string> keywords;
};

// The message of a module call: any text, or missing (a null C string).
class LogMessage {
public:
    LogMessage(const char* text)  // NOLINT: implicit like a string
    {
        if (text != nullptr) {
            m_text = text;
        }
    }
    LogMessage(std::string text) : m_text(std::move(text)) {}         // NOLINT
    LogMessage(std::string_view text) : m_text(std::string(text)) {}  // NOLINT
    template <class T>
    requires(!std::is_convertible_v<T, std::string_view> && !std::is_convertible_v<T, const char*>)
        LogMessage(const T& object)
        : m_text(describe(object))  // NOLINT
    {}
    static LogMessage missing() { return LogMessage(static_cast<const char*>(nullptr)); }

    bool isMissing() const { return !m_text.has_value(); }
    const std::string& text() const { return *m_text; }

private:
    std::optional<std::string> m_text;
};

class Logger {
public:
    enum class Source { application, engine };

    static Logger& instance();
    // Tests: drops the process-wide logger, its log path and configuration.
    static void resetInstance();

    template <class T>
    Logger& at(const T& object) {
        return atClass(typeName(object));
    }
    Logger& atClass(std::string_view className);
    Logger& when(std::string_view text);
    Logger& level(Level level);
    void log(std::string_view text);

    void info(LogModule module, const LogMessage& message, std::string_view prefix = {});
    void warning(LogModule module, const LogMessage& message, std::string_view prefix = {});
    void error(LogModule module, const LogMessage& message, std::string_view prefix = {});
    void trace(LogModule module, const LogMessage& message);

    // One engine line (source letter "E"): a trace line "<severity>§§§§<channel message>"
    // or the bridge's own text at the level set before.
    void write(std::string_view text);

    // Developer mode only: the calling function's entry and exit.
    void logFunctionEntered(Level level, std::string_view additionalText = {},
                            std::source_location where = std::source_location::current());
    void logFunctionLeaving(Level level, std::source_location where = std::source_location::current());

    // Opens the log; once per process.
    Task<void> init(std::shared_ptr<IDeviceInfoProvider> deviceInfoProvider);

    bool isInitialised() const { return m_initialised; }
    static std::filesystem::path getLogFolder();
    static const std::string& logPath();
    static const VyxLoggerConfig& config();
    const std::shared_ptr<IDeviceInfoProvider>& deviceInfoProvider() const { return m_deviceInfoProvider; }

    ~Logger();

private:
    Logger() = default;
    struct HeldLine {
        std::string text;
        Level level;
        Source source;
    };
    struct Pending {
        Level level = Level::debug;
        Source source = Source::application;
        std::string text;
    };

    void moduleLine(Level level, LogModule module, const LogMessage& message, std::string_view prefix);
    void writeHeldLines();
    void publish();
    void openLogFile(const std::string& fileName);
    std::string formatTime() const;

    Pending m_pending;
    std::vector<HeldLine> m_held;
    std::shared_ptr<IDeviceInfoProvider> m_deviceInfoProvider;
    std::FILE* m_file = nullptr;
    Level m_threshold = Level::info;
    bool m_initialised = false;
    bool m_initStarted = false;
};

}  // namespace lw
