#pragma once

// The real engine and plug-in, bound by name as in the product, with SDL's disk driver
// capturing what is heard, and the demo universe written by the content generator: the
// fixture of the tests that listen to the engine. The engine starts once per process.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "bridge/vyx_integration_service.h"
#include "bridge/vyx_method_channels.h"
#include "bridge/vyx_native_api.h"
#include "bridge/vyx_platform.h"
#include "runtime/dispatcher.h"
#include "test_support.h"
#include "vyx_bridge/vyx_bridge.h"

namespace lw::test {

// The energy of one frequency in a mono block (Goertzel), per sample.
inline double toneEnergy(const std::vector<float>& mono, std::size_t from, std::size_t count, double frequency,
                         double sampleRate) {
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::size_t i = from; i < from + count && i < mono.size(); ++i) {
        const double s0 = mono[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / static_cast<double>(count);
}

inline double midiFrequency(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

class DiskEngineTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        capture = home + "/capture.raw";
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
        initLogger(true);
        VyxBridgePlugin_RegisterWithRegistrar(channels.registrar());
        content = home + "/content";
        std::filesystem::create_directories(content);
    }

    // Whatever holds engine objects is released by the derived fixture before this runs.
    void TearDown() override {
        if (service && service->loaded()) {
            service->unload();
        }
        VyxRegistries::reset();
        std::string error;
        if (void* shutdown = VyxNativeAPI::processResolver()("VyxPlatform_Shutdown", error)) {
            reinterpret_cast<std::int32_t (*)()>(shutdown)();
        }
        settle();
        VyxPlatform::resetInstance();
        ::unsetenv("SDL_DISKAUDIOFILE");
        AppTest::TearDown();
    }

    // Runs the loop in real time, the virtual clock following it, until `done` or `bound`.
    template <class Done>
    bool runUntil(Done done, std::chrono::seconds bound = std::chrono::seconds(60)) {
        const auto start = std::chrono::steady_clock::now();
        auto last = start;
        while (!done() && std::chrono::steady_clock::now() - start < bound) {
            waitForEvents();
            Dispatcher::instance().runPending();
            const auto now = std::chrono::steady_clock::now();
            time.advance(std::chrono::duration_cast<Microseconds>(now - last));
            last = now;
        }
        return done();
    }
    void runFor(std::chrono::milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        runUntil([&] { return std::chrono::steady_clock::now() >= end; });
    }
    void settle() {
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::processEvents();
            Dispatcher::instance().runPending();
            time.flush();
        }
    }

    // Starts the engine over the content folder.
    void startEngine(std::shared_ptr<IAssetFileManager> files) {
        service = std::make_shared<VyxIntegrationService>(std::move(files));
        Task<void> start = service->load(std::nullopt);
        ASSERT_TRUE(runUntil([&] { return start.isDone(); }));
        start.result();
    }

    // The captured output so far, both channels mixed.
    std::vector<float> readMono() const {
        std::ifstream in(capture, std::ios::binary);
        std::vector<float> mono;
        float frame[2];
        while (in.read(reinterpret_cast<char*>(frame), sizeof(frame))) {
            mono.push_back(0.5f * (frame[0] + frame[1]));
        }
        return mono;
    }

    VyxMethodChannels channels;
    ScopedVyxMethodChannels channelScope{channels};
    std::string content;
    std::string capture;
    std::shared_ptr<VyxIntegrationService> service;
};

}  // namespace lw::test
