// A test build of the host: the same program, driven from inside by a script of its
// options. It reads the screens only through their widgets' object names and clicks
// them with synthetic mouse events, as a person would.
//
//   --fail-after-step N --failure-text TEXT   the start-up fails after step N
//   --read-failure                             print the failure screen's texts
//   --click-close                              press "Close" on the failure screen
//   --print-links                              print every forwarded link
//   --quit-after-ms N                          end the event loop after N ms (exit 0)
//   --first-frame                              print the monotonic time of the root screen's
//                                              first painted frame ("first-frame-ns: N")
//   --quit-after-first-frame                   end the event loop right after it
//   --quit-when-ready-after-ms N               once the root screen is shown, print
//                                              "ready: " and its content's name, end after N ms
//   --play-demo --seconds N --shot PNG --wav WAV
//                                              once the soundboard is shown, press play, after
//                                              three seconds click the east location sector
//                                              (printing "east-clicked-at-seconds: S" of the
//                                              capture), let it play N seconds more, write the
//                                              window to PNG and what the disk driver captured
//                                              to WAV, then end
//   --copy-log FILE                            at the end, copy this start's log file to FILE
//   --steps FILE [--shots DIR] [--wav WAV]     run the named steps of FILE (scripted_steps.h),
//                                              screenshots into DIR; at the end write what the
//                                              disk driver captured to WAV

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTimer>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_main.h"
#include "scripted_steps.h"
#include "scripted_support.h"

