/*
 * Ties a music title from the catalogue to its engine page and its playback. The repository reads
 * an alias by code, wraps it in a new entity and remembers it, together with the pages it loaded
 * and the failures it met. The entity finds its page by UUID, says where the page file lies and
 * works out its layer volumes. The factory creates playbacks on the music stack, but does not
 * attach them: the caller hands them to the entity, which destroys its current one after it has
 * stopped.
 */
#include "soundboard/music.h"

#include "bridge/vyx_engine.h"
#include "catalogue/asset_stores.h"
#include "services/contracts.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "soundboard/load_asset_strategy.h"
#include "soundboard/page_parameters.h"

namespace lw {

namespace {

// Accepts a null playback, so log lines can be written before the caller has checked the result.
std::string musicHandleText(const std::shared_ptr<VyxPagePlayback>& playback) {
    return playback ? std::to_string(playback->handle()) : std::string("null");
}

std::string withoutExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.rfind('/');
    // Cuts at the last dot of the file name: "forest.night.ogg" gives "forest.night". A leading
    // dot is no extension, and in "v1.2/theme" the dot (2) lies before the slash (4), so both
    // kinds of name come back whole.
    if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot < slash)) {
        return name;
    }
    return name.substr(0, dot);
}

// The catalogue keeps the page UUID as text. Text that does not parse throws here, so page() and
// pageLocation() never go on with an invalid UUID.
VyxUuid pageUuidOf(const MusicAsset& asset) {
    std::optional<VyxUuid> uuid = VyxUuid::parse(asset.pageUuid().text());
    if (!uuid) {
        throw std::invalid_argument("music " + asset.uuid()->text() + " has no valid page uuid");
    }
    return *uuid;
}

}  // namespace

// ---- Music ------------------------------------------------------------------------------

std::string Music::id() const {
    const auto& uuid = m_alias.music().uuid();
    return uuid ? uuid->text() : std::string();
}

const std::shared_ptr<VyxPage>& Music::page() {
    // A failed lookup throws before m_page is set, so the next call tries again.
    if (!m_page) {
        m_page = VyxPage::withUuid(pageUuidOf(m_alias.music()), requirePlaybackStack(PlaybackStackNames::music));
    }
    return m_page;
}

VyxPageLocation Music::pageLocation() const {
    const MusicAsset& asset = m_alias.music();
    const std::string directory = PrivateAssets::assetDirectory(id(), !asset.vornAssetVariantId());
    // A missing asset name would give a path ending in "/.vyxmodel"; setUpMusic() turns such
    // titles away before it asks for the location.
    return VyxPageLocation{directory + "/" + withoutExtension(assetName().value_or("")) + ".vyxmodel",
                           pageUuidOf(asset)};
}

std::vector<double> Music::calculateBalancedLayerVolumes(int mood, const Formula& target, double intensity) const {
    try {
        // The target formula is evaluated at the same intensity that goes into the balancing. The
        // catch covers both, so a bad formula yields an empty list and the command that asked can
        // still go on to select the page.
        return balancedLayerVolumes(layers(), mood, intensity, target.evaluate(intensity));
    } catch (...) {
        LWExceptionHandler::instance().reportError(Error(std::current_exception()));
        return {};
    }
}

void Music::destroyPlayback() {
    if (!m_playback) {
        return;
    }
    Contracts::require(m_playback->state() == VyxPlaybackState::stopped,
                       "Critical playback state wrong!!! " + id() + " playback " + musicHandleText(m_playback) +
                           " object is not stopped");
    Logger::instance().at(*this).log(id() + " [destroy] playback " + musicHandleText(m_playback) + " object");
    // The pointer is reset after destroy(), so an exception from the engine leaves the entity
    // still holding the playback.
    m_playback->destroy();
    m_playback.reset();
}

// ---- repository ----------------------------------------------------------------------------

Task<MusicPtr> MusicAssetMetadataRepository::loadMusic(std::string code) {
    try {
        std::optional<Alias> alias = co_await m_aliases->read(code);
        // An unknown code is a null result with a warning; it is not added to m_errors.
        if (!alias) {
            Logger::instance()
                .at(*this)
                .when("loadMusic")
                .level(Level::warning)
                .log("Cannot find Alias [" + code + "]");
            co_return nullptr;
        }
        // Loading the same code twice adds two entities, each with its own playback.
        auto music = std::make_shared<Music>(MusicAlias::fromAlias(*alias));
        m_musics.push_back(music);
        co_return music;
    } catch (const TaskCancelled&) {
        // Cancellation must pass through unchanged; the handler below would record it as an
        // invalid asset.
        throw;
    } catch (...) {
        AssetInvalidException failure(code, Error(std::current_exception()).text());
        m_errors.push_back(failure);
        throw failure;
    }
}

Task<std::vector<std::shared_ptr<VyxPage>>> MusicAssetMetadataRepository::loadPages(
    std::vector<VyxPageLocation> locations) {
    LoadPages loader(PlaybackStackNames::music);
    std::vector<std::shared_ptr<VyxPage>> pages = co_await loader.load(std::move(locations));
    m_loadedPages.insert(m_loadedPages.end(), pages.begin(), pages.end());
    // Returns the whole list gathered so far, not just this call's pages: with two pages held,
    // loading one more returns three.
    co_return m_loadedPages;
}

Task<bool> MusicAssetMetadataRepository::unloadPages() {
    VyxPlaybackStackPtr stack = VyxEngine::instance().playbackStackFactory.get(PlaybackStackNames::music);
    bool result = true;
    if (stack) {
        std::vector<VyxUuid> uuids;
        for (const std::shared_ptr<VyxPage>& page : m_loadedPages) {
            // Pages that are no longer loaded, or have no UUID, are left out of the request to the
            // stack.
            if (page->loaded() && page->uuid()) {
                uuids.push_back(*page->uuid());
            }
        }
        result = co_await stack->removePages(std::move(uuids));
    }
    // Reached whether the stack answered true or false. Without a stack there is nothing to
    // remove, and the result stays true.
    m_loadedPages.clear();
    co_return result;
}

std::vector<std::shared_ptr<VyxPagePlayback>> MusicAssetMetadataRepository::allMusicPlaybacks() const {
    std::vector<std::shared_ptr<VyxPagePlayback>> playbacks;
    for (const MusicPtr& music : m_musics) {
        if (music->playback()) {
            playbacks.push_back(music->playback());
        }
    }
    return playbacks;
}

// ---- factory ------------------------------------------------------------------------------

MusicPlaybackFactory::MusicPlaybackFactory()
    : m_stack(VyxEngine::instance().playbackStackFactory.get(PlaybackStackNames::music)) {}

std::shared_ptr<VyxPagePlayback> MusicPlaybackFactory::createPlayback(const VyxUuid& pageUuid) {
    // The constructor accepts a null stack and does not look again later, so a missing stack shows
    // up here.
    if (!m_stack) {
        throw std::runtime_error("MusicPlaybackFactory has no Music playback stack");
    }
    std::shared_ptr<VyxPagePlayback> playback = VyxPage::withUuid(pageUuid, m_stack)->createPlayback();
    Logger::instance().at(*this).log("[createPlayback] " + musicHandleText(playback));
    return playback;
}

}  // namespace lw
