/*
 * Plays one-shot sounds from pools of engine playbacks and resolves a preset's slots into the
 * sounds that own those pools. A press goes through triggerPlayback(), which needs a loaded page,
 * or triggerAsync(), which can load it; both end in triggerFromPool(), where an instance is reused
 * or created. Once an instance has stopped, destroyPlayback() takes it out of its pool and
 * destroys it. The repository replaces its list of sounds as a whole, then tells its listeners.
 */
#include "soundboard/sound.h"

#include <algorithm>

#include "services/logger.h"
#include "services/lw_exceptions.h"
#include "soundboard/load_asset_strategy.h"
#include "soundboard/page_parameters.h"

namespace lw {

namespace {

std::string soundHandleText(const std::shared_ptr<VyxPagePlayback>& playback) {
    return playback ? std::to_string(playback->handle()) : std::string("null");
}

}  // namespace

// ---- Sound -------------------------------------------------------------------------------------

std::shared_ptr<Sound> Sound::fromAlias(const SoundAlias& alias, std::shared_ptr<PageLoader> pageLoader) {
    return std::make_shared<Sound>(
        SoundConfig(alias.model().aliasProductionCode(), kListButtonIndex, alias.model().name()), alias,
        std::move(pageLoader));
}

// Returns a copy, so callers may trigger or destroy instances while they walk it.
std::vector<std::shared_ptr<VyxPagePlayback>> Sound::allPlaybacks() const {
    std::vector<std::shared_ptr<VyxPagePlayback>> all;
    for (const auto& [density, pool] : m_playbacks) {
        all.insert(all.end(), pool.begin(), pool.end());
    }
    return all;
}

// Uses find() rather than the index operator, so that asking about an unused density adds no empty
// pool to the map.
std::vector<std::shared_ptr<VyxPagePlayback>> Sound::pool(SoundDensity density) const {
    auto it = m_playbacks.find(density);
    if (it == m_playbacks.end()) {
        return {};
    }
    return {it->second.begin(), it->second.end()};
}

// The index operator creates the empty pool on first use. References into a std::map survive later
// insertions, so triggerFromPool() can hold this one while it calls `create`.
std::deque<std::shared_ptr<VyxPagePlayback>>& Sound::highPool() { return m_playbacks[SoundDensity::high]; }

std::optional<SoundDensityLevel> Sound::highLevel() const {
    for (const SoundDensityLevel& level : m_alias.sound().densityLevels()) {
        if (level.density == SoundDensity::high) {
            return level;
        }
    }
    return std::nullopt;
}

// The pool is ordered by last trigger, oldest at the front. A new instance is made only if none is
// stopped and there are fewer than kMaxInstances; an empty pool meets this too, as 0 of 0 are
// busy. With five busy instances the front one starts over. If `create` gives null the press ends
// there, and no playing instance is restarted in its place.
std::shared_ptr<VyxPagePlayback> Sound::triggerFromPool(const Create& create) {
    std::deque<std::shared_ptr<VyxPagePlayback>>& pool = highPool();
    const std::size_t busy = static_cast<std::size_t>(
        std::count_if(pool.begin(), pool.end(), [](const auto& p) { return p->state() != VyxPlaybackState::stopped; }));
    if (busy == pool.size() && pool.size() < kMaxInstances) {
        std::shared_ptr<VyxPagePlayback> created = create();
        if (!created) {
            return nullptr;
        }
        // Goes to the front because the code below triggers the front instance.
        pool.push_front(std::move(created));
    }
    if (pool.empty()) {
        return nullptr;
    }
    std::shared_ptr<VyxPagePlayback> playback = pool.front();
    // Set before the trigger and on every press, so a reused instance starts at the same distance
    // as a new one.
    VyxPagePlaybackExtension::setParameterValue(*playback, PageParameterNames::distance, 1.0);
    // Moved to the back only once triggered: a trigger the engine refuses leaves it the
    // next one to try.
    playback->trigger();
    pool.pop_front();
    pool.push_back(playback);
    return playback;
}

// The catch covers only the making of an instance. What the trigger itself throws passes through
// triggerFromPool() to the caller, so null means that there was nothing to trigger.
std::shared_ptr<VyxPagePlayback> Sound::triggerPlayback() {
    return triggerFromPool([this]() -> std::shared_ptr<VyxPagePlayback> {
        try {
            std::optional<SoundDensityLevel> level = highLevel();
            if (!level) {
                return nullptr;
            }
            std::optional<VyxUuid> uuid = VyxUuid::parse(level->pageUuid.text());
            if (!uuid) {
                return nullptr;
            }
            std::shared_ptr<VyxPagePlayback> playback =
                VyxPage::withUuid(*uuid, requirePlaybackStack(PlaybackStackNames::sounds))->createPlayback();
            Logger::instance()
                .at(*this)
                .level(Level::debug)
                .log("[create] playback " + soundHandleText(playback) + " object");
            return playback;
        } catch (...) {
            // The list press loads the page and tries again; a slot press shows no instance.
            return nullptr;
        }
    });
}

// Null means the sound has no high-density page or its page uuid does not parse; a failed load or
// a failed createPlayback() throws instead. The page is kept in m_page, so later calls skip the
// load.
Task<std::shared_ptr<VyxPagePlayback>> Sound::triggerAsync() {
    highPool();
    std::optional<SoundDensityLevel> level = highLevel();
    if (!level) {
        co_return nullptr;
    }
    if (!m_page) {
        std::optional<VyxUuid> uuid = VyxUuid::parse(level->pageUuid.text());
        if (!uuid) {
            co_return nullptr;
        }
        const std::shared_ptr<PageLoader> loader =
            m_pageLoader ? m_pageLoader : std::make_shared<LoadPages>(PlaybackStackNames::sounds);
        std::vector<VyxPageLocation> locations{VyxPageLocation{assetLocation() + ".vyxmodel", *uuid}};
        std::vector<std::shared_ptr<VyxPage>> pages = co_await loader->load(std::move(locations));
        if (pages.empty()) {
            throw LWException("The page of sound " + m_alias.model().name() + " did not load");
        }
        m_page = pages.front();
    }
    std::shared_ptr<VyxPage> page = m_page;
    co_return triggerFromPool([page] { return page->createPlayback(); });
}

// Only instances that are stopped at this moment go. One that was triggered again after its stop
// was announced is kept, with a warning.
void Sound::destroyPlayback(SoundDensity density, std::uintptr_t handle) {
    auto it = m_playbacks.find(density);
    if (it == m_playbacks.end()) {
        Logger::instance().at(*this).level(Level::debug).log("!_playbacks.containsKey(density)");
        return;
    }
    std::deque<std::shared_ptr<VyxPagePlayback>>& pool = it->second;
    if (pool.empty()) {
        Logger::instance().at(*this).level(Level::debug).log("playbackQueue == null || playbackQueue.isEmpty");
        return;
    }
    const std::string& name = m_alias.model().name();
    std::vector<std::shared_ptr<VyxPagePlayback>> doomed;
    for (const std::shared_ptr<VyxPagePlayback>& playback : pool) {
        if (playback->handle() != handle) {
            continue;
        }
        if (playback->state() == VyxPlaybackState::stopped) {
            doomed.push_back(playback);
        } else {
            Logger::instance().warning(LogModule::sound,
                                       name + " playback " + std::to_string(handle) + " object is not stopped");
        }
    }
    // The pool forgets the instances before destroy() runs, so nothing called from there can find
    // a destroyed playback in it. `doomed` holds the references that keep them alive until then.
    std::erase_if(pool, [&](const auto& p) { return std::find(doomed.begin(), doomed.end(), p) != doomed.end(); });
    for (const std::shared_ptr<VyxPagePlayback>& playback : doomed) {
        Logger::instance()
            .at(*this)
            .level(Level::debug)
            .log(name + " [destroy] playback " + std::to_string(handle) + " object");
        playback->destroy();
    }
}

// ---- repository --------------------------------------------------------------------------------

SoundAssetMetadataRepository::SoundAssetMetadataRepository(std::shared_ptr<ISoundAssetDataProvider> assets,
                                                           std::shared_ptr<IAliasDataProvider> aliases)
    : m_assets(std::move(assets)), m_aliases(std::move(aliases)), m_stack(PlaybackStackNames::sounds) {}

// Searches by button index because positions in m_sounds are not slot numbers: if slots 0, 3 and 7
// are configured and 3 has no alias, slot 7 is at position 1.
SoundPtr SoundAssetMetadataRepository::soundAtButtonLocation(std::int64_t index) const {
    for (const SoundPtr& sound : m_sounds) {
        if (sound->buttonIndex() == index) {
            return sound;
        }
    }
    return nullptr;
}

// Results are awaited in the order of `configs`, so the sounds keep that order. One bad slot does
// not stop the others.
Task<std::vector<SoundPtr>> SoundAssetMetadataRepository::loadSounds(std::vector<SoundConfig> configs) {
    // Both members empty means a slot that was logged and skipped; `error` is set only when
    // resolving threw.
    struct SlotResult {
        SoundPtr sound;
        std::optional<AssetInvalidException> error;
    };
    // A coroutine lambda reads its captures through the lambda object, so resolveSlot has to
    // outlive the tasks in `pending`. The config is taken by value, which gives each task its own
    // copy.
    auto resolveSlot = [this](SoundConfig config) -> Task<SlotResult> {
        try {
            std::optional<Alias> alias = co_await m_aliases->resolveAlias(config.aliasProductionCode());
            if (!alias) {
                Logger::instance()
                    .at(*this)
                    .when("loadSounds")
                    .level(Level::warning)
                    .log("Cannot find Alias [" + config.aliasProductionCode() + "] - " +
                         config.displayName().value_or(""));
                co_return SlotResult{};
            }
            if (!alias->av()) {
                Logger::instance()
                    .at(*this)
                    .when("loadSounds")
                    .level(Level::error)
                    .log("No asset variant for alias [" + config.aliasProductionCode() + "] - " +
                         config.displayName().value_or(""));
                co_return SlotResult{};
            }
            co_return SlotResult{std::make_shared<Sound>(config, SoundAlias::fromAlias(*alias)), std::nullopt};
        } catch (const TaskCancelled&) {
            // Passed on so that a cancelled load ends here instead of being recorded as an invalid
            // asset.
            throw;
        } catch (...) {
            co_return SlotResult{
                nullptr, AssetInvalidException(config.aliasProductionCode(), Error(std::current_exception()).text())};
        }
    };
    std::vector<Task<SlotResult>> pending;
    for (const SoundConfig& config : configs) {
        pending.push_back(resolveSlot(config));
    }
    std::vector<SoundPtr> sounds;
    for (Task<SlotResult>& task : pending) {
        SlotResult result = co_await task;
        if (result.sound) {
            sounds.push_back(result.sound);
        } else if (result.error) {
            // Errors add up over successive loads until resetErrors() is called.
            m_errors.push_back(*result.error);
        }
    }
    // Replaced only after every slot is done, so a cancelled load leaves the previous sounds in
    // place.
    m_sounds = std::move(sounds);
    notifyListeners(m_sounds);
    co_return m_sounds;
}

// All or nothing: if the second of three ids fails, the third is still awaited, then the failure
// is rethrown and the locations gathered so far are dropped. With several failures the first in id
// order is the one reported. Cancellation ends the wait at once.
Task<std::vector<VyxPageLocation>> SoundAssetMetadataRepository::getPageLocations(std::vector<std::string> ids) {
    std::vector<Task<std::vector<VyxPageLocation>>> pending;
    for (const std::string& id : ids) {
        pending.push_back(m_assets->getPageLocations(id));
    }
    std::vector<VyxPageLocation> result;
    std::exception_ptr failure;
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
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

}  // namespace lw
