#pragma once

// The one object behind an engine handle. It owns the render side (top render with
// its master chain, render worker), the resource side (resource manager with its
// worker thread and the file provider), the engine's own playback manager with its
// report manager and user controls, the engine control and the playback stack
// factory, and turns the exported start-up, pull and shutdown functions into an
// ordered life: construct, startUp, prepareToPlay, pulls, releaseResources,
// shutDown, destroy. Out-of-order calls are
// refused with a trace and change nothing.
//
// Threads and locks: the engine lock (plain, not recursive) guards every field;
// every public operation takes it once and never calls another public operation
// of the engine while holding it. The exported interface lock is always taken
// before it. getAudioBuffer() runs on the audio device's thread and takes no lock:
// it passes the pull gate, which prepareToPlay() opens and releaseResources() and
// shutdown close (closing waits for a pull in progress), and copies a block the
// render worker rendered ahead out of the worker's ring. It allocates nothing and
// leaves its one line after each preparation to the worker to trace.

#include <cstdint>
#include <memory>
#include <string>

#include "control/vyx_playback_report_manager.h"
#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_entry_gate.h"
#include "foundation/vyx_thread.h"

#include <atomic>

namespace Vyx::Cre {

class VyxPlaybackManager;
class VyxUserControlPage;
class VyxUserControlParameter;
class VyxUserControlProject;
class VyxUserReport;
class VyxRenderWorker;
class VyxResourceManager;
class VyxResourceProvider;
class VyxTopRender;
class VyxUserPlaybackStackFactory;
class VyxUserPluginImpl;

class VyxEngineConfig {
public:
    enum VyxAudioPriority : int32_t { Low = 0, Normal = 1, High = 2, Realtime = 3 };

    VyxEngineConfig() = default;
    VyxEngineConfig(int32_t priority, int32_t channels, bool readerPool)
        : m_priority(priority), m_channels(channels), m_readerPool(readerPool) {}

    int32_t getPriority() const { return m_priority; }
    void setPriority(int32_t priority) { m_priority = priority; }
    int32_t getChannels() const { return m_channels; }
    void setChannels(int32_t channels) { m_channels = channels; }
    bool getReaderPool() const { return m_readerPool; }
    void setReaderPool(bool readerPool) { m_readerPool = readerPool; }

    std::string toString() const;
    static std::string priorityToString(int32_t priority);
    // Values from 4 on run the render threads at Normal.
    static VyxThread::Priority convertPriority(int32_t priority);

private:
    int32_t m_priority = High;
    int32_t m_channels = 2;
    bool m_readerPool = false;
};

// Engine-wide controls: the master chain's plug-ins and the pause of the output.
class VyxUserControlEngineI {
public:
    virtual ~VyxUserControlEngineI() = default;
    // Each is the plug-in handle of the programming interface; none without one.
    virtual VyxUserPluginImpl* getLimiter() = 0;
    virtual VyxUserPluginImpl* getClipper() = 0;
    virtual VyxUserPluginImpl* getDither() = 0;
    virtual void pause(bool pause, int fadeMs) = 0;
};

class VyxUserControlEngine : public VyxUserControlEngineI {
public:
    // The top render is not owned and outlives this object.
    explicit VyxUserControlEngine(VyxTopRender* topRender);
    ~VyxUserControlEngine() override;

    VyxUserPluginImpl* getLimiter() override { return m_limiter.get(); }
    VyxUserPluginImpl* getClipper() override { return m_clipper.get(); }
    VyxUserPluginImpl* getDither() override { return m_dither.get(); }
    // Negative fades are taken as 0; fades too long to count in samples are cut.
    void pause(bool pause, int fadeMs) override;

private:
    VyxTopRender* m_topRender;
    std::shared_ptr<VyxUserPluginImpl> m_limiter;
    std::shared_ptr<VyxUserPluginImpl> m_clipper;
    std::shared_ptr<VyxUserPluginImpl> m_dither;
};

class VyxEngine {
public:
    static constexpr const char* kProductVersion = VYX_ENGINE_VERSION ".0";

    // Starts the resource worker thread.
    VyxEngine();
    // Stops and destroys the resource manager. An engine still started is shut down
    // first, so no render thread outlives what it renders.
    ~VyxEngine();

    VyxEngine(const VyxEngine&) = delete;
    VyxEngine& operator=(const VyxEngine&) = delete;

    void startUp(const VyxEngineConfig& config);
    void prepareToPlay(int blockSize, double sampleRate);
    void releaseResources();
    void shutDown();

    // One pull of `frames` frames into the caller's channel arrays; the frames the
    // render path answered, 0 (arrays untouched) before start-up and preparation.
    int getAudioBuffer(int channels, float** channelData, int frames);

    // 0..5 sets the level of the engine's own channels; other values are ignored.
    void setLogLevel(int level);
    static void initLog();
    static void deInitLog();

    void addResourceProvider(VyxResourceProvider* provider);

    int getNumChannels() const;
    bool isStarted() const;
    bool isPrepared() const;
    VyxUserPlaybackStackFactory* getUserStackFactory() const;
    VyxUserControlEngineI* getEngineControl() const;
    VyxPlaybackManager* getPlaybackManager() const;
    // The user controls of the engine's own player; none before start-up and after
    // shutdown.
    VyxUserControlParameter* getUserPlaybackParameter() const;
    VyxUserReport* getUserPlaybackReport() const;
    VyxUserControlProject* getUserControlProject() const;
    VyxUserControlPage* getUserControlPage() const;
    VyxTopRender* getTopRender() const;
    VyxResourceManager& getResourceManager() const { return *m_resourceManager; }

private:
    void releaseResourcesLocked();
    void shutDownLocked();

    int32_t m_priority = VyxEngineConfig::High;
    int32_t m_channels = 2;
    bool m_readerPool = false;
    std::unique_ptr<VyxTopRender> m_topRender;
    const bool m_renderWorkerEnabled = true;
    std::unique_ptr<VyxRenderWorker> m_renderWorker;
    std::unique_ptr<VyxResourceManager> m_resourceManager;
    // The resource manager keeps the file provider for its whole life.
    bool m_fileProviderInstalled = false;
    std::unique_ptr<VyxUserPlaybackStackFactory> m_stackFactory;
    std::unique_ptr<VyxPlaybackManager> m_playbackManager;
    std::unique_ptr<VyxUserControlEngine> m_engineControl;
    std::unique_ptr<VyxUserControlParameter> m_controlParameter;
    std::unique_ptr<VyxUserReport> m_userReport;
    std::unique_ptr<VyxUserControlProject> m_controlProject;
    std::unique_ptr<VyxUserControlPage> m_controlPage;
    std::unique_ptr<VyxPlaybackReportManager::VyxReports> m_reports;
    bool m_started = false;
    bool m_prepared = false;
    std::atomic<bool> m_firstPullTraced{false};
    // Open while started and prepared: the device pull's way in.
    VyxEntryGate m_pullGate;
    VyxCriticalSection m_lock;
};

}  // namespace Vyx::Cre
