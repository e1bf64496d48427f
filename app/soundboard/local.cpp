/*
 * Keeps the locations of a loaded preset and the engine playbacks made for them. Slot configs are
 * resolved through the alias provider into the list that listeners receive, while page loading is
 * passed on to a project set. Each location maps situation ids to playbacks; entries leave that
 * map here through a delayed destruction, which looks at the map and the playback state only after
 * its wait. Slots that fail are collected as errors that stay until they are reset, so a failing
 * alias does not stop the others.
 */
#include "soundboard/local.h"

#include <algorithm>

#include "bridge/vyx_engine.h"
#include "catalogue/asset_stores.h"
#include "services/logger.h"
#include "soundboard/load_asset_strategy.h"
#include "soundboard/page_parameters.h"

namespace lw {

namespace {

std::string handleText(const std::shared_ptr<VyxPagePlayback>& playback) {
    return playback ? std::to_string(playback->handle()) : std::string("null");
}

}  // namespace

// ---- Local ------------------------------------------------------------------------------

std::string Local::assetLocation() const { return alias_view_detail::assetLocationOf(m_alias.local(), assetName()); }

// The order is the map's, ascending by situation id, not the order of creation.
std::vector<std::shared_ptr<VyxPagePlayback>> Local::allPlaybacks() const {
    std::vector<std::shared_ptr<VyxPagePlayback>> all;
    for (const auto& [situation, playback] : m_playbacks) {
        all.push_back(playback);
    }
    return all;
}

std::shared_ptr<VyxPagePlayback> Local::playbackFor(const Situation& situation) const {
    auto it = m_playbacks.find(situation.id());
    return it == m_playbacks.end() ? nullptr : it->second;
}

// Hands out a copy of the entry, so the caller does not depend on the alias data staying in place.
std::optional<LocalSituation> Local::assetForSituation(const Situation& situation) const {
    if (const LocalSituation* entry = m_alias.local().situation(situation.id())) {
        return *entry;
    }
    return std::nullopt;
}

// The target curve is evaluated once at this intensity, and that single value is what the layers
// are balanced against.
std::vector<double> Local::calculateBalancedLayerVolumes(const Situation& situation, int mood, const Formula& target,
                                                         double intensity) const {
    std::optional<LocalSituation> entry = assetForSituation(situation);
    if (!entry) {
        throw std::out_of_range("location " + assetName() + " has no entry for situation " + situation.id());
    }
    return balancedLayerVolumes(entry->layers, mood, intensity, target.evaluate(intensity));
}

// The id is taken by value because the coroutine outlives the caller's argument while it waits.
Task<void> Local::destroyPlaybackLocals(std::string situationId) {
    Logger& log = Logger::instance();
    log.at(*this).level(Level::trace).log("destroyPlayback situation:" + situationId + " begin");
    co_await delay(kDestroyDelay);
    // Looked up only after the delay: during the wait the entry may have been removed, or replaced
    // by a newer playback, and the checks must apply to what is there now.
    auto it = m_playbacks.find(situationId);
    if (it == m_playbacks.end()) {
        log.warning(LogModule::local, "destroyPlayback situation:" + situationId + " not existing anymore");
        co_return;
    }
    const std::shared_ptr<VyxPagePlayback> playback = it->second;
    const std::string text = "destroyPlayback " + handleText(playback) + " for situation:" + situationId;
    log.at(*this).level(Level::trace).log(text);
    // A playback selected again during the delay is in use and no longer stopped, so it keeps its
    // entry.
    if (playback->state() != VyxPlaybackState::stopped) {
        log.at(*this).level(Level::warning).log(text + " not stopped. destroy ignored");
        co_return;
    }
    try {
        playback->destroy();
    } catch (...) {
        // An engine that refuses the destruction keeps the handle; forgetting it here would
        // leak the playback in the engine, so it stays for the next stop to try again.
        log.warning(LogModule::local, text + " failed: " + Error(std::current_exception()).text());
        co_return;
    }
    // The entry goes only after the engine has accepted the destruction. From here on a new
    // selection of this situation has to create a playback.
    m_playbacks.erase(situationId);
    log.at(*this).level(Level::trace).log(text + " destroyed and removed.");
    std::string left;
    for (const auto& [id, remaining] : m_playbacks) {
        // The separator depends on whether text is already there: handles 7 and 9 give "{7}, {9}",
        // and an empty map gives an empty string.
        left += (left.empty() ? "{" : ", {") + handleText(remaining) + "}";
    }
    log.at(*this).level(Level::debug).log("destroyPlayback left:" + left);
}

// ---- factory ------------------------------------------------------------------------------

LocalsPlaybackFactory::LocalsPlaybackFactory() : m_stack(requirePlaybackStack(PlaybackStackNames::locals)) {}

std::shared_ptr<VyxPagePlayback> LocalsPlaybackFactory::createPlayback(const VyxUuid& pageUuid) {
    std::shared_ptr<VyxPagePlayback> playback = VyxPage::withUuid(pageUuid, m_stack)->createPlayback();
    Logger::instance()
        .at(*this)
        .level(Level::debug)
        .log("createPlayback " + handleText(playback) + " for uuid:" + pageUuid.toString());
    return playback;
}

// ---- repository ----------------------------------------------------------------------------

LocationAssetMetadataRepository::LocationAssetMetadataRepository(std::shared_ptr<ILocalAssetDataProvider> assets,
                                                                 std::shared_ptr<IAliasDataProvider> aliases)
    : m_assets(std::move(assets)), m_aliases(std::move(aliases)) {}

// If two locals share a button index, the one that comes first in the loaded list wins. Null means
// that no local sits at that index, which includes slots dropped while loading.
LocalPtr LocationAssetMetadataRepository::localAtButtonLocation(std::int64_t index) const {
    for (const LocalPtr& local : m_locals) {
        if (local->buttonIndex() == index) {
            return local;
        }
    }
    return nullptr;
}

Task<std::vector<LocalPtr>> LocationAssetMetadataRepository::loadLocals(std::vector<LocalConfig> configs) {
    struct SlotResult {
        LocalPtr local;
        std::optional<AssetInvalidException> error;
    };
    // Turns every failure except cancellation into a result, so awaiting one slot cannot end the
    // loop for the rest. The closure holds `this` and must outlive the tasks made from it; it does
    // so as a local of the enclosing coroutine.
    auto resolveSlot = [this](LocalConfig config) -> Task<SlotResult> {
        try {
            std::optional<Alias> alias = co_await m_aliases->resolveAlias(config.aliasProductionCode());
            if (!alias) {
                Logger::instance()
                    .at(*this)
                    .when("loadLocals")
                    .level(Level::warning)
                    .log("Cannot find Alias [" + config.aliasProductionCode() + "]");
                // Neither local nor error: a slot without an alias or without an asset variant is
                // only logged, and does not show up in m_errors.
                co_return SlotResult{};
            }
            if (!alias->av()) {
                Logger::instance()
                    .at(*this)
                    .when("loadLocals")
                    .level(Level::error)
                    .log("No asset variant for alias [" + config.aliasProductionCode() + "] - " +
                         config.displayName().value_or(""));
                co_return SlotResult{};
            }
            co_return SlotResult{std::make_shared<Local>(config, LocalAlias::fromAlias(*alias)), std::nullopt};
        } catch (const TaskCancelled&) {
            throw;
        } catch (...) {
            co_return SlotResult{
                nullptr, AssetInvalidException(config.aliasProductionCode(), Error(std::current_exception()).text())};
        }
    };
    std::vector<Task<SlotResult>> pending;
    for (const LocalConfig& config : configs) {
        pending.push_back(resolveSlot(config));
    }
    std::vector<LocalPtr> locals;
    // Awaited in config order, so the locals keep that order whichever lookup finishes first. With
    // three configs where the second has no alias and the third throws, the list holds one local
    // and m_errors grows by one.
    for (Task<SlotResult>& task : pending) {
        SlotResult result = co_await task;
        if (result.local) {
            locals.push_back(result.local);
        } else if (result.error) {
            m_errors.push_back(*result.error);
        }
    }
    // The list is swapped in one step after the last slot is done. A cancelled load therefore
    // leaves the previous locals in place and notifies nobody.
    m_locals = std::move(locals);
    notifyListeners(m_locals);
    co_return m_locals;
}

Task<std::vector<VyxPageLocation>> LocationAssetMetadataRepository::getPageLocations(std::vector<std::string> ids) {
    std::vector<Task<std::vector<VyxPageLocation>>> pending;
    for (const std::string& id : ids) {
        pending.push_back(m_assets->getPageLocations(id));
    }
    std::vector<VyxPageLocation> result;
    std::exception_ptr failure;
    // Every task is awaited even after one has failed, and only the first failure is kept.
    // Cancellation is the exception and leaves at once.
    for (auto& task : pending) {
        try {
            std::vector<VyxPageLocation> locations = co_await task;
            result.insert(result.end(), locations.begin(), locations.end());
        } catch (const TaskCancelled&) {
            throw;
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    // One failed id fails the whole call: the locations gathered from the other ids are dropped,
    // so a caller never gets a partial list.
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

Task<std::vector<std::shared_ptr<VyxPage>>> LocationAssetMetadataRepository::loadPages(
    std::vector<VyxPageLocation> locations) {
    return m_pages.loadPages(std::move(locations));
}

std::vector<std::shared_ptr<VyxPage>> LocationAssetMetadataRepository::loadedPages() const {
    return m_pages.loadedPages();
}

Task<bool> LocationAssetMetadataRepository::reloadPages(std::vector<VyxPageLocation> requested) {
    return m_pages.reloadPages(std::move(requested));
}

Task<bool> LocationAssetMetadataRepository::unloadPages() { return m_pages.unloadPages(); }

}  // namespace lw
