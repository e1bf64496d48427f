/*
 * Ends the application in steps that grow harder: the audio device is stopped, Qt is asked to
 * quit, and a process still running three seconds later is ended outright. The entry points do
 * their own work first (a log line, an exit report, removal of the database files) and then lead
 * into that one sequence. The platform object and the installed callbacks share one set of slots,
 * where an empty callback is skipped.
 */
#include "services/shutdown.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "services/app_paths.h"
#include "services/global_data.h"
#include "services/logger.h"
#include "services/lw_error.h"
#include "services/stack_trace.h"

namespace lw {

namespace {

struct ShutdownSlots {
    std::shared_ptr<IDesktopShutdown> platform = std::make_shared<DesktopShutdown>();
    std::function<void()> audioStopper;
    std::function<void()> appExitReporter;
    std::function<void()> databaseCloser;
};

ShutdownSlots& slots() {
    static ShutdownSlots s;
    return s;
}

void logWarning(const std::string& text) { Logger::instance().level(Level::warning).log(text); }

// The pointer is taken by value, so the coroutine keeps its platform alive across the delay even
// when another one is installed meanwhile. A step that throws is logged and the next one still
// runs.
Task<void> desktopShutdown(std::shared_ptr<IDesktopShutdown> platform) {
    try {
        platform->stopAudioDevice();
    } catch (...) {
        logWarning("Audio device stop on shut down failed: " + Error(std::current_exception()).text());
    }
    try {
        platform->exitApplication();
    } catch (...) {
        logWarning("exitApplication failed, falling back to exit(0): " + Error(std::current_exception()).text());
    }
    co_await delay(std::chrono::seconds(3));
    logWarning("App still alive after exitApplication, calling exit(0)");
    platform->exitProcess(0);
}

// The sequence must run to its end even when the screen that started it goes.
Task<void> startDesktopShutdown() {
    OwnerScope unowned(nullptr);
    return desktopShutdown(slots().platform);
}

}  // namespace

void DesktopShutdown::stopAudioDevice() {
    if (slots().audioStopper) {
        slots().audioStopper();
    }
}

void DesktopShutdown::exitApplication() {
    if (QCoreApplication::instance() == nullptr) {
        throw std::runtime_error("no application object");
    }
    QCoreApplication::exit(0);
}

void DesktopShutdown::exitProcess(int code) {
    // _Exit runs no atexit handlers or static destructors and need not flush stdio, so buffered
    // output is written out first.
    std::fflush(nullptr);
    std::_Exit(code);
}

void DesktopShutdown::setAudioDeviceStopper(std::function<void()> stop) { slots().audioStopper = std::move(stop); }

void Util::setDesktopShutdown(std::shared_ptr<IDesktopShutdown> shutdown) {
    // Null brings the default back, so the platform slot is never empty and the sequence can call
    // it unchecked.
    slots().platform = shutdown ? std::move(shutdown) : std::make_shared<DesktopShutdown>();
}

void Util::setAppExitReporter(std::function<void()> report) { slots().appExitReporter = std::move(report); }

void Util::setDatabaseCloser(std::function<void()> close) { slots().databaseCloser = std::move(close); }

Task<void> Util::shutDown() {
    Logger::instance().level(Level::info).log("User forced shut down app");
    co_await startDesktopShutdown();
}

Task<void> Util::killApp() {
    if (slots().appExitReporter) {
        slots().appExitReporter();
    }
    Logger::instance().level(Level::info).log("Exit called from: " + StackTrace::current().text());
    co_await startDesktopShutdown();
}

Task<void> Util::deleteDatabase() {
    // The database is closed before its files are removed.
    if (slots().databaseCloser) {
        slots().databaseCloser();
    }
    const std::string& path = GlobalData::instance().filePaths.databasePath;
    if (!path.empty()) {
        // The journal goes too: a journal left behind would be played back into the next file.
        AppPaths::removeDatabaseFiles(path);
    }
    // Detached rather than awaited, so this task does not wait out the three seconds.
    Util::shutDown().detach();
    co_return;
}

}  // namespace lw
