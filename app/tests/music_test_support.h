/*
 * Builds music aliases and runs a MusicPlaybackService over in-memory doubles and a recording
 * engine, so a test can follow a selection down to its playback. The fixture's store feeds the
 * repository, and the service receives that repository, the selection, the smoother and a factory
 * on the "Music" stack. The fixture keeps its own pointers to these, so a test inspects the same
 * objects the service works on. A test calls addMusic and makeService before select, then tick to
 * let time pass and page loads be answered.
 */
#pragma once

// Music for the soundboard's tests: music aliases in the keyed alias store (which also
// answers which music aliases are installed), a music map in memory, a recording levels
// smoother and the list of every soundboard playback that the stop fades out.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/loc_sit_music_repository.h"
#include "soundboard/load_asset_strategy.h"
#include "soundboard/local_selection_bloc.h"
#include "soundboard/music.h"
#include "soundboard/music_playback_service.h"
#include "soundboard/playback_controls_bloc.h"
#include "soundboard_test_support.h"

namespace lw::test {

// Filled by position in braces, so the order of the fields matters; imported comes last so that
// ordinary specs can leave it out.
struct MusicSpec {
    std::string code;       // alias production code
    std::string id;         // asset id
    std::string assetName;  // with its extension, as the descriptor names it
    VyxUuid page;
    bool imported = false;  // a user-imported asset has no backend variant id
};

// The plain code goes only into the "aliasProductionCode=" entry, while the model and the asset
// variant carry it with a prefix. Code "THEME" gives "PC-THEME", the title "Title THEME" and
// "aliasProductionCode=THEME".
inline Alias musicSpecAlias(const MusicSpec& spec, std::vector<Layer> layers = twoPlainLayers()) {
    MusicAssetFields fields;
    fields.id = UuidValue(spec.id);
    if (!spec.imported) {
        fields.vornAssetVariantId = 11;
    }
    fields.vornAssetVariantProductionCode = "PC-" + spec.code;
    fields.pageUuid = UuidValue(spec.page.toString());
    fields.assetName = spec.assetName;
    fields.layers = std::move(layers);
    auto asset = std::make_shared<const MusicAsset>(MusicAsset(fields));
    AliasModel model("PC-" + spec.code, "Title " + spec.code, std::nullopt, {"aliasProductionCode=" + spec.code});
    return Alias(std::move(model), std::move(asset));
}

// Answers the installed music aliases from its own content.
class MusicTestAliasStore : public KeyedAliasStore {
public:
    Task<std::vector<std::string>> getInstalledMusicAliasProductionCodes() override {
        std::vector<std::string> codes;
        for (const auto& [code, alias] : aliases) {
            // The store holds aliases of other kinds too, such as locations; the cast gives null
            // for those and they are left out.
            if (std::dynamic_pointer_cast<const MusicAsset>(alias.av())) {
                codes.push_back(code);
            }
        }
        co_return codes;
    }
};

class MusicTestMapRepository : public ILocSitMusicRepository {
public:
    std::vector<LocSitMusicMap> entries;

    // Adds one entry per title in the given order; a repeated title is kept twice and an empty
    // list adds nothing.
    void add(const std::string& location, const std::string& situation, const std::vector<std::string>& musics) {
        for (const std::string& music : musics) {
            LocSitMusicMap entry;
            entry.locationAliasProductionCode = location;
            entry.situation = situation;
            entry.musicAliasProductionCode = music;
            entries.push_back(entry);
        }
    }
    // Both names must match exactly. Matches come back in the order they were added, and a pair
    // without entries gives an empty list.
    Task<std::vector<LocSitMusicMap>> getMusicPlayList(std::string location, std::string situation) override {
        std::vector<LocSitMusicMap> found;
        for (const LocSitMusicMap& entry : entries) {
            if (entry.locationAliasProductionCode == location && entry.situation == situation) {
                found.push_back(entry);
            }
        }
        co_return found;
    }
    Task<std::vector<LocSitMusicMap>> getAllMusicMappings() override { co_return entries; }
    Task<void> refresh() override { co_return; }
};

// Only records what it is asked to do: no timer runs and no playback level changes, so a test
// reads the calls from the three public members.
class MusicTestSmoother : public IPlaybackLevelsSmoother {
public:
    struct Reset {
        std::shared_ptr<VyxPagePlayback> playback;
        std::vector<double> target;
        std::optional<std::vector<double>> start;
    };
    // Each record shares ownership of its playback, which therefore lives at least as long as the
    // record.
    std::vector<Reset> resets;
    std::vector<std::pair<std::int64_t, std::int64_t>> schedules;
    int cancels = 0;

