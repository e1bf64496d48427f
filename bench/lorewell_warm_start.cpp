// A warm start as a game master meets it: from starting the process on a profile that has
// the demo universe installed and a session to restore, through the splash page, home and
// whatever the start-up's update run asks, to the soundboard restored from the last
// settings with its play button ready. The scripted test build of the program walks that
// road as a person does (lorewell_scripted --playable-time) and prints the moment the
// soundboard can be played.
//
//   lorewell_warm_start [--runs N]            against the stand-in backend on loopback
//   lorewell_warm_start --offline [--runs N]  with the program's own backend addresses on a
//                                             machine without a route to them
//
// The first start prepares the profile and is not counted: against the stand-in it logs in,
// downloads and installs the demo universe through the update page; offline it imports the
// generated universe. Then every run is printed, with the median, minimum and maximum and
// the worst run's distance from the median. Runs: 9 against the stand-in, 20 offline.
// Run it through bench/warm_start.sh, which gives it a Secret Service and, for --offline,
// a network namespace without a route.

#include "bench_stand_in.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

std::optional<long long> playableAt(const QByteArray& output) {
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("playable-ns: ")) {
            return line.mid(13).trimmed().toLongLong();
        }
    }
    return std::nullopt;
}

// A default route in the routing table (IPv4 or IPv6) means the program's own addresses
// might be tried for real.
bool hasDefaultRoute() {
    QFile v4(QStringLiteral("/proc/net/route"));
    if (v4.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : v4.readAll().split('\n').mid(1)) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 1 && fields[1] == "00000000") {
                return true;
            }
        }
    }
    QFile v6(QStringLiteral("/proc/net/ipv6_route"));
    if (v6.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : v6.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && fields[0] == QByteArray(32, '0') && fields[1] == "00" && fields[9] != "lo") {
                return true;
            }
        }
    }
    return false;
}

struct Start {
    double ms = 0;
    QByteArray output;
};

std::optional<Start> runOnce(const QProcessEnvironment& environment, const QString& logCopy) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QStringList arguments{QStringLiteral("--playable-time")};
    if (!logCopy.isEmpty()) {
        arguments << QStringLiteral("--copy-log") << logCopy;
    }
    const auto started = std::chrono::steady_clock::now();
    process.start(QStringLiteral(LW_SCRIPTED_HOST), arguments);
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        std::fprintf(stderr, "the program did not reach the soundboard:\n%s\n",
                     process.readAllStandardOutput().constData());
        return std::nullopt;
    }
    Start start;
    start.output = process.readAllStandardOutput();
    const auto playable = playableAt(start.output);
    if (!playable || process.exitCode() != 0) {
        std::fprintf(stderr, "the program reported no playable soundboard (exit %d):\n%s\n%s\n", process.exitCode(),
                     start.output.constData(), process.readAllStandardError().right(4000).constData());
        return std::nullopt;
    }
    const long long startNs = std::chrono::duration_cast<std::chrono::nanoseconds>(started.time_since_epoch()).count();
    start.ms = static_cast<double>(*playable - startNs) / 1e6;
    return start;
}

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool offline = false;
    int runs = 0;
    QString logs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--offline") == 0) {
            offline = true;
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--logs") == 0 && i + 1 < argc) {
            logs = QString::fromLocal8Bit(argv[++i]);
        }
    }
    if (runs == 0) {
        runs = offline ? 20 : 9;
    }
    if (offline && hasDefaultRoute()) {
        std::fprintf(stderr, "--offline needs a machine without a route: run it through bench/warm_start.sh\n");
        return 2;
    }

    QTemporaryDir universe;
    QTemporaryDir backend;
    QProcess generator;
    QProcessEnvironment generatorEnvironment = QProcessEnvironment::systemEnvironment();
    generatorEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    generator.setProcessEnvironment(generatorEnvironment);
    generator.start(QStringLiteral(LW_CONTENT_GENERATOR), {QStringLiteral("--no-check"), universe.path()});
    if (!generator.waitForFinished(300000) || generator.exitCode() != 0) {
        std::fprintf(stderr, "the demo universe could not be generated\n");
        return 1;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    // The info banner's web view: Chromium refuses to start its sandbox for root.
    if (::geteuid() == 0) {
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    }
    environment.remove(QStringLiteral("LW_DEMO_UNIVERSE"));
    environment.remove(QStringLiteral("LW_BACKEND_SETTINGS"));
    lw::bench::StandIn standIn;
    if (!offline) {
        const QString settings = backend.path() + QStringLiteral("/settings.json");
        if (!standIn.start(backend.path(), universe.path()) || !standIn.writeSettings(settings, true)) {
            return 1;
        }
        environment.insert(QStringLiteral("LW_BACKEND_SETTINGS"), settings);
    }

    QProcessEnvironment first = environment;
    if (offline) {
        first.insert(QStringLiteral("LW_DEMO_UNIVERSE"), universe.path());
    }
    std::printf("first start (%s the demo universe, not counted): ", offline ? "imports" : "downloads and installs");
    std::fflush(stdout);
    const auto prepared = runOnce(first, logs.isEmpty() ? QString() : logs + QStringLiteral("/first.log"));
    if (!prepared) {
        return 1;
    }
    std::printf("%.1f ms\n", prepared->ms);

    std::vector<double> times;
    for (int run = 1; run <= runs; ++run) {
        const QString log = logs.isEmpty() ? QString() : logs + QStringLiteral("/warm-%1.log").arg(run);
        const auto start = runOnce(environment, log);
        if (!start) {
            return 1;
        }
        std::printf("run %d: process start -> playable soundboard %.1f ms\n", run, start->ms);
        std::fflush(stdout);
        times.push_back(start->ms);
    }
    const double median = medianOf(times);
    const auto [low, high] = std::minmax_element(times.begin(), times.end());
    std::printf(
        "warm start to a playable soundboard, %s, %zu runs: median %.1f ms (min %.1f, max %.1f, "
        "worst %.1f ms beyond the median)\n",
        offline ? "offline without a route" : "against the stand-in backend", times.size(), median, *low, *high,
        *high - median);
    return 0;
}
