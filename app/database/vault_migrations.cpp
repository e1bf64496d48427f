// The migration steps of the database opens: the normal open's step (universe tags, scene
// identities, aliases re-keyed from old integer ids to production codes with every stored
// reference translated) and the repair open's step (scenes moved from their own table into
// one copy per preset that lists them).

#include <algorithm>
#include <array>

#include "catalogue/alias_production_code_parser.h"
#include "catalogue/alias_schema.h"
#include "catalogue/asset_records.h"
#include "catalogue/loc_sit_music_map_schema.h"
#include "catalogue/universe_schema.h"
#include "database/vault_old_layouts.h"
#include "database/vault_startup.h"
#include "model/preset_data_schema.h"
#include "services/logger.h"
#include "services/uuid_value.h"

namespace lw {

namespace {

using Translation = std::map<std::int64_t, std::string>;

// Goes with the info and warning lines only; the trace lines below are logged without it.
constexpr const char* kVaultMigrationsPrefix = "Vault db";

void vaultMigrationsInfoLine(const std::string& text) {
    Logger::instance().info(LogModule::startup, text, kVaultMigrationsPrefix);
}
void vaultMigrationsWarningLine(const std::string& text) {
    Logger::instance().warning(LogModule::startup, text, kVaultMigrationsPrefix);
}
// Trace lines are logged under the class name VaultStartup instead of a module and prefix. In
// these steps only the repair migration writes them.
void vaultMigrationsTraceLine(const std::string& text) {
    Logger::instance().atClass("VaultStartup").level(Level::trace).log(text);
}

std::string vaultMigrationsNumber(std::int64_t value) { return std::to_string(value); }

// Built from the version being migrated to, not the one being left, so the re-key lines carry the
// same tag whatever layout the database had.
std::string rekeyTag() { return "Migration v" + vaultMigrationsNumber(VaultStartup::latestValidSchemaVersion); }

std::string quotedText(const std::string& text) { return "\"" + text + "\""; }

// An id without an entry gives nullopt rather than an empty code, so the caller decides what a
// lost reference means: remove the list entry, delete the row or leave the id out.
std::optional<std::string> translated(const Translation& translation, std::int64_t id) {
    auto it = translation.find(id);
    return it == translation.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// Only writes the warning. Removing the reference and raising the dropped count stay with the
// caller.
void couldNotResolve(std::int64_t id, const std::string& place) {
    vaultMigrationsWarningLine(rekeyTag() + ": could not resolve alias id " + vaultMigrationsNumber(id) + " in " +
                               place + " - dropped");
}

// Pairs the old list's entries with the new list's by position; an entry whose old id has
// a code takes it, the others are warned about and removed.
template <class Entry>
int translateConfigList(const VaultDynamicObject& oldPreset, const std::string& presetId, const char* listName,
                        const char* idProperty, std::vector<Entry>& entries, const Translation& translation,
                        int& dropped) {
    // The old ids are read by property name from the old realm's record, because the typed entries
    // hold a production code in their place.
    const std::vector<VaultDynamicObject> oldEntries = oldPreset.getObjectList(listName);
    // The shorter length bounds the loop so that neither list is read past its end: with 3 old and
    // 2 new entries, only the first 2 are handled. New entries beyond the old list stay as they
    // are.
    const std::size_t paired = std::min(oldEntries.size(), entries.size());
    std::vector<std::size_t> unresolved;
    int count = 0;
    for (std::size_t i = 0; i < paired; ++i) {
        const std::int64_t oldId = oldEntries[i].getInt(idProperty);
        if (auto code = translated(translation, oldId)) {
            entries[i].aliasProductionCode = *code;
            ++count;
        } else {
            couldNotResolve(oldId, quotedText(listName) + " of preset " + presetId);
            ++dropped;
            // Only noted here. Erasing inside the loop would shift the later entries down and
            // break the pairing by position.
            unresolved.push_back(i);
        }
    }
    // Erasing from the back keeps the smaller indices valid. With entries 0 to 4 of which 1 and 3
    // are unresolved, 3 goes first and then 1, leaving 0, 2 and 4; from the front, the second
    // erase would hit the former 4.
    for (auto it = unresolved.rbegin(); it != unresolved.rend(); ++it) {
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    // Only translated entries are returned; the losses go into dropped, which adds up over the
    // caller's several lists.
    return count;
}

// Whether the variant the alias links first has no backend id. The links, in the order they
// are looked at, with the linked class and its backend id property; the carried alias has
// the links its old record had (a link the old layout lacks is unset).
bool isAssetVariantPrivate(const Vault& vault, const VaultDynamicObject& alias) {
    // The order matters, since the first link that leads to an existing record decides and the
    // later ones are not looked at. Presets keep their backend id under another property name than
    // the other classes, hence the third column.
    static const std::vector<std::array<const char*, 3>> links = {
        {"globalAssetVariant", "GlobalAssetSchema", "vornAssetVariantId"},
        {"localAssetVariant", "LocalAssetSchema", "vornAssetVariantId"},
        {"musicAssetVariant", "MusicAssetSchema", "vornAssetVariantId"},
        {"soundAssetVariant", "SoundAssetSchema", "vornAssetVariantId"},
        {"presetAssetVariant", "PresetDataSchema", "assetVariantId"},
        {"skinAssetVariant", "SkinAssetSchema", "vornAssetVariantId"},
        {"configurationAssetVariant", "ConfigurationSchema", "vornAssetVariantId"},
        {"universeAssetVariant", "UniverseSchema", "vornAssetVariantId"},
    };
    for (const auto& [link, className, idProperty] : links) {
        // hasProperty has to come first, because at() fails on a link that the old layout does not
        // have.
        if (!alias.hasProperty(link) || alias.values().at(link).is_null()) {
            continue;
        }
        // A link to a record that is gone reads as unset.
        const std::optional<VaultObject> target =
            vault.objectByRowId(className, alias.values().at(link).get<std::int64_t>());
        // The search goes on with the next link. If globalAssetVariant points to a removed record
        // and soundAssetVariant to an existing one, the sound decides.
        if (!target) {
            continue;
        }
        return target->values.at(idProperty).is_null();
    }
    // With no link leading to a record, the alias counts as not private.
    return false;
}

// The arguments follow the constructor's order, not the schema's: both lists come before the two
// intensities. These are neighbouring doubles, so swapping them would compile without complaint.
ParametersSchemaOld copyOf(const ParametersSchemaOld& parameters) {
    return ParametersSchemaOld(parameters.buttonIndex, parameters.situation, parameters.mood, parameters.globalsIndex,
                               parameters.trianglePosition, parameters.intensity, parameters.globalsIntensity);
}

// A scene without parameters stays without them instead of getting a default set.
std::optional<ParametersSchemaOld> copyOf(const std::optional<ParametersSchemaOld>& parameters) {
    return parameters ? std::optional<ParametersSchemaOld>(copyOf(*parameters)) : std::nullopt;
}

}  // namespace

// Runs the steps of the normal open in a fixed order. The universe and re-key steps check the old
// version themselves, so a database at version 10 passes through the first untouched and is still
// re-keyed by the last. The scene step has no such check and looks at the data instead.
void VaultStartup::migration(VaultMigration& migration, std::int64_t oldVersion) {
    if (oldVersion >= latestValidSchemaVersion) {
        return;
    }
    vaultMigrationsInfoLine("Migration schema " + vaultMigrationsNumber(oldVersion) + " to new schema " +
                            vaultMigrationsNumber(latestValidSchemaVersion) + " running ...");
    migrateUniverseSchema(migration, oldVersion);
    migrateSceneConfig(migration);
    migrateToProductionCodePrimaryKey(migration, oldVersion);
    vaultMigrationsInfoLine("Migration schema " + vaultMigrationsNumber(oldVersion) + " to new schema " +
                            vaultMigrationsNumber(latestValidSchemaVersion) + " completed");
}

// Applies up to version 9. Each universe is rebuilt from its old record, because displayName and
// tag are stored as defaultDisplayName and tags in the new layout.
void VaultStartup::migrateUniverseSchema(VaultMigration& migration, std::int64_t oldVersion) {
    if (oldVersion > 9) {
        return;
    }
    const std::vector<VaultDynamicObject> universes = migration.oldRealm().all("UniverseSchema");
    for (const VaultDynamicObject& old : universes) {
        UniverseSchema universe;
        universe.id = old.getText("id");
        universe.defaultDisplayName = old.getText("displayName");
        // The single old tag becomes a list with one element.
        universe.tags = {old.getText("tag")};
        migration.newRealm().add(universe, true);
    }
    vaultMigrationsInfoLine("Migrated " + vaultMigrationsNumber(static_cast<std::int64_t>(universes.size())) +
                            " Universe entries");
}

// Picks its work by the empty id rather than by version. A scene that has an id keeps it, so
// running the step again changes nothing.
void VaultStartup::migrateSceneConfig(VaultMigration& migration) {
    Vault& vault = migration.newRealm();
    std::int64_t updated = 0;
    for (VaultRow<PresetDataSchema>& row : vault.rows<PresetDataSchema>()) {
        bool changed = false;
        for (SceneConfigSchema& scene : row.record.scenes) {
            if (scene.id.empty()) {
                // The loops hold references, so the new id lands in the very record that is put
                // back below.
                scene.id = UuidValue::generateTimeBased().text();
                changed = true;
                ++updated;
            }
        }
        // One write per preset, however many of its scenes changed: with 2 of 3 ids missing,
        // updated rises by 2 and the preset is stored once.
        if (changed) {
            vault.put(row.rowId, row.record);
        }
    }
    vaultMigrationsInfoLine("Updated " + vaultMigrationsNumber(updated) + " embedded scenes with missing UUIDs.");
}

// Applies up to version 11 and works in two passes. The first goes through the old aliases, gives
// each surviving row its code and fills the map from old id to code; the second uses that map on
// presets, music map rows and local assets. The map must be complete before the second pass
// starts, or a reference to an alias not yet visited would be dropped as unknown.
void VaultStartup::migrateToProductionCodePrimaryKey(VaultMigration& migration, std::int64_t oldVersion) {
    if (oldVersion > 11) {
        return;
    }
    Vault& vault = migration.newRealm();
    // The carried alias keeps its old record's row id; only the new key and the two flags
    // are written to it.
    std::map<std::string, std::int64_t> byCode;
    // Keyed by old id, so it also keeps the ids of replaced duplicates, while byCode holds just
    // the one row that currently owns each code.
    Translation translation;
    std::int64_t dropped = 0;
    for (const VaultDynamicObject& old : migration.oldRealm().all("AliasSchema")) {
        const std::int64_t id = old.getInt("id");
        const std::string name = old.getText("name");
        const std::string code = AliasProductionCodeParser::parse(old.getTextList("tags"));
        const std::int64_t rowId = old.rowId();
        // Without a code the alias has no key. It gets no entry in the translation either, so
        // references to it are reported as unresolved in the second pass.
        if (code.empty()) {
            vaultMigrationsWarningLine(rekeyTag() + ": alias " + vaultMigrationsNumber(id) + " (" + quotedText(name) +
                                       ") has no aliasProductionCode tag - alias dropped");
            vault.removeRow<AliasSchema>(rowId);
            ++dropped;
            continue;
        }
        // Say aliases 5 and 9 share a code and come in that order: 5 is stored first, then 9 finds
        // its row in byCode, removes it and takes its place. The translation keeps both ids, so
        // references to 5 now lead to the record of 9, and dropped rises by 1.
        if (auto earlier = byCode.find(code); earlier != byCode.end()) {
            vaultMigrationsWarningLine(rekeyTag() + ": duplicate production code " + quotedText(code) + " (alias " +
                                       vaultMigrationsNumber(id) + " " + quotedText(name) + ") - last one wins");
            // The earlier row goes before the code is written to the current one, so that two rows
            // do not hold the same key at once.
            vault.removeRow<AliasSchema>(earlier->second);
            ++dropped;
        }
        translation[id] = code;
        // A negative old id marks a private alias: -4 gives true, 0 and 12 give false. The variant
        // flag takes its links from the old record but looks up their targets in the new realm by
        // row id.
        vault.updateProperties("AliasSchema", rowId,
                               OrderedJson{{"aliasProductionCode", code},
                                           {"aliasIsPrivate", id < 0},
                                           {"assetVariantIsPrivate", isAssetVariantPrivate(vault, old)}});
        byCode[code] = rowId;
    }
    vaultMigrationsInfoLine(rekeyTag() + ": re-keyed " +
                            vaultMigrationsNumber(static_cast<std::int64_t>(byCode.size())) +
                            " aliases (dropped: " + vaultMigrationsNumber(dropped) + ")");

    _migratePresetAliasReferences(migration, translation, oldVersion);
    _migrateLocSitMusicMap(migration, translation);
    _migrateLocalAssetSituationMusic(migration, translation);
    _backfillSkinAssetVariantProductionCodes(migration);
    // Moved only after the helpers above have read the map; an earlier move would leave them
    // without reliable entries. When the version check returns early, the member is left as it
    // was.
    m_pendingPresetTranslation = std::move(translation);
}

// Matches old and new presets by id and translates the preset's own alias, its four config lists
// and the parameters of its scenes. The old record supplies the ids, the new one receives the
// codes.
void VaultStartup::_migratePresetAliasReferences(VaultMigration& migration, const Translation& translation,
                                                 std::int64_t oldVersion) {
    Vault& vault = migration.newRealm();
    int dropped = 0;
    int count = 0;
    for (const VaultDynamicObject& old : migration.oldRealm().all("PresetDataSchema")) {
        const std::string presetId = old.getText("id");
        std::optional<VaultRow<PresetDataSchema>> row = vault.findRow<PresetDataSchema>(presetId);
        if (!row) {
            continue;
        }
        PresetDataSchema& preset = row->record;
        if (const std::optional<std::int64_t> aliasId = old.getOptionalInt("aliasId")) {
            if (auto code = translated(translation, *aliasId)) {
                preset.aliasProductionCode = *code;
                ++count;
            } else {
                // Only the reference is lost here: the preset itself stays, unlike an unresolved
                // entry of the config lists, which is removed.
                couldNotResolve(*aliasId, "preset " + presetId);
                ++dropped;
            }
        }
        count += translateConfigList(old, presetId, "locals", "aliasId", preset.locals, translation, dropped);
        count += translateConfigList(old, presetId, "sounds", "aliasId", preset.sounds, translation, dropped);
        count += translateConfigList(old, presetId, "globals", "aliasId", preset.globals, translation, dropped);
        // The special entries keep their alias id under "id", not "aliasId" as the other three
        // lists do.
        count += translateConfigList(old, presetId, "special", "id", preset.special, translation, dropped);

        const std::vector<VaultDynamicObject> oldScenes = old.getObjectList("scenes");
        // Scenes are paired by position, which holds because the scene step before this one fills
        // in ids without moving or removing scenes.
        const std::size_t paired = std::min(oldScenes.size(), preset.scenes.size());
        for (std::size_t i = 0; i < paired; ++i) {
            std::optional<ParametersSchema>& parameters = preset.scenes[i].parameters;
            const std::optional<VaultDynamicObject> oldParameters = oldScenes[i].getObject("parameters");
            if (!parameters || !oldParameters) {
                continue;
            }
            // The caller turns away versions above 11, so this branch runs for version 11 alone.
            if (oldVersion >= 11) {
                if (const std::optional<std::int64_t> musicId = oldParameters->getOptionalInt("musicAliasId")) {
                    if (auto code = translated(translation, *musicId)) {
                        parameters->musicAliasProductionCode = *code;
                        ++count;
                    } else {
                        couldNotResolve(*musicId, "scene music of preset " + presetId);
                        ++dropped;
                    }
                }
            }
            // Codes are appended in the old order and unknown ids left out: 4, 7, 9 with 7 unknown
            // adds the codes of 4 and 9.
            for (std::int64_t globalId : oldParameters->getIntList("globalsIndex")) {
                if (auto code = translated(translation, globalId)) {
                    parameters->globalsProductionCodes.push_back(*code);
                    ++count;
                } else {
                    couldNotResolve(globalId, "scene globals of preset " + presetId);
                    ++dropped;
                }
            }
        }
        vault.put(row->rowId, preset);
    }
    vaultMigrationsInfoLine(rekeyTag() + ": translated " + vaultMigrationsNumber(count) +
                            " preset alias references (dropped: " + vaultMigrationsNumber(dropped) + ")");
}

// The old rows have no id of their own, so the new counterpart is found through the old object
// itself rather than by a key.
void VaultStartup::_migrateLocSitMusicMap(VaultMigration& migration, const Translation& translation) {
    Vault& vault = migration.newRealm();
    std::int64_t count = 0;
    std::int64_t deleted = 0;
    for (const VaultDynamicObject& old : migration.oldRealm().all("LocSitMusicMapSchema")) {
        std::optional<VaultRow<LocSitMusicMapSchema>> row = migration.findInNewRealm<LocSitMusicMapSchema>(old);
        if (!row) {
            continue;
        }
        const std::int64_t locationId = old.getInt("locationAliasId");
        const std::int64_t musicId = old.getInt("musicAliasId");
        const std::optional<std::string> location = translated(translation, locationId);
        const std::optional<std::string> music = translated(translation, musicId);
        // A row ties a location to a music, so one missing side makes it useless and the whole row
        // is deleted. Both ids are looked up first so that the warning can name them together.
        if (!location || !music) {
            vaultMigrationsWarningLine(
                rekeyTag() + ": could not resolve LocSitMusicMap row (location: " + vaultMigrationsNumber(locationId) +
                ", music: " + vaultMigrationsNumber(musicId) + ") - row deleted");
            vault.removeRow<LocSitMusicMapSchema>(row->rowId);
            ++deleted;
            continue;
        }
        row->record.locationAliasProductionCode = *location;
        row->record.musicAliasProductionCode = *music;
        vault.put(row->rowId, row->record);
        ++count;
    }
    vaultMigrationsInfoLine(rekeyTag() + ": translated " + vaultMigrationsNumber(count) +
                            " LocSitMusicMap rows (deleted: " + vaultMigrationsNumber(deleted) + ")");
}

void VaultStartup::_migrateLocalAssetSituationMusic(VaultMigration& migration, const Translation& translation) {
    Vault& vault = migration.newRealm();
    std::int64_t count = 0;
    std::int64_t dropped = 0;
    for (const VaultDynamicObject& old : migration.oldRealm().all("LocalAssetSchema")) {
        const std::string assetId = old.getText("id");
        std::optional<VaultRow<LocalAssetSchema>> row = vault.findRow<LocalAssetSchema>(assetId);
        if (!row) {
            continue;
        }
        const std::vector<VaultDynamicObject> oldEntries = old.getObjectList("musicAliasIds");
        // The list keeps its old name; what changes is inside each entry, where aliasIds gives way
        // to aliasProductionCodes. Being a reference into the row's record, it carries the
        // appended codes into the put below.
        std::vector<LocalSituationMusicSchema>& entries = row->record.musicAliasIds;
        const std::size_t paired = std::min(oldEntries.size(), entries.size());
        for (std::size_t i = 0; i < paired; ++i) {
            // An entry whose ids all fail stays in the list with no codes added; only the single
            // ids are dropped.
            for (std::int64_t aliasId : oldEntries[i].getIntList("aliasIds")) {
                if (auto code = translated(translation, aliasId)) {
                    entries[i].aliasProductionCodes.push_back(*code);
                    ++count;
                } else {
                    vaultMigrationsWarningLine(rekeyTag() + ": could not resolve alias id " +
                                               vaultMigrationsNumber(aliasId) + " in situation music of local asset " +
                                               assetId + " - dropped");
                    ++dropped;
                }
            }
        }
        vault.put(row->rowId, row->record);
    }
    vaultMigrationsInfoLine(rekeyTag() + ": translated " + vaultMigrationsNumber(count) +
                            " local asset situation music references (dropped: " + vaultMigrationsNumber(dropped) +
                            ")");
}

// Copies the variant code from an alias to the skin it links. It runs after the re-key loop, so
// aliases removed there no longer take part.
void VaultStartup::_backfillSkinAssetVariantProductionCodes(VaultMigration& migration) {
    Vault& vault = migration.newRealm();
    std::int64_t count = 0;
    for (const AliasSchema& alias : vault.query<AliasSchema>({"skinAssetVariant IS NOT NULL", {}, {}})) {
        if (!alias.skinAssetVariant) {
            continue;
        }
        const std::optional<std::string>& code = alias.skinAssetVariant->vornAssetVariantProductionCode;
        // A code already on the skin is kept, and an empty one on the alias is not worth copying.
        // Only a skin with a missing or empty code and an alias with a real one go on.
        if ((code && !code->empty()) || alias.assetVariantProductionCode.empty()) {
            continue;
        }
        // The alias is const, so the skin is changed as a copy and stored under the row id that
        // the link holds.
        SkinAssetSchema skin = *alias.skinAssetVariant;
        skin.vornAssetVariantProductionCode = alias.assetVariantProductionCode;
        vault.put(alias.skinAssetVariant.rowId(), skin);
        ++count;
    }
    if (count > 0) {
        vaultMigrationsInfoLine(rekeyTag() + ": backfilled skin production codes for " + vaultMigrationsNumber(count) +
                                " skins");
    }
}

// Gives every listed scene to one preset alone, by way of a temporary table. A scene listed by two
// presets becomes two temporary rows and then two scene records, one for each; a scene that no
// preset lists is gone afterwards.
void VaultStartup::migrationBrokenToValid(VaultMigration& migration, std::int64_t oldVersion) {
    if (oldVersion >= repairSchemaVersion) {
        return;
    }
    Vault& vault = migration.newRealm();
    vaultMigrationsTraceLine("Migration schema " + vaultMigrationsNumber(oldVersion) + " to new schema " +
                             vaultMigrationsNumber(repairSchemaVersion) + ". Cleaning Scenes Task processing...");
    vaultMigrationsTraceLine("old presets count: " +
                             vaultMigrationsNumber(migration.oldRealm().count("PresetDataSchema")));
    vaultMigrationsTraceLine("old scenes count: " +
                             vaultMigrationsNumber(migration.oldRealm().count("SceneConfigSchema")));
    vaultMigrationsTraceLine("new presets count: " + vaultMigrationsNumber(vault.count<PresetDataSchemaOld>()));
    vaultMigrationsTraceLine("new scenes count: " + vaultMigrationsNumber(vault.count<SceneConfigSchemaOld>()));
    vaultMigrationsTraceLine("temp scenes count: " + vaultMigrationsNumber(vault.count<SceneConfigSchemaTemp>()));

    std::int64_t copied = 0;
    for (VaultRow<PresetDataSchemaOld>& row : vault.rows<PresetDataSchemaOld>()) {
        for (const VaultLink<SceneConfigSchemaOld>& scene : row.record.scenes) {
            if (!scene) {
                continue;
            }
            // The preset's id is stored with the copy, as it is the only way back to the right
            // preset once the links are cleared.
            vault.add(SceneConfigSchemaTemp{row.record.id, scene->name, scene->listPosition, copyOf(scene->parameters),
                                            scene->updatedTime});
            ++copied;
        }
        // The links are cleared before the scene table is emptied, so that no preset is left
        // pointing to removed records.
        row.record.scenes.clear();
        vault.put(row.rowId, row.record);
    }
    vaultMigrationsTraceLine("scenes copied to scene temp:" + vaultMigrationsNumber(copied));

    const std::int64_t deleted = vault.count<SceneConfigSchemaOld>();
    vault.removeAll<SceneConfigSchemaOld>();
    vaultMigrationsTraceLine("deleted scenes count:" + vaultMigrationsNumber(deleted));

    std::int64_t rebuilt = 0;
    for (const SceneConfigSchemaTemp& temp : vault.all<SceneConfigSchemaTemp>()) {
        // The preset is read afresh for each temporary row, so it already contains the scenes put
        // back in earlier rounds. Reusing a record read before the loop would overwrite them.
        std::optional<VaultRow<PresetDataSchemaOld>> preset = vault.findRow<PresetDataSchemaOld>(temp.presetId);
        if (!preset) {
            continue;
        }
        SceneConfigSchemaOld scene{temp.name, temp.listPosition, copyOf(temp.parameters), temp.updatedTime};
        // The scene is stored first because the link needs its row id; only then is the record
        // moved into the link.
        const std::int64_t sceneRow = vault.add(scene);
        preset->record.scenes.push_back(VaultLink<SceneConfigSchemaOld>::stored(sceneRow, std::move(scene)));
        vault.put(preset->rowId, preset->record);
        ++rebuilt;
    }
    vaultMigrationsTraceLine("recreated scenes in new presets:" + vaultMigrationsNumber(rebuilt));
    // The total adds up all three phases: one scene shared by two presets gives 2 copied, 1
    // deleted and 2 rebuilt, so 5.
    vaultMigrationsTraceLine("Migration to schema " + vaultMigrationsNumber(repairSchemaVersion) +
                             " completed touched entries:" + vaultMigrationsNumber(copied + deleted + rebuilt));
}

}  // namespace lw
