/*
 * Compares the universe tags of installed presets with the stored universes, then deletes and
 * creates plain records until the two agree. The required names are gathered first, and both later
 * passes work from them and from one listing of the store taken before any change. Changes go
 * straight to the store, so the repository is reloaded at the end.
 */
#include "presets/universe_service.h"

#include <algorithm>
#include <unordered_set>

#include "model/lw_alias_tag.h"
#include "services/logger.h"

namespace lw {

namespace {
void universeServiceInfo(const std::string& text) { Logger::instance().info(LogModule::universe, text, "Repositoy"); }
}  // namespace

UniverseService::UniverseService(std::shared_ptr<IPresetDataDataProvider> presetStore,
                                 std::shared_ptr<IUniverseDataProvider> universeStore,
                                 std::shared_ptr<IUniverseRepository> universeRepository)
    : m_presetStore(std::move(presetStore)),
      m_universeStore(std::move(universeStore)),
      m_universeRepository(std::move(universeRepository)) {}

Task<void> UniverseService::createAllUniverses(std::vector<std::string> aliasProductionCodes) {
    const std::unordered_set<std::string> installed(aliasProductionCodes.begin(), aliasProductionCodes.end());
    std::vector<std::string> required;
    for (const PresetData& preset : co_await m_presetStore->getAllPresets()) {
        // A preset counts only when its code is among the installed ones; one without a code is
        // passed over as well.
        if (!preset.aliasProductionCode() || installed.count(*preset.aliasProductionCode()) == 0) {
            continue;
        }
        const std::optional<std::string> name =
            LWAliasTagGetter(preset.tags()).getUniverseTagValue(std::nullopt, false);
        // Several presets may name the same universe; the check keeps each name once, in order of
        // first appearance, so the tags A, B, A give A, B.
        if (name && std::find(required.begin(), required.end(), *name) == required.end()) {
            required.push_back(*name);
        }
    }

    const std::vector<Universe> existing = co_await m_universeStore->listAll();
    universeServiceInfo("Found " + std::to_string(existing.size()) + " existing universes");
    for (const Universe& universe : existing) {
        universeServiceInfo("   - " + universe.defaultDisplayName().value_or("null"));
    }
    universeServiceInfo("Found " + std::to_string(required.size()) + " required universes from presets");
    for (const std::string& name : required) {
        universeServiceInfo("   - " + name);
    }

    const auto isRequired = [&](const std::optional<std::string>& tag) {
        return tag && std::find(required.begin(), required.end(), *tag) != required.end();
    };
    for (const Universe& universe : existing) {
        // A universe without a tag is never required, so only its content hash can keep it.
        if (!isRequired(universe.tag()) && !universe.vornAssetVariantHash()) {
            universeServiceInfo("Deleting unused " + universe.toString());
            co_await m_universeStore->remove(universe.id().text());
        }
    }

    for (const std::string& name : required) {
        // The listing from before the deletions still serves here, because a deleted universe
        // carried no required tag and so cannot match a name.
        const bool present = std::any_of(existing.begin(), existing.end(),
                                         [&](const Universe& universe) { return universe.tag() == name; });
        if (present) {
            continue;
        }
        universeServiceInfo("Creating missing universe from tag: " + name);
        Universe::Fields fields;
        fields.id = UuidValue::generateTimeBased();
        // The name is stored as the universe tag as well as the display name, because the
        // comparisons above go by tag() and not by the display name.
        fields.tagsAsStrings = std::vector<std::string>{LWAliasTags::createKeyValueString(LWAliasTag::universe, name)};
        fields.defaultDisplayName = name;
        Universe universe(std::move(fields));
        co_await m_universeStore->create(universe.id().text(), universe);
        universeServiceInfo("Created " + universe.toString());
    }

    co_await m_universeRepository->loadAll();
    universeServiceInfo("Universe sync completed");
}

}  // namespace lw
