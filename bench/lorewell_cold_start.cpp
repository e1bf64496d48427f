// The program's cold start as a user waits for it: from starting the process to the first
// frame of home, which the splash page hands over to once its start-up checks have passed.
// The checks and the account talk to a backend, so the program is pointed (through its
// backend settings file) at the stand-in backend on loopback, over HTTPS with a throw-away
// CA, instead of an address that cannot be reached, whose retries would be timed instead.
// A first run imports the generated demo universe and is not counted; then every run is
// printed, and the median, minimum and maximum.
//
//   lorewell_cold_start [--runs N]          (15 runs by default)
// Run it where the program can start: a session with a Secret Service and a display, or
// app/tests/run_with_keyring.sh with QT_QPA_PLATFORM=offscreen. It starts the stand-in
// backend itself and ends it at the end.

#include "bench_stand_in.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// The child's first-frame moment on the same monotonic clock, in nanoseconds.
std::optional<long long> firstFrame(const QByteArray& output) {
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("first-frame-ns: ")) {
            return line.mid(16).trimmed().toLongLong();
        }
    }
    return std::nullopt;
}

std::optional<double> runOnce(const QString& program, const QString& home, const QString& universe,
                              const QString& backendSettings) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("LW_DEMO_UNIVERSE"), universe);
    environment.insert(QStringLiteral("LW_BACKEND_SETTINGS"), backendSettings);
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const auto started = std::chrono::steady_clock::now();
    process.start(program, {QStringLiteral("--first-frame"), QStringLiteral("--quit-after-first-frame")});
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        std::fprintf(stderr, "the program did not end\n");
        return std::nullopt;
    }
    const QByteArray output = process.readAllStandardOutput();
    const auto frame = firstFrame(output);
    if (!frame || process.exitCode() != 0) {
        std::fprintf(stderr, "the program reported no first frame (exit %d):\n%s\n%s\n", process.exitCode(),
                     output.constData(), process.readAllStandardError().constData());
        return std::nullopt;
    }
    const long long startNs = std::chrono::duration_cast<std::chrono::nanoseconds>(started.time_since_epoch()).count();
    return static_cast<double>(*frame - startNs) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 15;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    QTemporaryDir home;
    QTemporaryDir universe;
    QTemporaryDir backend;
    const QString program = QStringLiteral(LW_SCRIPTED_HOST);
    QProcess generator;
    QProcessEnvironment generatorEnvironment = QProcessEnvironment::systemEnvironment();
    generatorEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    generator.setProcessEnvironment(generatorEnvironment);
    generator.start(QStringLiteral(LW_CONTENT_GENERATOR), {QStringLiteral("--no-check"), universe.path()});
    if (!generator.waitForFinished(300000) || generator.exitCode() != 0) {
        std::fprintf(stderr, "the demo universe could not be generated\n");
        return 1;
    }
    lw::bench::StandIn standIn;
    const QString settings = backend.path() + QStringLiteral("/settings.json");
    if (!standIn.start(backend.path(), universe.path()) || !standIn.writeSettings(settings, false)) {
        return 1;
    }
    std::printf("first start (installs the demo universe, not counted): ");
    const auto first = runOnce(program, home.path(), universe.path(), settings);
    if (!first) {
        return 1;
    }
    std::printf("%.1f ms\n", *first);
    std::vector<double> times;
    for (int run = 1; run <= runs; ++run) {
        const auto ms = runOnce(program, home.path(), universe.path(), settings);
        if (!ms) {
            return 1;
        }
        std::printf("run %d: process start -> first frame of home %.1f ms\n", run, *ms);
        std::fflush(stdout);
        times.push_back(*ms);
    }
    std::sort(times.begin(), times.end());
    const double median =
        times.size() % 2 == 1 ? times[times.size() / 2] : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    std::printf("cold start to home over %zu runs: median %.1f ms (min %.1f, max %.1f)\n", times.size(), median,
                times.front(), times.back());
    return 0;
}
