/*
 * Times ten rounds of loading a project, creating, selecting and destroying its playback, and
 * unloading it, with one trace line per step. The player answers load and unload through listener
 * callbacks, while the test polls a flag on the calling thread. The flag is raised before each
 * request and lowered by the answer; the model travels beside it under a lock.
 */
#include "selftest/vyx_load_test.h"

#include "foundation/vyx_log_defines.h"
#include "foundation/vyx_stop_watch.h"
#include "foundation/vyx_thread.h"
#include "model/vyx_base.h"
#include "render/vyx_playback.h"

namespace Vyx::Cre {

namespace {

constexpr int kCycles = 10;
constexpr int kPauseMs = 2000;
constexpr int kSelectFadeMs = 1000;

void info(const std::string& line) { VYX_TESTclient->traces(VyxSeverity::Info, line); }

void warning(const std::string& line) { VYX_TESTclient->traces(VyxSeverity::Warning, line); }

}  // namespace

void VyxLoadTest::playbackLoadProjectLoaded(bool, const std::shared_ptr<VyxBase>& model) {
    {
        std::lock_guard lock(m_modelLock);
        if (model && model->getType() == VyxBase::Type::Project)
            m_model = model;
        else
            m_model.reset();
    }
    // Lowered only after the model is stored: the release pairs with the acquire in
    // waitForAnswer(), so a waiter that sees false also finds the new model.
    m_waiting.store(false, std::memory_order_release);
}

void VyxLoadTest::playbackLoadProjectError(const std::string&, const std::string&) {
    // Leaves the model as it is; after a failed load it is still null, and test() skips the cycle.
    m_waiting.store(false, std::memory_order_release);
}

std::shared_ptr<VyxBase> VyxLoadTest::getModel() const {
    std::lock_guard lock(m_modelLock);
    return m_model;
}

void VyxLoadTest::releaseModel() {
    std::lock_guard lock(m_modelLock);
    m_model.reset();
}

bool VyxLoadTest::waitForAnswer() {
    // Counts sleeps of 1 ms rather than clock time, so the real wait can exceed the limit.
    for (int waited = 0; m_waiting.load(std::memory_order_acquire); ++waited) {
        if (waited >= kWaitLimitMs) {
            warning("Test loadTest no answer of the player within " + std::to_string(kWaitLimitMs) + " ms");
            m_waiting.store(false, std::memory_order_release);
            return false;
        }
        VyxThread::sleep(1);
    }
    return true;
}

void VyxLoadTest::test() {
    VyxStopWatch watch;

    m_waiting.store(true, std::memory_order_release);
    // A refused request is taken to bring no answer, so the flag is lowered here instead of
    // waiting out the limit.
    if (!m_player.loadProjectAsync(kProjectId)) m_waiting.store(false, std::memory_order_release);
    waitForAnswer();
    info("Loading Model: Time[ms]:" + std::to_string(watch.sinceStart()));

    // Without a project there is nothing to play, and an unload would never be
    // answered: the rest of the cycle is left out.
    const std::shared_ptr<VyxBase> model = getModel();
    if (!model) {
        warning("Test loadTest no project model, cycle skipped");
        return;
    }

    watch.start();
    VyxPlaybackI* playback = m_player.createPlayback(model->getUuid(), true, false);
    const size_t pages = playback != nullptr ? playback->count() : 0;
    info("Create Playback Object for Pages:" + std::to_string(pages) +
         " Time[ms]:" + std::to_string(watch.sinceStart()));

    watch.start();
    // pages is above 0 only when playback is not null, so at(0) is reached only with a valid
    // object.
    const bool selected = pages > 0 && m_player.selectPageInstant(playback->at(0), true, kSelectFadeMs);
    info("Playback Selected:" + std::to_string(selected ? 1 : 0) +
         " Time[us]:" + std::to_string(watch.sinceStartMicroSeconds()));

    watch.start();
    const bool destroyed = m_player.destroyPlayback(&playback);
    playback = nullptr;
    info("Playback Destroy:" + std::to_string(destroyed ? 1 : 0) +
         " Time[us]:" + std::to_string(watch.sinceStartMicroSeconds()));

    watch.start();
    // Raised before the request, because an answer that came first would otherwise be overwritten
    // and then waited for in vain.
    m_waiting.store(true, std::memory_order_release);
    m_player.removeProject(std::string(kProjectId));
    waitForAnswer();
    info("Unload Model: Time[us]:" + std::to_string(watch.sinceStartMicroSeconds()));
}

void loadTest(VyxPlayerControlI* player) {
    info("Test loadTest start");
    if (player != nullptr) {
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            // A new object per cycle, so no model or flag carries over.
            VyxLoadTest test(*player);
            player->addListener(&test);
            test.test();
            VyxThread::sleep(kPauseMs);
            // The player holds the address of test, so it must be removed before the object leaves
            // scope.
            player->removeListener(&test);
            test.releaseModel();
        }
    }
    info("Test loadTest end");
}

}  // namespace Vyx::Cre
