/*
 * Checks the two file-backed input streams: one that reads a whole file and one that reads a
 * window of a file given by length and offset. The tests write temporary files whose bytes equal
 * their positions, so comparing what was read with a range of numbers shows both where a read
 * started and where it stopped. The rest covers what cannot be read, namely missing files,
 * folders, pipes and devices, where the streams have to return at once with nothing. One test
 * forks a child process, since it has to give up its terminal first.
 */
#include "foundation/vyx_input_stream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "trace_capture.h"

using namespace Vyx::Cre;
using Vyx::Cre::testing::TraceCapture;
namespace fs = std::filesystem;

namespace {

// A file whose byte i holds the value i, so every byte read names its own position.
class PositionFile {
public:
    // The process id keeps test processes running side by side apart, and the counter keeps
    // several files in one process apart. Positions repeat after 256 bytes, so a larger file would
    // no longer identify where a read started.
    explicit PositionFile(size_t size) {
        static int counter = 0;
        m_path = (fs::temp_directory_path() /
                  ("vyx_stream_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++)))
                     .string();
        std::ofstream out(m_path, std::ios::binary);
        for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i & 0xff));
    }
    // The overload taking an error code is used because it reports a failed removal instead of
    // throwing, and an exception leaving a destructor would end the test program.
    ~PositionFile() {
        std::error_code error;
        fs::remove(m_path, error);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The buffer starts out as 0xee and is then cut to the count the stream returned. A stream that
// claims more bytes than it wrote therefore leaves 0xee values that fail the comparison.
std::vector<uint8_t> readBytes(VyxInputStream& stream, uint64_t count) {
    std::vector<uint8_t> buffer(count, 0xee);
    buffer.resize(stream.read(buffer.data(), count));
    return buffer;
}

std::vector<uint8_t> byteRange(uint8_t first, uint8_t last) {
    std::vector<uint8_t> values;
    // The counter is wider than a byte: with a uint8_t, a last value of 255 could not be exceeded
    // and the loop would not end.
    for (unsigned v = first; v <= last; ++v) values.push_back(static_cast<uint8_t>(v));
    return values;
}

}  // namespace

TEST(VyxInputFileStream, ReadsTheWholeFileInPieces) {
    PositionFile file(100);
    VyxInputFileStream stream(file.path());
    EXPECT_EQ(stream.getTotalLength(), 100u);
    EXPECT_EQ(stream.getPosition(), 0u);
    EXPECT_EQ(readBytes(stream, 10), byteRange(0, 9));
    EXPECT_EQ(stream.getPosition(), 10u);

    // Ten bytes are asked for at 95 but the file ends at 100, so five come back and the position
    // moves by those five only.
    stream.setPosition(95);
    EXPECT_EQ(readBytes(stream, 10), byteRange(95, 99));
    EXPECT_EQ(stream.getPosition(), 100u);
    EXPECT_TRUE(readBytes(stream, 10).empty());

    // Seeking back works after the end was reached.
    stream.setPosition(50);
    EXPECT_EQ(readBytes(stream, 2), byteRange(50, 51));
}

TEST(VyxInputFileStream, PositionBeyondTheEndReadsNothing) {
    PositionFile file(100);
    VyxInputFileStream stream(file.path());
    // The position is kept as given and not pulled back to the length of 100, and an empty read
    // leaves it where it is.
    stream.setPosition(200);
    EXPECT_EQ(stream.getPosition(), 200u);
    EXPECT_TRUE(readBytes(stream, 10).empty());
    EXPECT_EQ(stream.getPosition(), 200u);
}

// Only a regular file is a stream: a folder would report the largest length there is, and
// a pipe without a writer would block its opener for ever.
TEST(VyxInputFileStream, MissingOrEmptyFileAndWhatIsNoRegularFileAreTracedAndReadNothing) {
    PositionFile empty(0);
    const fs::path folder = fs::path(empty.path()).concat(".folder");
    const fs::path pipe = fs::path(empty.path()).concat(".pipe");
    fs::create_directory(folder);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {std::string("/nonexistent/vyx/file.ogg"), empty.path(), folder.string(),
                                    pipe.string(), std::string("/dev/zero")}) {
        // Opening happens in the stream's constructor, so the capture has to exist first. A new
        // one for each path makes the count of one line hold for that path alone, and the read
        // that follows adds no second line.
        TraceCapture capture({VYX_RENDERclient});
        VyxInputFileStream stream(path);
        EXPECT_EQ(stream.getTotalLength(), 0u);
        EXPECT_TRUE(readBytes(stream, 10).empty());
        ASSERT_EQ(capture.lines().size(), 1u) << path;
        EXPECT_EQ(capture.lines()[0].message, "Open File:" + path + " fails!");
        EXPECT_EQ(capture.lines()[0].severity, VyxSeverity::Error);
        EXPECT_EQ(capture.lines()[0].channel, "VYX_RENDER");
    }
    fs::remove(folder);
    fs::remove(pipe);
}

TEST(VyxInputBankStream, ReadsStopAtTheWindowEnd) {
    PositionFile file(200);
    // The length comes before the offset: five bytes from byte 92 on, which are the values 92 to
    // 96.
    VyxInputBankStream stream(file.path(), 5, 92);
    EXPECT_EQ(stream.getTotalLength(), 5u);
    EXPECT_EQ(readBytes(stream, 10), byteRange(92, 96));
    EXPECT_EQ(stream.getPosition(), 5u);
    EXPECT_TRUE(readBytes(stream, 10).empty());

    // Positions count from the start of the window, so 3 means byte 92 + 3 = 95 of the file.
    stream.setPosition(3);
    EXPECT_EQ(readBytes(stream, 10), byteRange(95, 96));
    EXPECT_EQ(stream.getPosition(), 5u);

    stream.setPosition(7);
    EXPECT_TRUE(readBytes(stream, 10).empty());
    EXPECT_EQ(stream.getPosition(), 7u);

    stream.setPosition(0);
    EXPECT_EQ(readBytes(stream, 1), byteRange(92, 92));
}

TEST(VyxInputBankStream, FileShorterThanTheWindowGivesWhatExists) {
    PositionFile file(100);
    // The window would cover bytes 97 to 106, but the file ends after 99. Three bytes are read and
    // the position stops at 3, while the length still reports the full window.
    VyxInputBankStream stream(file.path(), 10, 97);
    EXPECT_EQ(stream.getTotalLength(), 10u);
    EXPECT_EQ(readBytes(stream, 10), byteRange(97, 99));
    EXPECT_EQ(stream.getPosition(), 3u);
    EXPECT_TRUE(readBytes(stream, 10).empty());
}

TEST(VyxInputBankStream, MissingFileKeepsTheWindowLengthButReadsNothing) {
    VyxInputBankStream stream("/nonexistent/vyx/bank.vyxb", 5, 92);
    EXPECT_EQ(stream.getTotalLength(), 5u);
    EXPECT_TRUE(readBytes(stream, 10).empty());
    EXPECT_EQ(stream.getPosition(), 0u);
}

// A pipe at a bank's name once blocked the opener, the resource worker, for ever.
TEST(VyxInputBankStream, WhatIsNoRegularFileKeepsTheWindowLengthButReadsNothing) {
    PositionFile file(0);
    const fs::path folder = fs::path(file.path()).concat(".folder");
    const fs::path pipe = fs::path(file.path()).concat(".pipe");
    fs::create_directory(folder);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {folder.string(), pipe.string(), std::string("/dev/zero")}) {
        VyxInputBankStream stream(path, 5, 2);
        EXPECT_EQ(stream.getTotalLength(), 5u) << path;
        EXPECT_TRUE(readBytes(stream, 10).empty()) << path;
    }
    fs::remove(folder);
    fs::remove(pipe);
}

