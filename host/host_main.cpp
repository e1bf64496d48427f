#include "host_main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QScreen>

#include <dlfcn.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>

#include "plugin_registry.h"
#include "shell/lorewell_entry.h"
#include "single_instance.h"

namespace lw::host {

namespace {

LorewellHostContext* g_context = nullptr;

// Exceptions that escape an event handler end up with the App's exception handler
// instead of ending the program.
class HostApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            if (g_context != nullptr && g_context->reportToolkitError != nullptr) {
                g_context->reportToolkitError();
            } else {
                std::fputs("Lorewell: an exception escaped the event loop\n", stderr);
            }
            return false;
        }
    }
};

class MainToolkitWindow : public QMainWindow {
public:
    MainToolkitWindow() {
        setWindowTitle(QStringLiteral("Lorewell"));
        resize(1280, 720);
    }
};

void registerPlugins(const VyxPluginRegistrar* registrar) { RegisterGeneratedPlugins(registrar); }

// The installed library in the program's own library folder (../lib/lorewell, where the
// package puts the libraries no other program links), else the one of the build tree.
QString appLibraryPath() {
    const QString installed = QDir(QCoreApplication::applicationDirPath())
                                  .absoluteFilePath(QStringLiteral("../lib/lorewell/" LW_APP_LIBRARY_NAME));
    if (QFileInfo::exists(installed)) {
        return QDir::cleanPath(installed);
    }
    return QStringLiteral(LW_APP_LIBRARY_BUILD_PATH);
}

// An installed program brings the generated demo universe (../share/lorewell/demo-universe);
// a first start without content imports it. A folder named by the caller wins.
void useInstalledDemoUniverse() {
    if (qEnvironmentVariableIsSet("LW_DEMO_UNIVERSE")) {
        return;
    }
    const QString installed = QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                                                  .absoluteFilePath(QStringLiteral("../share/lorewell/demo-universe")));
    if (QFileInfo(installed + QStringLiteral("/import")).isDir()) {
        qputenv("LW_DEMO_UNIVERSE", QFile::encodeName(installed));
    }
}

}  // namespace

int runHost(int argc, char** argv, const HostOptions& options) {
    // Answered before anything else: no display, no second-instance check, no App library and
    // so no engine are needed to say which program this is.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Lorewell %s (Vyx Engine %s)\n", LW_APP_VERSION, LW_ENGINE_VERSION);
        return 0;
    }
    HostApplication app(argc, argv);
    // Qt's application took the desktop's locale for the C library as well: numbers are
    // written and read with a point, whatever the desktop writes.
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName(QStringLiteral("Lorewell"));
    QGuiApplication::setDesktopFileName(QStringLiteral("lorewell"));
    // Closing the main window ends the program.
    QApplication::setQuitOnLastWindowClosed(true);

    std::optional<QString> link;
    if (argc > 1) {
        link = normaliseLinkArgument(QString::fromLocal8Bit(argv[1]), QDir::currentPath());
        if (!link) {
            std::fprintf(stderr,
                         "Lorewell: ignoring the argument \"%s\": neither a lorewell:// link nor a .lwpreset file\n",
                         argv[1]);
        }
    }

    const QString folder = SingleInstance::defaultFolder();
    SingleInstance instance(folder);
    if (!instance.claim()) {
        if (SingleInstance::forward(folder, link.value_or(QString()))) {
            std::puts("Lorewell is already running; handed over to it.");
            return 0;
        }
        std::fputs("Lorewell is already running but does not answer.\n", stderr);
        return 2;
    }

    useInstalledDemoUniverse();

    MainToolkitWindow window;

    const QString libraryPath = appLibraryPath();
    // Functions bind at their first call: most of the App's are not called at start.
    void* library = dlopen(libraryPath.toLocal8Bit().constData(), RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "Lorewell: cannot open the application library %s: %s\n", qPrintable(libraryPath),
                     dlerror());
        return 3;
    }
    // The icon is one of the library's resources.
    window.setWindowIcon(QIcon(QStringLiteral(":/assets/images/ic_launcher.png")));
    using Entry = int (*)(LorewellHostContext*);
    auto entry = reinterpret_cast<Entry>(dlsym(library, "LorewellApp_main"));
    if (entry == nullptr) {
        std::fprintf(stderr, "Lorewell: the application library has no entry point: %s\n", dlerror());
        return 3;
    }

    static LorewellHostContext context;
    context.mainWindow = &window;
    context.registerPlugins = &registerPlugins;
    const QByteArray linkBytes = link ? link->toUtf8() : QByteArray();
    context.initialLink = link ? linkBytes.constData() : nullptr;
    context.failAfterStep = options.failAfterStep;
    context.failureText = options.failureText.empty() ? nullptr : options.failureText.c_str();
    g_context = &context;

    window.show();
    if (entry(&context) != 0) {
        std::fputs("Lorewell: the application library does not match this program\n", stderr);
        return 3;
    }
    instance.setReceiver([&options](const QString& forwarded) {
        if (g_context->openLink != nullptr) {
            g_context->openLink(forwarded.toUtf8().constData());
        }
        if (options.onForwardedLink) {
            options.onForwardedLink(forwarded.toStdString());
        }
    });
    if (options.beforeEventLoop) {
        options.beforeEventLoop(window);
    }
    const int code = app.exec();
    g_context = nullptr;
    // The library stays loaded: objects it made may still be destroyed after this.
    return code;
}

}  // namespace lw::host
