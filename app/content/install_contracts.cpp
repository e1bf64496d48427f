/*
 * Turns install outcomes into short texts and health check states into install outcomes.
 */
#include "content/install_contracts.h"

namespace lw {

std::string installResultDisplayText(InstallResult result) {
    switch (result) {
        case InstallResult::unknown: return "unknown";
        case InstallResult::installed: return "installed";
        case InstallResult::repaired: return "repaired";
        case InstallResult::failed: return "failed";
        case InstallResult::internalError: return "internal error";
    }
    // Reached when the value is none of the named enumerators, for example after a cast.
    return "unknown";
}

// A warning or a survived exception still counts as installed, while an exception with a failed
// check becomes internalError, apart from a plain failed. No state maps to repaired.
InstallResult InstallWorkerMixin::mapToInstallResult(LWIHealthCheckResultState state) {
    switch (state) {
        case LWIHealthCheckResultState::unknown: return InstallResult::unknown;
        case LWIHealthCheckResultState::passed:
        case LWIHealthCheckResultState::passedWithWarning:
        case LWIHealthCheckResultState::exceptionOccuredButCheckPassed: return InstallResult::installed;
        case LWIHealthCheckResultState::failed: return InstallResult::failed;
        case LWIHealthCheckResultState::exceptionOccuredAndCheckFailed: return InstallResult::internalError;
    }
    return InstallResult::unknown;
}

}  // namespace lw
