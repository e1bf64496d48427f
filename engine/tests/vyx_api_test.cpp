#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/vyx_api_records.h"
#include "api/vyx_engine_api.h"
#include "foundation/vyx_platform.h"
#include "foundation/vyx_tracer.h"

namespace Vyx::Cre {
namespace {

struct RecordCase {
    const char* name;
    size_t nameBytes;
    size_t idBytes;
    bool isDefault;
    size_t expectedName;
    int32_t expectedId;
};

TEST(ApiDeviceRecordsTest, NamesAndIdsAreCutToTheirFields) {
    const RecordCase cases[] = {
        {"Short", 12, 12, true, 12, 12},
        {"NameOf300Bytes", 300, 4, false, 255, 4},
        {"IdOf600Bytes", 8, 600, false, 8, 512},
        {"ExactlyFull", 255, 512, true, 255, 512},
        {"Empty", 0, 0, false, 0, 0},
    };
    std::vector<VyxAudioDeviceInfo> infos;
    for (const RecordCase& c : cases) {
        VyxAudioDeviceInfo info;
        info.name.assign(c.nameBytes, 'n');
        for (size_t i = 0; i < c.idBytes; ++i) info.id.push_back(static_cast<uint8_t>(i % 251 + 1));
        info.isDefault = c.isDefault;
        infos.push_back(info);
    }
    _VyxApiAudioDevice* records = nullptr;
    int32_t count = -1;
    ASSERT_EQ(vyxMakeDeviceRecords(infos, &records, &count), VyxNativeApiCallResult_success);
    ASSERT_EQ(count, static_cast<int32_t>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const RecordCase& c = cases[i];
        const _VyxApiAudioDevice& record = records[i];
        EXPECT_EQ(std::strlen(record.name), c.expectedName) << c.name;
        EXPECT_EQ(record.idLength, c.expectedId) << c.name;
        EXPECT_EQ(record.isDefault, c.isDefault) << c.name;
        if (c.expectedId > 0) {
            EXPECT_EQ(std::memcmp(record.idBytes, infos[i].id.data(), static_cast<size_t>(c.expectedId)), 0) << c.name;
        }
        // Zeroed past what was filled, padding included.
        for (size_t b = c.expectedName; b < sizeof(record.name); ++b) ASSERT_EQ(record.name[b], 0) << c.name;
        for (size_t b = static_cast<size_t>(c.expectedId); b < sizeof(record.idBytes); ++b)
            ASSERT_EQ(record.idBytes[b], 0) << c.name;
        const auto* raw = reinterpret_cast<const uint8_t*>(&record);
        EXPECT_EQ(raw[773] | raw[774] | raw[775], 0) << c.name;
    }
    EXPECT_EQ(VyxPlatform_AudioDevice_ReleaseDevices(records), VyxNativeApiCallResult_success);

    records = reinterpret_cast<_VyxApiAudioDevice*>(&count);
    EXPECT_EQ(vyxMakeDeviceRecords({}, &records, &count), VyxNativeApiCallResult_success);
    EXPECT_EQ(records, nullptr);
    EXPECT_EQ(count, 0);
}

// The exported functions in this process, on SDL's dummy driver (real-time pace,
// no hardware).
class ApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        m_ownsPlatform = VyxPlatform_Startup() == VyxNativeApiCallResult_success;
        ASSERT_NE(VyxPlatform::getCurrent(), nullptr);
    }

    void TearDown() override {
        VyxPlatform_Tracer_SetTraceOutputCallback(nullptr);
        VyxPlatform_AudioDevice_Deinit();
        if (m_ownsPlatform) VyxPlatform_Shutdown();
        VyxTracer::clear();
        unsetenv("SDL_AUDIODRIVER");
    }

    bool m_ownsPlatform = false;
};

std::mutex g_linesMutex;
std::vector<std::string> g_lines;
std::set<std::thread::id> g_threads;

void recordLine(const char* channel, _VyxApiSeverity severity, const char* message) {
    std::lock_guard lock(g_linesMutex);
    g_lines.push_back(std::string(channel) + "|" + std::to_string(severity) + "|" + message);
    g_threads.insert(std::this_thread::get_id());
}

