#pragma once

// The one engine of the process, kept in a process-wide slot from create() until the
// integration service's unload empties it. The rest of the App reaches the playback
// stacks through VyxEngine::instance().playbackStackFactory. UI thread only.

#include <memory>
#include <string>

#include "bridge/vyx_native_wrappers.h"
#include "bridge/vyx_playback_stack.h"

namespace lw {

class VyxEngineControl {
private:
    VyxNativeEngineControl m_native;
};

class VyxEnginePreviewPlayer {};

class VyxEngine {
public:
    // Info, the only level the App ever sets.
    static constexpr int kLogLevel = 3;

    // The engine; VyxEngineNotCreatedException while there is none.
    static VyxEngine& instance();
    static bool exists();
    // VyxEngineAlreadyInstantiated when the slot is taken. Calls no native function.
    static std::shared_ptr<VyxEngine> create(int channels, int sampleRate, int blockSize);
    // Empties the slot when it still holds `engine`.
    static void release(const VyxEngine* engine);

    void startup();
    void setLogLevel();
    void shutdown();
    // Works before any engine exists.
    static std::string getVersionString();

    const VyxNativeEngine& nativeEngine() const { return m_nativeEngine; }

private:
    VyxEngine(int channels, int sampleRate, int blockSize);

    VyxNativeEngine m_nativeEngine;

public:
    VyxEngineControl controls;
    VyxPlaybackStackFactory playbackStackFactory;
    VyxEnginePreviewPlayer previewPlayer;
};

}  // namespace lw
