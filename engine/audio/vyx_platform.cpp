/*
 * Sets up the one platform object of the process and gives access to files through it. startup()
 * builds it with an SDL audio device and the Linux filesystem handler, and s_current owns it until
 * shutdown(). The object also hands out input streams, opens and closes C files, and keeps the
 * trace callback under its own lock.
 */
#include "foundation/vyx_platform.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "audio/vyx_audio_device_sdl.h"
#include "foundation/vyx_filesystem_handler.h"
#include "foundation/vyx_input_stream.h"

namespace Vyx::Cre {

VyxPlatform* VyxPlatform::s_current = nullptr;

// release() turns the unique_ptr into a plain owning pointer, so from here on only shutdown()
// frees the object.
void VyxPlatform::startup(const VyxPlatformConfig& config) { s_current = createPlatform(config).release(); }

std::unique_ptr<VyxPlatform> VyxPlatform::createPlatform(const VyxPlatformConfig&) {
    // The device is created closed; the host opens it through the programming interface.
    return std::make_unique<VyxPlatformLinux>(std::make_unique<VyxAudioDeviceSdl>(),
                                              std::make_unique<VyxFilesystemHandlerLinux>());
}

VyxPlatform::VyxPlatform(std::unique_ptr<VyxAudioDevice> audioDevice,
                         std::unique_ptr<VyxFilesystemHandler> filesystemHandler)
    : m_audioDevice(std::move(audioDevice)), m_filesystemHandler(std::move(filesystemHandler)) {}

VyxPlatform::~VyxPlatform() = default;

// Calling this without a platform does nothing, since deleting a null pointer has no effect.
void VyxPlatform::shutdown() {
    delete s_current;
    s_current = nullptr;
}

std::unique_ptr<VyxInputStream> VyxPlatform::createInputStream(const std::string& path) {
    return std::make_unique<VyxInputFileStream>(path);
}

std::unique_ptr<VyxInputStream> VyxPlatform::createInputStream(const std::string& path, uint64_t offset,
                                                               uint64_t length) {
    // The bank stream takes the length before the offset, the reverse of this method's own order.
    // Both are uint64_t, so the compiler would not notice a swap.
    return std::make_unique<VyxInputBankStream>(path, length, offset);
}

FILE* VyxPlatform::openFile(const std::string& path, const std::string& mode) {
    // A file only read is opened as the streams open theirs: a pipe at its name must not
    // hold the reader for ever, nor a terminal become the controlling one.
    if (mode.empty() || mode[0] != 'r' || mode.find('+') != std::string::npos)
        return std::fopen(path.c_str(), mode.c_str());
    uint64_t length = 0;
    // Modes such as "r" and "rb" get here; "r+", "w" and "a" have gone to fopen() above.
    const int descriptor = openRegularFile(path, length);
    if (descriptor < 0) return nullptr;
    // On success the FILE owns the descriptor and fclose() closes it. On failure it still belongs
    // to this method, which has to close it.
    FILE* file = ::fdopen(descriptor, mode.c_str());
    if (file == nullptr) {
        // close() may overwrite errno, so the reason fdopen() failed is saved and put back for the
        // caller.
        const int error = errno;
        ::close(descriptor);
        errno = error;
    }
    return file;
}

// fclose() writes out buffered data, so false can also mean that the last writes did not reach the
// file.
bool VyxPlatform::closeFile(FILE* file) { return file && std::fclose(file) == 0; }

std::string VyxPlatform::getLastErrorMessage(int32_t) const { return {}; }

VyxTraceCallback VyxPlatform::getTraceOutputCallback() const {
    VyxScopedLock lock(m_callbackSection);
    // The copy is made while the lock is held, so the caller can invoke it later without holding
    // the lock and regardless of a concurrent replacement.
    return m_traceOutputCallback;
}

void VyxPlatform::setTraceOutputCallback(VyxTraceCallback callback) {
    VyxScopedLock lock(m_callbackSection);
    m_traceOutputCallback = std::move(callback);
}

VyxPlatformLinux::VyxPlatformLinux(std::unique_ptr<VyxAudioDevice> audioDevice,
                                   std::unique_ptr<VyxFilesystemHandler> filesystemHandler)
    : VyxPlatform(std::move(audioDevice), std::move(filesystemHandler)) {}

std::string VyxPlatformLinux::getLastErrorMessage(int32_t errorNumber) const {
    char buffer[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(errorNumber, buffer, sizeof(buffer));
    // The text is copied into the returned string before buffer goes out of scope.
    return text ? text : "";
}

}  // namespace Vyx::Cre
