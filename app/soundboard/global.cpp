/*
 * Loads the ambiences of one universe and their engine pages, and creates the playbacks that
 * GlobalSelectionBloc starts. loadGlobals() turns linked aliases into Global objects;
 * getPageLocations() turns ids into the locations that loadPages() or reloadPages() bring into the
 * "Globals" stack. m_pages records what was loaded: loading appends to it, reloadPages() compares
 * it with the wanted locations, and unloadPages() empties it. GlobalsPlaybackFactory finds its
 * pages by uuid on its stack, not through m_pages.
 */
#include "soundboard/global.h"

#include <algorithm>

#include "bridge/vyx_engine.h"
#include "catalogue/universe.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "soundboard/load_asset_strategy.h"
#include "soundboard/page_parameters.h"

namespace lw {

namespace {

constexpr int kNeutralMood = 1;

}  // namespace

// Looks only at this ambience's own layers; GlobalSelectionBloc::balancedLists() calls it with one
// common target per selection and then normalises the results as a group.
std::vector<double> Global::calculateBalancedLayerVolumes(double intensity, double target) const {
    return balancedLayerVolumes(m_alias.global().layers(), kNeutralMood, intensity, target);
}

// ---- repository --------------------------------------------------------------------------------

GlobalAssetMetadataRepository::GlobalAssetMetadataRepository(std::shared_ptr<IAliasDataProvider> aliases,
                                                             std::shared_ptr<IGlobalAssetDataProvider> assets)
    : m_aliases(std::move(aliases)), m_assets(std::move(assets)) {}

// The old list is cleared before the first co_await, so globals() is empty while loading and stays
// empty after a failure or a cancel. Listeners are notified only on success.
Task<std::vector<GlobalPtr>> GlobalAssetMetadataRepository::loadGlobals(std::string universeTag) {
    m_globals.clear();
    std::vector<GlobalPtr> globals;
    try {
        std::vector<Alias> aliases = co_await m_aliases->getAllLinkedAliases(AssetVariantType::global);
        for (const Alias& alias : aliases) {
            if (!std::dynamic_pointer_cast<const GlobalAsset>(alias.av())) {
                continue;
            }
            if (alias.universe().tag().value_or("") != universeTag) {
                continue;
            }
            globals.push_back(std::make_shared<Global>(GlobalAlias::fromAlias(alias)));
        }
    } catch (const TaskCancelled&) {
        // Cancellation must reach the awaiting caller; the handler below would turn it into an
        // ordinary empty result.
        throw;
    } catch (...) {
        LWExceptionHandler::instance().reportError(Error(std::current_exception()),
                                                   "Globals not loaded, continuing by ignoring the error");
        co_return std::vector<GlobalPtr>{};
    }
    m_globals = std::move(globals);
    notifyListeners(m_globals);
    co_return m_globals;
}

// The tasks are awaited in the order they were created, so result[i] belongs to ids[i]. The first
// one that throws ends the call without a partial list.
Task<std::vector<VyxPageLocation>> GlobalAssetMetadataRepository::getPageLocations(std::vector<std::string> ids) {
    std::vector<Task<VyxPageLocation>> pending;
    for (const std::string& id : ids) {
        pending.push_back(m_assets->getPageLocation(id));
    }
    std::vector<VyxPageLocation> result;
    for (Task<VyxPageLocation>& task : pending) {
        result.push_back(co_await task);
    }
    co_return result;
}

// Adds to m_pages and returns the whole record, so a second call also returns the pages of the
// first.
Task<std::vector<std::shared_ptr<VyxPage>>> GlobalAssetMetadataRepository::loadPages(
    std::vector<VyxPageLocation> locations) {
    LoadPages loader(PlaybackStackNames::globals);
    std::vector<std::shared_ptr<VyxPage>> pages = co_await loader.load(std::move(locations));
    m_pages.insert(m_pages.end(), pages.begin(), pages.end());
    co_return m_pages;
}

// Brings the stack to the requested set while keeping pages that are already loaded. Say A and C
// are loaded, B failed to load, and A and B are requested: toLoad is B, toRemove is B and C, only
// C's uuid goes to removePages(), and m_pages ends as A plus the new page for B. Without a stack
// it returns false and changes nothing.
Task<bool> GlobalAssetMetadataRepository::reloadPages(std::vector<VyxPageLocation> requested) {
    VyxPlaybackStackPtr stack = VyxEngine::instance().playbackStackFactory.get(PlaybackStackNames::globals);
    if (!stack) {
        co_return false;
    }
    auto loadedWithUuid = [this](const VyxUuid& uuid) {
        return std::any_of(m_pages.begin(), m_pages.end(), [&](const std::shared_ptr<VyxPage>& page) {
            return page->loaded() && page->uuid() == uuid;
        });
    };
    std::vector<VyxPageLocation> toLoad;
    for (const VyxPageLocation& location : requested) {
        if (!loadedWithUuid(location.uuid)) {
            toLoad.push_back(location);
        }
    }
    std::vector<std::shared_ptr<VyxPage>> toRemove;
    for (const std::shared_ptr<VyxPage>& page : m_pages) {
        const bool wanted = std::any_of(requested.begin(), requested.end(),
                                        [&](const VyxPageLocation& l) { return page->uuid() == l.uuid; });
        if (!wanted || !page->loaded()) {
            toRemove.push_back(page);
        }
    }
    bool result = true;
    if (!toRemove.empty()) {
        std::vector<VyxUuid> uuids;
        for (const std::shared_ptr<VyxPage>& page : toRemove) {
            if (page->loaded() && page->uuid()) {
                uuids.push_back(*page->uuid());
            }
        }
        result = co_await stack->removePages(std::move(uuids));
        std::erase_if(m_pages,
                      [&](const auto& p) { return std::find(toRemove.begin(), toRemove.end(), p) != toRemove.end(); });
    }
    if (!toLoad.empty()) {
        // Counted before the move, after which toLoad has no dependable size. A different number
        // of pages makes the result false, but the pages that came are kept.
        const std::size_t requestedCount = toLoad.size();
        LoadPages loader(PlaybackStackNames::globals);
        std::vector<std::shared_ptr<VyxPage>> pages = co_await loader.load(std::move(toLoad));
        if (pages.size() != requestedCount) {
            result = false;
        }
        m_pages.insert(m_pages.end(), pages.begin(), pages.end());
    }
    co_return result;
}

Task<bool> GlobalAssetMetadataRepository::unloadPages() {
    // Emptied before the co_await, so pages recorded while the removal is under way are not
    // dropped with the old ones.
    std::vector<std::shared_ptr<VyxPage>> pages = std::exchange(m_pages, {});
    VyxPlaybackStackPtr stack = VyxEngine::instance().playbackStackFactory.get(PlaybackStackNames::globals);
    if (!stack) {
        co_return true;
    }
    std::vector<VyxUuid> uuids;
    for (const std::shared_ptr<VyxPage>& page : pages) {
        if (page->loaded() && page->uuid()) {
            uuids.push_back(*page->uuid());
        }
    }
    co_return co_await stack->removePages(std::move(uuids));
}

// ---- factory -----------------------------------------------------------------------------------

GlobalsPlaybackFactory::GlobalsPlaybackFactory() : m_stack(requirePlaybackStack(PlaybackStackNames::globals)) {}

std::shared_ptr<VyxPagePlayback> GlobalsPlaybackFactory::createPlayback(const VyxUuid& pageUuid) {
    std::shared_ptr<VyxPagePlayback> playback;
    try {
        // An exception here becomes null, which GlobalSelectionBloc::selectGlobal() takes as no
        // playback.
        playback = VyxPage::withUuid(pageUuid, m_stack)->createPlayback();
    } catch (const std::exception&) {
        playback = nullptr;
    }
    Logger::instance()
        .at(*this)
        .level(Level::debug)
        .log("createPlayback " + (playback ? std::to_string(playback->handle()) : std::string("null")) +
             " for uuid:" + pageUuid.toString());
    return playback;
}

}  // namespace lw
