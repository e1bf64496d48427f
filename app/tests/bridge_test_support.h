#pragma once

// The engine bridge against the scripted fake engine: the fake's functions are bound
// through the bridge's resolver, and the process-wide bridge objects start afresh.

#include <QCoreApplication>

#include "bridge/di_logger.h"
#include "bridge/vyx_engine.h"
#include "bridge/vyx_identity_objects.h"
#include "bridge/vyx_method_channels.h"
#include "bridge/vyx_platform.h"
#include "fake_vyx_engine.h"
#include "test_support.h"

namespace lw::test {

// The plug-in's channel answers every call with null.
inline void answerEveryChannelCallWithNull(VyxMethodChannels& channels) {
    channels.registrar()->setMethodCallHandler(
        channels.registrar()->messenger, "vyx_bridge",
        [](void*, const VyxMethodCall*, const VyxMethodResult* result) { result->success(result->context, nullptr); },
        nullptr, nullptr);
}

class BridgeTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        resetBridge();
    }
    void TearDown() override {
        settle();
        resetBridge();
        AppTest::TearDown();
    }

    static void resetBridge() {
        VyxRegistries::reset();
        if (VyxEngine::exists()) {
            VyxEngine::release(&VyxEngine::instance());
        }
        VyxPlatform::resetInstance();
        DILogger::resetInstance();
    }

    // Delivers queued port messages and runs what they started, in virtual time.
    void settle() {
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::processEvents();
            Dispatcher::instance().runPending();
            time.flush();
        }
    }

    // The platform started with the runtime handed to the fake plug-in.
    void startPlatform() {
        VyxPlatform::instance().startup();
        ASSERT_NE(fake.runtime, nullptr);
    }

    // An engine with one stack, its ports registered with the fake plug-in.
    VyxPlaybackStackPtr makeStack(const std::string& name = "locals", bool linked = false) {
        startPlatform();
        if (!VyxEngine::exists()) {
            std::shared_ptr<VyxEngine> engine = VyxEngine::create(2, 48000, 1024);
            engine->startup();
        }
        return VyxEngine::instance().playbackStackFactory.create(name, linked);
    }

    static std::uint64_t registryOf(const VyxPlaybackStackPtr& stack) {
        return FakeVyxEngine::registryOf(stack->handle());
    }

    template <class T>
    T finish(Task<T>& task) {
        settle();
        EXPECT_TRUE(task.isDone());
        return task.result();
    }

    template <class T>
    std::string failureOf(Task<T>& task) {
        settle();
        if (!task.hasError()) {
            return "no failure";
        }
        return Error(task.error()).text();
    }

    FakeVyxEngine fake;
    ScopedVyxSymbolResolver resolverScope{fake.resolver()};
};

inline VyxUuid uuidOf(int n) {
    VyxUuid::Bytes bytes{};
    bytes[15] = static_cast<std::uint8_t>(n);
    bytes[0] = 0xA0;
    return VyxUuid(bytes);
}

}  // namespace lw::test
