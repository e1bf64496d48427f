// startup-failed-demo: renders the failure screen of a start that did not succeed
// offscreen to PNG files, at 1280×720, 1920×1080 and 375×667, with the general message and
// with the output device's advice.
//
//   startup-failed-demo --shot DIR

#include <QApplication>
#include <QDir>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <string>

#include "services/lw_exceptions.h"
#include "shell/startup_failed_app.h"
#include "uikit/kit_fonts.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString dir;
    // Stopping at i + 1 < argc keeps argv[i + 1] a real argument, so a trailing --shot without a
    // value leaves dir empty and ends in the usage message with exit code 2. When the option is
    // repeated, the last folder wins.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--shot") == 0) {
            dir = QString::fromLocal8Bit(argv[i + 1]);
        }
    }
    if (dir.isEmpty()) {
        std::fputs("usage: startup-failed-demo --shot DIR\n", stderr);
        return 2;
    }
    QDir().mkpath(dir);
    lw::loadKitFonts();
    struct Case {
        const char* name;
        lw::Error error;
    };
    const Case cases[] = {
        {"general",
         lw::Error::of(lw::LWException("Secret Service unavailable: Cannot autolaunch D-Bus without X11 $DISPLAY"))},
        {"audio-device",
         lw::Error::of(lw::VyxApiErrorException("API call error (AudioDevice.init): audioDeviceInitFailed"))},
    };
    const QSize sizes[] = {{1280, 720}, {1920, 1080}, {375, 667}};
    int written = 0;
    for (const Case& c : cases) {
        for (const QSize& size : sizes) {
            lw::StartupFailedApp screen(c.error);
            screen.resize(size);
            // Has to be set before show(): the widget is then laid out and polished as a shown one
            // while no window appears. Processing events afterwards delivers pending resize and
            // layout work before the grab.
            screen.setAttribute(Qt::WA_DontShowOnScreen);
            screen.show();
            QApplication::processEvents();
            const QString file = QStringLiteral("%1/startup-failed-%2-%3x%4.png")
                                     .arg(dir, QString::fromUtf8(c.name))
                                     .arg(size.width())
                                     .arg(size.height());
            // A folder that mkpath could not create also surfaces here as a failed save. The first
            // failure ends the run with exit code 1; a full run writes 2 cases × 3 sizes = 6
            // pictures.
            if (!screen.grab().toImage().save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
            ++written;
        }
    }
    std::printf("%d pictures written to %s\n", written, qPrintable(dir));
    return 0;
}
