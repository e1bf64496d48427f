#pragma once

// The locations of the loaded preset: one `Local` per resolved location slot, holding the
// slot, its alias view and at most one engine playback per situation; the repository that
// makes them and loads their projects into the "locals" stack; and the factory that
// creates their playbacks there. UI thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/vyx_identity_objects.h"
#include "catalogue/alias_repository.h"
#include "catalogue/alias_views.h"
#include "catalogue/asset_stores.h"
#include "model/formula.h"
#include "model/slot_configs.h"
#include "presets/situation_repository.h"
#include "runtime/reactive.h"
#include "runtime/task.h"
#include "services/lw_exceptions.h"
#include "soundboard/load_asset_strategy.h"
#include "soundboard/stack_project_set.h"

namespace lw {

class Local {
public:
    // How long a stopped playback is kept before it is destroyed: a re-selection within
    // this time reuses it instead of creating a new one.
    static constexpr std::chrono::milliseconds kDestroyDelay{1500};

    Local(LocalConfig config, LocalAlias alias) : m_config(std::move(config)), m_alias(std::move(alias)) {}
    Local(const Local&) = delete;
    Local& operator=(const Local&) = delete;

    const LocalConfig& config() const { return m_config; }
    const LocalAlias& alias() const { return m_alias; }
    std::map<std::string, std::shared_ptr<VyxPagePlayback>>& playbacks() { return m_playbacks; }

    std::string id() const { return m_alias.local().id().toString(); }
    std::int64_t buttonIndex() const { return m_config.buttonIndex(); }
    std::string assetName() const { return m_alias.local().assetName().value_or(""); }
    std::string assetLocation() const;
    std::vector<std::shared_ptr<VyxPagePlayback>> allPlaybacks() const;
    // The playback of the situation, or null.
    std::shared_ptr<VyxPagePlayback> playbackFor(const Situation& situation) const;

    std::optional<LocalSituation> assetForSituation(const Situation& situation) const;
    // Raises when the asset has no entry for the situation.
    std::vector<double> calculateBalancedLayerVolumes(const Situation& situation, int mood, const Formula& target,
                                                      double intensity) const;
    // Waits kDestroyDelay, then destroys the situation's playback if it is still stopped.
    // Never raises.
    Task<void> destroyPlaybackLocals(std::string situationId);

    // Owns the waits that this local started; they end with it.
    const Lifetime& lifetime() const { return m_lifetime; }

private:
    LocalConfig m_config;
    LocalAlias m_alias;
    std::map<std::string, std::shared_ptr<VyxPagePlayback>> m_playbacks;
    Lifetime m_lifetime;
};

using LocalPtr = std::shared_ptr<Local>;

class IVyxPlaybackFactory {
public:
    virtual ~IVyxPlaybackFactory() = default;
    virtual std::shared_ptr<VyxPagePlayback> createPlayback(const VyxUuid& pageUuid) = 0;
};

// Creates playbacks on the bridge's "locals" stack.
class LocalsPlaybackFactory : public IVyxPlaybackFactory {
public:
    // VyxEngineNotCreatedException without an engine.
    LocalsPlaybackFactory();
    explicit LocalsPlaybackFactory(VyxPlaybackStackPtr stack) : m_stack(std::move(stack)) {}
    // VyxApiErrorException when the engine refuses (for instance the page is not loaded).
    std::shared_ptr<VyxPagePlayback> createPlayback(const VyxUuid& pageUuid) override;

private:
    VyxPlaybackStackPtr m_stack;
};

class ILocationAssetMetadataRepository {
public:
    virtual ~ILocationAssetMetadataRepository() = default;
    virtual const std::vector<LocalPtr>& locals() const = 0;
    virtual LocalPtr localAtButtonLocation(std::int64_t index) const = 0;
    virtual Task<std::vector<LocalPtr>> loadLocals(std::vector<LocalConfig> configs) = 0;
    virtual Task<std::vector<VyxPageLocation>> getPageLocations(std::vector<std::string> ids) = 0;
    virtual Task<std::vector<std::shared_ptr<VyxPage>>> loadPages(std::vector<VyxPageLocation> locations) = 0;
    virtual std::vector<std::shared_ptr<VyxPage>> loadedPages() const = 0;
    virtual Task<bool> reloadPages(std::vector<VyxPageLocation> locations) = 0;
    virtual Task<bool> unloadPages() = 0;
    virtual void resetErrors() = 0;
};

class LocationAssetMetadataRepository : public ILocationAssetMetadataRepository,
                                        public Reactive<std::vector<LocalPtr>> {
public:
    LocationAssetMetadataRepository(std::shared_ptr<ILocalAssetDataProvider> assets,
                                    std::shared_ptr<IAliasDataProvider> aliases);

    const std::vector<LocalPtr>& locals() const override { return m_locals; }
    LocalPtr localAtButtonLocation(std::int64_t index) const override;
    Task<std::vector<LocalPtr>> loadLocals(std::vector<LocalConfig> configs) override;
    Task<std::vector<VyxPageLocation>> getPageLocations(std::vector<std::string> ids) override;
    Task<std::vector<std::shared_ptr<VyxPage>>> loadPages(std::vector<VyxPageLocation> locations) override;
    std::vector<std::shared_ptr<VyxPage>> loadedPages() const override;
    Task<bool> reloadPages(std::vector<VyxPageLocation> locations) override;
    Task<bool> unloadPages() override;
    void resetErrors() override { m_errors.clear(); }

    const std::vector<AssetInvalidException>& errors() const { return m_errors; }
    const std::vector<std::shared_ptr<VyxProject>>& projects() const { return m_pages.projects(); }
    const std::vector<VyxPageLocation>& pageLocations() const { return m_pages.pageLocations(); }

private:
    std::shared_ptr<ILocalAssetDataProvider> m_assets;
    std::shared_ptr<IAliasDataProvider> m_aliases;
    std::vector<LocalPtr> m_locals;
    StackProjectSet m_pages{PlaybackStackNames::locals};
    std::vector<AssetInvalidException> m_errors;
};

}  // namespace lw
