/*
 * Turns repository activity into states. A load request only starts the repository's load; the
 * loaded state arrives by a second path, when the published configuration comes through the
 * subscription and is added as an event. Exceptions other than cancellation end in a failed state
 * on both paths.
 */
#include "model/configuration_bloc.h"

#include "services/build_info.h"
#include "services/logger.h"
#include "services/lw_util_version.h"

namespace lw {

Task<PackageInfo> PackageInfo::fromPlatform() {
    const std::string version = BuildInfoProvider::appVersion();
    co_return PackageInfo{"Lorewell", version, LWUtilVersion::buildNumber(version).value_or("")};
}

ConfigurationBloc::ConfigurationBloc(std::shared_ptr<IConfigurationRepository> repository)
    : Bloc<ConfigurationStatePtr>(std::make_shared<ConfigurationInitialState>()), m_repository(std::move(repository)) {
    Logger::instance().trace(LogModule::config, "created");

    on<ConfigurationLoadEvent>([this](const ConfigurationLoadEvent&, Emit& emit) -> Task<void> {
        try {
            co_await m_repository->load();
        } catch (const TaskCancelled&) {
            // Cancellation is passed on, so an ended task is not reported as a failed load.
            throw;
        } catch (...) {
            emit(std::make_shared<ConfigurationFailedState>(Error(std::current_exception()), StackTrace::current()));
        }
    });

    on<ConfigurationLoadedEvent>([](const ConfigurationLoadedEvent& event, Emit& emit) -> Task<void> {
        // Copied before the first wait: the event lives on, but a copy keeps this plain.
        const std::string applied = event.configuration.toString();
        try {
            PackageInfo packageInfo = co_await PackageInfo::fromPlatform();
            Logger::instance().info(LogModule::config, "Applied:\n:" + applied, "LWConfig");
            emit(std::make_shared<ConfigurationLoadedState>(std::move(packageInfo)));
        } catch (const TaskCancelled&) {
            throw;
        } catch (...) {
            emit(std::make_shared<ConfigurationFailedState>(Error(std::current_exception()), StackTrace::current()));
        }
    });

    // Subscribing comes last, so both handlers are registered before a published configuration can
    // add an event.
    m_subscription = m_repository->dataStream().listen(
        [this](const ConfigurationAsset& configuration) { add(ConfigurationLoadedEvent(configuration)); });
}

// The stream callback holds a bare this pointer, so the subscription has to end before the object
// does.
ConfigurationBloc::~ConfigurationBloc() { close(); }

void ConfigurationBloc::close() { m_subscription.cancel(); }

}  // namespace lw
