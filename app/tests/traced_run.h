#pragma once

// A test that must see the system calls a write makes runs its own body again under
// strace: the child does the write (it knows it is the child by `variable`), the parent
// reads the trace.

#include <gtest/gtest.h>
#include <unistd.h>
#include <QProcess>
#include <QString>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_test_run.h"

namespace lw::test {

inline bool straceInstalled() { return ::access("/usr/bin/strace", X_OK) == 0; }

// Runs the current test again under strace with `variable` set to `value`, the file
// system calls written to `trace`. Empty when the child passed, else its output.
inline std::string runTracedChild(const char* variable, const std::string& value, const std::filesystem::path& trace) {
    const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = childTestEnvironment();
    environment.insert(QString::fromLatin1(variable), QString::fromStdString(value));
    // The leak check cannot run under a tracer, and fails the child when it cannot.
    const QString sanitizer = environment.value("ASAN_OPTIONS");
    environment.insert("ASAN_OPTIONS", (sanitizer.isEmpty() ? QString() : sanitizer + ":") + "detect_leaks=0");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("/usr/bin/strace", {"-f", "-qq", "-e", "trace=openat,rename,renameat,renameat2,fsync,fdatasync,close",
                                    "-o", QString::fromStdString(trace.string()),
                                    QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()),
                                    QStringLiteral("--gtest_filter=%1.%2").arg(self->test_suite_name(), self->name())});
    if (!child.waitForFinished(120000)) return "the traced child did not finish";
    const std::string output = child.readAll().toStdString();
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 ? std::string() : output + " ";
}

// Whether the trace shows a rename onto `renamed`, then `folder` opened as a folder, then
// that descriptor synced.
inline bool folderSyncedAfterRenameOnto(const std::filesystem::path& trace, const std::filesystem::path& renamed,
                                        const std::filesystem::path& folder) {
    std::ifstream in(trace);
    bool seenRename = false;
    std::string folderFd;
    for (std::string line; std::getline(in, line);) {
        if (!seenRename) {
            seenRename = line.find("rename") != std::string::npos &&
                         line.find("\"" + renamed.string() + "\"") != std::string::npos;
            continue;
        }
        const std::string opening = "openat(AT_FDCWD, \"" + folder.string() + "\", ";
        if (folderFd.empty() && line.find(opening) != std::string::npos &&
            line.find("O_DIRECTORY") != std::string::npos) {
            folderFd = line.substr(line.rfind("= ") + 2);
            continue;
        }
        if (!folderFd.empty() && line.find("fsync(" + folderFd + ")") != std::string::npos) return true;
    }
    return false;
}

}  // namespace lw::test
