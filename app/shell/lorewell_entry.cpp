#include "shell/lorewell_entry.h"

#include <QApplication>
#include <QMainWindow>

#include <memory>
#include <string>

#include "bridge/vyx_method_channels.h"
#include "runtime/dispatcher.h"
#include "services/global_data.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/shutdown.h"
#include "services/stack_trace.h"
#include "services/usage_tracker.h"
#include "services/util.h"
#include "shell/component_startup.h"
#include "shell/desktop_deep_link.h"
#include "shell/lorewell_app.h"
#include "shell/lw_url_parameters.h"
#include "shell/startup_steps.h"
#include "storage/secret_service_store.h"
#include "uikit/kit_fonts.h"

namespace lw {

namespace {

// A step of test builds of the host that fails the start-up at a chosen place.
class ThrowingStartup : public IStartup {
public:
    explicit ThrowingStartup(std::string text) : m_text(std::move(text)) {}
    Task<void> start() override {
        throw LWException(m_text);
        co_return;
    }

private:
    std::string m_text;
};

void reportAppExitOnce() {
    static bool reported = false;
    if (!reported) {
        reported = true;
        UsageTracker::instance().report(UsageEvent::AppExit);
    }
}

void showRoot(QWidget* root) {
    QWidget* window = DesktopWindow::instance().mainWindow();
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        main->setCentralWidget(root);
    } else if (window != nullptr) {
        root->setParent(window);
        root->setGeometry(window->rect());
        root->show();
    } else {
        root->resize(1280, 720);
        root->show();
    }
}

void receiveLink(const char* link) {
    if (link == nullptr) {
        return;
    }
    // A demo link carries its account's password: never in the log.
    Logger::instance().info(LogModule::deeplink, "Link received: " + UrlUtil::redactPassword(link));
    // The root screen's listeners take it: demo links become the demo route, shared
    // presets the router's address.
    DesktopDeepLinkService::instance().receive(link);
    if (QWidget* window = DesktopWindow::instance().mainWindow()) {
        window->raise();
        window->activateWindow();
    }
}

void reportToolkitError() {
    LWExceptionHandler::instance().reportToolkitError(Error(std::current_exception()), StackTrace::current(1));
}

}  // namespace

}  // namespace lw

extern "C" int LorewellApp_main(lw::LorewellHostContext* context) {
    using namespace lw;
    if (context == nullptr || context->version != LorewellHostContext::kVersion) {
        return 1;
    }
    // Before the start-up reads or writes a number: whatever host made the application.
    useLocaleIndependentNumbers();
    DesktopWindow::instance().setMainWindow(context->mainWindow);
    if (context->registerPlugins != nullptr) {
        context->registerPlugins(VyxMethodChannels::instance().registrar());
    }
    context->reportToolkitError = &reportToolkitError;
    context->openLink = &receiveLink;
    // The preferences step's first secure-store read waits for the connection to the
    // Secret Service; it is made meanwhile, while the fonts load.
    SecretServiceStore::connectAhead();
    loadKitFonts();

    // Every way out of the program reports the exit once: the window closing, the forced
    // shut-downs and the kill path.
    (void)UsageTracker::instance();
    Util::setAppExitReporter(&reportAppExitOnce);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { reportAppExitOnce(); });
    // The host destroys the window after the event loop has ended; the routes that go with
    // it cancel their openers, whose resumption is queued on the dispatcher. Running that
    // queue once more when the application object goes ends those coroutines, instead of
    // leaving their frames behind at exit.
    qAddPostRoutine([] { Dispatcher::instance().runPending(); });

    static std::unique_ptr<Main> main;
    main = std::make_unique<Main>(&showRoot, [] {
        configureExceptionHandlerForMode();
        return static_cast<QWidget*>(new LorewellApp);
    });
    if (context->failAfterStep > 0) {
        const int after = context->failAfterStep;
        const std::string text = context->failureText != nullptr ? context->failureText : "Start-up step failed";
        main->setSteps([after, text] {
            Main::StepList steps = Main::defaultSteps();
            const auto at = std::min<std::size_t>(static_cast<std::size_t>(after), steps.size());
            steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(at), std::make_unique<ThrowingStartup>(text));
            return steps;
        });
    }
    if (context->initialLink != nullptr) {
        DesktopDeepLinkService::instance().setInitialLink(std::string(context->initialLink));
    }
    LWExceptionHandler::instance().runGuarded([] { return main->run(); });
    return 0;
}
