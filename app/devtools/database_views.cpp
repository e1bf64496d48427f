/*
 * Turns the stored records of a named table into ordered JSON maps, and those maps into a tree of
 * text nodes for display. fetchTableData() picks the record type by name, with handwritten maps
 * for configurations and users; buildTree() then gives each map a label and expands it
 * recursively. The same table name has to be passed to both steps, because the label functions
 * look for the keys that the table's map contains.
 */
#include "devtools/database_views.h"

#include <stdexcept>

#include "backend/user_schema.h"
#include "catalogue/alias_schema.h"
#include "catalogue/asset_records.h"
#include "catalogue/loc_sit_music_map_schema.h"
#include "model/configuration_asset.h"
#include "model/preset_data_schema.h"

namespace lw {

namespace DatabaseViews {

namespace {

template <class T>
std::vector<OrderedJson> maps(const Vault& vault) {
    std::vector<OrderedJson> records;
    for (const T& record : vault.all<T>()) {
        records.push_back(record.toMap());
    }
    return records;
}

// A missing value is written as null rather than skipped, so the key still appears in the tree
// with the text "null".
template <class T>
void databaseViewsPutOptional(OrderedJson& map, const char* key, const std::optional<T>& value) {
    map[key] = value ? OrderedJson(*value) : OrderedJson();
}

// Absent sections and absent fields are treated differently: a section that isn't set gets no key
// at all, while an unset field written through the helper becomes null. A maxAmount with 3 locals
// and no music gives {"locals": 3, "music": null}; without maxAmount the playback map has no such
// key.
OrderedJson configurationToMap(const ConfigurationSchema& c) {
    OrderedJson map = OrderedJson::object();
    map["id"] = c.id;
    databaseViewsPutOptional(map, "musicHistoryLength", c.musicHistoryLength);
    databaseViewsPutOptional(map, "playlistLength", c.playlistLength);
    databaseViewsPutOptional(map, "vornAssetVariantHash", c.vornAssetVariantHash);
    databaseViewsPutOptional(map, "vornAssetVariantId", c.vornAssetVariantId);
    databaseViewsPutOptional(map, "vornAssetVariantProductionCode", c.vornAssetVariantProductionCode);
    databaseViewsPutOptional(map, "vornAssetVariantType", c.vornAssetVariantType);
    if (c.playback) {
        OrderedJson playback = OrderedJson::object();
        const AppPlaybackConfigSchema& p = *c.playback;
        if (p.decisiveTransitions) {
            // The empty object is stored first because the helper on the next line writes into it
            // by reference.
            playback["decisiveTransitions"] = OrderedJson::object();
            databaseViewsPutOptional(playback["decisiveTransitions"], "duration", p.decisiveTransitions->duration);
        }
        if (p.indecisiveTransitions) {
            playback["indecisiveTransitions"] = OrderedJson::object();
            databaseViewsPutOptional(playback["indecisiveTransitions"], "duration", p.indecisiveTransitions->duration);
        }
        if (p.shuffle) {
            playback["shuffle"] = {{"situations", p.shuffle->situations}, {"durations", p.shuffle->durations}};
        }
        if (p.smoothing) {
            playback["smoothing"] = {{"duration", p.smoothing->duration}, {"interval", p.smoothing->interval}};
        }
        if (p.stackVolume) {
            playback["stackVolume"] = {{"duration", p.stackVolume->duration}, {"interval", p.stackVolume->interval}};
        }
        if (p.maxAmount) {
            playback["maxAmount"] = OrderedJson::object();
            databaseViewsPutOptional(playback["maxAmount"], "locals", p.maxAmount->locals);
            databaseViewsPutOptional(playback["maxAmount"], "music", p.maxAmount->music);
        }
        map["playback"] = playback;
    }
    if (c.targetCurves) {
        OrderedJson curves = OrderedJson::object();
        // Unset formulas are skipped, so a configuration with curves but no formulas yields an
        // empty targetCurves object.
        const auto put = [&](const char* name, const std::optional<FormulaSchema>& formula) {
            if (formula) curves[name] = formula->toMap();
        };
        put("music", c.targetCurves->music);
        put("combatMusic", c.targetCurves->combatMusic);
        put("locals", c.targetCurves->locals);
        put("globals", c.targetCurves->globals);
        map["targetCurves"] = curves;
    }
    return map;
}

// Strings are returned as they are because dump() would wrap them in quotes and escape them:
// Tavern stays Tavern. Numbers, flags, lists and objects come out as JSON text.
std::string text(const OrderedJson& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "null";
    return value.dump();
}

// The text of the first present, non-null key.
std::optional<std::string> field(const OrderedJson& map, std::initializer_list<const char*> keys) {
    // The order of the keys is their priority, and a null value falls through to the next one. An
    // empty string counts as present, so a record whose name is "" gets an empty label part and
    // not the "Unknown" fallback.
    for (const char* key : keys) {
        if (map.is_object() && map.contains(key) && !map[key].is_null()) {
            return text(map[key]);
        }
    }
    return std::nullopt;
}

// The index is zero-based and keeps records with equal names apart in the tree.
std::string position(std::size_t index) { return " [" + std::to_string(index) + "]"; }

// Two spellings of each key are tried, the lower-case one first. With the name Tavern, the code X1
// and index 3 the label is "Tavern (X1) [3]"; without a code the brackets are dropped.
std::string aliasLabel(const OrderedJson& m, std::size_t i) {
    const std::string code = field(m, {"assetVariantProductionCode", "ProductionCode"}).value_or("");
    return field(m, {"name", "Name"}).value_or("Unknown") + (code.empty() ? "" : " (" + code + ")") + position(i);
}
std::string locSitLabel(const OrderedJson& m, std::size_t i) {
    return field(m, {"locationAliasName"}).value_or("Unknown Location") + " \u2192 " +
           field(m, {"musicAliasName"}).value_or("Unknown Music") + position(i);
}
// The capitalised keys are the ones fetchTableData() writes for users, so the two must be changed
// together.
std::string userLabel(const OrderedJson& m, std::size_t i) {
    const std::string email = field(m, {"Email"}).value_or("");
    return field(m, {"Name"}).value_or("Unknown User") + (email.empty() ? "" : " <" + email + ">") + position(i);
}
std::string configurationLabel(const OrderedJson& m, std::size_t i) {
    const std::string code = field(m, {"vornAssetVariantProductionCode"}).value_or("");
    return field(m, {"id"}).value_or("Unknown") + (code.empty() ? "" : " (" + code + ")") + position(i);
}
// The description stands in only when defaultDisplayName is absent or null.
std::string defaultLabel(const OrderedJson& m, std::size_t i) {
    const std::string asset = field(m, {"assetName"}).value_or("");
    return field(m, {"defaultDisplayName", "description"}).value_or("Unknown") +
           (asset.empty() ? "" : " (" + asset + ")") + position(i);
}

TreeNode leaf(const std::string& key, const OrderedJson& value) { return TreeNode{key, text(value), {}}; }

}  // namespace

// Names are matched exactly against the class names, except "LocSitWheel", which is a filtered
// view of the LocSitMusicMapSchema records. Only that view reads wheelLocations, and with the
// default empty set it returns no records.
std::vector<OrderedJson> fetchTableData(const Vault& vault, const std::string& name,
                                        const std::set<std::string>& wheelLocations) {
    if (name == "AliasSchema") return maps<AliasSchema>(vault);
    if (name == "LocSitMusicMapSchema") return maps<LocSitMusicMapSchema>(vault);
    if (name == "LocalAssetSchema") return maps<LocalAssetSchema>(vault);
    if (name == "MusicAssetSchema") return maps<MusicAssetSchema>(vault);
    if (name == "GlobalAssetSchema") return maps<GlobalAssetSchema>(vault);
    if (name == "SoundAssetSchema") return maps<SoundAssetSchema>(vault);
    if (name == "SkinAssetSchema") return maps<SkinAssetSchema>(vault);
    if (name == "PresetDataSchema") return maps<PresetDataSchema>(vault);
    if (name == "LocSitWheel") {
        std::vector<OrderedJson> records;
        for (const LocSitMusicMapSchema& record : vault.all<LocSitMusicMapSchema>()) {
            if (wheelLocations.contains(record.locationAliasProductionCode)) records.push_back(record.toMap());
        }
        return records;
    }
    if (name == "ConfigurationSchema") {
        std::vector<OrderedJson> records;
        for (const ConfigurationSchema& record : vault.all<ConfigurationSchema>()) {
            records.push_back(configurationToMap(record));
        }
        return records;
    }
    if (name == "UserSchema") {
        // Names, ids and flags only: the stored password and tokens are never shown.
        std::vector<OrderedJson> records;
        // The map is built field by field instead of through toMap(), so a field added to the user
        // record stays out of the view until it is listed here.
        for (const UserSchema& user : vault.all<UserSchema>()) {
            OrderedJson map = OrderedJson::object();
            map["Name"] = user.userName;
            map["Id"] = user.id;
            map["IsAnonymous"] = user.isAnonymous;
            map["Timestamp"] = user.timestamp.toIso8601String();
            map["Email"] = user.email;
            records.push_back(map);
        }
        return records;
    }
    throw std::invalid_argument("Unknown table name: " + name);
}

// Unlike fetchTableData(), this doesn't reject an unknown table name: whatever isn't matched,
// AliasSchema included, gets the alias label.
std::string label(const std::string& table, const OrderedJson& record, std::size_t i) {
    if (table == "LocalAssetSchema" || table == "MusicAssetSchema" || table == "SoundAssetSchema" ||
        table == "GlobalAssetSchema" || table == "SkinAssetSchema" || table == "PresetDataSchema") {
        return defaultLabel(record, i);
    }
    if (table == "ConfigurationSchema") return configurationLabel(record, i);
    if (table == "UserSchema") return userLabel(record, i);
    if (table == "LocSitMusicMapSchema" || table == "LocSitWheel") return locSitLabel(record, i);
    return aliasLabel(record, i);
}

// Recurses once per nested object, and children keep the order of the map's entries. For {"a":
// [{"b": 1}, [2, 3]]} the node "a" has the children "a[0]", which holds "b" with the value "1",
// and "a[1]" with the value "[2,3]".
TreeNode buildTreeNodeFromMap(const OrderedJson& map, const std::string& key) {
    TreeNode node{key.empty() ? "root" : key, std::nullopt, {}};
    for (auto it = map.begin(); it != map.end(); ++it) {
        const OrderedJson& value = it.value();
        if (value.is_object()) {
            node.children.push_back(buildTreeNodeFromMap(value, it.key()));
        } else if (value.is_array()) {
            // The list node carries no value of its own, so an empty list shows as a key without
            // value or children.
            TreeNode list{it.key(), std::nullopt, {}};
            for (std::size_t i = 0; i < value.size(); ++i) {
                const std::string elementKey = it.key() + "[" + std::to_string(i) + "]";
                // Only objects inside a list are expanded; a list within a list becomes a single
                // leaf with its JSON text.
                list.children.push_back(value[i].is_object() ? buildTreeNodeFromMap(value[i], elementKey)
                                                             : leaf(elementKey, value[i]));
            }
            node.children.push_back(std::move(list));
        } else {
            node.children.push_back(leaf(it.key(), value));
        }
    }
    return node;
}

TreeNode buildTree(const std::string& tableName, const std::vector<OrderedJson>& records) {
    TreeNode root{"/", std::nullopt, {}};
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The index passed to the label is the position in the given list, so filtering or
        // reordering the records before this call changes the numbers shown.
        root.children.push_back(buildTreeNodeFromMap(records[i], label(tableName, records[i], i)));
    }
    return root;
}

}  // namespace DatabaseViews

}  // namespace lw
