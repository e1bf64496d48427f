// The location road on the real engine and plug-in, bound by name as in the product, with
// SDL's disk driver capturing what is heard. The content is the generated demo universe:
// its location packages are unpacked into the content folder, two of its locations (in
// distinct keys) fill a preset's first two slots, and the captured output must carry the
// first location's key while it is heard and the second one's after the tap.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "bridge/vyx_engine.h"
#include "bridge/vyx_integration_service.h"
#include "bridge/vyx_method_channels.h"
#include "bridge/vyx_native_api.h"
#include "bridge/vyx_platform.h"
#include "catalogue/alias_repository.h"
#include "catalogue/alias_views.h"
#include "fake_asset_file_manager.h"
#include "integration/disk_engine_fixture.h"
#include "screens/soundboard_screen.h"
#include "soundboard/load_asset_strategy.h"
#include "soundboard/local_selection_bloc.h"
#include "soundboard_screen_fakes.h"
#include "soundboard_test_support.h"
#include "test_support.h"
#include "vyx_bridge/vyx_bridge.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What unpack hands back: the alias a Local is built from, and the path of the model file in the
// content folder that LoadProject takes. When nothing was found the alias holds no asset and the
// path is empty.
struct UnpackedLocation {
    Alias alias;
    std::string modelPath;
};

// Adds to the disk engine fixture what both tests need: unpacking by display name, and the objects
// that hold playbacks, which must go before the engine does.
class SoundboardLocationIntegration : public DiskEngineTest {
protected:
    // Fixture members are destroyed only after TearDown returns, so without these explicit
    // releases the bloc and the locals would still exist while the base class tears down. The bloc
    // goes first, since it was built on a repository of the same locals.
    void TearDown() override {
        bloc.reset();
        locals.clear();
        DiskEngineTest::TearDown();
    }

    // Unpacks every location package of the generated universe into the content folder,
    // under its asset id, and returns the one with that display name.
    UnpackedLocation unpack(const std::string& universe, const std::string& displayName) {
        // Directory order is unspecified and the first match is returned, so display names have to
        // be unique within the universe.
        for (const fs::directory_entry& entry : fs::directory_iterator(universe + "/import")) {
            // One scratch folder per package keeps descriptors of different packages apart. The
            // second call of a test unpacks into the same folders again; -o makes unzip overwrite
            // instead of asking, which would block the run.
            const std::string scratch = home + "/unpack/" + entry.path().stem().string();
            fs::create_directories(scratch);
            if (QProcess::execute("unzip", {"-q", "-o", QString::fromStdString(entry.path().string()), "-d",
                                            QString::fromStdString(scratch)}) != 0) {
                // QProcess::execute also returns a negative value when unzip cannot be started or
                // crashes. That package is passed over, and if none can be unpacked the failure at
                // the end reports it.
                continue;
            }
            for (const fs::directory_entry& file : fs::directory_iterator(scratch)) {
                if (file.path().extension() != ".lwasset") {
                    continue;
                }
                std::ifstream in(file.path());
                const OrderedJson descriptor = OrderedJson::parse(in);
                // The test for "local" comes first: the descriptor is const, so indexing a missing
                // key could not create it. Descriptors of other kinds are skipped here.
                if (!descriptor.contains("local") || descriptor["local"]["defaultDisplayName"] != displayName) {
                    continue;
                }
                // The descriptor and its model share a stem: x.lwasset gives the asset name x and
                // the model path content/id/x.vyxmodel.
                const std::string assetName = file.path().stem().string();
                LocalAsset asset = LocalAsset::fromJson(descriptor);
                const std::string id = asset.id().text();
                // The whole folder is copied, subfolders included, so files beside the model keep
                // their relative places. Without an overwrite option fs::copy throws on a file
                // that already exists, so a test can unpack a given location only once.
                fs::copy(scratch, content + "/" + id, fs::copy_options::recursive);
                AliasModel model(assetName, displayName, std::nullopt, {"aliasProductionCode=" + displayName});
                asset = asset.copyWith(AssetVariantChanges{.assetName = assetName});
                return UnpackedLocation{Alias(std::move(model), std::make_shared<const LocalAsset>(std::move(asset))),
                                        content + "/" + id + "/" + assetName + ".vyxmodel"};
            }
        }
        // ASSERT macros return void and cannot be used in a function with a result, so the failure
        // is only recorded here. The caller's check of av() is what ends the test.
        ADD_FAILURE() << "no location " << displayName << " in the generated universe";
        return UnpackedLocation{Alias(AliasModel("", "", std::nullopt, {}), nullptr), ""};
    }

