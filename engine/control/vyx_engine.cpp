/*
 * Builds, runs and takes down a playback engine around one top render. startUp creates the parts,
 * prepareToPlay readies the render side and opens the gate, getAudioBuffer then pulls frames, and
 * releaseResources and shutDown undo the two steps, after which startUp may be called again. The
 * life-cycle methods and the getters share one lock, while a pull takes the gate instead of that
 * lock. The resource manager lives from constructor to destructor and so outlasts these rounds.
 */
#include "control/vyx_engine.h"

#include <algorithm>
#include <climits>
#include <sstream>

#include "audio/vyx_reader_pool.h"
#include "control/vyx_playback_manager.h"
#include "control/vyx_playback_player.h"
#include "control/vyx_user_controls.h"
#include "control/vyx_user_playback_stack_factory.h"
#include "control/vyx_user_plugin.h"
#include "foundation/vyx_audio_buffer.h"
#include "foundation/vyx_log_defines.h"
#include "foundation/vyx_tracer.h"
#include "render/vyx_render_worker.h"
#include "render/vyx_top_render.h"
#include "resources/vyx_resource_provider_file.h"
#include "resources/vyx_resource_worker.h"

namespace Vyx::Cre {

namespace {

// Installed by initLog, in this order.
VyxTraceClient* const kLogClients[] = {
    VYX_DEVICEclient,
    VYX_MODELclient,
    VYX_LOGICclient,
    VYX_SEQUENCERclient,
    VYX_PLAYclient,
    VYX_PLAYBACK_WATCHDOGclient,
    VYX_RENDER_CTRLclient,
    VYX_RENDERclient,
    VYX_RESOURCEclient,
    VYX_NETWORKclient,
    VYX_PLATFORMclient,
    VYX_LUAclient,
    VYX_SERIALIZATION_IFFclient,
    VYX_SERIALIZATION_JSONclient,
    VYX_TESTclient,
    VYX_MEASSUREclient,
    VYX_USERclient,
    VYX_TIMEclient,
    VYX_APIclient,
    VYX_STORAGEclient,
    VYX_PREVIEW_PLAYERclient,
};

// The channels whose level follows setLogLevel.
VyxTraceClient* const kLevelClients[] = {
    VYX_DEVICEclient,
    VYX_SEQUENCERclient,
    VYX_RENDERclient,
    VYX_RENDER_CTRLclient,
    VYX_PLAYclient,
    VYX_PLAYBACK_WATCHDOGclient,
    VYX_LOGICclient,
    VYX_MODELclient,
    VYX_RESOURCEclient,
    VYX_LUAclient,
    VYX_SERIALIZATION_IFFclient,
    VYX_SERIALIZATION_JSONclient,
    VYX_USERclient,
    VYX_TIMEclient,
    VYX_STORAGEclient,
    VYX_TESTclient,
};

void userInfo(const std::string& text) { VYX_USERclient->traces(VyxSeverity::Info, text); }
void renderError(const std::string& text) { VYX_RENDERclient->traces(VyxSeverity::Error, text); }

}  // namespace

// ---- configuration ----

std::string VyxEngineConfig::priorityToString(int32_t priority) {
    switch (priority) {
        case Low: return "Low";
        case Normal: return "Normal";
        case High: return "High";
        case Realtime: return "Realtime";
        default: return "Unknown";
    }
}

// Values 0 to 3 are cast unchanged, so 2 stays 2; others, such as -1 or 4, become Normal.
VyxThread::Priority VyxEngineConfig::convertPriority(int32_t priority) {
    if (priority >= 0 && priority < 4) return static_cast<VyxThread::Priority>(priority);
    return VyxThread::Normal;
}

std::string VyxEngineConfig::toString() const {
    std::ostringstream text;
    text << "{VyxEngineConfig:"
         << " priority:" << priorityToString(m_priority) << " ,channels:" << m_channels
         << " ,reader pool active:" << (m_readerPool ? 1 : 0) << "}";
    return text.str();
}

// ---- engine control ----

VyxUserControlEngine::VyxUserControlEngine(VyxTopRender* topRender) : m_topRender(topRender) {
    if (m_topRender == nullptr) return;
    // A wrapper is made only for a stage the top render really has, so each of the three pointers
    // may stay null.
    if (m_topRender->getLimiter()) m_limiter = std::make_shared<VyxUserPluginImpl>(m_topRender->getLimiter());
    if (m_topRender->getClipper()) m_clipper = std::make_shared<VyxUserPluginImpl>(m_topRender->getClipper());
    if (m_topRender->getDither()) m_dither = std::make_shared<VyxUserPluginImpl>(m_topRender->getDither());
}

VyxUserControlEngine::~VyxUserControlEngine() {
    m_limiter.reset();
    m_clipper.reset();
    m_dither.reset();
}

// INT_MAX / 48 is 44739242, and 48 samples for each of these milliseconds make 2147483616, which
// still fits an int; one millisecond more would not. A negative fade becomes 0.
void VyxUserControlEngine::pause(bool pause, int fadeMs) {
    if (m_topRender == nullptr) return;
    // The top render counts the fade in samples at 48000 Hz in an int.
    constexpr int kLongestFadeMs = INT_MAX / 48;
    m_topRender->pause(pause, std::clamp(fadeMs, 0, kLongestFadeMs));
}

// ---- engine ----

VyxEngine::VyxEngine() : m_resourceManager(std::make_unique<VyxResourceManager>()) { m_resourceManager->init(); }

// The checks keep a stopped or unprepared engine from tracing errors here. The resource manager
// goes last, because the playback manager and the stack factory were built on a reference to it.
VyxEngine::~VyxEngine() {
    {
        VyxScopedLock lock(m_lock);
        if (m_started) {
            if (m_prepared) releaseResourcesLocked();
            shutDownLocked();
        }
    }
    m_resourceManager->deinit();
    m_resourceManager.reset();
}

// A second call while running changes nothing, not even the configuration. The top render is built
// first, since the worker, the playback manager, the engine control and the stack factory are all
// given it.
void VyxEngine::startUp(const VyxEngineConfig& config) {
    VyxScopedLock lock(m_lock);
    if (m_started) {
        renderError("startup called twice !!!");
        return;
    }
    // Comes first so that the traces below find their channels installed and their levels set.
    initLog();
    userInfo(std::string("Engine Startup Release Product Version:") + kProductVersion);
    userInfo("Engine Startup Config:" + config.toString());

    m_priority = config.getPriority();
    m_channels = config.getChannels();
    m_readerPool = config.getReaderPool();
    const VyxThread::Priority threadPriority = VyxEngineConfig::convertPriority(m_priority);

    m_topRender = std::make_unique<VyxTopRender>(m_channels, threadPriority);
    m_topRender->init();

    if (m_renderWorkerEnabled) {
        m_renderWorker = std::make_unique<VyxRenderWorker>(threadPriority, m_topRender.get(), "Render Worker");
        m_renderWorker->start();
    }

    // The flag stays set through shutDown, as the resource manager stays too, so a restart does
    // not install a second file provider.
    if (!m_fileProviderInstalled) {
        m_resourceManager->getWorker().installProvider(new VyxResourceProviderFile());
        m_fileProviderInstalled = true;
    }

    if (m_readerPool) VyxReaderPoolSingelton::create();

    m_playbackManager = std::make_unique<VyxPlaybackManager>(*m_topRender, *m_resourceManager, true);
    m_playbackManager->init();

    m_reports = std::make_unique<VyxPlaybackReportManager::VyxReports>();
    m_playbackManager->getPlayer()->addListener(&m_reports->getHandler());

    VyxPlayerControlI* player = m_playbackManager->getControl();
    m_engineControl = std::make_unique<VyxUserControlEngine>(m_topRender.get());
    m_controlParameter = std::make_unique<VyxUserControlParameter>(player, m_playbackManager->getParameter());
    m_controlProject = std::make_unique<VyxUserControlProject>(player);
    m_controlPage = std::make_unique<VyxUserControlPage>(player);
    m_userReport = std::make_unique<VyxUserReport>(m_reports.get());
    m_stackFactory = std::make_unique<VyxUserPlaybackStackFactory>(*m_topRender, *m_resourceManager);
    m_started = true;
}

// A new block size or sample rate needs releaseResources first, as an engine already prepared
// refuses the call.
void VyxEngine::prepareToPlay(int blockSize, double sampleRate) {
    VyxScopedLock lock(m_lock);
    if (!m_started || m_prepared) {
        renderError("prepareToPlay called before startup or called twice without release resources!!!");
        return;
    }
    std::ostringstream text;
    text << "Engine Prepare To Play:"
         << "buffer size:" << blockSize << "sample rate:" << sampleRate;
    userInfo(text.str());

    m_topRender->prepareToPlay(blockSize, sampleRate);
    if (m_renderWorker) {
        m_renderWorker->prepareToPlay(blockSize, sampleRate);
        m_renderWorker->trigger();
    }
    m_prepared = true;
    m_firstPullTraced.store(false);
    // Opened last, so a pull cannot get in before the top render and the worker are prepared.
    m_pullGate.open();
}

void VyxEngine::releaseResources() {
    VyxScopedLock lock(m_lock);
    releaseResourcesLocked();
}

// The caller holds m_lock. The gate closes first, so that pulls are shut out before the worker and
// the top render give up their resources.
void VyxEngine::releaseResourcesLocked() {
    if (!m_started || !m_prepared) {
        renderError("releaseResources called before startup and prepare!!!");
        return;
    }
    userInfo("Engine Release resources:");
    m_pullGate.close();
    if (m_renderWorker) m_renderWorker->releaseResources();
    m_topRender->releaseResources();
    m_prepared = false;
}

void VyxEngine::shutDown() {
    VyxScopedLock lock(m_lock);
    shutDownLocked();
}

// The caller holds m_lock. Parts go before those they refer to, which puts the top render near the
// end. An engine that is still prepared may be shut down directly, since the gate is closed here
// as well.
void VyxEngine::shutDownLocked() {
    userInfo("Engine ShutDown");
    if (!m_started) {
        renderError("shutDown called without startup!!!");
        return;
    }
    // No pull may be inside the render side that goes away below.
    m_pullGate.close();
    // These were given plain pointers to the top render, the player or the registry, so they go
    // before them. Pointers that clients got from the matching getters are dead from here on.
    m_engineControl.reset();
    m_controlParameter.reset();
    m_controlProject.reset();
    m_controlPage.reset();
    m_userReport.reset();

    // Taken off the player while both still exist; otherwise the player could call a handler that
    // is gone.
    m_playbackManager->getPlayer()->removeListener(&m_reports->getHandler());
    m_reports.reset();

    m_playbackManager->deInit();
    m_playbackManager.reset();

    m_stackFactory.reset();

    // The worker was given the top render's address, so it is stopped and destroyed before the top
    // render.
    if (m_renderWorker) {
        m_renderWorker->stop();
        m_renderWorker.reset();
    }
    m_topRender.reset();
    if (VyxReaderPoolSingelton::instance() != nullptr) VyxReaderPoolSingelton::destroy();

    deInitLog();
    // Nothing is left to pull from, prepared or not.
    m_prepared = false;
    m_started = false;
}

// Runs without m_lock; the entry lasts until the return, and shutDownLocked relies on the gate to
// keep pulls out of what it destroys. A closed gate, a null array or a count below 1 returns 0.
int VyxEngine::getAudioBuffer(int channels, float** channelData, int frames) {
    VyxScopedEntry entry(m_pullGate);
    if (!entry.entered()) {
        // Only a caller that ignores the life cycle gets here; the interface never does.
        VYX_RENDERclient->traces(
            VyxSeverity::Warning,
            "!Critical! Get audio buffer calls, before startup and  prepare, should be prevented!!!");
        return 0;
    }
    if (channelData == nullptr || channels <= 0 || frames <= 0) return 0;
    VyxAudioBuffer<float> buffer(channelData, channels, frames);
    if (!m_renderWorker) return m_topRender->read(buffer);
    // The exchange lets one pull per preparation through to the trace, even if two threads pull at
    // once; prepareToPlay sets the flag back.
    if (!m_firstPullTraced.exchange(true))
        m_renderWorker->traceLater(VYX_USERclient, VyxSeverity::Info,
                                   "Engine getAudioBuffer from device called with buffer size:", frames);
    return m_renderWorker->read(buffer);
}

// ---- trace channels ----

void VyxEngine::initLog() {
    // Each startUp puts the levels back to these defaults, so a setLogLevel made before it is
    // lost.
    for (VyxTraceClient* client : kLogClients) VyxTrace::install(client);
    for (VyxTraceClient* client : kLogClients)
        client->setLevel(client == VYX_MEASSUREclient ? VyxSeverity::Info : VyxSeverity::Debug);
}

// The device and platform channels stay installed after a shutdown.
void VyxEngine::deInitLog() {
    for (VyxTraceClient* client : kLogClients)
        if (client != VYX_DEVICEclient && client != VYX_PLATFORMclient) VyxTrace::deinstall(client);
    VyxTracer::clear();
}

// Levels outside 0 to 5 are ignored. The network, platform, measure, API and preview player
// channels are not in kLevelClients, so this call does not reach them.
void VyxEngine::setLogLevel(int level) {
    VyxScopedLock lock(m_lock);
    if (level < 0 || level > 5) return;
    for (VyxTraceClient* client : kLevelClients) client->setLevel(static_cast<VyxSeverity>(level));
}

// ---- access ----

void VyxEngine::addResourceProvider(VyxResourceProvider* provider) {
    // Needs no startUp, since the resource manager exists from the constructor on.
    VyxScopedLock lock(m_lock);
    if (m_resourceManager) m_resourceManager->getWorker().installProvider(provider);
}

int VyxEngine::getNumChannels() const {
    VyxScopedLock lock(m_lock);
    return m_channels;
}

bool VyxEngine::isStarted() const {
    VyxScopedLock lock(m_lock);
    return m_started;
}

bool VyxEngine::isPrepared() const {
    VyxScopedLock lock(m_lock);
    return m_prepared;
}

// Like the getters below, returns null before startUp and after shutDown. The lock covers reading
// the pointer, not its use, so the caller must be done with the object before shutDown destroys
// it.
VyxUserPlaybackStackFactory* VyxEngine::getUserStackFactory() const {
    VyxScopedLock lock(m_lock);
    return m_stackFactory.get();
}

VyxUserControlEngineI* VyxEngine::getEngineControl() const {
    VyxScopedLock lock(m_lock);
    return m_engineControl.get();
}

VyxPlaybackManager* VyxEngine::getPlaybackManager() const {
    VyxScopedLock lock(m_lock);
    return m_playbackManager.get();
}

VyxUserControlParameter* VyxEngine::getUserPlaybackParameter() const {
    VyxScopedLock lock(m_lock);
    return m_controlParameter.get();
}

VyxUserReport* VyxEngine::getUserPlaybackReport() const {
    VyxScopedLock lock(m_lock);
    return m_userReport.get();
}

VyxUserControlProject* VyxEngine::getUserControlProject() const {
    VyxScopedLock lock(m_lock);
    return m_controlProject.get();
}

VyxUserControlPage* VyxEngine::getUserControlPage() const {
    VyxScopedLock lock(m_lock);
    return m_controlPage.get();
}

VyxTopRender* VyxEngine::getTopRender() const {
    VyxScopedLock lock(m_lock);
    return m_topRender.get();
}

}  // namespace Vyx::Cre