TEST_F(ApiTest, TraceFunctionReceivesChannelSeverityAndMessage) {
    ASSERT_EQ(VyxPlatform_Tracer_SetTraceOutputCallback(recordLine), VyxNativeApiCallResult_success);
    VyxEngineHandle engine = nullptr;
    ASSERT_EQ(VyxEngine_Startup(2, 48000, 480, &engine), VyxNativeApiCallResult_success);
    ASSERT_EQ(VyxEngine_Shutdown(&engine), VyxNativeApiCallResult_success);
    std::lock_guard lock(g_linesMutex);
    const auto has = [](const std::string& line) {
        return std::find(g_lines.begin(), g_lines.end(), line) != g_lines.end();
    };
    EXPECT_TRUE(has("VYX_USER|3|Engine Startup Release Product Version:10.5.1.0"));
    EXPECT_TRUE(has("VYX_USER|3|Engine Prepare To Play:buffer size:480sample rate:48000"));
    EXPECT_TRUE(has("VYX_USER|3|Engine ShutDown"));
    // Lines come from the engine's own threads too (the render worker).
    EXPECT_GT(g_threads.size(), 1u);
}

TEST_F(ApiTest, HostPullDuringShutdownIsAnsweredWithACode) {
    for (int round = 0; round < 5; ++round) {
        VyxEngineHandle engine = nullptr;
        ASSERT_EQ(VyxEngine_Startup(2, 48000, 256, &engine), VyxNativeApiCallResult_success);
        const VyxEngineHandle handle = engine;
        std::atomic<bool> started{false};
        std::atomic<int> unexpected{0};
        std::thread puller([&] {
            std::vector<float> out(512);
            int32_t rendered = 0;
            for (int i = 0; i < 2000; ++i) {
                const VyxNativeApiCallResult code = VyxEngine_GetAudioBuffer(handle, 2, 256, out.data(), &rendered);
                started = true;
                if (code == VyxNativeApiCallResult_engineNotInitialized) break;
                if (code != VyxNativeApiCallResult_success || rendered != 256) ++unexpected;
            }
        });
        while (!started) std::this_thread::yield();
        ASSERT_EQ(VyxEngine_Shutdown(&engine), VyxNativeApiCallResult_success);
        puller.join();
        EXPECT_EQ(unexpected.load(), 0) << round;
        EXPECT_EQ(engine, nullptr);
    }
}

TEST_F(ApiTest, DevicePullsDuringStartUpAndShutdownAreServed) {
    ASSERT_EQ(VyxPlatform_AudioDevice_Init(2, 48000, 256), VyxNativeApiCallResult_success);
    ASSERT_EQ(VyxPlatform_AudioDevice_Start(), VyxNativeApiCallResult_success);
    // The device keeps pulling on its own thread while engines come and go, and
    // while a preview player is handed over.
    for (int round = 0; round < 3; ++round) {
        VyxEngineHandle engine = nullptr;
        ASSERT_EQ(VyxEngine_Startup(2, 48000, 256, &engine), VyxNativeApiCallResult_success);
        bool playing = true;
        EXPECT_EQ(VyxEngine_PreviewPlayer_IsPlaying(&playing), VyxNativeApiCallResult_success);
        EXPECT_FALSE(playing);
        ASSERT_EQ(VyxEngine_Shutdown(&engine), VyxNativeApiCallResult_success);
    }
    EXPECT_EQ(VyxPlatform_AudioDevice_Stop(), VyxNativeApiCallResult_success);
}

TEST_F(ApiTest, ShutdownOfTheOlderEngineLeavesTheNewerOneServing) {
    VyxEngineHandle first = nullptr;
    VyxEngineHandle second = nullptr;
    ASSERT_EQ(VyxEngine_Startup(2, 48000, 256, &first), VyxNativeApiCallResult_success);
    ASSERT_EQ(VyxEngine_Startup(2, 48000, 128, &second), VyxNativeApiCallResult_success);
    std::vector<float> out(512);
    int32_t rendered = 0;
    // The scratch block now has the second engine's size.
    EXPECT_EQ(VyxEngine_GetAudioBuffer(second, 2, 256, out.data(), &rendered), VyxNativeApiCallResult_parameterInvalid);
    ASSERT_EQ(VyxEngine_Shutdown(&first), VyxNativeApiCallResult_success);
    EXPECT_EQ(VyxEngine_GetAudioBuffer(second, 2, 128, out.data(), &rendered), VyxNativeApiCallResult_success);
    EXPECT_EQ(rendered, 128);
    bool playing = true;
    EXPECT_EQ(VyxEngine_PreviewPlayer_IsPlaying(&playing), VyxNativeApiCallResult_success);
    EXPECT_EQ(VyxEngine_PreviewPlayer_Play("/nonexistent/file.wav"), VyxNativeApiCallResult_operationFailed);
    ASSERT_EQ(VyxEngine_Shutdown(&second), VyxNativeApiCallResult_success);
    EXPECT_EQ(VyxEngine_PreviewPlayer_Play("/nonexistent/file.wav"), VyxNativeApiCallResult_engineNotInitialized);
}

}  // namespace
}  // namespace Vyx::Cre