    // Harbour is at position 0 and Forest at position 1 in both tests, whatever button index each
    // one has.
    std::vector<LocalPtr> locals;
    // Set only by the tap test; in the screen test the selection belongs to the screen's body.
    std::unique_ptr<LocalSelectionBloc> bloc;
};

// Answers from a list given at construction and loads nothing. That is enough because the test
// loads the projects itself through LoadProject before the bloc exists, so the page methods can
// return empty lists or plain success.
class FixedLocals : public ILocationAssetMetadataRepository {
public:
    explicit FixedLocals(std::vector<LocalPtr> locals) : m_locals(std::move(locals)) {}
    const std::vector<LocalPtr>& locals() const override { return m_locals; }
    // Looks up by button index, not by position in the list. An index no local has gives null, and
    // with duplicates the first one wins.
    LocalPtr localAtButtonLocation(std::int64_t index) const override {
        for (const LocalPtr& local : m_locals) {
            if (local->buttonIndex() == index) {
                return local;
            }
        }
        return nullptr;
    }
    Task<std::vector<LocalPtr>> loadLocals(std::vector<LocalConfig>) override { co_return m_locals; }
    Task<std::vector<VyxPageLocation>> getPageLocations(std::vector<std::string>) override {
        co_return std::vector<VyxPageLocation>{};
    }
    Task<std::vector<std::shared_ptr<VyxPage>>> loadPages(std::vector<VyxPageLocation>) override {
        co_return std::vector<std::shared_ptr<VyxPage>>{};
    }
    std::vector<std::shared_ptr<VyxPage>> loadedPages() const override { return {}; }
    Task<bool> reloadPages(std::vector<VyxPageLocation>) override { co_return true; }
    Task<bool> unloadPages() override { co_return true; }
    void resetErrors() override {}

private:
    // Shared pointers to the very objects the test holds, so a playback the bloc starts can be
    // watched through locals[0].
    std::vector<LocalPtr> m_locals;
};

