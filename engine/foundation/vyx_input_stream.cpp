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

constexpr uint64_t kMaxStreamOffset = static_cast<uint64_t>(std::numeric_limits<std::streamoff>::max());

// Reads up to count bytes at the file's current position. A short read leaves the
// stream at end-of-file; the state is cleared so that later seeks still work.
uint64_t readBytes(std::ifstream& file, void* buffer, uint64_t count) {
    uint64_t total = 0;
    char* out = static_cast<char*>(buffer);
    while (total < count && file.good()) {
        const uint64_t chunk =
            std::min<uint64_t>(count - total, static_cast<uint64_t>(std::numeric_limits<std::streamsize>::max()));
        file.read(out + total, static_cast<std::streamsize>(chunk));
        const std::streamsize got = file.gcount();
        if (got <= 0) break;
        total += static_cast<uint64_t>(got);
    }
    file.clear();
    return total;
}

// False when the position cannot be reached; the file position is then unchanged.
bool seekTo(std::ifstream& file, uint64_t position) {
    if (position > kMaxStreamOffset) return false;
    file.clear();
    file.seekg(static_cast<std::streamoff>(position), std::ios::beg);
    const bool placed = !file.fail();
    file.clear();
    return placed;
}

// A descriptor for the regular file at the path, or -1. Opened without waiting, so that
// a pipe without a writer is refused at once instead of blocking its reader for ever;
// the file's kind is taken from the descriptor itself, so nothing can be swapped in
// between the look and the open.
int openRegularFile(const std::string& path, uint64_t& length) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return -1;
    struct stat status {};
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 || flags < 0 ||
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return -1;
    }
    length = static_cast<uint64_t>(status.st_size);
    return descriptor;
}

}  // namespace

VyxInputFileStream::VyxInputFileStream(const std::string& path) {
    m_descriptor = openRegularFile(path, m_totalLength);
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
    char* out = static_cast<char*>(buffer);
    uint64_t total = 0;
    while (total < count && m_position + total <= kMaxStreamOffset) {
        const size_t chunk = static_cast<size_t>(
            std::min<uint64_t>(count - total, static_cast<uint64_t>(std::numeric_limits<ssize_t>::max())));
        const ssize_t got = ::pread(m_descriptor, out + total, chunk, static_cast<off_t>(m_position + total));
        if (got < 0 && errno == EINTR) continue;
        // A file cut short since it was opened ends the read where it now ends.
        if (got <= 0) break;
        total += static_cast<uint64_t>(got);
    }
    m_position += total;
    return total;
}

VyxInputBankStream::VyxInputBankStream(const std::string& path, uint64_t windowLength, uint64_t windowOffset)
    : m_windowOffset(windowOffset), m_windowLength(windowLength) {
    m_file.open(path, std::ios::in | std::ios::binary);
    m_placed = m_file.is_open() && seekTo(m_file, m_windowOffset);
}

void VyxInputBankStream::setPosition(uint64_t position) {
    m_position = position;
    // Beyond the window every read returns 0, so the file position no longer matters.
    m_placed = m_file.is_open() && position <= m_windowLength && m_windowOffset <= kMaxStreamOffset &&
               position <= kMaxStreamOffset - m_windowOffset && seekTo(m_file, m_windowOffset + position);
}

uint64_t VyxInputBankStream::read(void* buffer, uint64_t length) {
    const uint64_t remaining = m_position < m_windowLength ? m_windowLength - m_position : 0;
    const uint64_t count = std::min(length, remaining);
    if (count == 0 || buffer == nullptr || !m_placed) return 0;
    const uint64_t got = readBytes(m_file, buffer, count);
    m_position += got;
    return got;
}

}  // namespace Vyx::Cre
