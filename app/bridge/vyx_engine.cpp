/*
 * Holds the single engine in a function-local shared pointer that create fills and release
 * empties. Between the two, instance hands out a reference; outside that span it throws. The
 * startup, log level and shutdown calls pass the native result to vyxCheck under the name of the
 * call.
 */
#include "bridge/vyx_engine.h"

#include "bridge/vyx_platform.h"

namespace lw {

namespace {
std::shared_ptr<VyxEngine>& slot() {
    static std::shared_ptr<VyxEngine> engine;
    return engine;
}
}  // namespace

// The factory takes the native engine's handle, so m_nativeEngine must stay declared before
// playbackStackFactory.
VyxEngine::VyxEngine(int channels, int sampleRate, int blockSize)
    : m_nativeEngine(makeHandle(0), channels, sampleRate, blockSize), playbackStackFactory(m_nativeEngine.handle()) {}

VyxEngine& VyxEngine::instance() {
    if (!slot()) {
        throw VyxEngineNotCreatedException();
    }
    return *slot();
}

bool VyxEngine::exists() { return static_cast<bool>(slot()); }

std::shared_ptr<VyxEngine> VyxEngine::create(int channels, int sampleRate, int blockSize) {
    if (slot()) {
        throw VyxEngineAlreadyInstantiated();
    }
    // If the constructor throws, the slot stays empty.
    slot().reset(new VyxEngine(channels, sampleRate, blockSize));
    return slot();
}

void VyxEngine::release(const VyxEngine* engine) {
    if (slot().get() == engine) {
        slot().reset();
    }
}

void VyxEngine::startup() { vyxCheck(m_nativeEngine.startup(), "Engine.startup"); }
void VyxEngine::setLogLevel() { vyxCheck(m_nativeEngine.setLogLevel(kLogLevel), "Engine.setLogLevel"); }
void VyxEngine::shutdown() { vyxCheck(m_nativeEngine.shutdown(), "Engine.shutdown"); }

std::string VyxEngine::getVersionString() {
    VyxNativeAnswer<std::string> answer = VyxNativeEngine::getVersionString();
    vyxCheck(answer.result, "Engine.getVersionString");
    return answer.value;
}

}  // namespace lw
