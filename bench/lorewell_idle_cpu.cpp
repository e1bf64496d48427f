// What the program costs while nothing on its screen changes. The scripted build of the
// program starts offline on a fresh profile (a throw-away session bus and keyring, Qt's
// offscreen platform, SDL's paced dummy audio driver) and walks to each screen of
// lorewell_idle_cpu.steps: home's universe chooser, the stopped soundboard, the playing
// soundboard, the open main menu and the settings. On each it lets the screen settle, then
// touches nothing for ten seconds while the program reads its own CPU time per thread and
// counts the paint events of its widgets. Every run is printed, then per screen the median
// over the runs: the whole process, the GUI thread, the engine's threads (its render and
// resource workers, the output device's thread) and everything else (Qt's and the App's
// helper threads), in percent of one core.
//
//   lorewell_idle_cpu [--runs N] [--verbose]      (7 runs by default)
// --verbose prints each hold's threads and the widgets that painted, for finding what still
// repaints.

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

struct HoldFigures {
    double process = 0;
    double gui = 0;
    double engine = 0;
    double paints = 0;
};

// The engine's own threads are named by it ("VYX …"), the output device's by SDL.
bool isEngineThread(const QString& name) {
    return name.startsWith(QLatin1String("VYX")) || name.startsWith(QLatin1String("SDL")) ||
           name.startsWith(QLatin1String("Render")) || name.startsWith(QLatin1String("Null_Output"));
}

// The hold lines of one run's output, by screen.
std::map<QString, HoldFigures> readHolds(const QByteArray& output, bool verbose) {
    std::map<QString, HoldFigures> holds;
    static const QRegularExpression process(QStringLiteral("^hold: (\\S+) [0-9.]+ s process ([0-9.]+) %$"));
    static const QRegularExpression thread(QStringLiteral("^hold-thread: (\\S+) (gui|other) (\\S+) ([0-9.]+) %$"));
    static const QRegularExpression paints(QStringLiteral("^hold-paints: (\\S+) ([0-9]+) paint events"));
    for (const QByteArray& raw : output.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (!line.startsWith(QLatin1String("hold"))) continue;
        if (verbose) std::printf("  %s\n", qPrintable(line));
        if (const auto m = process.match(line); m.hasMatch()) {
            holds[m.captured(1)].process = m.captured(2).toDouble();
        } else if (const auto m = thread.match(line); m.hasMatch()) {
            HoldFigures& figures = holds[m.captured(1)];
            if (m.captured(2) == QLatin1String("gui")) {
                figures.gui += m.captured(4).toDouble();
            } else if (isEngineThread(m.captured(3))) {
                figures.engine += m.captured(4).toDouble();
            }
        } else if (const auto m = paints.match(line); m.hasMatch()) {
            holds[m.captured(1)].paints = m.captured(2).toDouble();
        }
    }
    return holds;
}

std::optional<std::map<QString, HoldFigures>> runOnce(const QString& universe, bool verbose) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    environment.insert(QStringLiteral("LW_DEMO_UNIVERSE"), universe);
    environment.remove(QStringLiteral("LW_BACKEND_SETTINGS"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral("bash"), {QStringLiteral(LW_KEYRING_WRAPPER), QStringLiteral(LW_SCRIPTED_HOST),
                                           QStringLiteral("--steps"), QStringLiteral(LW_IDLE_STEPS)});
    if (!process.waitForFinished(600000)) {
        process.kill();
        process.waitForFinished();
        std::fprintf(stderr, "the program did not end\n");
        return std::nullopt;
    }
    const QByteArray output = process.readAllStandardOutput();
    if (process.exitCode() != 0 || !output.contains("steps: all")) {
        std::fprintf(stderr, "the program did not walk its steps (exit %d):\n%s\n%s\n", process.exitCode(),
                     output.constData(), process.readAllStandardError().right(4000).constData());
        return std::nullopt;
    }
    return readHolds(output, verbose);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 7;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--verbose") == 0) {
            verbose = true;
        }
    }
    QTemporaryDir universe;
    QProcess generator;
    QProcessEnvironment generatorEnvironment = QProcessEnvironment::systemEnvironment();
    generatorEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    generator.setProcessEnvironment(generatorEnvironment);
    generator.start(QStringLiteral(LW_CONTENT_GENERATOR), {QStringLiteral("--no-check"), universe.path()});
    if (!generator.waitForFinished(300000) || generator.exitCode() != 0) {
        std::fprintf(stderr, "the demo universe could not be generated\n");
        return 1;
    }
    // In the order the steps visit the screens.
    const QStringList screens = {QStringLiteral("home-chooser"), QStringLiteral("soundboard-stopped"),
                                 QStringLiteral("soundboard-playing"), QStringLiteral("main-menu"),
                                 QStringLiteral("settings")};
    std::map<QString, std::vector<HoldFigures>> all;
    for (int run = 1; run <= runs; ++run) {
        const auto holds = runOnce(universe.path(), verbose);
        if (!holds) return 1;
        std::printf("run %d:", run);
        for (const QString& screen : screens) {
            const auto found = holds->find(screen);
            if (found == holds->end()) {
                std::fprintf(stderr, "\nno figures for %s\n", qPrintable(screen));
                return 1;
            }
            all[screen].push_back(found->second);
            std::printf(" %s %.1f %%", qPrintable(screen), found->second.process);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("\nmedians over %d runs, %% of one core while the screen holds still for 10 s:\n", runs);
    std::printf("%-20s %9s %9s %9s %9s %14s\n", "screen", "process", "gui", "engine", "rest", "paints/10 s");
    for (const QString& screen : screens) {
        std::vector<double> process, gui, engine, rest, paints;
        for (const HoldFigures& figures : all[screen]) {
            process.push_back(figures.process);
            gui.push_back(figures.gui);
            engine.push_back(figures.engine);
            // The threads are read a moment after the process: a hair more than the whole.
            rest.push_back(std::max(0.0, figures.process - figures.gui - figures.engine));
            paints.push_back(figures.paints);
        }
        std::printf("%-20s %9.2f %9.2f %9.2f %9.2f %14.0f\n", qPrintable(screen), median(process), median(gui),
                    median(engine), median(rest), median(paints));
    }
    return 0;
}
