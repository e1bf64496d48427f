#include "presets/atomic_text_file.h"

#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "services/util.h"

namespace lw::AtomicTextFile {

namespace {

std::mutex g_interruptionMutex;
// Two writes of one file may overlap (edits of a preset are not queued); both would share
// its temporary file, so writes are done one at a time.
std::mutex g_writeMutex;
std::function<void()> g_interruption;

std::function<void()> interruption() {
    std::lock_guard lock(g_interruptionMutex);
    return g_interruption;
}

// Closes the descriptor and removes the temporary file unless released.
class TemporaryFile {
public:
    TemporaryFile(std::string path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    ~TemporaryFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (!m_kept) {
            std::error_code ignored;
            std::filesystem::remove(m_path, ignored);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return m_fd; }
    void writeAll(const char* data, std::size_t size) {
        std::size_t written = 0;
        while (written < size) {
            const ssize_t n = ::write(m_fd, data + written, size - written);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                throw std::runtime_error("Cannot write " + m_path + ": " + std::strerror(errno));
            }
            written += static_cast<std::size_t>(n);
        }
    }
    void flushAndClose() {
        if (::fsync(m_fd) != 0) {
            throw std::runtime_error("Cannot flush " + m_path + ": " + std::strerror(errno));
        }
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) {
            throw std::runtime_error("Cannot close " + m_path + ": " + std::strerror(errno));
        }
    }
    void keep() { m_kept = true; }

private:
    std::string m_path;
    int m_fd;
    bool m_kept = false;
};

void writeNow(const std::filesystem::path& file, const std::string& text) {
    std::lock_guard oneAtATime(g_writeMutex);
    const std::string temporaryPath = file.string() + ".tmp";
    const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("Cannot create " + temporaryPath + ": " + std::strerror(errno));
    }
    TemporaryFile temporary(temporaryPath, fd);
    const std::size_t half = text.size() / 2;
    temporary.writeAll(text.data(), half);
    if (auto interrupt = interruption()) {
        interrupt();
    }
    temporary.writeAll(text.data() + half, text.size() - half);
    temporary.flushAndClose();
    Util::testPausePoint("document-rename:" + file.extension().string());
    std::error_code error;
    std::filesystem::rename(temporaryPath, file, error);
    if (error) {
        throw std::runtime_error("Cannot rename " + temporaryPath + ": " + error.message());
    }
    temporary.keep();
}

}  // namespace

QFuture<void> write(std::filesystem::path file, std::string text) {
    return QtConcurrent::run([file = std::move(file), text = std::move(text)] { writeNow(file, text); });
}

void setWriteInterruptionForTesting(std::function<void()> interruption) {
    std::lock_guard lock(g_interruptionMutex);
    g_interruption = std::move(interruption);
}

}  // namespace lw::AtomicTextFile