TEST_F(SoundboardLocationIntegration, TapMovesTheHeardKeyFromTheFirstLocationToTheSecond) {
    // The build's demo universe, only read: its packages are unpacked below home.
    const std::string universe = LW_DEMO_UNIVERSE;
    ASSERT_TRUE(demoUniverseIsBuilt());
    // Harbour is in D (root note 50), Forest in G (55): neither key's root is in the other's
    // relaxed chord.
    const UnpackedLocation harbour = unpack(universe, "Harbour");
    const UnpackedLocation forest = unpack(universe, "Forest");
    ASSERT_TRUE(harbour.alias.av() && forest.alias.av());

    startEngine(std::make_shared<FolderAssetFileManager>(content));

    LoadProject loader(PlaybackStackNames::locals);
    Task<std::vector<std::shared_ptr<VyxProject>>> load =
        loader.load({VyxPageLocation{harbour.modelPath, VyxUuid()}, VyxPageLocation{forest.modelPath, VyxUuid()}});
    // The task completes through work done in the event loop, so the loop has to run here before
    // result() may be read.
    ASSERT_TRUE(runUntil([&] { return load.isDone(); }));
    ASSERT_EQ(load.result().size(), 2u);

    locals = {std::make_shared<Local>(LocalConfig("Harbour", 0), LocalAlias::fromAlias(harbour.alias)),
              std::make_shared<Local>(LocalConfig("Forest", 1), LocalAlias::fromAlias(forest.alias))};
    auto repository = std::make_shared<FixedLocals>(locals);
    SituationRepository situations;
    // Short fades keep the run short; the road is the same.
    AppPlaybackConfig config(AppPlaybackDecisiveTransitionsConfig{300}, AppPlaybackIndecisiveTransitionsConfig{},
                             AppPlaybackShuffleConfig::defaults(), AppPlaybackSmoothingConfig{},
                             AppPlaybackStackVolumeConfig{}, AppPlaybackMaxAmountConfig{});
    bloc = std::make_unique<LocalSelectionBloc>(
        LocalSelectionBloc::initialStateFromSnapshot(RecoverSnapshot{}, *repository, situations), repository,
        std::make_shared<LocalsPlaybackFactory>(), config, nullptr, TargetCurves::defaults());

    // The number of samples captured so far serves as the time mark: at 48000 per second, 120000
    // samples mean 2.5 s. It is taken before the event is added, so that everything before the
    // mark is the first location alone.
    const auto tapAt = [&] { return readMono().size(); };
    bloc->add(LocalSelectionPlaybackStatePlayed());
    ASSERT_TRUE(runUntil([&] {
        // There is no playback until the bloc has created one, hence the null check before its
        // state is read.
        auto playback = locals[0]->playbackFor(*situations.situation(SituationId::relaxed));
        return playback && playback->state() == VyxPlaybackState::playing;
    }));
    // Leaves more than the one second of sound before the tap that the size check below asks for.
    runFor(2500ms);
    const std::size_t tapped = tapAt();
    bloc->add(LocalSelectionDecisivelySelected(locals[1]));
    runFor(3000ms);
    EXPECT_TRUE(runUntil([&] {
        auto playback = locals[0]->playbackFor(*situations.situation(SituationId::relaxed));
        return !playback;  // stopped after its fade and destroyed 1500 ms later
    }));

    const std::vector<float> mono = readMono();
    const double rate = 48000.0;
    const std::size_t window = 24000;  // half a second
    // The sizes are unsigned: with fewer than 24000 samples before the tap, tapped - window would
    // wrap to a huge index. The next check leaves room for at least three whole windows after the
    // tap.
    ASSERT_GT(tapped, window * 2);
    ASSERT_GT(mono.size(), tapped + window * 4);
    // In equal temperament with A at 440 Hz these are about 146.8 and 196.0 Hz, so half a second
    // holds some 73 and 98 periods.
    const double d = midiFrequency(50);
    const double g = midiFrequency(55);
    const std::size_t before = tapped - window;
    // D is the fifth of Forest's G chord, so D's level after the tap says nothing about
    // Harbour. G, absent from Harbour's D chord, shows Forest is heard: its mean level over
    // every half second after the tap's fade.
    const double dBefore = toneEnergy(mono, before, window, d, rate);
    const double gBefore = toneEnergy(mono, before, window, g, rate);
    double gAfter = 0.0;
    int windows = 0;
    // Starts one window late to leave out the fade and drops an incomplete last window. With
    // tapped at 120000 and 264000 samples in all, the windows start at 144000, 168000, 192000,
    // 216000 and 240000, five in number.
    for (std::size_t from = tapped + window; from + window <= mono.size(); from += window, ++windows) {
        gAfter += toneEnergy(mono, from, window, g, rate);
    }
    ASSERT_GT(windows, 0);
    gAfter /= windows;
    // Both expectations use G before the tap as the baseline, so they compare ratios and do not
    // depend on the output's absolute level.
    EXPECT_GT(dBefore, 10.0 * gBefore) << "Harbour's D before the tap";
    EXPECT_GT(gAfter, 10.0 * gBefore) << "Forest's G after the tap";
}

