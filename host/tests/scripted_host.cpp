// A test build of the host: the same program, driven from inside by a script of its
// options. It reads the screens only through their widgets' object names and clicks
// them with synthetic mouse events, as a person would.
//
//   --fail-after-step N --failure-text TEXT   the start-up fails after step N
//   --read-failure                             print the failure screen's texts
//   --click-close                              press "Close" on the failure screen
//   --print-links                              print every forwarded link
//   --quit-after-ms N                          end the event loop after N ms (exit 0)
//   --first-frame                              print the monotonic time of the home screen's
//                                              first painted frame ("first-frame-ns: N")
//   --quit-after-first-frame                   end the event loop right after it
//   --home-shot PNG                            write the window to PNG once home has painted
//   --quit-when-ready-after-ms N               once the soundboard (or home) is shown, print
//                                              "ready: " and its name, end after N ms
//   --play-demo --seconds N --shot PNG --wav WAV
//                                              follow the road to the soundboard as a person
//                                              would (see RoadDriver), then press play, after
//                                              three seconds click the south-east location
//                                              sector (printing "south-east-clicked-at-seconds:
//                                              S" of the capture), let it play N seconds more,
//                                              write the window to PNG and what the disk driver
//                                              captured to WAV, then end
//   --accept-demo --quit-after-demo-ms N       say which pages are shown; on the demo mode page
//                                              press "Click to continue."; once the content
//                                              update page follows it print "demo mode: on"
//                                              and end after N ms
//   --playable-time                            follow the road to the soundboard as --play-demo
//                                              does; once its play button can be pressed print
//                                              the monotonic time ("playable-ns: N") and end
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
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <chrono>
#include <functional>
#include <set>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_main.h"
#include "scripted_steps.h"
#include "scripted_support.h"

namespace {

using lw::scripted::capturedSeconds;
using lw::scripted::newestLog;
using lw::scripted::writeWav;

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
    bool playableTime = false;
    bool acceptDemo = false;
    int quitAfterDemoMs = 1000;
    int seconds = 5;
    std::string homeShot;
    std::string shot;
    std::string wav;
    std::string steps;
    std::string shots;
};

// The pages of the road: the splash page first, then home, whose soundboard shows its body
// once a preset is selected.
constexpr const char* kSplashPage = "splash_page";
constexpr const char* kHomePage = "home_page";
constexpr const char* kUpdatePage = "content_update_page";
constexpr const char* kSoundboardBody = "soundboard_body";

QWidget* shownContent(QMainWindow& window) {
    for (const char* name : {kSoundboardBody, kHomePage}) {
        for (QWidget* content : window.findChildren<QWidget*>(QString::fromUtf8(name))) {
            if (content->isVisible()) {
                return content;
            }
        }
    }
    return nullptr;
}

