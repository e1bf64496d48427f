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
#include "soundboard/local_selection_bloc.h"
#include "soundboard/music.h"
#include "soundboard/playback_controls_bloc.h"
#include "soundboard_test_support.h"

namespace lw::test {

struct MusicSpec {
    std::string code;       // alias production code
    std::string id;         // asset id
    std::string assetName;  // with its extension, as the descriptor names it
    VyxUuid page;
    bool imported = false;  // a user-imported asset has no backend variant id
};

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

    void add(const std::string& location, const std::string& situation, const std::vector<std::string>& musics) {
        for (const std::string& music : musics) {
            LocSitMusicMap entry;
            entry.locationAliasProductionCode = location;
            entry.situation = situation;
            entry.musicAliasProductionCode = music;
            entries.push_back(entry);
        }
    }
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

class MusicTestSmoother : public IPlaybackLevelsSmoother {
public:
    struct Reset {
        std::shared_ptr<VyxPagePlayback> playback;
        std::vector<double> target;
        std::optional<std::vector<double>> start;
    };
    std::vector<Reset> resets;
    std::vector<std::pair<std::int64_t, std::int64_t>> schedules;
    int cancels = 0;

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

}  // namespace lw::test
