/*
 * Installs a plug-in object as the channel's handler and answers its method calls. The C-style
 * callbacks receive the object as handler data, handleMethodCall screens the pointers and handle()
 * picks the reply by name. Replies are given before the call returns.
 */
#include "vyx_bridge_plugin.h"

#include <sys/utsname.h>

#include <cstring>

namespace Vyx::Bridge {
namespace {

void handleMethodCall(void* handlerData, const VyxMethodCall* call, const VyxMethodResult* result) {
    if (result == nullptr) return;
    // Without an object or a method name there is nothing to dispatch, yet the caller still gets a
    // reply.
    if (handlerData == nullptr || call == nullptr || call->method == nullptr) {
        result->notImplemented(result->context);
        return;
    }
    static_cast<const VyxBridgePlugin*>(handlerData)->handle(*call, *result);
}

void releasePlugin(void* handlerData) { delete static_cast<VyxBridgePlugin*>(handlerData); }

}  // namespace

void VyxBridgePlugin::registerWithRegistrar(const VyxPluginRegistrar* registrar) {
    if (registrar == nullptr || registrar->version != VYX_PLUGIN_REGISTRAR_VERSION ||
        registrar->setMethodCallHandler == nullptr)
        return;
    // The object is created only after the checks, so an ignored registrar leaves nothing to free.
    // From here on releasePlugin is the way it is deleted.
    registrar->setMethodCallHandler(registrar->messenger, kChannelName, &handleMethodCall, new VyxBridgePlugin,
                                    &releasePlugin);
}

void VyxBridgePlugin::handle(const VyxMethodCall& call, const VyxMethodResult& result) const {
    const char* method = call.method;
    if (std::strcmp(method, "getPlatformVersion") == 0) {
        const std::string version = getPlatformVersion();
        VyxChannelValue value{};
        value.type = VyxChannelValue_text;
        // Points into the local version string, so it is valid only during the success call.
        value.value.text = version.c_str();
        result.success(result.context, &value);
    } else if (std::strcmp(method, "loadPlatformIntegration") == 0 ||
               std::strcmp(method, "initPlatformIntegration") == 0) {
        result.success(result.context, nullptr);
    } else {
        result.notImplemented(result.context);
    }
}

std::string VyxBridgePlugin::getPlatformVersion() {
    utsname name{};
    std::string version = "Linux ";
    // If uname fails, the answer is just "Linux " with nothing after it.
    if (uname(&name) == 0) version += name.release;
    return version;
}

}  // namespace Vyx::Bridge
