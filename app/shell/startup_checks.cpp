/*
 * Decides whether the start may go on and records what kind of installation this is.
 * LWStartupCheck::startupCheck() runs a check's doPerformCheck() and keeps the answer; after a
 * failure the caller awaits startUpResolve(), which asks through the dialog given to
 * setResolution() and calls the shut-down function on a refusal. StartupCubit publishes the
 * installation state. The two sides meet in the stored installed-once flag, which the cubit writes
 * and the terms check reads.
 */
#include "shell/startup_checks.h"

#include "backend/lw_server_config.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/lw_util_version.h"
#include "storage/preferences.h"

namespace lw {

namespace {

void startupChecksTrace(const std::string& text) { Logger::instance().trace(LogModule::startup, text); }

}  // namespace

Task<bool> LWStartupCheck::startupCheck() {
    // Awaited into a local first: a check whose page went while it waited is resumed only
    // to unwind, and g++ reads the object of a member assigned from an await on that way.
    const bool result = co_await doPerformCheck();
    // Only this line changes m_result: result() goes on giving the outcome of the test even after
    // startUpResolve() has settled the failure.
    m_result = result;
    co_return result;
}

Task<bool> LWStartupCheckTOS::doPerformCheck() {
    startupChecksTrace("doPerformCheck");
    const Preferences& preferences = Preferences::instance();
    const bool valid = preferences.tosAccepted() && preferences.tosVersion().value_or("") == kTermsVersion;
    // No flag and a false flag both mean a first installation. With version "0.9" accepted, for
    // example, an installed program fails the check and gets the dialog, while a first
    // installation passes.
    const bool firstInstallation = !preferences.hasInstalledOnceExists() || !preferences.hasInstalledOnce();
    if (valid || !firstInstallation) {
        startupChecksTrace(std::string("doPerformCheck isValid:") + (valid ? "true" : "false"));
        co_return valid;
    }
    // The welcome page of the first content update asks for the terms.
    startupChecksTrace("doPerformCheck: first install, deferring TOS to welcome page");
    co_return true;
}

Task<bool> LWStartupCheckTOS::startUpResolve() {
    startupChecksTrace("show terms dialog");
    // Without a dialog this stays false, which counts as a refusal and leads to the shut-down.
    bool accepted = false;
    if (m_dialog) {
        accepted = co_await m_dialog();
    }
    if (accepted) {
        // Both values are needed, since doPerformCheck() tests the flag and the version. If the
        // program ends between the two writes, a missing or older version still fails the test at
        // the next start.
        co_await Preferences::instance().setTosAccepted();
        co_await Preferences::instance().setTosVersion();
        startupChecksTrace("accept terms of conditions");
        co_return true;
    }
    Logger::instance().info(LogModule::startup, "Terms not accepted, shutting down");
    if (m_shutDown) {
        m_shutDown();
    }
    co_return false;
}

// Fails only when a required version was read and the current one compares lower. Being offline,
// or having no usable configuration or version, counts as passed, so that a server problem does
// not block the start.
Task<bool> LWStartupCheckVersion::doPerformCheck() {
    const bool online = co_await m_sources.hasInternetConnection();
    if (!online) {
        co_return true;
    }
    startupChecksTrace("Check LW version complies with last valid version.");
    // Kept before the configuration is loaded, so that currentVersion() can answer even if loading
    // gives nothing. An offline check returns earlier and leaves both version texts as they were.
    m_currentVersion = m_sources.currentVersion;
    const std::optional<YAML::Node> document = co_await m_sources.loadServerConfig();
    if (!document) {
        Logger::instance().error(LogModule::general, "LWServerConfigLoader returned configMap which is null");
        co_return true;
    }
    LWServerConfig config;
    try {
        config.read(*document, m_currentVersion);
    } catch (const std::exception&) {
        // An operator's unquoted `last_valid_version: 1.41` is a number, not a version text:
        // the start must not hang on the server's typo.
        LWExceptionHandler::instance().reportError(Error(std::current_exception()));
        startupChecksTrace("server config unreadable; version counted as valid");
        co_return true;
    }
    m_requiredVersion = config.lastValidVersion();
    if (m_requiredVersion.empty()) {
        startupChecksTrace("check version current:" + m_currentVersion +
                           " compare with required last valid:" + m_requiredVersion + " isValid:true");
        co_return true;
    }
    const std::optional<int> order = LWUtilVersion::tryCompare(m_currentVersion, m_requiredVersion);
    if (!order) {
        // A version text that cannot be compared must not lock the user out.
        Logger::instance().warning(LogModule::startup, "Version check: cannot compare current:" + m_currentVersion +
                                                           " with required last valid:" + m_requiredVersion +
                                                           " - counted as passed");
        co_return true;
    }
    // Equal versions compare as 0 and pass; only a negative order, the current version being the
    // older, fails.
    const bool valid = *order >= 0;
    startupChecksTrace("current:" + m_currentVersion + " required last valid:" + m_requiredVersion +
                       " isValid:" + (valid ? "true" : "false"));
    co_return valid;
}

// Nothing is stored on acceptance, so the question comes back at the next start for as long as the
// version check fails.
Task<bool> LWStartupCheckVersion::startUpResolve() {
    bool accepted = false;
    if (m_dialog) {
        accepted = co_await m_dialog();
    }
    if (accepted) {
        co_return true;
    }
    Logger::instance().info(LogModule::startup, "User close app on version check");
    if (m_shutDown) {
        m_shutDown();
    }
    co_return false;
}

// The database counts as empty when it lacks the entry with the default configuration's id. With
// no flag stored, a found entry stores true and gives isFirstInstallation false; a missing entry
// stores false and gives true. A flag that already exists is kept, even if the database is empty.
Task<void> StartupCubit::checkDatabaseIsEmpty() {
    Preferences& preferences = Preferences::instance();
    const bool keyExisted = preferences.hasInstalledOnceExists();
    const ConfigurationAsset asset = ConfigurationRepository::readDefaultConfig();
    const std::optional<ConfigurationAsset> stored = co_await m_configurations->read(asset.id().text());
    const bool isDbEmpty = !stored.has_value();
    if (!keyExisted) {
        // An existing database means an earlier installation.
        co_await preferences.setHasInstalledOnce(!isDbEmpty);
    }
    // Copied after the waits, so that an overlay toggled in the meantime is not overwritten by an
    // older state.
    StartupState next = state();
    next.isDbEmpty = isDbEmpty;
    next.isFirstInstallation = !preferences.hasInstalledOnce();
    emit(next);
}

void StartupCubit::toggleOverlay() {
    StartupState next = state();
    next.overlayVisible = !next.overlayVisible;
    emit(next);
}

Task<void> StartupCubit::markInstallationCompleted() {
    // Stored before the state is sent, so that a listener told of the completed installation
    // already finds it in the preferences.
    co_await Preferences::instance().setHasInstalledOnce(true);
    StartupState next = state();
    next.isFirstInstallation = false;
    emit(next);
}

}  // namespace lw
