/*
 * Holds the process-wide platform pointer and the small services around it: stdio file handles,
 * error texts and the trace callback. startup() releases a new platform into a raw static pointer,
 * and shutdown() is what deletes it.
 */
#include "foundation/vyx_platform.h"

#include <cstring>

namespace Vyx::Cre {

VyxPlatform* VyxPlatform::s_current = nullptr;

void VyxPlatform::startup(const VyxPlatformConfig& config) { s_current = createPlatform(config).release(); }

std::unique_ptr<VyxPlatform> VyxPlatform::createPlatform(const VyxPlatformConfig&) {
    return std::make_unique<VyxPlatformLinux>();
}

// Deleting null does nothing, so a call with no current platform has no effect.
void VyxPlatform::shutdown() {
    delete s_current;
    s_current = nullptr;
}

FILE* VyxPlatform::openFile(const std::string& path, const std::string& mode) {
    return std::fopen(path.c_str(), mode.c_str());
}

// False for null, and also when fclose reports an error such as a failed final flush.
bool VyxPlatform::closeFile(FILE* file) { return file && std::fclose(file) == 0; }

std::string VyxPlatform::getLastErrorMessage(int32_t) const { return {}; }

// The result is copied before the lock is released, so the caller can use its copy while another
// thread sets a new callback.
VyxTraceCallback VyxPlatform::getTraceOutputCallback() const {
    VyxScopedLock lock(m_callbackSection);
    return m_traceOutputCallback;
}

void VyxPlatform::setTraceOutputCallback(VyxTraceCallback callback) {
    VyxScopedLock lock(m_callbackSection);
    m_traceOutputCallback = std::move(callback);
}

std::string VyxPlatformLinux::getLastErrorMessage(int32_t errorNumber) const {
    char buffer[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(errorNumber, buffer, sizeof(buffer));
    return text ? text : "";
}

}  // namespace Vyx::Cre
