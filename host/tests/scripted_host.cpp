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
//                                              once the first preset is shown, let it play N
//                                              seconds, write the window to PNG and what the
//                                              disk driver captured to WAV, then end
//   --copy-log FILE                            at the end, copy this start's log file to FILE

#include <QApplication>
#include <QDir>
#include <QFile>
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
};

// The newest log file of the documents folder's "logs", where the App writes one per start.
QString newestLog() {
    QDir logs(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/logs"));
    const QFileInfoList files = logs.entryInfoList({QStringLiteral("*.log")}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : files.front().absoluteFilePath();
}

// The root screen, and the screens of its content that end the start: the first preset's
// page, or the page that says nothing is installed.
constexpr const char* kRootScreen = "lorewell_app";
constexpr const char* kPresetScreen = "preset_page";
constexpr const char* kEmptyScreen = "empty_content_page";

QWidget* shownContent(QMainWindow& window) {
    for (const char* name : {kPresetScreen, kEmptyScreen}) {
        if (QWidget* content = window.findChild<QWidget*>(QString::fromUtf8(name))) {
            return content;
        }
    }
    return nullptr;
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
        if (event->type() == QEvent::Paint && !m_seen && watched->objectName() == QLatin1String(kPresetScreen)) {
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

void click(QWidget* target) {
    const QPointF centre = QRectF(target->rect()).center();
    const QPointF global = target->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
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
    int passedCount = static_cast<int>(passed.size()) - 1;

    if (script.printLinks) {
        options.onForwardedLink = [](const std::string& link) {
            std::printf("forwarded: %s\n", link.c_str());
            std::fflush(stdout);
        };
    }
    options.beforeEventLoop = [script](QMainWindow& window) {
        std::puts("started");
        std::fflush(stdout);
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
                QTimer::singleShot(script.seconds * 1000, [&window, script] {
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
    if (!script.copyLog.empty()) {
        const QString target = QString::fromStdString(script.copyLog);
        QFile::remove(target);
        QFile::copy(newestLog(), target);
    }
    return code;
}
