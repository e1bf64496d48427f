// The developer music player on the real engine, heard through SDL's disk driver: a demo
// track of the generated universe is played from the player's list, its chord is in the
// captured output, and a second tap stops it at once.

#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/vyx_engine.h"
#include "catalogue/alias_repository.h"
#include "devtools/play_music.h"
#include "fake_asset_file_manager.h"
#include "integration/disk_engine_fixture.h"
#include "selection_fakes.h"
#include "soundboard/music_playback_service.h"
#include "soundboard_test_support.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class PlayMusicIntegration : public DiskEngineTest {
protected:
    void TearDown() override {
        player.reset();
        settle();
        DiskEngineTest::TearDown();
    }

    // Unpacks the music package of the generated universe whose description begins with
    // `title` into the private content folder, under its asset id, and returns its alias.
    std::optional<Alias> unpackMusic(const std::string& universe, const std::string& title) {
        for (const fs::directory_entry& entry : fs::directory_iterator(universe + "/import")) {
            const std::string scratch = home + "/unpack/" + entry.path().stem().string();
            fs::create_directories(scratch);
            if (QProcess::execute("unzip", {"-q", "-o", QString::fromStdString(entry.path().string()), "-d",
                                            QString::fromStdString(scratch)}) != 0) {
                continue;
            }
            for (const fs::directory_entry& file : fs::directory_iterator(scratch)) {
                if (file.path().extension() != ".lwasset") continue;
                std::ifstream in(file.path());
                const OrderedJson descriptor = OrderedJson::parse(in);
                if (!descriptor.contains("music") ||
                    descriptor["music"].value("description", "").rfind(title + ",", 0) != 0) {
                    continue;
                }
                const std::string assetName = file.path().stem().string();
                MusicAsset asset = MusicAsset::fromJson(descriptor);
                // Without a backend variant id the title counts as privately imported.
                fs::create_directories(content + "/private");
                fs::copy(scratch, content + "/private/" + asset.id().text(), fs::copy_options::recursive);
                asset = asset.copyWith(AssetVariantChanges{.assetName = assetName});
                AliasModel model(assetName, title, std::nullopt, {"aliasProductionCode=" + title});
                return Alias(std::move(model), std::make_shared<const MusicAsset>(std::move(asset)));
            }
        }
        return std::nullopt;
    }

    std::shared_ptr<PlayMusicController> player;
};

TEST_F(PlayMusicIntegration, ATappedDemoTrackIsHeardAndASecondTapStopsIt) {
    // The build's demo universe, only read: its packages are unpacked below home.
    const std::string universe = LW_DEMO_UNIVERSE;
    ASSERT_TRUE(demoUniverseIsBuilt());
    // Sailing Home opens on C major (C3 G3 E4); E4 is the chord's highest tone.
    const std::optional<Alias> sailing = unpackMusic(universe, "Sailing Home");
    ASSERT_TRUE(sailing);
    startEngine(std::make_shared<FolderAssetFileManager>(content));

    auto store = std::make_shared<LinkedKeyedAliasStore>();
    store->aliases.insert_or_assign("Sailing Home", *sailing);
    const VyxPlaybackStackPtr stack = VyxEngine::instance().playbackStackFactory.get(PlaybackStackNames::music);
    ASSERT_TRUE(stack);
    player = std::make_shared<PlayMusicController>(
        std::make_shared<AliasRepository>(store), std::make_shared<MusicPlaybackFactory>(stack),
        std::make_shared<RecoverService>(std::make_shared<MemorySnapshotPreference>()), TargetCurves::defaults(),
        std::make_shared<PlaybackLevelsSmoother>(), AppPlaybackConfig::defaults());
    Task<void> list = player->loadMusic();
    ASSERT_TRUE(runUntil([&] { return list.isDone(); }, 10s));
    list.result();
    ASSERT_EQ(player->musicAliases().size(), 1u);
    const std::string code = player->musicAliases()[0].model().aliasProductionCode();

    runFor(500ms);
    const std::size_t tapped = readMono().size();
    Task<void> play = player->playOrPause(code);
    ASSERT_TRUE(runUntil([&] { return play.isDone(); }, 30s));
    play.result();
    ASSERT_EQ(player->selectedCode(), code);
    ASSERT_EQ(player->loadedPages().size(), 1u);
    const std::shared_ptr<VyxPagePlayback> playback = player->playingMusic()->playback();
    ASSERT_TRUE(playback);
    EXPECT_TRUE(runUntil([&] { return playback->state() == VyxPlaybackState::playing; }, 10s));
    runFor(3000ms);

    const std::size_t paused = readMono().size();
    Task<void> pause = player->playOrPause(code);
    ASSERT_TRUE(runUntil([&] { return pause.isDone(); }, 10s));
    pause.result();
    EXPECT_FALSE(player->selectedCode());
    // Stopped at once (fade 0), and destroyed by its watch once it has reported the stop.
    EXPECT_TRUE(runUntil([&] { return !player->lastSelectedMusic()->playback(); }, 10s));
    runFor(1000ms);

    const std::vector<float> mono = readMono();
    const double rate = 48000.0;
    const std::size_t window = 24000;  // half a second
    ASSERT_GT(paused, tapped + window * 4);
    ASSERT_GT(mono.size(), paused + window * 2);
    const double e4 = midiFrequency(64);
    const double silence = toneEnergy(mono, tapped > window ? tapped - window : 0, window, e4, rate);
    double heard = 0.0;
    int windows = 0;
    for (std::size_t from = tapped + window; from + window <= paused; from += window, ++windows) {
        heard = std::max(heard, toneEnergy(mono, from, window, e4, rate));
    }
    ASSERT_GT(windows, 0);
    const double after = toneEnergy(mono, mono.size() - window, window, e4, rate);
    EXPECT_GT(heard, 1e-6) << "the chord is heard";
    EXPECT_GT(heard, 100.0 * silence) << "nothing before the tap";
    EXPECT_GT(heard, 100.0 * after) << "the second tap stops it at once";
}

}  // namespace
}  // namespace lw::test
