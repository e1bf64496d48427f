#pragma once

// Developer routine that drives one playback stack's player through ten cycles of
// load project, create its playback, select the first page, destroy the playback,
// unload the project, and traces how long each step took on VYX_TEST.
//
// Threads: runs on the caller's thread and blocks it. Load results arrive on the
// engine's resource worker; removals inside removeProject on the caller's thread.
// The listener stores the reported model before it clears the waiting flag, so the
// waiting thread always sees the model of the report that released it. Every wait
// gives up after kWaitLimitMs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "control/vyx_player_control.h"
#include "selftest/vyx_test_entry.h"

namespace Vyx::Cre {

class VyxBase;

class VyxLoadTest : public VyxPlayerControlI::VyxListener {
public:
    static constexpr const char* kProjectId = "DNPO0a_c";
    static constexpr int32_t kWaitLimitMs = 30000;

    explicit VyxLoadTest(VyxPlayerControlI& player) : m_player(player) {}

    // One cycle. A cycle whose load brings no project traces that it was skipped.
    void test();

    std::shared_ptr<VyxBase> getModel() const;
    void releaseModel();

    void playbackLoadProjectLoaded(bool loaded, const std::shared_ptr<VyxBase>& model) override;
    void playbackLoadProjectError(const std::string& projectId, const std::string& error) override;
    void playbackLoadPagesLoaded(bool, const std::vector<std::shared_ptr<VyxPage>>&) override {}
    void playbackLoadPagesError(const VyxFailedPages&) override {}
    void playbackLoadProjectPagesLoaded(bool, const std::string&, const std::shared_ptr<VyxProject>&) override {}
    void playbackLoadProjectPagesError(const std::string&, const std::string&) override {}
    void playbackChanged(const VyxPlaybackI*) override {}
    void playbackSelectionChanged(const VyxPlaybackI*, bool) override {}

private:
    // Polls every millisecond until a report cleared the flag; false after the limit.
    bool waitForAnswer();

    VyxPlayerControlI& m_player;
    std::atomic<bool> m_waiting{true};
    mutable std::mutex m_modelLock;
    std::shared_ptr<VyxBase> m_model;
};

// Ten cycles, two seconds apart, between "Test loadTest start" and "Test loadTest end".
extern "C" VYX_TEST_ENTRY void loadTest(VyxPlayerControlI* player);

}  // namespace Vyx::Cre
