#pragma once

// The splash page's two start-up checks (accepted terms of use, application version
// against the server configuration) and the start-up state holder that the content
// update page reads.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <yaml-cpp/yaml.h>

#include "model/configuration_repository.h"
#include "runtime/task.h"
#include "services/bloc.h"

namespace lw {

inline constexpr const char* kTermsVersion = "1.0";
// The application version for which the once-per-version updates were last applied.
inline constexpr const char* kDefaultConfigMarker = "1.40.0.152703";

class LWStartupCheck {
public:
    virtual ~LWStartupCheck() = default;
    // Runs the check's own test, keeps and answers its result.
    Task<bool> startupCheck();
    bool result() const { return m_result; }

    // The dialog that resolves a failed check; true passes.
    using Resolver = std::function<Task<bool>()>;
    // `dialog` shows the check's dialog (a tap outside does not close it); `shutDown`
    // starts the forced shut-down when the dialog is refused.
    void setResolution(Resolver dialog, std::function<void()> shutDown) {
        m_dialog = std::move(dialog);
        m_shutDown = std::move(shutDown);
    }
    virtual Task<bool> startUpResolve() = 0;

protected:
    virtual Task<bool> doPerformCheck() = 0;
    Resolver m_dialog;
    std::function<void()> m_shutDown;

private:
    bool m_result = false;
};

class LWStartupCheckTOS : public LWStartupCheck {
public:
    // The terms dialog; accepted terms are stored.
    Task<bool> startUpResolve() override;

protected:
    Task<bool> doPerformCheck() override;
};

// Where the version check reads from; the program's form is over the platform.
struct VersionCheckSources {
    std::function<Task<bool>()> hasInternetConnection;
    std::string currentVersion;
    // The server configuration of the selected environment, none when there is none.
    std::function<Task<std::optional<YAML::Node>>()> loadServerConfig;
};

class LWStartupCheckVersion : public LWStartupCheck {
public:
    explicit LWStartupCheckVersion(VersionCheckSources sources) : m_sources(std::move(sources)) {}

    const std::string& currentVersion() const { return m_currentVersion; }
    const std::string& requiredVersion() const { return m_requiredVersion; }
    // The version screen with both versions; true goes on.
    Task<bool> startUpResolve() override;

protected:
    Task<bool> doPerformCheck() override;

private:
    VersionCheckSources m_sources;
    std::string m_currentVersion;
    std::string m_requiredVersion;
};

struct StartupState {
    bool isDbEmpty = false;
    bool overlayVisible = false;
    std::optional<bool> isFirstInstallation;
    bool operator==(const StartupState&) const = default;
};

class StartupCubit : public Cubit<StartupState> {
public:
    explicit StartupCubit(std::shared_ptr<IConfigurationDataProvider> configurations)
        : Cubit(StartupState{}), m_configurations(std::move(configurations)) {}

    Task<void> checkDatabaseIsEmpty();
    void toggleOverlay();
    Task<void> markInstallationCompleted();

private:
    std::shared_ptr<IConfigurationDataProvider> m_configurations;
};

}  // namespace lw
