#pragma once

// Global ambiences: background layers that play on top of the location. A `Global` is one
// ambience with the engine playbacks it still has (a newer one may exist while an older
// one fades out); the repository knows the ambiences of the preset's universe and loads
// their pages into the "Globals" stack; the factory creates their playbacks there. UI
// thread only.

#include <memory>
#include <string>
#include <vector>

#include "bridge/vyx_identity_objects.h"
#include "catalogue/alias_repository.h"
#include "catalogue/alias_views.h"
#include "catalogue/asset_stores.h"
#include "model/formula.h"
#include "runtime/reactive.h"
#include "runtime/task.h"
#include "services/lw_exceptions.h"
#include "soundboard/local.h"

namespace lw {

class Global {
public:
    explicit Global(GlobalAlias alias) : m_alias(std::move(alias)) {}
    Global(const Global&) = delete;
    Global& operator=(const Global&) = delete;

    const GlobalAlias& alias() const { return m_alias; }
    std::string id() const { return m_alias.global().id().toString(); }
    const UuidValue& pageUuid() const { return m_alias.global().pageUuid(); }
    const std::string& aliasProductionCode() const { return m_alias.model().aliasProductionCode(); }
    const std::string& name() const { return m_alias.model().name(); }
    std::string iconPath() const { return m_alias.assetLocation() + ".png"; }

    // The most recently selected playback; null before the first selection and after an
    // unselection.
    const std::shared_ptr<VyxPagePlayback>& playback() const { return m_playback; }
    void setPlayback(std::shared_ptr<VyxPagePlayback> playback) { m_playback = std::move(playback); }
    std::vector<std::shared_ptr<VyxPagePlayback>>& playbacks() { return m_playbacks; }
    const std::vector<std::shared_ptr<VyxPagePlayback>>& playbacks() const { return m_playbacks; }

    // The ambience's layer levels at the intensity (mood always neutral), balanced to
    // `target`.
    std::vector<double> calculateBalancedLayerVolumes(double intensity, double target) const;

private:
    GlobalAlias m_alias;
    std::shared_ptr<VyxPagePlayback> m_playback;
    std::vector<std::shared_ptr<VyxPagePlayback>> m_playbacks;
};

using GlobalPtr = std::shared_ptr<Global>;

class IGlobalAssetMetadataRepository {
public:
    virtual ~IGlobalAssetMetadataRepository() = default;
    virtual const std::vector<GlobalPtr>& globals() const = 0;
    // Never fails: a failure is reported and gives an empty list.
    virtual Task<std::vector<GlobalPtr>> loadGlobals(std::string universeTag) = 0;
    virtual Task<std::vector<VyxPageLocation>> getPageLocations(std::vector<std::string> ids) = 0;
    virtual Task<std::vector<std::shared_ptr<VyxPage>>> loadPages(std::vector<VyxPageLocation> locations) = 0;
    virtual Task<bool> reloadPages(std::vector<VyxPageLocation> locations) = 0;
    virtual Task<bool> unloadPages() = 0;
    virtual void resetErrors() = 0;
};

class GlobalAssetMetadataRepository : public IGlobalAssetMetadataRepository, public Reactive<std::vector<GlobalPtr>> {
public:
    GlobalAssetMetadataRepository(std::shared_ptr<IAliasDataProvider> aliases,
                                  std::shared_ptr<IGlobalAssetDataProvider> assets);

    const std::vector<GlobalPtr>& globals() const override { return m_globals; }
    Task<std::vector<GlobalPtr>> loadGlobals(std::string universeTag) override;
    Task<std::vector<VyxPageLocation>> getPageLocations(std::vector<std::string> ids) override;
    Task<std::vector<std::shared_ptr<VyxPage>>> loadPages(std::vector<VyxPageLocation> locations) override;
    Task<bool> reloadPages(std::vector<VyxPageLocation> locations) override;
    Task<bool> unloadPages() override;
    void resetErrors() override { m_errors.clear(); }

    const std::vector<std::shared_ptr<VyxPage>>& pages() const { return m_pages; }

private:
    std::shared_ptr<IAliasDataProvider> m_aliases;
    std::shared_ptr<IGlobalAssetDataProvider> m_assets;
    std::vector<GlobalPtr> m_globals;
    std::vector<std::shared_ptr<VyxPage>> m_pages;
    std::vector<AssetInvalidException> m_errors;
};

// Creates playbacks on the "Globals" stack.
class GlobalsPlaybackFactory : public IVyxPlaybackFactory {
public:
    // VyxEngineNotCreatedException without an engine.
    GlobalsPlaybackFactory();
    explicit GlobalsPlaybackFactory(VyxPlaybackStackPtr stack) : m_stack(std::move(stack)) {}
    // Null when the engine refuses.
    std::shared_ptr<VyxPagePlayback> createPlayback(const VyxUuid& pageUuid) override;

private:
    VyxPlaybackStackPtr m_stack;
};

}  // namespace lw
