#pragma once

// The tests run as root, whom no file mode stops: a file at mode 000 reads as any other. A
// test that needs the program to meet a file it may not open runs its body once more, in a
// child process of this test program started as an unprivileged user (setpriv), and passes
// or fails with it.
//
//     if (ranAsAnUnprivilegedUser()) return;  // the child ran the body
//     ...the body...

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "child_test_run.h"

namespace lw::test {

// The user and group the child runs as.
inline constexpr int kUnprivilegedId = 65534;

// False where the body is to run: not as root. As root, runs the current test in a child as
// kUnprivilegedId, records the child's result as this test's, and returns true.
inline bool ranAsAnUnprivilegedUser() {
    if (::geteuid() != 0) return false;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = std::string(info->test_suite_name()) + "." + info->name();
    // The child's own temporary folder, its HOME among what it makes there: the root's is
    // closed to other users.
    QTemporaryDir scratch(QStringLiteral("/tmp/lorewell-unprivileged-XXXXXX"));
    EXPECT_TRUE(scratch.isValid());
    EXPECT_EQ(::chown(scratch.path().toLocal8Bit().constData(), kUnprivilegedId, kUnprivilegedId), 0);

    QProcessEnvironment environment = childTestEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), scratch.path());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const QString id = QString::number(kUnprivilegedId);
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id, QStringLiteral("--clear-groups"),
                 QStringLiteral("--"), QString::fromStdString(self), QString::fromStdString("--gtest_filter=" + test)});
    const bool started = child.waitForStarted();
    EXPECT_TRUE(started) << "setpriv could not be started";
    const bool finished = started && child.waitForFinished(300000);
    const std::string output = child.readAll().toStdString();
    EXPECT_TRUE(finished) << output;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    // The child ran the test, rather than none.
    EXPECT_NE(output.find("[       OK ] " + test), std::string::npos) << output;
    return true;
}

}  // namespace lw::test
