#include "content/install_contracts.h"

namespace lw {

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
