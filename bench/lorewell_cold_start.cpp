// The program's cold start: from starting the process to the first frame of the
// soundboard, over several runs of the real program (its scripted test build, which
// reports the moment it has painted), with the demo universe already installed by a
// first run that is not counted. Prints every run and the median.
//
//   lorewell_cold_start [--runs N]
// Run it where the program can start: a session with a Secret Service and a display, or
// app/tests/run_with_keyring.sh with QT_QPA_PLATFORM=offscreen.

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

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

std::optional<double> runOnce(const QString& program, const QString& home) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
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
    int runs = 7;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    QTemporaryDir home;
    const QString program = QStringLiteral(LW_SCRIPTED_HOST);
    std::printf("first start (installs the demo universe, not counted): ");
    const auto first = runOnce(program, home.path());
    if (!first) {
        return 1;
    }
    std::printf("%.1f ms\n", *first);
    std::vector<double> times;
    for (int run = 1; run <= runs; ++run) {
        const auto ms = runOnce(program, home.path());
        if (!ms) {
            return 1;
        }
        std::printf("run %d: process start -> first soundboard frame %.1f ms\n", run, *ms);
        times.push_back(*ms);
    }
    std::sort(times.begin(), times.end());
    const double median =
        times.size() % 2 == 1 ? times[times.size() / 2] : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    std::printf("cold start median over %zu runs: %.1f ms (min %.1f, max %.1f)\n", times.size(), median, times.front(),
                times.back());
    return 0;
}
