/*
 * Builds log lines from chained calls and sends a finished line to the log file, to the console in
 * developer mode and, for warnings and errors, to Util::print as well. The prefix and level calls
 * fill m_pending; log() and write() add the final text and hand over to publish(), which takes
 * m_pending, filters it and formats it. Module calls reach log() through moduleLine(). Until
 * init() has loaded the configuration, opened the file and set the threshold, finished lines wait
 * in m_held, and the first log() or write() after that drains them. Log path and configuration
 * live beside the instance as process-wide state, which init() also checks to refuse a second run.
 */
#include "services/logger.h"

#include <QDir>

#include <stdio.h>
#include <unistd.h>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <ctime>

#include "runtime/time_source.h"
#include "services/app_paths.h"
#include "services/ascii_text.h"
#include "services/asset_loader.h"
#include "services/build_info.h"
#include "services/console.h"
#include "services/contracts.h"
#include "services/device_info.h"
#include "services/global_data.h"
#include "services/own_files.h"

namespace lw {

namespace {

constexpr std::string_view kTraceMarker = "§§§§";

// Kept outside Logger so that logPath() and config() can answer without an instance. An unset
// optional means init() has not got that far.
struct LoggerStatics {
    std::unique_ptr<Logger> instance;
    std::optional<std::string> logPath;
    std::optional<VyxLoggerConfig> config;
};

// Built on first use, so a line logged while other static objects are being set up still finds it.
LoggerStatics& statics() {
    static LoggerStatics s;
    return s;
}

// The switch has no default, so a compiler can point out a module added to the enum but not here.
// The return after it serves values outside the enum. No name may be empty, because
// logModuleText() changes the first character.
const char* moduleName(LogModule module) {
    switch (module) {
        case LogModule::aliasService: return "aliasService";
        case LogModule::assetMetadata: return "assetMetadata";
        case LogModule::automatedMusicDownload: return "automatedMusicDownload";
        case LogModule::banner: return "banner";
        case LogModule::config: return "config";
        case LogModule::deeplink: return "deeplink";
        case LogModule::doctor: return "doctor";
        case LogModule::download: return "download";
        case LogModule::edit: return "edit";
        case LogModule::exceptionHandling: return "exceptionHandling";
        case LogModule::filemanager: return "filemanager";
        case LogModule::general: return "general";
        case LogModule::global: return "global";
        case LogModule::healthCheck: return "healthCheck";
        case LogModule::installer: return "installer";
        case LogModule::local: return "local";
        case LogModule::logger: return "logger";
        case LogModule::lwmapCandidatesFinder: return "lwmapCandidatesFinder";
        case LogModule::lwmapDownload: return "lwmapDownload";
        case LogModule::lwServerConfig: return "lwServerConfig";
        case LogModule::musicSelection: return "musicSelection";
        case LogModule::preset: return "preset";
        case LogModule::vault: return "vault";
        case LogModule::route: return "route";
        case LogModule::scene: return "scene";
        case LogModule::selectionManager: return "selectionManager";
        case LogModule::skin: return "skin";
        case LogModule::sound: return "sound";
        case LogModule::startup: return "startup";
        case LogModule::subscription: return "subscription";
        case LogModule::universe: return "universe";
        case LogModule::updateOrchestrator: return "updateOrchestrator";
        case LogModule::user: return "user";
        case LogModule::vornApi: return "vornApi";
        case LogModule::vornAssetMetadata: return "vornAssetMetadata";
        case LogModule::vyx: return "vyx";
        case LogModule::unknown: return "unknown";
    }
    return "unknown";
}

// Path components come from the device's own description; keep them inside the folder.
std::string fileNameSafe(std::string text) {
    std::replace(text.begin(), text.end(), '/', '_');
    // A zero byte would end the path early once it is passed on as a C string.
    std::replace(text.begin(), text.end(), '\0', '_');
    return text;
}

// Rounds down before converting, because to_time_t may round either way. formatTime() takes its
// microseconds from the same floor, so both parts of a stamp belong to the same second.
std::tm localTime(WallTime time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

// A missing asset, or one whose "keywords" is not a list, gives an empty list, which publish()
// treats as no filter.
VyxLoggerConfig loadConfig() {
    VyxLoggerConfig config;
    const std::optional<std::string> text = assetLoader().loadString("assets/config/logger.yaml");
    if (!text) {
        return config;
    }
    try {
        const YAML::Node root = YAML::Load(*text);
        const YAML::Node keywords = root["keywords"];
        if (keywords && keywords.IsSequence()) {
            for (const auto& keyword : keywords) {
                // A nested list or map here makes as() throw. With [net, [a]] "net" is already
                // stored by then, so the handler clears the list rather than leave half a filter.
                config.keywords.push_back(keyword.as<std::string>());
            }
        }
    } catch (const std::exception&) {
        // A malformed asset means no keyword filter.
        config.keywords.clear();
    }
    return config;
}

}  // namespace

const char* levelName(Level level) {
    switch (level) {
        case Level::verbose: return "verbose";
        case Level::debug: return "debug";
        case Level::trace: return "trace";
        case Level::info: return "info";
        case Level::warning: return "warning";
        case Level::error: return "error";
    }
    return "debug";
}

// Relies on the level names starting with different letters: V, D, T, I, W and E.
char levelLetter(Level level) {
    return static_cast<char>(asciiToUpper(static_cast<unsigned char>(levelName(level)[0])));
}

// Four modules have a fixed short form; the others get their name with a capital first letter, so
// vornApi becomes "VornApi".
std::string logModuleText(LogModule module) {
    switch (module) {
        case LogModule::automatedMusicDownload: return "AMD";
        case LogModule::lwServerConfig: return "LWServerConfig";
        case LogModule::lwmapCandidatesFinder: return "LWMapFinder";
        case LogModule::vornAssetMetadata: return "VornAssetMetadata";
        default: break;
    }
    std::string text = moduleName(module);
    text[0] = static_cast<char>(asciiToUpper(static_cast<unsigned char>(text[0])));
    return text;
}

Logger& Logger::instance() {
    auto& slot = statics().instance;
    if (!slot) {
        // The constructor is private, so std::make_unique could not call it.
        slot.reset(new Logger());
    }
    return *slot;
}

// Dropping the instance closes its file. The path and configuration must go too, or init() on the
// next instance would throw.
void Logger::resetInstance() {
    statics().instance.reset();
    statics().logPath.reset();
    statics().config.reset();
}

Logger::~Logger() {
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
}

// Prefixes add up in call order: atClass("Foo").when("load").log("done") gives the text "[C:Foo]
// [F:load] done" once the logger is initialised.
Logger& Logger::atClass(std::string_view className) {
    m_pending.text += "[C:" + std::string(className) + "] ";
    return *this;
}

Logger& Logger::when(std::string_view text) {
    m_pending.text += "[F:" + std::string(text) + "] ";
    return *this;
}

// Holds for one line, since finishing a line resets m_pending. The module calls overwrite it with
// their own level.
Logger& Logger::level(Level level) {
    m_pending.level = level;
    return *this;
}

void Logger::log(std::string_view text) {
    if (!m_initialised) {
        m_held.push_back(HeldLine{std::string(text), m_pending.level, Source::application});
        m_pending = Pending{};
        return;
    }
    // Older lines go out first to keep the order. This leaves the prefixes and level collected for
    // the current line in place.
    writeHeldLines();
    m_pending.source = Source::application;
    m_pending.text += text;
    publish();
}

void Logger::info(LogModule module, const LogMessage& message, std::string_view prefix) {
    moduleLine(Level::info, module, message, prefix);
}

void Logger::warning(LogModule module, const LogMessage& message, std::string_view prefix) {
    moduleLine(Level::warning, module, message, prefix);
}

void Logger::error(LogModule module, const LogMessage& message, std::string_view prefix) {
    moduleLine(Level::error, module, message, prefix);
}

void Logger::trace(LogModule module, const LogMessage& message) { moduleLine(Level::trace, module, message, {}); }

void Logger::moduleLine(Level level, LogModule module, const LogMessage& message, std::string_view prefix) {
    // A failed contract writes its own line; the line being built here keeps its prefixes.
    if (message.isMissing()) {
        // Clears the unfinished line first, so that its prefixes and level do not end up on the
        // line the contract writes.
        m_pending = Pending{};
        Contracts::require(false, "Message object is null");
        return;
    }
    std::string text = message.text();
    if (!prefix.empty()) {
        text = std::string(prefix) + ": " + text;
    }
    if (module == LogModule::unknown) {
        // The contract's own line would use up m_pending, so the line under construction is set
        // aside and put back afterwards. It is then logged as "[Unknown] ...".
        Pending building = std::exchange(m_pending, Pending{});
        Contracts::require(false, "Logger module unknown must not be used");
        m_pending = std::move(building);
    }
    m_pending.level = level;
    log("[" + logModuleText(module) + "] " + text);
}

// Splits at the marker: "3§§§§ready" gives level info and the text "ready". A second marker ends
// the message, and what follows it is dropped. Text without a marker is taken whole.
void Logger::write(std::string_view text) {
    m_pending.source = Source::engine;
    const std::size_t first = text.find(kTraceMarker);
    if (first != std::string_view::npos) {
        const std::string_view severityText = text.substr(0, first);
        int severity = -1;
        // The end check rejects trailing characters such as "3x", which from_chars alone would
        // accept as 3. Empty text reports an error. The cast below relies on Level numbering its
        // values 0 to 5.
        const auto [end, error] =
            std::from_chars(severityText.data(), severityText.data() + severityText.size(), severity);
        // Anything but a whole number from 0 to 5 keeps the level set before.
        if (error == std::errc() && end == severityText.data() + severityText.size() && severity >= 0 &&
            severity <= 5) {
            m_pending.level = static_cast<Level>(severity);
        }
        std::string_view rest = text.substr(first + kTraceMarker.size());
        const std::size_t second = rest.find(kTraceMarker);
        m_pending.text += rest.substr(0, second);
    } else {
        m_pending.text += text;
    }
    if (!m_initialised) {
        // Unlike in log(), the held text is the pending text, so prefixes set before this call are
        // kept.
        m_held.push_back(HeldLine{std::move(m_pending.text), m_pending.level, Source::engine});
        m_pending = Pending{};
        return;
    }
    writeHeldLines();
    publish();
}

// The default argument for where is evaluated at the call site, so it names the calling function
// and not this one.
void Logger::logFunctionEntered(Level level, std::string_view additionalText, std::source_location where) {
    if (!Util::isDeveloper()) {
        return;
    }
    std::string text = "Function entered: " + std::string(where.function_name()) + " (" + where.file_name() + ":" +
                       std::to_string(where.line()) + ")";
    if (!additionalText.empty()) {
        text += ", " + std::string(additionalText);
    }
    m_pending.level = level;
    log(text);
}

void Logger::logFunctionLeaving(Level level, std::source_location where) {
    if (!Util::isDeveloper()) {
        return;
    }
    m_pending.level = level;
    log("Function leaving: " + std::string(where.function_name()) + " (" + where.file_name() + ":" +
        std::to_string(where.line()) + ")");
}

// publish() takes its input from m_pending, so the current line is parked while the held ones pass
// through and is restored at the end. Held lines are stamped with the time they are written here,
// not the time they were logged.
void Logger::writeHeldLines() {
    if (m_held.empty()) {
        return;
    }
    Pending own = std::exchange(m_pending, Pending{});
    // Emptied before the loop, so a line logged from within publish() finds nothing held and
    // cannot replay the list or change it during the iteration.
    std::vector<HeldLine> held = std::move(m_held);
    m_held.clear();
    for (HeldLine& line : held) {
        m_pending = Pending{line.level, line.source, std::move(line.text)};
        publish();
    }
    m_pending = std::move(own);
}

// Gives local time with six padded digits: 250 microseconds past 14:03:05 becomes
// "14:03:05.000250".
std::string Logger::formatTime() const {
    const WallTime now = timeSource().wallNow();
    const std::tm local = localTime(now);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now - std::chrono::floor<std::chrono::seconds>(now));
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%02d:%02d:%02d.%06lld", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long long>(micros.count()));
    return buffer.data();
}

void Logger::publish() {
    // Taken out first, so the early returns below also leave m_pending at its defaults for the
    // next line.
    Pending line = std::exchange(m_pending, Pending{});
    const VyxLoggerConfig& configuration = config();
    // One matching keyword is enough, ignoring ASCII case. The search covers prefixes and the
    // module tag but not the time or level letter. A line that fails is dropped entirely, even an
    // error.
    if (!configuration.keywords.empty()) {
        const std::string lowered = asciiLowerCased(line.text);
        const bool wanted =
            std::any_of(configuration.keywords.begin(), configuration.keywords.end(),
                        [&](const std::string& k) { return lowered.find(asciiLowerCased(k)) != std::string::npos; });
        if (!wanted) {
            return;
        }
    }
    if (line.level == Level::error || line.level == Level::warning) {
        Util::print(line.text);
    }
    // With the threshold at info (3), debug (1) and trace (2) stop here; at verbose (0) nothing
    // does.
    if (static_cast<int>(line.level) < static_cast<int>(m_threshold)) {
        return;
    }
    const std::string formatted =
        formatTime() + (line.source == Source::engine ? " E " : " A ") + levelLetter(line.level) + ": " + line.text;
    if (m_file != nullptr) {
        std::fputs(formatted.c_str(), m_file);
        std::fputc('\n', m_file);
        // Flushed line by line, because text still in the stdio buffer would be lost if the
        // process crashed.
        std::fflush(m_file);
    }
    if (Util::isDeveloper()) {
        console().debug(formatted, static_cast<int>(line.level));
    }
}

std::filesystem::path Logger::getLogFolder() { return AppPaths::getApplicationStateDirectory() / "logs"; }

const std::string& Logger::logPath() {
    static const std::string none;
    return statics().logPath ? *statics().logPath : none;
}

const VyxLoggerConfig& Logger::config() {
    static const VyxLoggerConfig empty;
    return statics().config ? *statics().config : empty;
}

void Logger::openLogFile(const std::string& fileName) {
    namespace fs = std::filesystem;
    // Returns the path whether or not the file opened; m_file tells the two cases apart. A failure
    // to create the folder is not reported here, and the open that follows decides.
    auto tryOpen = [this, &fileName](const fs::path& folder) {
        std::error_code error;
        fs::create_directories(folder, error);
        const fs::path path = folder / fileName;
        // Never through a link, into a pipe or into a file shared with another name.
        OwnFileOpening opening = OwnFiles::openToAppend(path);
        if (opening.file.isOpen()) {
            const int fd = opening.file.release();
            m_file = ::fdopen(fd, "a");
            // After release() the descriptor belongs to this function until fdopen() takes it
            // over, so a failed fdopen() has to close it.
            if (m_file == nullptr) ::close(fd);
        }
        return path.string();
    };
    std::string path = tryOpen(getLogFolder());
    if (m_file == nullptr) {
        // Without a file, lines still reach the console in developer mode.
        path = tryOpen(AppPaths::getTemporaryDirectory() / "lorewell_test_logs");
    }
    statics().logPath = path;
}

Task<void> Logger::init(std::shared_ptr<IDeviceInfoProvider> deviceInfoProvider) {
    // m_initStarted guards this instance, the two statics guard the process.
    if (m_initStarted || statics().logPath || statics().config) {
        throw std::logic_error("Logger.init called twice: logPath and config are already set");
    }
    m_initStarted = true;
    statics().config = loadConfig();
    m_deviceInfoProvider = std::move(deviceInfoProvider);

    const std::tm start = localTime(timeSource().wallNow());
    std::array<char, 32> stamp{};
    std::strftime(stamp.data(), stamp.size(), "%Y%m%d-%H%M%S", &start);
    const std::string heldId = DeviceIdStorage::instance().deviceId().value_or("");
    const std::string deviceId = m_deviceInfoProvider ? m_deviceInfoProvider->deviceId() : std::string("unknown");
    const std::string deviceModel = m_deviceInfoProvider ? m_deviceInfoProvider->deviceModel() : std::string();
    // Without a provider or a held id, version 1.2 gives "LW_log_1.2_unknown-__<stamp>.log". Of
    // the held id at most four characters enter the name. The stamp counts whole seconds, so
    // starts within one second with equal ids share a file and append to it.
    const std::string fileName = "LW_log_" + fileNameSafe(BuildInfoProvider::appVersion()) + "_" +
                                 fileNameSafe(deviceId) + "-" + fileNameSafe(deviceModel) + "_" +
                                 fileNameSafe(heldId.substr(0, 4)) + "_" + stamp.data() + ".log";
    openLogFile(fileName);

    // Fixed at this point, whereas publish() asks for developer mode again before writing to the
    // console.
    m_threshold = Util::isDeveloper() ? Level::verbose : Level::info;
    // Set last: from here on log() and write() publish directly, which needs the configuration,
    // file and threshold in place.
    m_initialised = true;
    co_return;
}

}  // namespace lw