// A session without a controlling terminal takes the first terminal it opens as its own,
// unless told not to: a terminal device at a content path would become the engine's.
TEST(VyxInputBankStream, ATerminalAtTheNameDoesNotBecomeTheControllingOne) {
    // Without O_NOCTTY the test process itself could take the terminal as its controlling one.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    // The check needs a process that may start a session of its own; setsid fails for a process
    // group leader and would otherwise detach the test runner.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A new session has no controlling terminal.
        if (setsid() < 0) _exit(2);
        { VyxInputBankStream stream(terminal, 5, 0); }
        // Opening /dev/tty succeeds only for a process with a controlling terminal, so failure is
        // the wanted result and gives exit status 0. Leaving through _exit keeps the child from
        // running the test runner's exit handlers and flushing its buffers a second time.
        const int controlling = open("/dev/tty", O_RDWR | O_NOCTTY);
        _exit(controlling < 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(VyxInputBankStream, HugeOffsetsDoNotWrap) {
    PositionFile file(10);
    // The offset is UINT64_MAX - 2, so adding the four requested bytes would wrap round to 1, a
    // place inside the ten-byte file. The large length keeps the window end from stopping the read
    // first.
    VyxInputBankStream stream(file.path(), UINT64_MAX, UINT64_MAX - 2);
    EXPECT_TRUE(readBytes(stream, 4).empty());
    stream.setPosition(UINT64_MAX - 1);
    EXPECT_TRUE(readBytes(stream, 4).empty());
}
