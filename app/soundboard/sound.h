#pragma once

// Sound effects: one-shots triggered by a press. A `Sound` keeps a small pool of engine
// playbacks so that pressing again while it still plays starts another instance beside
// the first, up to kMaxInstances; beyond that the least recently triggered instance starts
// over. The repository turns a preset's sound slots into `Sound`s and loads their projects
// into the "Sounds" stack. UI thread only.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/vyx_identity_objects.h"
#include "catalogue/alias_repository.h"
#include "catalogue/alias_views.h"
#include "catalogue/asset_stores.h"
#include "model/slot_configs.h"
#include "runtime/reactive.h"
#include "runtime/task.h"
#include "services/lw_exceptions.h"
#include "soundboard/load_asset_strategy.h"
#include "soundboard/stack_project_set.h"

namespace lw {

class Sound {
public:
    static constexpr std::size_t kMaxInstances = 5;
    // The slot index of a sound made for a list entry: outside the twelve slots.
    static constexpr std::int64_t kListButtonIndex = 12;

    using PageLoader = ILoadAssetStrategy<std::shared_ptr<VyxPage>>;

    // `pageLoader` loads the sound's page when it is triggered before the page is in the
    // engine; none: the page loader of the "Sounds" stack.
    Sound(SoundConfig config, SoundAlias alias, std::shared_ptr<PageLoader> pageLoader = nullptr)
        : m_config(std::move(config)), m_alias(std::move(alias)), m_pageLoader(std::move(pageLoader)) {}
    // A sound for an entry of the sound list, not bound to a slot.
    static std::shared_ptr<Sound> fromAlias(const SoundAlias& alias, std::shared_ptr<PageLoader> pageLoader = nullptr);
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    const SoundConfig& config() const { return m_config; }
    const SoundAlias& alias() const { return m_alias; }
    std::string id() const { return m_alias.sound().id().toString(); }
    std::int64_t buttonIndex() const { return m_config.buttonIndex(); }
    const std::string& aliasProductionCode() const { return m_alias.model().aliasProductionCode(); }
    std::string assetLocation() const { return m_alias.assetLocation(); }
    std::vector<std::shared_ptr<VyxPagePlayback>> allPlaybacks() const;
    // The pool of a density (empty when never used).
    std::vector<std::shared_ptr<VyxPagePlayback>> pool(SoundDensity density) const;

    // Triggers an instance; its page must be loaded already. None when no instance could
    // be made (no high-density page, no engine or stack, a page the engine does not hold).
    std::shared_ptr<VyxPagePlayback> triggerPlayback();
    // Loads the sound's page into the stack first when needed; failures reach the caller,
    // and so does a load that gives no page.
    Task<std::shared_ptr<VyxPagePlayback>> triggerAsync();
    // Destroys and forgets the stopped instances with that handle.
    void destroyPlayback(SoundDensity density, std::uintptr_t handle);

private:
    using Create = std::function<std::shared_ptr<VyxPagePlayback>()>;
    std::deque<std::shared_ptr<VyxPagePlayback>>& highPool();
    std::shared_ptr<VyxPagePlayback> triggerFromPool(const Create& create);
    std::optional<SoundDensityLevel> highLevel() const;

    SoundConfig m_config;
    SoundAlias m_alias;
    std::shared_ptr<PageLoader> m_pageLoader;
    std::map<SoundDensity, std::deque<std::shared_ptr<VyxPagePlayback>>> m_playbacks;
    std::shared_ptr<VyxPage> m_page;
};

using SoundPtr = std::shared_ptr<Sound>;

class ISoundAssetMetadataRepository {
public:
    virtual ~ISoundAssetMetadataRepository() = default;
    virtual const std::vector<SoundPtr>& sounds() const = 0;
    virtual SoundPtr soundAtButtonLocation(std::int64_t index) const = 0;
    virtual Task<std::vector<SoundPtr>> loadSounds(std::vector<SoundConfig> configs) = 0;
    virtual Task<std::vector<VyxPageLocation>> getPageLocations(std::vector<std::string> ids) = 0;
    virtual Task<std::vector<std::shared_ptr<VyxPage>>> loadPages(std::vector<VyxPageLocation> locations) = 0;
    virtual std::vector<std::shared_ptr<VyxPage>> loadedPages() const = 0;
    virtual Task<bool> reloadPages(std::vector<VyxPageLocation> locations) = 0;
    virtual Task<bool> unloadPages() = 0;
    virtual void resetErrors() = 0;
};

class SoundAssetMetadataRepository : public ISoundAssetMetadataRepository, public Reactive<std::vector<SoundPtr>> {
public:
    SoundAssetMetadataRepository(std::shared_ptr<ISoundAssetDataProvider> assets,
                                 std::shared_ptr<IAliasDataProvider> aliases);

    const std::vector<SoundPtr>& sounds() const override { return m_sounds; }
    SoundPtr soundAtButtonLocation(std::int64_t index) const override;
    Task<std::vector<SoundPtr>> loadSounds(std::vector<SoundConfig> configs) override;
    Task<std::vector<VyxPageLocation>> getPageLocations(std::vector<std::string> ids) override;
    Task<std::vector<std::shared_ptr<VyxPage>>> loadPages(std::vector<VyxPageLocation> locations) override {
        return m_stack.loadPages(std::move(locations));
    }
    std::vector<std::shared_ptr<VyxPage>> loadedPages() const override { return m_stack.loadedPages(); }
    Task<bool> reloadPages(std::vector<VyxPageLocation> locations) override {
        return m_stack.reloadPages(std::move(locations));
    }
    Task<bool> unloadPages() override { return m_stack.unloadPages(); }
    void resetErrors() override { m_errors.clear(); }

    const std::vector<AssetInvalidException>& errors() const { return m_errors; }
    const StackProjectSet& stack() const { return m_stack; }

private:
    std::shared_ptr<ISoundAssetDataProvider> m_assets;
    std::shared_ptr<IAliasDataProvider> m_aliases;
    std::vector<SoundPtr> m_sounds;
    StackProjectSet m_stack;
    std::vector<AssetInvalidException> m_errors;
};

}  // namespace lw
