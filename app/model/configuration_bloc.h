#pragma once

// The state holder that reports the current application configuration: a load event asks
// the repository to load; every configuration the repository publishes becomes a loaded
// event, which logs the configuration and reports the application's package information.

#include <memory>
#include <source_location>
#include <string>

#include "model/configuration_repository.h"
#include "services/bloc.h"
#include "services/lorewell_bloc_observer.h"
#include "services/lw_invocation_location.h"

namespace lw {

// The application's package information as the platform gives it.
struct PackageInfo {
    std::string appName;
    std::string version;
    std::string buildNumber;

    static Task<PackageInfo> fromPlatform();
    bool operator==(const PackageInfo& other) const = default;
};

inline constexpr const char* kConfigurationBlocLabel = "Bloc:ConfigurationBloc";

struct ConfigurationLoadEvent : LWBaseEvent {
    explicit ConfigurationLoadEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kConfigurationBlocLabel, where) {}
};

struct ConfigurationLoadedEvent : LWBaseEvent {
    explicit ConfigurationLoadedEvent(ConfigurationAsset configuration,
                                      std::source_location where = std::source_location::current())
        : LWBaseEvent(kConfigurationBlocLabel, where), configuration(std::move(configuration)) {}
    ConfigurationAsset configuration;
};

struct ConfigurationInitialState : LWBaseState {
    explicit ConfigurationInitialState(std::source_location where = std::source_location::current())
        : LWBaseState(kConfigurationBlocLabel, where) {}
};

struct ConfigurationLoadedState : LWBaseState {
    explicit ConfigurationLoadedState(PackageInfo packageInfo,
                                      std::source_location where = std::source_location::current())
        : LWBaseState(kConfigurationBlocLabel, where), packageInfo(std::move(packageInfo)) {}
    PackageInfo packageInfo;
};

struct ConfigurationFailedState : LWBaseState, LWErrorStateMixin {
    ConfigurationFailedState(Error error, StackTrace stack,
                             std::source_location where = std::source_location::current())
        : LWBaseState(kConfigurationBlocLabel, where) {
        setError(std::move(error), std::move(stack));
    }
};

using ConfigurationStatePtr = std::shared_ptr<const LWBaseState>;

class ConfigurationBloc : public Bloc<ConfigurationStatePtr> {
public:
    explicit ConfigurationBloc(std::shared_ptr<IConfigurationRepository> repository);
    ~ConfigurationBloc() override;

    // Ends the subscription to the repository's stream, then the holder's handlers.
    void close();

private:
    std::shared_ptr<IConfigurationRepository> m_repository;
    Subscription m_subscription;
};

}  // namespace lw