// The same road from the screen: the media session plays, the snapshot's location (Harbour)
// is heard, and a click on the east sector, where Forest sits, brings Forest's key.
TEST_F(SoundboardLocationIntegration, ClickOnTheEastSectorOfTheScreenIsHeard) {
    // The build's demo universe, only read: its packages are unpacked below home.
    const std::string universe = LW_DEMO_UNIVERSE;
    ASSERT_TRUE(demoUniverseIsBuilt());
    const UnpackedLocation harbour = unpack(universe, "Harbour");
    const UnpackedLocation forest = unpack(universe, "Forest");
    ASSERT_TRUE(harbour.alias.av() && forest.alias.av());

    startEngine(std::make_shared<FolderAssetFileManager>(content));
    LoadProject loader(PlaybackStackNames::locals);
    Task<std::vector<std::shared_ptr<VyxProject>>> load =
        loader.load({VyxPageLocation{harbour.modelPath, VyxUuid()}, VyxPageLocation{forest.modelPath, VyxUuid()}});
    ASSERT_TRUE(runUntil([&] { return load.isDone(); }));
    ASSERT_EQ(load.result().size(), 2u);

    // Forest has button index 2 here, not 1 as in the tap test, which puts it on the east sector.
    // Its position in the list is still 1.
    locals = {std::make_shared<Local>(LocalConfig("Harbour", 0, "Harbour"), LocalAlias::fromAlias(harbour.alias)),
              std::make_shared<Local>(LocalConfig("Forest", 2, "Forest"), LocalAlias::fromAlias(forest.alias))};
    auto slots = std::make_shared<SlotLocals>();
    // The screen gets the same Local objects, so the test can follow their playbacks from outside.
    slots->all = locals;

    Log log;
    PresetData::Fields fields;
    fields.id = UuidValue("a0000000-0000-1000-8000-000000000001");
    // The same names and indices as in the locals above; the two lists have to agree.
    fields.locals = {LocalConfig("Harbour", 0, "Harbour"), LocalConfig("Forest", 2, "Forest")};
    fields.tags = {"universe=Demo"};
    const Preset preset{PresetData(std::move(fields))};
    RecoverSnapshot snapshot;
    // The button index of Harbour, which makes it the location heard without any click.
    snapshot.location = 0;
    AudioServicePlatform platform;
    platform.startSession = [] { return DefaultAudioHandler::instance(); };
    platform.prepareArtwork = [] { return std::string(); };
    SoundboardEnvironment env;
    // The selection and the asset metadata are handed over already selected and loaded, so the
    // screen can build its body without a real loading run.
    env.selectionManager = std::make_shared<FakeHolder<SelectionManagerStatePtr>>(
        "SelectionManager", std::make_shared<const SelectionManagerSelectedState>(preset.universe(), preset, snapshot),
        log);
    env.assetMetadata = std::make_shared<FakeHolder<AssetMetadataStatePtr>>(
        "Loader", std::make_shared<const AssetMetadataState>(AssetMetadataState::Kind::loaded), log);
    env.preset = std::make_shared<FakeHolder<PresetStatePtr>>("Preset", nullptr, log);
    env.audioService = std::make_shared<AudioServiceBloc>(platform);
    env.audioService->add(AudioServiceInit());
    // One store backs both the music repository and the alias repository.
    auto aliasStore = std::make_shared<KeyedAliasStore>();
    env.repositories = std::make_shared<AssetMetadataRepositoriesFacade>(
        slots, std::make_shared<NoSounds>(), std::make_shared<NoGlobals>(),
        std::make_shared<MusicAssetMetadataRepository>(aliasStore));
    env.aliases = std::make_shared<AliasRepository>(aliasStore);
    env.locSitMusic = std::make_shared<NoMusicMaps>();
    // Short fades keep the run short; the road is the same.
    env.config = AppPlaybackConfig(AppPlaybackDecisiveTransitionsConfig{300}, AppPlaybackIndecisiveTransitionsConfig{},
                                   AppPlaybackShuffleConfig::defaults(), AppPlaybackSmoothingConfig{},
                                   AppPlaybackStackVolumeConfig{}, AppPlaybackMaxAmountConfig{});
    auto screen = std::make_unique<SoundboardScreen>(env);
    screen->resize(1280, 720);
    screen->show();
    // The loop runs before the body is asked for, so that work queued while the screen was built
    // and shown is done.
    settle();
    ASSERT_NE(screen->body(), nullptr);

    env.audioService->add(AudioServicePlay());
    SituationRepository situations;
    const Situation& relaxed = *situations.situation(SituationId::relaxed);
    ASSERT_TRUE(runUntil([&] {
        auto playback = locals[0]->playbackFor(relaxed);
        return playback && playback->state() == VyxPlaybackState::playing;
    })) << "the snapshot's location plays once the session plays";
    runFor(2500ms);

    auto* east = screen->findChild<WheelSectorButton*>(QStringLiteral("local_ambience_button_east_key"));
    ASSERT_NE(east, nullptr);
    // The cast is unchecked and relies on the sector button being a direct child of the wheel.
    auto* wheel = static_cast<SoundboardControlWheelView*>(east->parentWidget());
    QPointF at;
    // Probes from the centre to the right in steps of one hundredth of the wheel's width until the
    // wheel itself names the east button. For a width of 600 that is 30 to 294 pixels. The null
    // point stands for "not found yet", so the first hit ends the loop.
    for (int step = 5; step < 50 && at.isNull(); ++step) {
        const QPointF p = wheel->wheelRect().center() + QPointF(wheel->wheelRect().width() * step / 100.0, 0);
        if (wheel->sectorAt(p) == east) at = p;
    }
    ASSERT_FALSE(at.isNull());
    const std::size_t tapped = readMono().size();
    // The click goes to the wheel, in the wheel's coordinates, because the point was found with
    // the wheel's own sectorAt.
    QTest::mouseClick(wheel, Qt::LeftButton, {}, at.toPoint());
    runFor(3000ms);
    // Compares pointers, which works because the screen was given this very object.
    EXPECT_EQ(screen->body()->localSelection().state()->local, locals[1]);
    EXPECT_TRUE(runUntil([&] { return !locals[0]->playbackFor(relaxed); }));

    const std::vector<float> mono = readMono();
    const double rate = 48000.0;
    const std::size_t window = 24000;
    ASSERT_GT(tapped, window * 2);
    ASSERT_GT(mono.size(), tapped + window * 4);
    const double d = midiFrequency(50);
    const double g = midiFrequency(55);
    const std::size_t before = tapped - window;
    const double dBefore = toneEnergy(mono, before, window, d, rate);
    const double gBefore = toneEnergy(mono, before, window, g, rate);
    double gAfter = 0.0;
    int windows = 0;
    for (std::size_t from = tapped + window; from + window <= mono.size(); from += window, ++windows) {
        gAfter += toneEnergy(mono, from, window, g, rate);
    }
    // With no window the division below would give NaN, and the comparison would fail without
    // saying why.
    ASSERT_GT(windows, 0);
    gAfter /= windows;
    EXPECT_GT(dBefore, 10.0 * gBefore) << "Harbour's D before the click";
    EXPECT_GT(gAfter, 10.0 * gBefore) << "Forest's G after the click";

    // The screen goes first, while the services in env still exist, and the loop then runs what
    // its destruction queued before the audio service closes. The handler is a process-wide
    // instance, so it is reset to keep this session out of later tests.
    screen.reset();
    settle();
    env.audioService->close();
    DefaultAudioHandler::resetInstance();
}

}  // namespace
}  // namespace lw::test