    // Compares by pointer identity. Records are not dropped by cancelTimer, so a playback once
    // reset counts as a smoothee from then on.
    bool hasSmoothee(const std::shared_ptr<VyxPagePlayback>& playback) const override {
        return std::any_of(resets.begin(), resets.end(), [&](const Reset& r) { return r.playback == playback; });
    }
    void resetSmoothee(const std::shared_ptr<VyxPagePlayback>& playback, std::vector<double> target,
                       std::optional<std::vector<double>> start) override {
        resets.push_back({playback, std::move(target), std::move(start)});
    }
    void scheduleTimer(std::int64_t duration, std::int64_t interval) override {
        schedules.emplace_back(duration, interval);
    }
    void cancelTimer() override { ++cancels; }
};

// The location playbacks a test made and every music playback of the repository.
class MusicTestSoundboardPlaybacks : public ISoundboardPlaybacks {
public:
    std::vector<std::shared_ptr<VyxPagePlayback>> others;
    std::shared_ptr<IMusicAssetMetadataRepository> music;

    // Built afresh on each call, with the test's own playbacks first; without a music repository
    // it is just those.
    std::vector<std::shared_ptr<VyxPagePlayback>> allPlaybacks() const override {
        std::vector<std::shared_ptr<VyxPagePlayback>> all = others;
        if (music) {
            for (const auto& playback : music->allMusicPlaybacks()) {
                all.push_back(playback);
            }
        }
        return all;
    }
};

// The "Music" stack of the recording engine with a music service over it.
class MusicStackTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        musicStack = makeStack(PlaybackStackNames::music);
        fake.parameterNames = {"situation", "win_lose", "mood", "intensity", "ga_intensity"};
        local = std::make_shared<Local>(
            LocalConfig("LOC", 3),
            LocalAlias::fromAlias(locationAlias({"LOC", "aaaaaaaa-0000-4000-8000-00000000000a", "t", {}})));
    }
    // The service was given pointers to the selection and the repository, so it is released before
    // them.
    void TearDown() override {
        // Titles own the watches for their stops: they go before the last settle.
        service.reset();
        selection.reset();
        repository.reset();
        BridgeTest::TearDown();
    }

    // Adding a spec whose code is already stored replaces the earlier alias.
    void addMusic(const MusicSpec& spec) { store->aliases.insert_or_assign(spec.code, musicSpecAlias(spec)); }
    // Each call replaces the service with one that has a new pipeline and factory, while the
    // selection, repository and smoother carry over.
    void makeService(int maximum = 2) {
        service = std::make_shared<MusicPlaybackService>(std::make_shared<MusicPlaybackCommandPipeline>(maximum),
                                                         selection, repository, smoother,
                                                         std::make_shared<MusicPlaybackFactory>(musicStack));
    }
    // Needs makeService first, as the service pointer is null until then. The location is the
    // fixture's own for each call.
    void select(const std::optional<std::string>& code, SituationId situation = SituationId::relaxed, int mood = 1,
                bool combat = false) {
        service->trySelectMusic(Formula::defaults(), local, mood, code, situations.situation(situation), 0.5, combat);
    }
    // Reports every page the engine was asked for loaded.
    void answerPageLoads() {
        // Lets pending work run first, so that loads it asks for are already recorded when the
        // loop looks.
        settle();
        // The size is read again on each round because settling one answer may bring further
        // loads. The index survives between ticks: after two answered loads it stands at 2, and
        // the next tick starts there instead of answering them again.
        while (m_answered < fake.pageLoads.size()) {
            std::vector<FakeVyxEngine::PageRecord> records;
            for (const auto& [path, uuid] : fake.pageLoads[m_answered]) {
                records.push_back({uuid, true, true, ""});
            }
            ++m_answered;
            fake.postPages(registryOf(musicStack), records);
            settle();
        }
    }
    void tick() {
        // The clock moves before the loads are answered, so a load that this step sets off is
        // answered within the same tick.
        time.advance(std::chrono::milliseconds(50));
        answerPageLoads();
    }
    // The stack handle as decimal text, the form it has in the recorded calls.
    std::string ms() const { return std::to_string(musicStack->handle()); }
    std::vector<std::string> callsNamed(const std::string& name) const { return fake.callsOf(name); }

    VyxPlaybackStackPtr musicStack;
    std::shared_ptr<MusicTestAliasStore> store = std::make_shared<MusicTestAliasStore>();
    // Initialised from store, so store must stay declared above it: members are initialised in the
    // order of declaration.
    std::shared_ptr<MusicAssetMetadataRepository> repository = std::make_shared<MusicAssetMetadataRepository>(store);
    std::shared_ptr<MusicSelectionCubit> selection = std::make_shared<MusicSelectionCubit>();
    std::shared_ptr<MusicTestSmoother> smoother = std::make_shared<MusicTestSmoother>();
    std::shared_ptr<MusicPlaybackService> service;
    SituationRepository situations;
    LocalPtr local;

private:
    std::size_t m_answered = 0;
};

}  // namespace lw::test
