/*
 * Gathers helpers for formatting numbers and texts, splitting stack traces, converting line ends,
 * judging connectivity and pausing for tests. Connectivity is asked of a replaceable monitor; the
 * default one asks Qt and, when Qt cannot tell, reads the kernel's routing tables. File conversion
 * runs on a worker thread while the caller awaits its future. The monitor holder and the pause
 * counters are state that lasts for the whole process.
 */
#include "services/util.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkInformation>
#include <QObject>
#include <QString>
#include <QStringDecoder>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <unistd.h>

#include "runtime/time_source.h"
#include "services/contracts.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/own_files.h"

namespace lw {

std::string formatBytes(std::int64_t bytes) {
    // Also keeps zero and negative counts away from the logarithm below.
    if (bytes < 1) {
        return "0 B";
    }
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    const double value = static_cast<double>(bytes);
    // The whole part of the logarithm to base 1024 picks the unit: 1536 gives 1.06, so index 1 and
    // "1.50 KB", while 1023 stays at index 0 as "1023.00 B". The cap of 8 is the last unit in the
    // table.
    const int index = std::min(8, static_cast<int>(std::floor(std::log(value) / std::log(1024.0))));
    return fixedDecimals(value / std::pow(1024.0, index), 2) + " " + units[index];
}

std::string fixedDecimals(double value, int decimals) {
    // The largest double has 309 digits before the point, so sign and point still leave room for
    // 89 decimals. A longer result does not fit and gives an empty text.
    char buffer[400];
    const std::to_chars_result written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return written.ec == std::errc() ? std::string(buffer, written.ptr) : std::string();
}

// Rounds the stored binary value and not the decimal one in the source: 2.675 is held slightly
// below itself, so two decimals give 2.67. If the text comes back empty, the result is 0.
double roundedThroughText(double value, int decimals) {
    const std::string text = fixedDecimals(value, decimals);
    double read = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), read);
    return read;
}

// On Unix, making a Qt application takes the locale from the environment, and a decimal comma
// would then reach C functions such as printf and strtod. The reset must therefore come after the
// application is made.
void useLocaleIndependentNumbers() { std::setlocale(LC_NUMERIC, "C"); }

// Every Qt application of a program that holds this library calls it once it is made (at
// once when it already is, as for the library the host opens).
Q_COREAPP_STARTUP_FUNCTION(useLocaleIndependentNumbers)

namespace {
QString toQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
}  // namespace

std::string StringExtension::capitalize(std::string_view text) {
    Contracts::require(!text.empty(), "capitalize needs a non-empty text");
    const QString q = toQString(text);
    // Still gives an answer for empty text where the requirement above returns.
    if (q.isEmpty()) {
        return {};
    }
    return (q.left(1).toUpper() + q.mid(1).toLower()).toStdString();
}

// Unlike capitalize, leaves the rest as it is: "dark FOREST" gives "Dark FOREST", not "Dark
// forest".
std::string StringExtension::capitalizeFirstCharacter(std::string_view text) {
    Contracts::require(!text.empty(), "capitalizeFirstCharacter needs a non-empty text");
    const QString q = toQString(text);
    if (q.isEmpty()) {
        return {};
    }
    return (q.left(1).toUpper() + q.mid(1)).toStdString();
}

// Puts "]" in place of up to two bytes from index on, the length of a ", " separator. At the last
// byte only that one is replaced; an index past the end changes nothing.
std::string StringExtension::replaceAfter(std::string_view text, std::size_t index) {
    std::string result(text);
    if (index < result.size()) {
        result.replace(index, std::min<std::size_t>(2, result.size() - index), "]");
    }
    return result;
}

// Closes a list text at its last separator: "[a, b, " has it at index 5 and becomes "[a, b]". A
// text without a separator comes back unchanged.
std::string StringExtension::replaceLast(std::string_view text) {
    const std::size_t index = text.rfind(", ");
    if (index == std::string_view::npos) {
        return std::string(text);
    }
    return replaceAfter(text, index);
}

std::string Util::obfuscatePassword(std::string_view password) {
    const QString q = toQString(password);
    // The star count below is the size less two, which must not go negative.
    if (q.size() < 2) {
        return q.toStdString();
    }
    // Keeps the two outer characters and the length: "secret" gives "s****t".
    return (q.left(1) + QString(q.size() - 2, QLatin1Char('*')) + q.right(1)).toStdString();
}

