/*
 * Checks the process-wide platform object: its config defaults, its life between startup and
 * shutdown, and the streams, files and trace callback it hands out. getCurrent is null outside
 * that span, so a test that starts the platform has to shut it down again, or the next one would
 * find it still current.
 */
#include "foundation/vyx_platform.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "audio/vyx_audio_device.h"
#include "foundation/vyx_filesystem_handler.h"
#include "foundation/vyx_input_stream.h"

using namespace Vyx::Cre;
namespace fs = std::filesystem;

namespace {

// Runs a test with a started platform and a ten-byte file in which each byte is the digit of its
// own offset, so a read shows where it began.
class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Ends the set-up here if an earlier test left a platform running.
        ASSERT_EQ(VyxPlatform::getCurrent(), nullptr);
        VyxPlatform::startup(VyxPlatformConfig());
        // The process id keeps test processes that run side by side from sharing one file.
        m_path = (fs::temp_directory_path() / ("vyx_platform_test_" + std::to_string(getpid()))).string();
        std::ofstream(m_path, std::ios::binary) << "0123456789";
    }
    void TearDown() override {
        VyxPlatform::shutdown();
        // With an error_code, remove reports a failure there instead of throwing out of the
        // tear-down.
        std::error_code error;
        fs::remove(m_path, error);
    }
    std::string m_path;
};

}  // namespace

TEST(VyxPlatformConfig, Defaults) {
    VyxPlatformConfig config;
    EXPECT_EQ(config.getAudioDeviceType(), 0);
    EXPECT_EQ(config.getAudioDeviceBufferLayout(), 0);
    EXPECT_EQ(config.getListenSocketPort(), 23121);
}

TEST(VyxPlatformLifecycle, StartupMakesCurrentAndShutdownClears) {
    EXPECT_EQ(VyxPlatform::getCurrent(), nullptr);
    VyxPlatform::shutdown();  // nothing current: nothing happens
    VyxPlatform::startup(VyxPlatformConfig());
    VyxPlatform* platform = VyxPlatform::getCurrent();
    ASSERT_NE(platform, nullptr);
    EXPECT_NE(platform->getFilesystemHandler(), nullptr);
    ASSERT_NE(platform->getAudioDevice(), nullptr);
    EXPECT_EQ(platform->getAudioDevice()->getSampleRate(), -1);
    EXPECT_EQ(platform->getAudioDevice()->toString(), "{VyxAudioDeviceSdl  ,sample rate:-1}");
    EXPECT_FALSE(platform->getTraceOutputCallback());
    VyxPlatform::shutdown();
    EXPECT_EQ(VyxPlatform::getCurrent(), nullptr);
}

TEST_F(PlatformTest, CreatesWholeFileAndWindowStreams) {
    VyxPlatform* platform = VyxPlatform::getCurrent();
    auto whole = platform->createInputStream(m_path);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->getTotalLength(), 10u);

    // The window starts at offset 3 and is 4 bytes long, so a read asking for 8 stops after 3456
    // instead of running on to the end of the file.
    auto window = platform->createInputStream(m_path, 3, 4);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getTotalLength(), 4u);
    char bytes[8] = {};
    EXPECT_EQ(window->read(bytes, sizeof(bytes)), 4u);
    EXPECT_EQ(std::string(bytes, 4), "3456");
}

TEST_F(PlatformTest, OpensAndClosesFiles) {
    VyxPlatform* platform = VyxPlatform::getCurrent();
    FILE* file = platform->openFile(m_path, "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(platform->closeFile(file));
    EXPECT_FALSE(platform->closeFile(nullptr));

    // Cleared so that the value read below comes from the failed open.
    errno = 0;
    EXPECT_EQ(platform->openFile("/nonexistent/vyx/file", "rb"), nullptr);
    EXPECT_EQ(platform->getLastErrorMessage(errno), "No such file or directory");
}

TEST_F(PlatformTest, TraceCallbackIsStoredAndCleared) {
    VyxPlatform* platform = VyxPlatform::getCurrent();
    std::string seen;
    // The callback holds seen by reference, so it must not be called after this test has ended.
    platform->setTraceOutputCallback(
        [&](const std::string& channel, VyxSeverity, const std::string& message) { seen = channel + ":" + message; });
    ASSERT_TRUE(platform->getTraceOutputCallback());
    platform->getTraceOutputCallback()("VYX_TEST", VyxSeverity::Info, "hello");
    EXPECT_EQ(seen, "VYX_TEST:hello");
    platform->setTraceOutputCallback({});
    EXPECT_FALSE(platform->getTraceOutputCallback());
}
