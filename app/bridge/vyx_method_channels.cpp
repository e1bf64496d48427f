/*
 * Keeps plug-in handlers in a table by channel name and turns a method call into a direct call of
 * the matching C handler. Plug-ins fill the table through the registrar's function pointer, which
 * gets the messenger back as an untyped pointer. A call passes the handler a result record whose
 * two callbacks write into an Answer on the caller's stack. One static pointer, swapped by scopes,
 * decides which messenger instance() gives.
 */
#include "bridge/vyx_method_channels.h"

namespace lw {

namespace {

VyxMethodChannels*& current() {
    static VyxMethodChannels* channels = nullptr;
    return channels;
}

// Collects the one answer a handler gives before it returns.
struct Answer {
    bool answered = false;
    bool implemented = true;
    std::optional<std::string> text;
};

void answerSuccess(void* context, const VyxChannelValue* value) {
    auto* answer = static_cast<Answer*>(context);
    if (answer->answered) {
        return;
    }
    answer->answered = true;
    // A success value that is null or not a text still counts as the answer, but leaves the caller
    // without a text.
    if (value != nullptr && value->type == VyxChannelValue_text && value->value.text != nullptr) {
        answer->text = std::string(value->value.text);
    }
}

void answerNotImplemented(void* context) {
    auto* answer = static_cast<Answer*>(context);
    if (answer->answered) {
        return;
    }
    answer->answered = true;
    answer->implemented = false;
}

}  // namespace

VyxMethodChannels& VyxMethodChannels::instance() {
    if (current() == nullptr) {
        // Held apart from current() and never deleted: when a scope opened before the first use
        // ends, current() is null again and this same messenger is put back.
        static VyxMethodChannels* processChannels = new VyxMethodChannels();
        current() = processChannels;
    }
    return *current();
}

VyxMethodChannels::VyxMethodChannels() {
    m_registrar.version = VYX_PLUGIN_REGISTRAR_VERSION;
    m_registrar.messenger = this;
    m_registrar.setMethodCallHandler = &VyxMethodChannels::setMethodCallHandler;
}

VyxMethodChannels::~VyxMethodChannels() {
    for (auto& [name, handler] : m_handlers) {
        if (handler.release != nullptr) {
            handler.release(handler.data);
        }
    }
}

void VyxMethodChannels::setMethodCallHandler(void* messenger, const char* channel, VyxMethodCallHandler handler,
                                             void* handlerData, VyxHandlerDataRelease releaseHandlerData) {
    if (messenger == nullptr || channel == nullptr) {
        return;
    }
    auto* self = static_cast<VyxMethodChannels*>(messenger);
    // Copied out so that the old data is released only once the table holds its new state. A null
    // handler just removes the channel.
    Handler replaced;
    if (auto it = self->m_handlers.find(channel); it != self->m_handlers.end()) {
        replaced = it->second;
        self->m_handlers.erase(it);
    }
    if (handler != nullptr) {
        self->m_handlers.emplace(channel, Handler{handler, handlerData, releaseHandlerData});
    }
    if (replaced.release != nullptr) {
        replaced.release(replaced.data);
    }
}

std::optional<std::string> VyxMethodChannels::call(const std::string& channel, const std::string& method) {
    auto it = m_handlers.find(channel);
    if (it == m_handlers.end()) {
        throw MissingPluginException(method, channel);
    }
    Answer answer;
    const VyxMethodCall call{method.c_str(), nullptr};
    const VyxMethodResult result{&answer, &answerSuccess, &answerNotImplemented};
    it->second.handler(it->second.data, &call, &result);
    // A handler that returns without answering is treated like one that does not know the method.
    if (!answer.answered || !answer.implemented) {
        throw MissingPluginException(method, channel);
    }
    return answer.text;
}

Task<std::optional<std::string>> VyxMethodChannels::invokeMethod(std::string channel, std::string method) {
    // A channel call answers later, on the loop, like every platform message.
    co_await delay(Microseconds(0));
    co_return call(channel, method);
}

// Scopes must end in reverse order, since each puts back the messenger it found.
ScopedVyxMethodChannels::ScopedVyxMethodChannels(VyxMethodChannels& channels) : m_previous(current()) {
    current() = &channels;
}

ScopedVyxMethodChannels::~ScopedVyxMethodChannels() { current() = m_previous; }

}  // namespace lw