// Cuts after the last dot, so "a.b.c" gives "c"; a text without a dot is returned whole.
std::string Util::getEnumAsString(std::string_view typeText) {
    const std::size_t dot = typeText.rfind('.');
    return std::string(dot == std::string_view::npos ? typeText : typeText.substr(dot + 1));
}

std::string Util::formatMapAsText(const TextMap& map) {
    std::string text;
    for (const auto& [key, value] : map) {
        text += "   * " + key + " : " + value + "\n";
    }
    return text;
}

// Cuts the trace after each closing bracket and numbers the pieces from 0. The line break between
// two frames stays at the start of the later piece.
std::map<int, std::string> Util::getStackTraceAsMap(const StackTrace& stack) {
    std::map<int, std::string> frames;
    const std::string& text = stack.text();
    std::size_t start = 0;
    int index = 0;
    while (start < text.size()) {
        const std::size_t close = text.find(')', start);
        if (close == std::string::npos) {
            // A tail without a bracket is given one, so every entry ends with ")".
            frames[index++] = text.substr(start) + ")";
            break;
        }
        frames[index++] = text.substr(start, close - start + 1);
        start = close + 1;
    }
    return frames;
}

std::map<int, std::string> Util::getCurrentStackAsMap() { return getStackTraceAsMap(StackTrace::current(1)); }

// Works in two passes, first bringing all line ends to "\n" and then widening them, so an existing
// "\r\n" does not turn into "\r\r\n". "a\r\nb\rc\n" becomes "a\nb\nc\n" and then
// "a\r\nb\r\nc\r\n".
std::string Util::toWindowsLineEnds(std::string_view text) {
    std::string unix;
    unix.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            unix.push_back('\n');
            // Skips the second half of a "\r\n" pair, which would otherwise count as another line
            // end.
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            unix.push_back(text[i]);
        }
    }
    std::string windows;
    // Leaves room for one line end in 16 bytes; a text with shorter lines merely makes the string
    // grow.
    windows.reserve(unix.size() + unix.size() / 16);
    for (char c : unix) {
        if (c == '\n') {
            windows.push_back('\r');
        }
        windows.push_back(c);
    }
    return windows;
}

namespace {

// Kept outside the coroutine: the work item owns its own copies of the paths.
QFuture<void> startConversion(const std::filesystem::path& source, const std::filesystem::path& target) {
    // An exception thrown in the work item is stored in the future, so it does not escape on the
    // worker thread.
    return QtConcurrent::run([source, target] {
        QFile in(QString::fromStdString(source.string()));
        if (!in.open(QIODevice::ReadOnly)) {
            throw std::runtime_error("Cannot open " + source.string() + ": " + in.errorString().toStdString());
        }
        const QByteArray bytes = in.readAll();
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode() returns a lazy object, and making a QString of it runs the decoding. With auto,
        // hasError() would be asked before anything was decoded.
        const QString text = decoder.decode(bytes);
        // Checked before the target is touched, so invalid input leaves an existing target as it
        // was.
        if (decoder.hasError()) {
            throw FormatException("Invalid UTF-8 in " + source.string());
        }
        const std::string converted = Util::toWindowsLineEnds(text.toStdString());
        if (const std::optional<std::string> error = OwnFiles::replace(target, converted)) {
            throw std::runtime_error("Cannot write " + target.string() + ": " + *error);
        }
    });
}

}  // namespace

Task<void> Util::convertToWindowsEOL(std::filesystem::path source, std::filesystem::path target) {
    co_await whenFinished(startConversion(source, target));
}