namespace {

struct Script {
    bool readFailure = false;
    bool clickClose = false;
    bool printLinks = false;
    int quitAfterMs = 0;
    bool firstFrame = false;
    bool quitAfterFirstFrame = false;
    std::string copyLog;
    int quitWhenReadyAfterMs = -1;
    bool playDemo = false;
    int seconds = 5;
    std::string shot;
    std::string wav;
    std::string steps;
    std::string shots;
};

// The newest log file of the documents folder's "logs", where the App writes one per start.
QString newestLog() {
    QDir logs(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/logs"));
    const QFileInfoList files = logs.entryInfoList({QStringLiteral("*.log")}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : files.front().absoluteFilePath();
}

// The screens of the root's content that end the start: the soundboard's body, shown once
// its preset is selected, or the page that says nothing is installed.
constexpr const char* kSoundboardBody = "soundboard_body";
constexpr const char* kEmptyScreen = "empty_content_page";

QWidget* shownContent(QMainWindow& window) {
    for (const char* name : {kSoundboardBody, kEmptyScreen}) {
        for (QWidget* content : window.findChildren<QWidget*>(QString::fromUtf8(name))) {
            if (content->isVisible()) {
                return content;
            }
        }
    }
    return nullptr;
}

bool insideSoundboardBody(QObject* object) {
    for (; object != nullptr; object = object->parent()) {
        if (object->objectName() == QLatin1String(kSoundboardBody)) {
            return true;
        }
    }
    return false;
}

// The visible widget of that name, or none.
QWidget* visibleNamed(QWidget& root, const char* name) {
    for (QWidget* widget : root.findChildren<QWidget*>(QString::fromUtf8(name))) {
        if (widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

// Seconds of sound the disk driver has written so far (stereo 32-bit float at 48 kHz).
double capturedSeconds() {
    const QString raw = qEnvironmentVariable("SDL_DISKAUDIOFILE");
    return raw.isEmpty() ? 0.0 : static_cast<double>(QFileInfo(raw).size()) / (2 * 4 * 48000.0);
}

// SDL's disk driver writes the raw 32-bit float frames; a WAV file of the same frames.
bool writeWav(const QString& raw, const QString& wav, int channels, int rate) {
    QFile in(raw);
    if (!in.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray data = in.readAll();
    QFile out(wav);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    auto u32 = [&out](quint32 v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&out](quint16 v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF");
    u32(static_cast<quint32>(36 + data.size()));
    out.write("WAVEfmt ");
    u32(16);
    u16(3);  // IEEE float
    u16(static_cast<quint16>(channels));
    u32(static_cast<quint32>(rate));
    u32(static_cast<quint32>(rate * channels * 4));
    u16(static_cast<quint16>(channels * 4));
    u16(32);
    out.write("data");
    u32(static_cast<quint32>(data.size()));
    out.write(data);
    return true;
}

// Stamps the end of the ready screen's first paint: the single-shot runs once the
// paint and the window's flush that follows it are done.
class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(bool quitAfter, QObject* parent) : QObject(parent), m_quitAfter(quitAfter) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen && insideSoundboardBody(watched)) {
            m_seen = true;
            const bool quitAfter = m_quitAfter;
            QTimer::singleShot(0, [quitAfter] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("first-frame-ns: %lld\n",
                            static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
                if (quitAfter) {
                    QCoreApplication::quit();
                }
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_quitAfter;
    bool m_seen = false;
};

void clickAt(QWidget* target, QPointF at) {
    const QPointF global = target->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

void click(QWidget* target) { clickAt(target, QRectF(target->rect()).center()); }

// A wheel's sector widgets each cover the whole ring's square and the wheel finds the
// sector under a press: the east sector's slice lies right of the square's centre, at a
// third of the wheel's side (the ring's middle).
bool clickEastLocation(QWidget& root) {
    QWidget* east = visibleNamed(root, "local_ambience_button_east_key");
    if (east == nullptr || east->parentWidget() == nullptr) {
        return false;
    }
    const QPointF centre = QRectF(east->geometry()).center();
    clickAt(east->parentWidget(), centre + QPointF(0.37 * east->width(), 0));
    return true;
}

QString labelText(QWidget& root, const char* name) {
    auto* label = root.findChild<QLabel*>(QString::fromUtf8(name));
    return label != nullptr ? label->text() : QString();
}

void lines(const char* prefix, const QString& text) {
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        std::printf("%s%s\n", prefix, qPrintable(line));
    }
}

}  // namespace

int main(int argc, char** argv) {
    lw::host::HostOptions options;
    Script script;
    std::vector<char*> passed{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--fail-after-step" && hasValue) {
            options.failAfterStep = std::atoi(argv[++i]);
        } else if (arg == "--failure-text" && hasValue) {
            options.failureText = argv[++i];
        } else if (arg == "--read-failure") {
            script.readFailure = true;
        } else if (arg == "--click-close") {
            script.clickClose = true;
        } else if (arg == "--print-links") {
            script.printLinks = true;
        } else if (arg == "--quit-when-ready-after-ms" && hasValue) {
            script.quitWhenReadyAfterMs = std::atoi(argv[++i]);
        } else if (arg == "--play-demo") {
            script.playDemo = true;
        } else if (arg == "--seconds" && hasValue) {
            script.seconds = std::atoi(argv[++i]);
        } else if (arg == "--shot" && hasValue) {
            script.shot = argv[++i];
        } else if (arg == "--wav" && hasValue) {
            script.wav = argv[++i];
        } else if (arg == "--steps" && hasValue) {
            script.steps = argv[++i];
        } else if (arg == "--shots" && hasValue) {
            script.shots = argv[++i];
        } else if (arg == "--copy-log" && hasValue) {
            script.copyLog = argv[++i];
        } else if (arg == "--first-frame") {
            script.firstFrame = true;
        } else if (arg == "--quit-after-first-frame") {
            script.quitAfterFirstFrame = true;
        } else if (arg == "--quit-after-ms" && hasValue) {
            script.quitAfterMs = std::atoi(argv[++i]);
        } else {
            passed.push_back(argv[i]);
        }
    }
    passed.push_back(nullptr);
    std::vector<lw::scripted::Step> steps;
    if (!script.steps.empty()) {
        QString error;
        steps = lw::scripted::readSteps(QString::fromStdString(script.steps), &error);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 2;
        }
    }
    int passedCount = static_cast<int>(passed.size()) - 1;

    if (script.printLinks) {
        options.onForwardedLink = [](const std::string& link) {
            std::printf("forwarded: %s\n", link.c_str());
            std::fflush(stdout);
        };
    }
    options.beforeEventLoop = [script, steps](QMainWindow& window) {
        std::puts("started");
        std::fflush(stdout);
        if (!script.steps.empty()) {
            auto* runner = new lw::scripted::StepRunner(window, steps, {QString::fromStdString(script.shots)});
            runner->start();
        }
        if (script.quitAfterMs > 0) {
            QTimer::singleShot(script.quitAfterMs, [] { QCoreApplication::quit(); });
        }
        if (script.firstFrame) {
            // Watches every paint of the program for the first one of the ready screen.
            qApp->installEventFilter(new FirstFrameWatch(script.quitAfterFirstFrame, &window));
        }
        if (script.quitWhenReadyAfterMs >= 0) {
            auto* poll = new QTimer(&window);
            QObject::connect(poll, &QTimer::timeout, [&window, poll, script] {
                QWidget* ready = shownContent(window);
                if (window.findChild<QWidget*>(QStringLiteral("startup_failed_app")) != nullptr) {
                    poll->stop();
                    std::puts("start-up failed");
                    std::fflush(stdout);
                    QCoreApplication::exit(5);
                    return;
                }
                if (ready == nullptr) {
                    return;
                }
                poll->stop();
                std::printf("ready: %s\n", qPrintable(ready->objectName()));
                std::fflush(stdout);
                QTimer::singleShot(script.quitWhenReadyAfterMs, [] { QCoreApplication::quit(); });
            });
            poll->start(50);
        }
        if (script.playDemo) {
            auto* poll = new QTimer(&window);
            QObject::connect(poll, &QTimer::timeout, [&window, poll, script] {
                if (window.findChild<QWidget*>(QStringLiteral("startup_failed_app")) != nullptr) {
                    poll->stop();
                    std::puts("Lorewell could not start; see the window's message.");
                    QCoreApplication::exit(5);
                    return;
                }
                QWidget* ready = shownContent(window);
                if (ready == nullptr) {
                    return;
                }
                poll->stop();
                std::printf("shown: %s\n", qPrintable(ready->objectName()));
                std::fflush(stdout);
                if (ready->objectName() != QLatin1String(kSoundboardBody)) {
                    QCoreApplication::exit(6);
                    return;
                }
                // The preset's sounds load before play is pressed; then the selected
                // location plays a while before the east one takes over.
                QTimer::singleShot(1000, [&window] {
                    if (QWidget* play = visibleNamed(window, "play_button_key")) {
                        click(play);
                        std::puts("pressed: play");
                    } else {
                        std::puts("no play button");
                    }
                    std::fflush(stdout);
                });
                QTimer::singleShot(4000, [&window] {
                    const double at = capturedSeconds();
                    if (clickEastLocation(window)) {
                        std::printf("east-clicked-at-seconds: %.3f\n", at);
                    } else {
                        std::puts("no east location");
                    }
                    std::fflush(stdout);
                });
                QTimer::singleShot(4000 + script.seconds * 1000, [&window, script] {
                    if (!script.shot.empty()) {
                        window.grab().save(QString::fromStdString(script.shot));
                    }
                    const QString raw = qEnvironmentVariable("SDL_DISKAUDIOFILE");
                    if (!script.wav.empty() && !raw.isEmpty()) {
                        writeWav(raw, QString::fromStdString(script.wav), 2, 48000);
                    }
                    QCoreApplication::quit();
                });
            });
            poll->start(50);
        }
        if (!script.readFailure && !script.clickClose) {
            return;
        }
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, [&window, poll, script] {
            QWidget* failed = window.findChild<QWidget*>(QStringLiteral("startup_failed_app"));
            if (failed == nullptr) {
                return;
            }
            poll->stop();
            if (script.readFailure) {
                lines("title: ", labelText(*failed, "startup_failed_title"));
                lines("message: ", labelText(*failed, "startup_failed_message"));
                lines("details: ", labelText(*failed, "startup_failed_details"));
                std::fflush(stdout);
            }
            if (script.clickClose) {
                if (auto* close = failed->findChild<QWidget*>(QStringLiteral("startup_failed_close"))) {
                    click(close);
                }
            }
        });
        poll->start(50);
    };
    const int code = lw::host::runHost(passedCount, passed.data(), options);
    const QString raw = qEnvironmentVariable("SDL_DISKAUDIOFILE");
    if (!script.steps.empty() && !script.wav.empty() && !raw.isEmpty()) {
        lw::scripted::writeWav(raw, QString::fromStdString(script.wav));
    }
    if (!script.copyLog.empty()) {
        const QString target = QString::fromStdString(script.copyLog);
        QFile::remove(target);
        QFile::copy(newestLog(), target);
    }
    return code;
}
