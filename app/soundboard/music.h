#pragma once

// Music titles on the soundboard. Music is not loaded with a preset: a music command asks
// for a title by its alias production code, the repository wraps the alias in a `Music`,
// the command loads the title's page into the "Music" stack when the engine does not hold
// it yet, and the factory creates the playback. UI thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/vyx_identity_objects.h"
#include "catalogue/alias_repository.h"
#include "catalogue/alias_views.h"
#include "model/formula.h"
#include "runtime/task.h"
#include "services/lw_exceptions.h"
#include "soundboard/local.h"

namespace lw {

// The playback entity of one music title. A new one is made for every command that loads
// a title, so several may stand for the same asset; they share the engine page.
class Music {
public:
    explicit Music(MusicAlias alias) : m_alias(std::move(alias)) {}
    Music(const Music&) = delete;
    Music& operator=(const Music&) = delete;

    const MusicAlias& alias() const { return m_alias; }
    std::string id() const;
    const std::vector<Layer>& layers() const { return m_alias.music().layers(); }
    const std::optional<std::string>& assetName() const { return m_alias.music().assetName(); }
    // The page registered for the asset's page UUID on the "Music" stack, made on first
    // use. VyxEngineNotCreatedException without an engine.
    const std::shared_ptr<VyxPage>& page();
    // The asset folder ("private/<id>" for an imported title), "/", the asset name without
    // its extension and ".vyxmodel".
    VyxPageLocation pageLocation() const;

    const std::shared_ptr<VyxPagePlayback>& playback() const { return m_playback; }
    void setPlayback(std::shared_ptr<VyxPagePlayback> playback) { m_playback = std::move(playback); }
    std::vector<std::shared_ptr<VyxPagePlayback>>& playbacks() { return m_playbacks; }

    // One volume per layer slot; an empty list (reported) when the computation fails.
    std::vector<double> calculateBalancedLayerVolumes(int mood, const Formula& target, double intensity) const;
    // Destroys the current playback, which should have stopped; the caller has already
    // taken it out of playbacks(). An engine failure is raised and the playback kept.
    void destroyPlayback();

    // Owns the watches for the stop of its playbacks; they end with the entity.
    const Lifetime& lifetime() const { return m_lifetime; }

private:
    MusicAlias m_alias;
    std::shared_ptr<VyxPage> m_page;
    std::shared_ptr<VyxPagePlayback> m_playback;
    std::vector<std::shared_ptr<VyxPagePlayback>> m_playbacks;
    Lifetime m_lifetime;
};

using MusicPtr = std::shared_ptr<Music>;

class IMusicAssetMetadataRepository {
public:
    virtual ~IMusicAssetMetadataRepository() = default;
    // None when no alias has the code; an AssetInvalidException when it cannot be used.
    virtual Task<MusicPtr> loadMusic(std::string aliasProductionCode) = 0;
    virtual Task<std::vector<std::shared_ptr<VyxPage>>> loadPages(std::vector<VyxPageLocation> locations) = 0;
    virtual Task<bool> unloadPages() = 0;
    virtual const std::vector<MusicPtr>& musics() const = 0;
    virtual const std::vector<std::shared_ptr<VyxPage>>& loadedPages() const = 0;
    // The current playback of every title that has one, in list order.
    virtual std::vector<std::shared_ptr<VyxPagePlayback>> allMusicPlaybacks() const = 0;
    virtual void resetErrors() = 0;
};

class MusicAssetMetadataRepository : public IMusicAssetMetadataRepository {
public:
    explicit MusicAssetMetadataRepository(std::shared_ptr<IAliasDataProvider> aliases)
        : m_aliases(std::move(aliases)) {}

    Task<MusicPtr> loadMusic(std::string aliasProductionCode) override;
    Task<std::vector<std::shared_ptr<VyxPage>>> loadPages(std::vector<VyxPageLocation> locations) override;
    Task<bool> unloadPages() override;
    const std::vector<MusicPtr>& musics() const override { return m_musics; }
    const std::vector<std::shared_ptr<VyxPage>>& loadedPages() const override { return m_loadedPages; }
    std::vector<std::shared_ptr<VyxPagePlayback>> allMusicPlaybacks() const override;
    void resetErrors() override { m_errors.clear(); }
    const std::vector<AssetInvalidException>& errors() const { return m_errors; }

private:
    std::shared_ptr<IAliasDataProvider> m_aliases;
    std::vector<MusicPtr> m_musics;
    std::vector<std::shared_ptr<VyxPage>> m_loadedPages;
    std::vector<AssetInvalidException> m_errors;
};

// Creates playbacks on the "Music" stack, looked up once when the factory is made.
class MusicPlaybackFactory : public IVyxPlaybackFactory {
public:
    // VyxEngineNotCreatedException without an engine; no stack is an error at first use.
    MusicPlaybackFactory();
    explicit MusicPlaybackFactory(VyxPlaybackStackPtr stack) : m_stack(std::move(stack)) {}
    std::shared_ptr<VyxPagePlayback> createPlayback(const VyxUuid& pageUuid) override;

private:
    VyxPlaybackStackPtr m_stack;
};

}  // namespace lw
