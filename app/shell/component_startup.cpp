#include "shell/component_startup.h"

#include "database/vault_startup.h"
#include "services/lw_exception_handler.h"
#include "services/usage_tracker.h"
#include "shell/service_locator_startup.h"
#include "shell/startup_failed_app.h"
#include "shell/startup_steps.h"

namespace lw {

Task<void> ComponentStartup::startup() {
    for (const auto& step : m_steps) {
        co_await step->start();
    }
}

Main::Main(ShowRoot showRoot, MakeRoot makeRoot)
    : m_showRoot(std::move(showRoot)), m_makeRoot(std::move(makeRoot)), m_makeSteps(&Main::defaultSteps) {}

Main::StepList Main::defaultSteps() {
    StepList steps;
    steps.push_back(std::make_unique<WidgetsToolkitBindingStartup>());
    steps.push_back(std::make_unique<DesktopWindowStartup>());
    steps.push_back(std::make_unique<PreferencesStartup>());
    steps.push_back(std::make_unique<FileManagerStartup>());
    steps.push_back(std::make_unique<LoggerStartup>());
    steps.push_back(std::make_unique<ServiceLocatorStartup>());
    steps.push_back(std::make_unique<SystemOrientationStartup>());
    steps.push_back(std::make_unique<EngineStartup>());
    steps.push_back(std::make_unique<FiresbaseStartup>());
    steps.push_back(std::make_unique<BlocObserverStartup>());
    steps.push_back(std::make_unique<PreseededContentStartup>());
    steps.push_back(std::make_unique<VaultStartup>());
    steps.push_back(std::make_unique<IosDisableBackupStartup>());
    steps.push_back(std::make_unique<MiscellaneousStartup>());
    steps.push_back(std::make_unique<IosIntentStartup>());
    return steps;
}

Task<void> Main::startUpComponents() {
    // The steps live as long as the process: the orientation step keeps observing the
    // window after its start.
    static std::vector<std::unique_ptr<ComponentStartup>> runs;
    runs.push_back(std::make_unique<ComponentStartup>(m_makeSteps()));
    co_await runs.back()->startup();
}

Task<void> Main::run() {
    std::exception_ptr failure;
    try {
        co_await startUpComponents();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The screen takes the error's text before the report adds its own words to it.
        auto* screen = new StartupFailedApp(Error(failure));
        LWExceptionHandler::instance().reportError(Error(failure), "App startup failed");
        m_showRoot(screen);
        co_return;
    }
    UsageTracker::instance().report(UsageEvent::AppStart);
    QWidget* root = nullptr;
    try {
        root = m_makeRoot();
    } catch (...) {
        // The root's first build creates the eager providers; a creator that throws fails that
        // build, which the toolkit reports as its own error. The window stays empty.
        LWExceptionHandler::instance().reportToolkitError(Error(std::current_exception()), StackTrace::current());
        root = new QWidget;
        root->setObjectName(QStringLiteral("root_build_failed"));
    }
    m_showRoot(root);
}

}  // namespace lw
