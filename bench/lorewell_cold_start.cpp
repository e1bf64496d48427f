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

// The stand-in backend on loopback with a throw-away CA; ended when this goes.
class StandIn {
public:
    bool start(const QString& folder, const QString& content) {
        QProcess ca;
        ca.start(QStringLiteral("bash"), {QStringLiteral(LW_BACKEND_MAKE_CA), folder + QStringLiteral("/tls")});
        if (!ca.waitForFinished(60000) || ca.exitCode() != 0) {
            std::fprintf(stderr, "the test CA could not be made\n");
            return false;
        }
        m_state = folder + QStringLiteral("/state.json");
        const QString tls = folder + QStringLiteral("/tls/");
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(
            QStringLiteral(LW_BACKEND_PROGRAM),
            {QStringLiteral("--content"), content, QStringLiteral("--accounts"), QStringLiteral(LW_BACKEND_ACCOUNTS),
             QStringLiteral("--cert"), tls + "server.pem", QStringLiteral("--key"), tls + "server.key",
             QStringLiteral("--ca"), tls + "ca.pem", QStringLiteral("--state-file"), m_state});
        for (int i = 0; i < 600 && !QFile::exists(m_state); ++i) {
            QThread::msleep(50);
            if (m_process.state() == QProcess::NotRunning) {
                break;
            }
        }
        if (!QFile::exists(m_state)) {
            std::fprintf(stderr, "the stand-in backend did not start:\n%s\n", m_process.readAll().constData());
            return false;
        }
        return true;
    }

    // The program's backend settings file for this server.
    bool writeSettings(const QString& file) const {
        QFile in(m_state);
        if (!in.open(QIODevice::ReadOnly)) {
            return false;
        }
        const QJsonObject state = QJsonDocument::fromJson(in.readAll()).object();
        QString anonymous;
        QString anonymousPassword;
        for (const auto& entry : state.value(QStringLiteral("accounts")).toArray()) {
            const QJsonObject account = entry.toObject();
            if (account.value(QStringLiteral("anonymous")).toBool()) {
                anonymous = account.value(QStringLiteral("username")).toString();
                anonymousPassword = account.value(QStringLiteral("password")).toString();
            }
        }
        const QString http = state.value(QStringLiteral("http")).toString();
        const QString environment =
            QStringLiteral(
                "{VORN_CLIENT_ID: %1, VORN_CLIENT_SECRET: %2, ANONYMOUS_USER_NAME: %3, "
                "ANONYMOUS_USER_PASSWORD: %4, VORN_TAC_URL: %5, VORN_AUTH_URL: %5}")
                .arg(state.value(QStringLiteral("clientId")).toString(),
                     state.value(QStringLiteral("clientSecret")).toString(), anonymous, anonymousPassword, http);
        const QString asset = state.value(QStringLiteral("assetHost")).toString();
        QJsonObject entries;
        entries.insert(QStringLiteral("VornProduction"), environment);
        entries.insert(QStringLiteral("VornStaging"), environment);
        entries.insert(QStringLiteral("VornProductionAssetUri"), asset);
        entries.insert(QStringLiteral("VornStagingAssetUri"), asset);
        QJsonObject settings;
        settings.insert(QStringLiteral("entries"), entries);
        settings.insert(QStringLiteral("caFile"), state.value(QStringLiteral("caFile")));
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(settings).toJson()) > 0;
    }

    ~StandIn() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }

private:
    QProcess m_process;
    QString m_state;
};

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
    StandIn standIn;
    const QString settings = backend.path() + QStringLiteral("/settings.json");
    if (!standIn.start(backend.path(), universe.path()) || !standIn.writeSettings(settings)) {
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
