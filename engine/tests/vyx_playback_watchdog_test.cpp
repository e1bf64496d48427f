/*
 * Drives the watchdogs with hand-picked times and checks which start and stop events reach a
 * listener. A fake object supplies the positions, update(now) compares them with the time, and a
 * recording listener stores each report for comparison. A single watchdog is tested first, then
 * the collections, and finally the variants that watch a render node.
 */
#include "control/vyx_playback_watchdog.h"

#include <gtest/gtest.h>

#include "model/vyx_model.h"
#include "render/vyx_playback_render_element.h"

namespace Vyx::Cre {
namespace {

// Watched object whose positions a test changes between updates. Both begin undefined, which the
// watchdog treats as not reached at any time.
class Positions : public VyxWatchObjectI {
public:
    uint64_t getStartPosition() override { return start; }
    uint64_t getStopPosition() override { return stop; }
    uint64_t start = kVyxRenderUndefined;
    uint64_t stop = kVyxRenderUndefined;
};

template <typename Object>
class WatchdogReports : public VyxPlaybackWatchDogT<Object>::Listener {
public:
    void playbackWatched(Object* object, uint64_t now, bool started) override {
        seen.push_back({object, now, started});
    }
    struct Seen {
        Object* object;
        uint64_t now;
        bool started;
        // Lets a whole list of reports be compared in one expectation, so order, time and
        // direction are checked together.
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
};

TEST(PlaybackWatchDogTest, ReportsEachNewStartAndStopOnce) {
    Positions positions;
    WatchdogReports<VyxWatchObjectI> reports;
    VyxPlaybackWatchDogV2 watchDog;
    watchDog.update(0);  // nothing watched
    watchDog.install(&positions, &reports);
    EXPECT_EQ(watchDog.getWatchObject(), &positions);
    watchDog.update(100);
    EXPECT_TRUE(reports.seen.empty()) << "undefined positions are never reached";

    positions.start = 200;
    watchDog.update(150);
    EXPECT_TRUE(reports.seen.empty());
    // The start counts as reached when now equals it, so 200 is reported; 300 and 400 add nothing
    // because that start is already known.
    for (uint64_t now : {200u, 300u, 400u}) watchDog.update(now);
    positions.stop = 500;
    // The stop has to be passed, not just reached: 500 is silent, 501 is reported and 600 is a
    // repeat. The report carries the update time 501, not the stop position 500.
    for (uint64_t now : {500u, 501u, 600u}) watchDog.update(now);
    // A start different from the last reported one counts as new, so the same object can be
    // started again.
    positions.start = 700;
    positions.stop = kVyxRenderUndefined;
    watchDog.update(700);
    using Seen = WatchdogReports<VyxWatchObjectI>::Seen;
    EXPECT_EQ(reports.seen,
              (std::vector<Seen>{{&positions, 200, true}, {&positions, 501, false}, {&positions, 700, true}}));

    // A copy starts again from undefined positions; unInstall silences it.
    VyxPlaybackWatchDogV2 copy(watchDog);
    // The copy keeps the object and the listener but forgets what was reported, so the start at
    // 700 is announced again as the fourth entry.
    copy.update(800);
    EXPECT_EQ(reports.seen.size(), 4u);
    copy.unInstall(&positions);
    copy.update(900);
    // Even a direct notification must reach nobody after unInstall.
    copy.notifyStarted(900);
    EXPECT_EQ(reports.seen.size(), 4u);
}

TEST(PlaybackWatchDogTest, CollectionsKeepTheirLastPositions) {
    Positions first, second;
    WatchdogReports<VyxWatchObjectI> reports;
    VyxPlaybackWatchDogsV2 watchDogs;
    first.start = 10;
    second.start = 20;
    watchDogs.installPlayback(&first, &reports);
    watchDogs.installPlayback(&second, &reports);
    // Five updates past both starts give two reports, so each entry remembers what it has
    // announced between updates.
    for (int i = 0; i < 5; ++i) watchDogs.update(30);
    EXPECT_EQ(reports.seen.size(), 2u);
    watchDogs.unInstallPlayback(&first);
    EXPECT_EQ(watchDogs.size(), 1u);
    second.stop = 40;
    watchDogs.update(50);
    ASSERT_EQ(reports.seen.size(), 3u);
    EXPECT_EQ(reports.seen[2].object, &second);
    EXPECT_FALSE(reports.seen[2].started);

    auto model = std::make_shared<VyxPage>();
    VyxPlaybackRenderElement render(model);
    WatchdogReports<VyxPlaybackRenderI> renderReports;
    VyxPlaybackWatchDogsV3 renderWatchDogs;
    // A null object is not stored; the size stays 0.
    renderWatchDogs.installPlayback(nullptr, &renderReports);
    EXPECT_EQ(renderWatchDogs.size(), 0u);
    renderWatchDogs.installPlayback(&render, &renderReports);
    renderWatchDogs.update(100);
    EXPECT_TRUE(renderReports.seen.empty()) << "a node that was never started";
    VyxPlaybackWatchDogV3 single;
    single.install(&render, &renderReports);
    EXPECT_EQ(single.getPlaybackRender(), &render);
}

}  // namespace
}  // namespace Vyx::Cre
