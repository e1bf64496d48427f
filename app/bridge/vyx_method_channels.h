#pragma once

// Named method channels of the host's plug-in registry, seen from the App: plug-ins
// install their handlers through the registrar this messenger hands out, and the App
// calls methods on a channel by name. Everything runs on the UI thread.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "runtime/task.h"
#include "services/lw_exceptions.h"
#include "vyx_bridge/vyx_plugin_registrar.h"

namespace lw {

// No handler on the channel, or the handler does not know the method.
class MissingPluginException : public TextException {
public:
    MissingPluginException(std::string method, std::string channel)
        : m_method(std::move(method)), m_channel(std::move(channel)) {}
    std::string toString() const override {
        return "MissingPluginException(No implementation found for method " + m_method + " on channel " + m_channel +
               ")";
    }

private:
    std::string m_method;
    std::string m_channel;
};

class VyxMethodChannels {
public:
    // The process-wide messenger; tests make their own with a scope.
    static VyxMethodChannels& instance();

    VyxMethodChannels();
    ~VyxMethodChannels();  // releases every handler's data
    VyxMethodChannels(const VyxMethodChannels&) = delete;
    VyxMethodChannels& operator=(const VyxMethodChannels&) = delete;

    // What the host passes to each plug-in's registration function.
    const VyxPluginRegistrar* registrar() const { return &m_registrar; }

    // Calls `method` without arguments; the answer's text, or none for a null answer.
    // Throws MissingPluginException when nothing on the channel knows the method.
    Task<std::optional<std::string>> invokeMethod(std::string channel, std::string method);

private:
    struct Handler {
        VyxMethodCallHandler handler = nullptr;
        void* data = nullptr;
        VyxHandlerDataRelease release = nullptr;
    };
    static void setMethodCallHandler(void* messenger, const char* channel, VyxMethodCallHandler handler,
                                     void* handlerData, VyxHandlerDataRelease releaseHandlerData);
    std::optional<std::string> call(const std::string& channel, const std::string& method);

    std::map<std::string, Handler> m_handlers;
    VyxPluginRegistrar m_registrar{};
};

// Makes `channels` the process-wide messenger for the lifetime of this object (tests).
class ScopedVyxMethodChannels {
public:
    explicit ScopedVyxMethodChannels(VyxMethodChannels& channels);
    ~ScopedVyxMethodChannels();
    ScopedVyxMethodChannels(const ScopedVyxMethodChannels&) = delete;
    ScopedVyxMethodChannels& operator=(const ScopedVyxMethodChannels&) = delete;

private:
    VyxMethodChannels* m_previous;
};

}  // namespace lw