namespace {

std::string readRoutingTable(const char* path) {
    QFile file(QString::fromLatin1(path));
    // A table that cannot be opened, as on a system without IPv6, counts as one without routes.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Files under /proc report a size of zero, so the content has to be read to its end and not by
    // size.
    return file.readAll().toStdString();
}

// Qt's network information backend. Without one Qt cannot tell, and "unknown" would send
// every request of an offline start through its retries; the kernel's routing tables still
// know whether any route leaves the machine.
std::vector<std::string> connectivityOf(QNetworkInformation::Reachability reachability) {
    // There is no default case, so a compiler can warn when a value is not handled. Only Unknown
    // leaves the switch and goes on to the routing tables.
    switch (reachability) {
        case QNetworkInformation::Reachability::Disconnected: return {"none"};
        case QNetworkInformation::Reachability::Local: return {"local"};
        case QNetworkInformation::Reachability::Site: return {"site"};
        case QNetworkInformation::Reachability::Online: return {"online"};
        case QNetworkInformation::Reachability::Unknown: break;
    }
    return Util::connectivityFromRoutes(readRoutingTable("/proc/net/route"), readRoutingTable("/proc/net/ipv6_route"));
}

// Qt's default backend on Linux is NetworkManager's, which needs the daemon on the system
// bus. GLib's network monitor watches the kernel's routes over netlink without any daemon,
// so where NetworkManager does not run it still tells, and reports changes.
QNetworkInformation* networkInformation() {
    // Backends are tried only while none is loaded. If neither loads, the result is null, and both
    // callers check for that.
    if (QNetworkInformation::instance() == nullptr && !QNetworkInformation::loadDefaultBackend()) {
        QNetworkInformation::loadBackendByName(QStringLiteral("glib"));
    }
    return QNetworkInformation::instance();
}

// Changes come from the same backend. Without one that reports reachability there is no
// change stream, and waiting code asks again on its own.
class QtConnectivityMonitor : public IConnectivityMonitor {
public:
    Task<std::vector<std::string>> checkConnectivity() override {
        QNetworkInformation* info = networkInformation();
        // A missing backend is treated like one that does not know, so the routing tables answer
        // in both cases.
        co_return connectivityOf(info != nullptr ? info->reachability() : QNetworkInformation::Reachability::Unknown);
    }

    // Connects to Qt on the first successful call and returns the same stream from then on. A null
    // result is not remembered, so a later call tries the backend again.
    Stream<std::vector<std::string>>* connectivityChanges() override {
        if (!m_listening) {
            QNetworkInformation* info = networkInformation();
            if (info == nullptr || !info->supports(QNetworkInformation::Feature::Reachability)) {
                return nullptr;
            }
            Stream<std::vector<std::string>>* changes = &m_changes;
            // Bounded by the monitor's own context: a monitor replaced in the holder goes.
            QObject::connect(info, &QNetworkInformation::reachabilityChanged, &m_context,
                             [changes](QNetworkInformation::Reachability reachability) {
                                 changes->add(connectivityOf(reachability));
                             });
            // Set only after connecting; a second connection would deliver each change twice.
            m_listening = true;
        }
        return &m_changes;
    }

private:
    QObject m_context;
    Stream<std::vector<std::string>> m_changes;
    bool m_listening = false;
};

std::shared_ptr<IConnectivityMonitor>& connectivityMonitor() {
    static std::shared_ptr<IConnectivityMonitor> monitor = std::make_shared<QtConnectivityMonitor>();
    return monitor;
}

}  // namespace

// Judges by the routes alone, without sending anything. A default route in either table gives
// "online", any other route off the loopback interface gives "local", and no such route gives
// "none".
std::vector<std::string> Util::connectivityFromRoutes(std::string_view ipv4Routes, std::string_view ipv6Routes) {
    bool anyRoute = false;
    bool defaultRoute = false;
    auto fieldsOf = [](std::string_view line) {
        std::vector<std::string_view> fields;
        std::size_t at = 0;
        while (at < line.size()) {
            const std::size_t begin = line.find_first_not_of(" \t", at);
            if (begin == std::string_view::npos) {
                break;
            }
            // find_first_of gives npos for the last field of a line; the minimum turns that into
            // the line's end.
            const std::size_t end = std::min(line.find_first_of(" \t", begin), line.size());
            fields.push_back(line.substr(begin, end - begin));
            at = end;
        }
        return fields;
    };
    auto eachLine = [](std::string_view text, auto&& handle) {
        std::size_t at = 0;
        while (at < text.size()) {
            // The last line may lack its line break, so its end is capped at the text's size.
            // Empty lines are passed on too and fail the field counts below.
            const std::size_t end = std::min(text.find('\n', at), text.size());
            handle(text.substr(at, end - at));
            at = end + 1;
        }
    };
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ..., after a heading line.
    bool heading = true;
    eachLine(ipv4Routes, [&](std::string_view line) {
        const auto fields = fieldsOf(line);
        // The exchange stands first so that it runs on the first line whatever that holds, and
        // only the heading is skipped. The count of 8 makes fields[7] below readable.
        if (std::exchange(heading, false) || fields.size() < 8 || fields[0] == "lo") {
            return;
        }
        anyRoute = true;
        // A zero destination with a zero mask matches every address, which makes it the default
        // route. A zero destination alone is not enough.
        defaultRoute = defaultRoute || (fields[1] == "00000000" && fields[7] == "00000000");
    });
    // Destination, its prefix length, source, its prefix length, next hop, metric,
    // reference count, use, flags, interface; no heading. The kernel's own routes for
    // loopback, and the unreachable default it keeps there, lead nowhere.
    eachLine(ipv6Routes, [&](std::string_view line) {
        const auto fields = fieldsOf(line);
        if (fields.size() < 10 || fields[9] == "lo") {
            return;
        }
        anyRoute = true;
        // The same test for IPv6: 32 hexadecimal zeros with a prefix length of zero.
        defaultRoute = defaultRoute || (fields[0] == std::string(32, '0') && fields[1] == "00");
    });
    if (defaultRoute) {
        return {"online"};
    }
    return {anyRoute ? "local" : "none"};
}

