#include "presets/atomic_text_file.h"

#include <QtConcurrent/QtConcurrentRun>

#include <mutex>
#include <stdexcept>

#include "services/own_files.h"
#include "services/util.h"

namespace lw::AtomicTextFile {

namespace {

std::mutex g_interruptionMutex;
// Edits of a preset are not queued: writes are done one at a time, so that of two writes of
// one file the later one is renamed into place last.
std::mutex g_writeMutex;
std::function<void()> g_interruption;

std::function<void()> interruption() {
    std::lock_guard lock(g_interruptionMutex);
    return g_interruption;
}

// Removes the temporary file unless the rename took it.
class TemporaryName {
public:
    explicit TemporaryName(std::filesystem::path path) : m_path(std::move(path)) {}
    ~TemporaryName() {
        if (!m_kept) OwnFiles::removeEntry(m_path);
    }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    void keep() { m_kept = true; }

private:
    std::filesystem::path m_path;
    bool m_kept = false;
};

void check(const std::optional<std::string>& error) {
    if (error) throw std::runtime_error(*error);
}

void writeNow(const std::filesystem::path& file, const std::string& text) {
    std::lock_guard oneAtATime(g_writeMutex);
    // A name of its own, which nothing lying beside the file can take or block.
    OwnFileOpening opening = OwnFiles::createTemporaryFor(file);
    if (!opening.file.isOpen()) {
        throw std::runtime_error(opening.error);
    }
    const std::filesystem::path temporaryPath = opening.file.path();
    TemporaryName temporary(temporaryPath);
    const std::size_t half = text.size() / 2;
    check(opening.file.writeAll(std::string_view(text).substr(0, half)));
    if (auto interrupt = interruption()) {
        interrupt();
    }
    check(opening.file.writeAll(std::string_view(text).substr(half)));
    check(opening.file.sync());
    check(opening.file.close());
    Util::testPausePoint("document-rename:" + file.extension().string());
    std::error_code error;
    // The rename replaces a link at the document's name rather than following it.
    std::filesystem::rename(temporaryPath, file, error);
    if (error) {
        throw std::runtime_error("Cannot rename " + temporaryPath.string() + " to " + file.string() + ": " +
                                 error.message());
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
