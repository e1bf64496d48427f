/*
 * Registers the plug-in with a fake host and calls its method channel the way a host would. The
 * fake registrar leads back to the FakeHost, which stores the handler with its data and release
 * function; call() then runs that handler and collects the reply in an Answer. The host owns the
 * handler data after registration and releases it when the handler is replaced or the host is
 * destroyed. A test must register successfully before it uses call(), since the handler is null
 * until then.
 */
#include "vyx_bridge_plugin.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <optional>
#include <string>

#include "vyx_bridge/vyx_bridge.h"

namespace {

// A host with one channel slot, answering as its registry would.
struct FakeHost {
    std::string channel;
    VyxMethodCallHandler handler = nullptr;
    void* handlerData = nullptr;
    VyxHandlerDataRelease release = nullptr;
    int installs = 0;

    // A null release means that nothing was installed; otherwise the plug-in object is freed here.
    ~FakeHost() {
        if (release != nullptr) release(handlerData);
    }

    // The messenger is this object's own address, so the host must stay in place while the
    // registrar is in use.
    VyxPluginRegistrar registrar() {
        return VyxPluginRegistrar{VYX_PLUGIN_REGISTRAR_VERSION, this, &FakeHost::setMethodCallHandler};
    }

    static void setMethodCallHandler(void* messenger, const char* channel, VyxMethodCallHandler handler,
                                     void* handlerData, VyxHandlerDataRelease release) {
        auto* host = static_cast<FakeHost*>(messenger);
        // The old data is released before its fields are overwritten, as its pointer would be lost
        // afterwards.
        if (host->release != nullptr) host->release(host->handlerData);
        host->channel = channel;
        host->handler = handler;
        host->handlerData = handlerData;
        host->release = release;
        ++host->installs;
    }

    struct Answer {
        enum Kind { none, success, notImplemented } kind = none;
        // Counts the replies, so a call that is answered twice or not at all is noticed.
        int calls = 0;
        std::optional<std::string> text;  // empty: null
    };

    Answer call(const char* method) {
        Answer answer;
        // The result points at the local answer, so the handler has to reply before it returns;
        // VyxBridgePlugin::handle does.
        VyxMethodResult result{&answer, &onSuccess, &onNotImplemented};
        const VyxMethodCall call{method, nullptr};
        handler(handlerData, &call, &result);
        return answer;
    }

    static void onSuccess(void* context, const VyxChannelValue* value) {
        auto* answer = static_cast<Answer*>(context);
        answer->kind = Answer::success;
        ++answer->calls;
        if (value != nullptr && value->type == VyxChannelValue_text) answer->text = value->value.text;
    }
    static void onNotImplemented(void* context) {
        auto* answer = static_cast<Answer*>(context);
        answer->kind = Answer::notImplemented;
        ++answer->calls;
    }
};

// Asks the running kernel, so the expected version fits whatever machine runs the test.
std::string kernelRelease() {
    utsname name{};
    return uname(&name) == 0 ? name.release : "";
}

TEST(VyxBridgePluginChannel, RegistrationInstallsTheChannelHandler) {
    FakeHost host;
    const VyxPluginRegistrar registrar = host.registrar();
    VyxBridgePlugin_RegisterWithRegistrar(&registrar);
    EXPECT_EQ(host.installs, 1);
    EXPECT_EQ(host.channel, "vyx_bridge");
    ASSERT_NE(host.handler, nullptr);
    EXPECT_NE(host.release, nullptr);
}

TEST(VyxBridgePluginChannel, AnswersByMethodName) {
    FakeHost host;
    const VyxPluginRegistrar registrar = host.registrar();
    VyxBridgePlugin_RegisterWithRegistrar(&registrar);

    const FakeHost::Answer version = host.call("getPlatformVersion");
    EXPECT_EQ(version.kind, FakeHost::Answer::success);
    EXPECT_EQ(version.text, "Linux " + kernelRelease());

    struct Case {
        const char* method;
        FakeHost::Answer::Kind kind;
    };
    // The last entry has a known name as its prefix and must still be unknown, because names are
    // compared whole.
    const Case cases[] = {
        {"loadPlatformIntegration", FakeHost::Answer::success},
        {"initPlatformIntegration", FakeHost::Answer::success},
        {"startEngine", FakeHost::Answer::notImplemented},
        {"", FakeHost::Answer::notImplemented},
        {"getPlatformVersion2", FakeHost::Answer::notImplemented},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const FakeHost::Answer answer = host.call(c.method);
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(answer.calls, 1);
        EXPECT_FALSE(answer.text.has_value());  // null answers
    }
}

TEST(VyxBridgePluginChannel, IncompatibleRegistrarIsIgnored) {
    FakeHost host;
    VyxPluginRegistrar registrar = host.registrar();
    registrar.version = VYX_PLUGIN_REGISTRAR_VERSION + 1;
    VyxBridgePlugin_RegisterWithRegistrar(&registrar);
    // A fresh registrar restores the right version, which leaves the null function as the only
    // reason to ignore it.
    registrar = host.registrar();
    registrar.setMethodCallHandler = nullptr;
    VyxBridgePlugin_RegisterWithRegistrar(&registrar);
    VyxBridgePlugin_RegisterWithRegistrar(nullptr);
    EXPECT_EQ(host.installs, 0);
}

}  // namespace