bool inside(QObject* object, const char* name) {
    for (; object != nullptr; object = object->parent()) {
        if (object->objectName() == QLatin1String(name)) {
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

void clickAt(QWidget* target, QPointF at) {
    const QPointF global = target->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

void click(QWidget* target) { clickAt(target, QRectF(target->rect()).center()); }

// Stamps the end of the home screen's first paint: the single-shot runs once the paint
// and the window's flush that follows it are done.
class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(bool print, bool quitAfter, std::string shot, QMainWindow& window)
        : QObject(&window), m_print(print), m_quitAfter(quitAfter), m_shot(std::move(shot)), m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen && inside(watched, kHomePage)) {
            m_seen = true;
            QTimer::singleShot(0, this, [this] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                if (m_print) {
                    std::printf(
                        "first-frame-ns: %lld\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                }
                if (!m_shot.empty()) {
                    m_window.grab().save(QString::fromStdString(m_shot));
                    std::printf("home-shot: %s\n", m_shot.c_str());
                }
                std::fflush(stdout);
                if (m_quitAfter) {
                    QCoreApplication::quit();
                }
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_print;
    bool m_quitAfter;
    std::string m_shot;
    QMainWindow& m_window;
    bool m_seen = false;
};

// Follows the road from the splash page to the soundboard as a person does: it says which
// pages it saw, answers "Cancel" (or "Continue") when an update cannot reach the network,
// on a first start through a backend presses "Download" on the welcome page, accepts the
// terms and closes the summary once the universe is installed, closes an info banner with
// "Ok", and once home offers the universe chooser it restores the last settings, or on a
// first start picks the universe and loads its preset in the preset manager. Calls `ready`
// with the soundboard's body once it shows.
class RoadDriver : public QObject {
public:
    RoadDriver(QMainWindow& window, std::function<void(QWidget*)> ready)
        : QObject(&window), m_window(window), m_ready(std::move(ready)) {
        connect(&m_poll, &QTimer::timeout, this, [this] { step(); });
        // Quicker than a person: the road's own waits are what a start-up measure reads.
        m_poll.start(25);
    }

private:
    void say(const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    // A visible widget under `root` whose accessible name is `label`, or none.
    static QWidget* labelled(QWidget& root, const QString& label) {
        for (QWidget* widget : root.findChildren<QWidget*>()) {
            if (widget->accessibleName() == label && widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    }

    // A visible widget whose accessible name is `label`, or none.
    QWidget* button(const QString& label) {
        for (QWidget* widget : m_window.findChildren<QWidget*>()) {
            if (widget->accessibleName() == label && widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    }

    // One press per appearance: the same widget is not pressed again for a second.
    bool press(QWidget* widget, const std::string& what) {
        const auto now = std::chrono::steady_clock::now();
        if (widget == m_lastPressed && now - m_lastPress < std::chrono::seconds(1)) {
            return false;
        }
        m_lastPressed = widget;
        m_lastPress = now;
        click(widget);
        say("pressed: " + what);
        return true;
    }

    // Presses `widget` unless `what` was pressed before in this run.
    bool pressOnce(QWidget* widget, const std::string& what) {
        if (m_pressedOnce.count(what) != 0) {
            return false;
        }
        m_pressedOnce.insert(what);
        return press(widget, what);
    }

    // Presses Ok on a banner that is shown; whether one is shown.
    bool closeBanner() {
        QWidget* banner = visibleNamed(m_window, "banner_dialog");
        if (banner == nullptr) {
            return false;
        }
        if (QWidget* ok = labelled(*banner, QStringLiteral("Ok"))) {
            press(ok, "Ok (info banner)");
        }
        return true;
    }

    void step() {
        if (m_window.findChild<QWidget*>(QStringLiteral("startup_failed_app")) != nullptr) {
            m_poll.stop();
            say("Lorewell could not start; see the window's message.");
            QCoreApplication::exit(5);
            return;
        }
        for (const char* page : {kSplashPage, kHomePage, kUpdatePage}) {
            if (m_seen.count(page) == 0 && visibleNamed(m_window, page) != nullptr) {
                m_seen.insert(page);
                say(std::string("shown: ") + page);
            }
        }
        if (QWidget* body = visibleNamed(m_window, kSoundboardBody)) {
            if (!m_onSoundboard) {
                m_onSoundboard = true;
                say(std::string("shown: ") + kSoundboardBody);
                m_ready(body);
            }
            // A banner due on a first start waits for the universe chooser, so it opens over
            // the soundboard once Load closed the chooser; the road looks on to close it.
            closeBanner();
            return;
        }
        QWidget* presets = visibleNamed(m_window, "scene_preset_screen");
        if (presets != nullptr) {
            // The list is there once the universe's presets are read and one is selected.
            if (visibleNamed(*presets, "menu_presets_category_button_0_key") != nullptr) {
                if (QWidget* load = visibleNamed(*presets, "menu_presets_load_button_key")) {
                    press(load, "Load");
                }
            }
            return;
        }
        if (QWidget* restore = visibleNamed(m_window, "restore_last_settings_button")) {
            press(restore, "Restore Last Settings");
            return;
        }
        if (closeBanner()) {
            return;
        }
        // "Download" and the terms are answered once per start, as a person does: a press that
        // the program dropped must show as a road that stops, not be made good by a second.
        if (QWidget* accept = button(QStringLiteral("ACCEPT & CONTINUE"))) {
            pressOnce(accept, "ACCEPT & CONTINUE");
            return;
        }
        if (QWidget* update = visibleNamed(m_window, kUpdatePage)) {
            if (QWidget* close = visibleNamed(*update, "menu_content_update_close_button_key")) {
                press(close, "Close (update summary)");
                return;
            }
            if (QWidget* download = labelled(*update, QStringLiteral("Download"))) {
                pressOnce(download, "Download");
                return;
            }
        }
        // Only the network error dialogs offer "Retry"; the download page's own "Cancel"
        // would drop a download that goes well.
        if (button(QStringLiteral("Retry")) != nullptr) {
            for (const QString& label : {QStringLiteral("Cancel"), QStringLiteral("Continue")}) {
                if (QWidget* answer = button(label)) {
                    press(answer, label.toStdString());
                    return;
                }
            }
        }
        for (QWidget* tile : m_window.findChildren<QWidget*>()) {
            if (tile->objectName().startsWith(QLatin1String("universe_tile_")) && tile->isVisible()) {
                if (press(tile, "universe " + tile->objectName().mid(14).toStdString())) {
                    return;
                }
            }
        }
    }

    QMainWindow& m_window;
    std::function<void(QWidget*)> m_ready;
    QTimer m_poll;
    std::set<std::string> m_seen;
    std::set<std::string> m_pressedOnce;
    bool m_onSoundboard = false;
    QPointer<QWidget> m_lastPressed;
    std::chrono::steady_clock::time_point m_lastPress;
};

// Says which pages are shown and, on the demo mode page, presses "Click to continue.";
// demo mode is on once the content update page follows the demo page. A page is noted the
// moment it is shown, not at the next look: home may be covered by the content update page
// before a busy event loop lets a timer run, and a test waits for "shown: home_page".
class DemoDriver : public QObject {
public:
    DemoDriver(QMainWindow& window, int quitAfterMs) : QObject(&window), m_window(window), m_quitAfterMs(quitAfterMs) {
        qApp->installEventFilter(this);
        connect(&m_poll, &QTimer::timeout, this, [this] { step(); });
        m_poll.start(100);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !m_done && watched->isWidgetType()) {
            for (const char* page : kPages) {
                if (watched->objectName() == QLatin1String(page)) {
                    noteShown(page);
                    break;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr const char* kPages[] = {kSplashPage, kHomePage, kUpdatePage, "demo_mode_page"};

    void say(const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    void noteShown(const char* page) {
        if (m_done || m_shown == page) {
            return;
        }
        m_shown = page;
        say(std::string("shown: ") + page);
        if (m_pressed && m_shown == kUpdatePage) {
            m_done = true;
            m_poll.stop();
            say("demo mode: on");
            QTimer::singleShot(m_quitAfterMs, [] { QCoreApplication::quit(); });
        }
    }

    void step() {
        for (const char* page : kPages) {
            if (visibleNamed(m_window, page) != nullptr) {
                noteShown(page);
            }
        }
        if (m_done || m_pressed || m_shown != "demo_mode_page") {
            return;
        }
        QWidget* page = visibleNamed(m_window, "demo_mode_page");
        if (page == nullptr) {
            return;
        }
        for (QWidget* widget : page->findChildren<QWidget*>()) {
            if (widget->accessibleName() == QLatin1String("Click to continue.") && widget->isVisible()) {
                m_pressed = true;
                click(widget);
                say("pressed: Click to continue.");
                return;
            }
        }
    }

    QMainWindow& m_window;
    int m_quitAfterMs;
    QTimer m_poll;
    std::string m_shown;
    bool m_pressed = false;
    bool m_done = false;
};

// The demo preset's south-east slot holds Mountain Pass, in E: its E and G sharp are in
// neither the first slot's chord nor the calm music, so what rises at those pitches after
// the click is the clicked location and nothing else, wherever the music's chords stand.
bool clickSouthEastLocation(QWidget& root) {
    QWidget* sector = visibleNamed(root, "local_ambience_button_south_east_key");
    return sector != nullptr && lw::scripted::clickSector(sector);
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
        } else if (arg == "--accept-demo") {
            script.acceptDemo = true;
        } else if (arg == "--quit-after-demo-ms" && hasValue) {
            script.quitAfterDemoMs = std::atoi(argv[++i]);
        } else if (arg == "--play-demo") {
            script.playDemo = true;
        } else if (arg == "--playable-time") {
            script.playableTime = true;
        } else if (arg == "--seconds" && hasValue) {
            script.seconds = std::atoi(argv[++i]);
        } else if (arg == "--home-shot" && hasValue) {
            script.homeShot = argv[++i];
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
        if (script.firstFrame || !script.homeShot.empty()) {
            // Watches every paint of the program for the first one of home.
            qApp->installEventFilter(
                new FirstFrameWatch(script.firstFrame, script.quitAfterFirstFrame, script.homeShot, window));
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
        if (script.acceptDemo) {
            new DemoDriver(window, script.quitAfterDemoMs);
        }
        if (script.playableTime) {
            new RoadDriver(window, [&window](QWidget*) {
                auto* poll = new QTimer(&window);
                QObject::connect(poll, &QTimer::timeout, [&window, poll] {
                    QWidget* play = visibleNamed(window, "play_button_key");
                    if (play == nullptr || !play->isEnabled()) {
                        return;
                    }
                    poll->stop();
                    const auto now = std::chrono::steady_clock::now().time_since_epoch();
                    std::printf(
                        "playable-ns: %lld\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                    std::fflush(stdout);
                    QCoreApplication::quit();
                });
                poll->start(5);
            });
        }
        if (script.playDemo) {
            new RoadDriver(window, [&window, script](QWidget*) {
                // The preset's sounds load before play is pressed; then the selected
                // location plays a while before the south-east one takes over.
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
                    if (clickSouthEastLocation(window)) {
                        std::printf("south-east-clicked-at-seconds: %.3f\n", at);
                    } else {
                        std::puts("no south-east location");
                    }
                    std::fflush(stdout);
                });
                QTimer::singleShot(4000 + script.seconds * 1000, [&window, script] {
                    if (!script.shot.empty()) {
                        window.grab().save(QString::fromStdString(script.shot));
                    }
                    const QString raw = qEnvironmentVariable("SDL_DISKAUDIOFILE");
                    if (!script.wav.empty() && !raw.isEmpty()) {
                        writeWav(raw, QString::fromStdString(script.wav));
                    }
                    QCoreApplication::quit();
                });
            });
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
        writeWav(raw, QString::fromStdString(script.wav));
    }
    if (!script.copyLog.empty()) {
        const QString target = QString::fromStdString(script.copyLog);
        QFile::remove(target);
        QFile::copy(newestLog(), target);
    }
    return code;
}