std::shared_ptr<IConnectivityMonitor> Util::currentConnectivityMonitor() { return connectivityMonitor(); }

void Util::setConnectivityMonitor(std::shared_ptr<IConnectivityMonitor> monitor) {
    // Null brings back the default as a new monitor, which connects to Qt again when its changes
    // are first asked for.
    connectivityMonitor() = monitor ? std::move(monitor) : std::make_shared<QtConnectivityMonitor>();
}

Task<bool> Util::hasInternetConnection() {
    // This copy keeps the monitor alive through the await, even if setConnectivityMonitor replaces
    // it meanwhile.
    std::shared_ptr<IConnectivityMonitor> monitor = connectivityMonitor();
    std::vector<std::string> kinds;
    try {
        kinds = co_await monitor->checkConnectivity();
    } catch (const std::exception&) {
        // The check never fails its caller: an unanswered question is not "none".
        kinds = {"unknown"};
    }
    std::string text = "[";
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        text += (i == 0 ? "" : ", ") + kinds[i];
    }
    text += "]";
    Logger::instance().level(Level::trace).log("Internet connectivity: " + text);
    // Only "none" counts as offline. "local", "unknown" and even an empty list give true, so a
    // doubtful state does not hold a request back.
    co_return std::find(kinds.begin(), kinds.end(), "none") == kinds.end();
}

// Awaits the connectivity check, drops its answer and reports a failure instead of passing it on.
Task<void> Util::tryHttpCertificateFix() {
    try {
        co_await hasInternetConnection();
    } catch (const TaskCancelled&) {
        // Cancellation is no error to report and must reach the caller. This handler has to stand
        // before the general one, which would swallow it.
        throw;
    } catch (...) {
        LWExceptionHandler::instance().reportError(std::current_exception(),
                                                   "Powershell request for fetching the Starfield certificate failed");
    }
}

void Util::delayOneEventLoopIteration() {
    // The empty callback is due at once, but the call returns without waiting for it.
    timeSource().startTimer(Microseconds(0), [] {});
}

// Stops the calling thread for good at the point named in LW_TEST_PAUSE. "save" stops the first
// pass through that point, "save#3" the third. The variable is read once per process, so later
// changes to it have no effect.
void Util::testPausePoint(std::string_view point) {
    static const std::string wanted = [] {
        const char* value = std::getenv("LW_TEST_PAUSE");
        return std::string(value != nullptr ? value : "");
    }();
    if (wanted.empty() || wanted.compare(0, point.size(), point) != 0) {
        return;
    }
    const std::string_view rest = std::string_view(wanted).substr(point.size());
    long passing = 1;
    if (!rest.empty()) {
        // The comparison above matches only a prefix, so point "save" also gets here for
        // "saveAll"; anything but "#" after the name means another point.
        if (rest.front() != '#') {
            return;
        }
        // Text that is not a number gives 0, which the count, starting at 1, does not match.
        passing = std::strtol(std::string(rest.substr(1)).c_str(), nullptr, 10);
    }
    static std::mutex countMutex;
    static std::map<std::string, long, std::less<>> passed;
    {
        std::lock_guard lock(countMutex);
        // Counts under the lock because several threads may pass at once. Testing for equality
        // stops exactly one of them; earlier and later passes go on.
        if (++passed[std::string(point)] != passing) {
            return;
        }
    }
    // Also on standard error: the log is the UI thread's, and a worker may pause too.
    std::fprintf(stderr, "Test pause: %.*s\n", static_cast<int>(point.size()), point.data());
    // The thread does not return from here, so the line must be out before it stops.
    std::fflush(stderr);
    if (QCoreApplication::instance() != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        Logger::instance().info(LogModule::general, "Test pause: " + std::string(point));
    }
    // pause() returns after a signal handler has run, so the loop puts the thread back to sleep.
    for (;;) {
        ::pause();
    }
}

}  // namespace lw
