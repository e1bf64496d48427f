/*
 * Builds user presets out of existing ones and hands them to the repository, which stores and
 * lists them. Creating a copy and overwriting from a factory preset both fill the global ambiences
 * from the aliases of the preset's universe through one shared helper. That lookup runs before the
 * repository is called, so a failure in it leaves nothing written. Lookup by production code goes
 * straight to the record store instead of the repository's list.
 */
#include "presets/preset_service.h"

#include <algorithm>
#include <stdexcept>

#include <QString>

#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/usage_tracker.h"

namespace lw {

PresetService::PresetService(std::shared_ptr<IPresetMetadataRepository> repository,
                             std::shared_ptr<IPresetDataDataProvider> presetStore,
                             std::shared_ptr<IAliasRepository> aliases)
    : m_repository(std::move(repository)), m_presetStore(std::move(presetStore)), m_aliases(std::move(aliases)) {}

// Filters all global aliases by universe tag, sorts them by name and keeps the first ones up to
// the limit: 15 matches give 12 globals, 4 matches give 4.
Task<std::vector<GlobalConfig>> PresetService::getGlobalAmbiencesWithSameUniverse(const Preset& preset) {
    std::vector<GlobalAlias> all = co_await m_aliases->getAllGlobalAliases();
    const std::optional<std::string> universeTag = preset.universe().tag();
    // Two absent tags compare equal, so without this check a preset with no universe tag would
    // collect the aliases that have none either.
    if (!universeTag) {
        throw std::invalid_argument("The preset's universe has no tag: " + preset.toString());
    }
    std::vector<GlobalAlias> same;
    for (GlobalAlias& alias : all) {
        if (Alias(alias.model(), alias.av()).universe().tag() == universeTag) {
            same.push_back(std::move(alias));
        }
    }
    // Names are compared by their UTF-16 code units; for UTF-8 text the byte order can
    // differ only where a name holds characters beyond the basic plane.
    std::stable_sort(same.begin(), same.end(), [](const GlobalAlias& a, const GlobalAlias& b) {
        // The comparison is case-sensitive, so "Zoo" sorts before "apple". Equal names keep the
        // repository's order because the sort is stable, which matters when the limit cuts between
        // them.
        return QString::fromStdString(a.model().name()) < QString::fromStdString(b.model().name());
    });
    std::vector<GlobalConfig> globals;
    for (std::size_t i = 0; i < same.size() && i < maxUniverseAmbiences; ++i) {
        globals.emplace_back(same[i].model().aliasProductionCode());
    }
    co_return globals;
}

// The returned preset is the same copy that was given to addPreset, so its id can be used for
// later lookups; the preset passed in is not modified.
Task<Preset> PresetService::tryCreatePreset(Preset preset, std::string name) {
    std::vector<GlobalConfig> globals = co_await getGlobalAmbiencesWithSameUniverse(preset);
    Preset::Changes changes;
    changes.id = UuidValue::generateTimeBased();
    changes.newPresetName = std::move(name);
    changes.globals = std::move(globals);
    Preset copy = preset.copyWith(std::move(changes));
    PresetHelper::convertToUserPreset(copy);
    co_await m_repository->addPreset(copy);
    co_return copy;
}

// The factory check comes first, so a refused target costs no lookup and no write.
Task<void> PresetService::overwrite(Preset target, Preset source) {
    if (target.isFactory()) {
        Logger::instance().when("overwrite").warning(LogModule::preset, target.name() + " isFactory");
        throw OverwriteFactoryPresetException();
    }
    Preset result = target.overWriteWith(source);
    PresetHelper::convertToUserPreset(result);
    // Only a factory source has its ambiences replaced by those of its own universe; with a user
    // preset as source, the globals stay as the overwrite and the conversion left them.
    if (source.isFactory()) {
        Preset::Changes changes;
        changes.globals = co_await getGlobalAmbiencesWithSameUniverse(source);
        result = result.copyWith(std::move(changes));
    }
    co_await m_repository->editPreset(result);
    // Reached only when the edit succeeded, since a failing editPreset throws past it.
    UsageTracker::instance().report(UsageEvent::PresetOverwritten,
                                    std::make_shared<UsageTrackerData>("sourcePreset.id: " + source.id() +
                                                                       ", sourcePreset.displayName: " + source.name() +
                                                                       ", targetPreset.id: " + target.id() +
                                                                       " targetPreset.displayName: " + target.name()));
}

// Reads every stored record, whatever universe is loaded, and returns the first match as a preset
// built without a universe.
Task<std::optional<Preset>> PresetService::existsPresetByProductionCode(std::string code) {
    const std::vector<PresetData> records = co_await m_presetStore->getAllPresets();
    for (const PresetData& record : records) {
        if (LWAliasTagGetter(record.tags()).getValueAsString(LWAliasTag::aliasProductionCode, std::nullopt, false) ==
            code) {
            co_return Preset(record);
        }
    }
    // A miss is reported through the exception handler but not thrown, so the caller has to check
    // for none.
    LWExceptionHandler::instance().reportError(Error("No PresetData found with production code: " + code));
    co_return std::nullopt;
}

}  // namespace lw
