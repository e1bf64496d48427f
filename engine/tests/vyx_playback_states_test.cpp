/*
 * Checks the store that keeps one state record for each playback and collects the differences
 * between old and new records. Storing or removing only queues a change; commitStates() empties
 * the queue and, when given true, reports the changes to the listeners in order.
 */
#include "control/vyx_playback_states.h"

#include <gtest/gtest.h>

namespace Vyx::Cre {
namespace {

class StateRecorder : public VyxPlaybackStates::VyxListener {
public:
    void playbackStateChanged(VyxPlaybackStates*, const VyxPlaybackI* playback, const VyxPlaybackState& oldState,
                              const VyxPlaybackState& newState) override {
        changes.push_back({playback, oldState, newState});
    }
    std::vector<VyxPlaybackStates::Change> changes;
};

// Makes distinct addresses, 0x1000 for 1 and 0x2000 for 2, that serve only as keys. No object lies
// behind them, so they must not be dereferenced.
const VyxPlaybackI* playback(int n) {
    return reinterpret_cast<const VyxPlaybackI*>(static_cast<uintptr_t>(0x1000 * n));
}

TEST(PlaybackStatesTest, UnknownPlaybackReadsTheDefaultRecord) {
    VyxPlaybackStates states;
    const VyxPlaybackState state = states.getState(playback(1));
    EXPECT_EQ(state, VyxPlaybackState());
    EXPECT_EQ(state.samplePosition, kVyxRenderUndefined);
    EXPECT_EQ(state.transition.type, VyxTransition::Instant);
    EXPECT_TRUE(state.transition.fast);
}

TEST(PlaybackStatesTest, ChangesAreBatchedAndReportedOnCommit) {
    VyxPlaybackStates states;
    StateRecorder recorder;
    states.addListener(&recorder);
    states.addListener(&recorder);
    VyxPlaybackState playing;
    playing.playState = 2;
    playing.selected = true;
    states.storeState(playback(1), playing);
    states.storeState(playback(1), playing);  // the same again: no change
    states.removeState(playback(2));          // nothing stored: nothing recorded
    states.removeState(playback(1));
    EXPECT_TRUE(recorder.changes.empty());
    // The store and the later removal stay two separate changes, although together they lead back
    // to the default record.
    ASSERT_EQ(states.getPendingChanges().size(), 2u);

    states.commitStates(true);
    // Two and not four, since the recorder was added twice but is told once.
    ASSERT_EQ(recorder.changes.size(), 2u);
    EXPECT_EQ(recorder.changes[0].oldState, VyxPlaybackState());
    EXPECT_EQ(recorder.changes[0].newState, playing);
    EXPECT_EQ(recorder.changes[1].oldState, playing);
    EXPECT_EQ(recorder.changes[1].newState, VyxPlaybackState());
    EXPECT_TRUE(states.getPendingChanges().empty());

    // Committed without telling: forgotten.
    states.storeState(playback(3), playing);
    states.commitStates(false);
    // This commit has nothing left to report, which shows that commitStates(false) drops its
    // changes instead of keeping them for later.
    states.commitStates(true);
    EXPECT_EQ(recorder.changes.size(), 2u);

    states.removeListener(&recorder);
    states.storeState(playback(4), playing);
    states.commitStates(true);
    EXPECT_EQ(recorder.changes.size(), 2u);
}

TEST(PlaybackStatesTest, EveryFieldCountsAsAChange) {
    struct Case {
        const char* name;
        void (*change)(VyxPlaybackState&);
    };
    // Each entry alters one field of a default record. If the comparison missed that field, the
    // record would equal the default and no change would be queued. Position 0 counts as a change
    // because the default is undefined, not 0.
    const Case cases[] = {
        {"prepared", [](VyxPlaybackState& s) { s.prepared = true; }},
        {"fade", [](VyxPlaybackState& s) { s.transition.fadeMs = 5; }},
        {"retrigger", [](VyxPlaybackState& s) { s.transition.retrigger = true; }},
        {"value", [](VyxPlaybackState& s) { s.value = 1; }},
        {"flag", [](VyxPlaybackState& s) { s.flag = true; }},
        {"position", [](VyxPlaybackState& s) { s.samplePosition = 0; }},
    };
    for (const Case& c : cases) {
        VyxPlaybackStates states;
        VyxPlaybackState state;
        c.change(state);
        states.storeState(playback(1), state);
        EXPECT_EQ(states.getPendingChanges().size(), 1u) << c.name;
    }
}

}  // namespace
}  // namespace Vyx::Cre
