#pragma once

// Replacing a text file so that a reader finds either the old content or the new one,
// never a part: the text goes to a temporary file of its own beside it
// (`OwnFiles::createTemporaryFor`), flushed to disk, and only a complete temporary file is
// renamed over the file. A write that fails leaves the file as it was and removes the
// temporary file it made. The work runs on Qt's thread pool, one
// write at a time.

#include <filesystem>
#include <functional>
#include <string>

#include <QFuture>

namespace lw::AtomicTextFile {

// Fails with a std::runtime_error that names the step and the reason.
QFuture<void> write(std::filesystem::path file, std::string text);

// Tests: called on the worker once half of the text is in the temporary file; throwing
// there stands for a write cut off half-way.
void setWriteInterruptionForTesting(std::function<void()> interruption);

}  // namespace lw::AtomicTextFile
