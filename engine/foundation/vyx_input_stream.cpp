#include "foundation/vyx_input_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

namespace {

constexpr uint64_t kMaxStreamOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());

// Reads up to count bytes from the offset on; a file cut short since it was opened ends
// the read where it now ends.
uint64_t readAt(int descriptor, void* buffer, uint64_t count, uint64_t offset) {
    char* out = static_cast<char*>(buffer);
    uint64_t total = 0;
    while (total < count && offset <= kMaxStreamOffset - total) {
        const size_t chunk = static_cast<size_t>(
            std::min<uint64_t>(count - total, static_cast<uint64_t>(std::numeric_limits<ssize_t>::max())));
        const ssize_t got = ::pread(descriptor, out + total, chunk, static_cast<off_t>(offset + total));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += static_cast<uint64_t>(got);
    }
    return total;
}

}  // namespace

// Opened without waiting, so that a pipe without a writer is refused at once instead of
// blocking its reader for ever, and never as the controlling terminal; the file's kind is
// taken from the descriptor itself, so nothing can be swapped in between the look and the
// open.
int openRegularFile(const std::string& path, uint64_t& length) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return -1;
    struct stat status {};
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = S_ISREG(status.st_mode) ? errno : EINVAL;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    length = static_cast<uint64_t>(status.st_size);
    return descriptor;
}

VyxInputFileStream::VyxInputFileStream(const std::string& path) {
    m_descriptor = openRegularFile(path, m_totalLength);
    if (m_descriptor >= 0 && m_totalLength == 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    if (m_descriptor < 0) {
        m_totalLength = 0;
        VYX_RENDERclient->traces(VyxSeverity::Error, "Open File:" + path + " fails!");
    }
}

VyxInputFileStream::~VyxInputFileStream() {
    if (m_descriptor >= 0) ::close(m_descriptor);
}

void VyxInputFileStream::setPosition(uint64_t position) { m_position = position; }

uint64_t VyxInputFileStream::read(void* buffer, uint64_t length) {
    // A position past the end leaves nothing to read rather than a wrapped remainder.
    if (m_descriptor < 0 || buffer == nullptr || m_position >= m_totalLength) return 0;
    const uint64_t count = std::min(length, m_totalLength - m_position);
    const uint64_t total = readAt(m_descriptor, buffer, count, m_position);
    m_position += total;
    return total;
}

VyxInputBankStream::VyxInputBankStream(const std::string& path, uint64_t windowLength, uint64_t windowOffset)
    : m_windowOffset(windowOffset), m_windowLength(windowLength) {
    uint64_t fileLength = 0;
    m_descriptor = openRegularFile(path, fileLength);
}

VyxInputBankStream::~VyxInputBankStream() {
    if (m_descriptor >= 0) ::close(m_descriptor);
}

void VyxInputBankStream::setPosition(uint64_t position) { m_position = position; }

uint64_t VyxInputBankStream::read(void* buffer, uint64_t length) {
    const uint64_t remaining = m_position < m_windowLength ? m_windowLength - m_position : 0;
    const uint64_t count = std::min(length, remaining);
    // Beyond the largest offset a file can have there is nothing to read.
    if (count == 0 || buffer == nullptr || m_descriptor < 0 || m_windowOffset > kMaxStreamOffset ||
        m_position > kMaxStreamOffset - m_windowOffset)
        return 0;
    const uint64_t got = readAt(m_descriptor, buffer, count, m_windowOffset + m_position);
    m_position += got;
    return got;
}

}  // namespace Vyx::Cre
