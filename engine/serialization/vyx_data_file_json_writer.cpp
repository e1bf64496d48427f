/*
 * Flattens projects and what hangs below them into one JSON document and stores it on disk.
 * write() takes the writer context's lock, publishes its cross-file map there, then gathers pages,
 * modules and patterns level by level. Each object becomes a separate typed element of a flat
 * content list, and parents name their children by uuid instead of nesting them. The helpers that
 * build references and skip elements read the map through the shared context, so they give right
 * results only while write() holds the lock.
 */
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "foundation/vyx_log_defines.h"
#include "model/vyx_bank.h"
#include "serialization/vyx_data_file_json.h"

namespace Vyx::Cre {

using nlohmann::json;

namespace {

bool holds(const std::vector<VyxUuid>& uuids, const VyxUuid& uuid) {
    return std::find(uuids.begin(), uuids.end(), uuid) != uuids.end();
}

// Appends the children of one kind that the list does not hold yet.
template <typename Child, typename Parent>
void collectChildren(const std::vector<std::shared_ptr<Parent>>& parents, std::vector<std::shared_ptr<Child>>& list) {
    // Seeded from the list, so objects already supplied are kept in front and not repeated, and a
    // child shared by two parents is added once. With A in the list and parents holding A, B and
    // B, the result is A, B.
    std::vector<VyxUuid> known;
    for (const auto& object : list) known.push_back(object->getUuid());
    for (size_t i = 0; i < parents.size(); ++i) {
        for (const VyxBasePtr& child : *parents[i]) {
            // The cast doubles as the filter: a child of another kind, or a null one, yields null
            // and is skipped.
            auto typed = std::dynamic_pointer_cast<Child>(child);
            if (!typed || holds(known, typed->getUuid())) continue;
            known.push_back(typed->getUuid());
            list.push_back(typed);
        }
    }
}

// Returns the file that defines the object, or null when it belongs to the document being written.
// The pointer leads into the context's map, so it must not outlive the lock or a reassignment of
// the map.
const std::string* crossFileOf(const VyxBasePtr& object) {
    const auto& references = GetWriterContext()->references;
    auto it = references.find(object);
    return it != references.end() ? &it->second : nullptr;
}

// Lists children in the parent's own order. A local child gives {"uuref": uuid}; a child from
// another file gives {"uuref": [file, uuid]}, so the JSON type of the value tells the two apart.
// With onlyType set, children that are not patterns of that type are left out.
json references(const VyxBase& parent, VyxPattern::PatternType const* onlyType = nullptr) {
    json list = json::array();
    for (const VyxBasePtr& child : parent) {
        if (onlyType) {
            auto pattern = std::dynamic_pointer_cast<VyxPattern>(child);
            if (!pattern || pattern->getPatternType() != *onlyType) continue;
        }
        const std::string uuidText = child->getUuid().toString();
        if (const std::string* file = crossFileOf(child)) {
            list.push_back({{"uuref", json::array({*file, uuidText})}});
        } else {
            list.push_back({{"uuref", uuidText}});
        }
    }
    return list;
}

// A missing strip is written with the values of a default-constructed one, so this member is an
// object in either case, unlike the lists below, which become null.
json channelStripJson(const std::shared_ptr<VyxChannelStrip>& strip) {
    const VyxChannelStrip values = strip ? *strip : VyxChannelStrip();
    return {{"volume", double(values.volume)}, {"pan", double(values.pan)}, {"width", double(values.width)}};
}

json pluginsJson(const std::shared_ptr<VyxPlugins>& plugins) {
    // Null records that there is no plugin list at all, which stays distinct from an empty array
    // for a list without plugins. The parameter, script and mapping helpers keep the same
    // distinction.
    if (!plugins) return nullptr;
    json list = json::array();
    for (const auto& plugin : *plugins) {
        json parameters = json::array();
        for (const auto& [index, value] : plugin->getDefaults()) {
            parameters.push_back({{"id", index}, {"value", double(value)}});
        }
        list.push_back({{"id", plugin->getId()}, {"pluginId", plugin->getPluginId()}, {"parameters", parameters}});
    }
    return list;
}

const char* parameterTypeText(VyxParameter::VyxParameterType type) {
    switch (type) {
        case VyxParameter::Value: return "Value";
        case VyxParameter::Reference: return "Reference";
        default: return "Undefined";
    }
}

json parametersJson(const std::shared_ptr<VyxParameters>& parameters) {
    if (!parameters) return nullptr;
    json list = json::array();
    for (const auto& parameter : *parameters) {
        const auto type = parameter ? parameter->getType() : VyxParameter::Undefined;
        if (type != VyxParameter::Value && type != VyxParameter::Reference) {
            // A missing or undefined parameter leaves a null in its place so that later ones keep
            // their position: Value, Undefined, Reference gives three entries, with the Reference
            // still at index 2.
            list.push_back(nullptr);
            continue;
        }
        json data = {{"id", parameter->getId()},
                     {"public", parameter->isPublic()},
                     {"default", double(parameter->getDefault())}};
        list.push_back({{"type", parameterTypeText(type)}, {"data", data}});
    }
    return list;
}

json scriptsJson(const std::shared_ptr<VyxLuaScripts>& scripts) {
    if (!scripts) return nullptr;
    return {{"sourceCode", scripts->getSource()}};
}

// Patterns and layers are named here by id, not by uuid as in the child lists, and cross-file
// entries play no part.
json layerMappingsJson(const std::shared_ptr<VyxLayerMappings>& mappings) {
    if (!mappings) return nullptr;
    json list = json::array();
    for (const auto& mapping : *mappings) {
        json layers = json::array();
        for (const std::string& id : mapping->getLayers()) layers.push_back({{"id", id}});
        list.push_back({{"patternId", mapping->getPatternId()}, {"layers", layers}});
    }
    return list;
}

template <typename Object>
json baseData(const Object& object) {
    return {{"id", object.getId()}, {"uuid", object.getUuid().toString()}};
}

// The order of these assignments does not show in the file, since nlohmann::json keeps object
// members sorted by key.
template <typename Object>
void addCommonSettings(json& data, const Object& object) {
    data["channelStrip"] = channelStripJson(object.getChannelStrip());
    data["plugins"] = pluginsJson(object.getPlugins());
    data["parameters"] = parametersJson(object.getParameters());
}

json projectData(const VyxProject& project) {
    json data = baseData(project);
    data["pages"] = references(project);
    addCommonSettings(data, project);
    data["scripts"] = scriptsJson(project.getLuaScripts());
    return data;
}

json pageData(const VyxPage& page) {
    json data = baseData(page);
    data["priority"] = page.getPriority();
    data["modules"] = references(page);
    addCommonSettings(data, page);
    data["scripts"] = scriptsJson(page.getLuaScripts());
    return data;
}

json moduleData(const VyxModule& module) {
    json data = baseData(module);
    const struct {
        const char* key;
        VyxPattern::PatternType type;
    } lists[] = {{"introPatterns", VyxPattern::Intro},
                 {"mainPatterns", VyxPattern::Main},
                 {"layerPatterns", VyxPattern::Layer},
                 {"outroPatterns", VyxPattern::Outro}};
    // One child sequence is split by pattern type into four lists, each keeping the module's
    // relative order.
    for (const auto& list : lists) data[list.key] = references(module, &list.type);
    data["layerMappings"] = layerMappingsJson(module.getLayerMappings());
    addCommonSettings(data, module);
    data["scripts"] = scriptsJson(module.getLuaScripts());
    return data;
}

json regionsJson(const VyxRegions& regions) {
    json list = json::array();
    for (const VyxRegion& region : regions) {
        list.push_back({{"group", unsigned(region.group)},
                        {"begin", uint64_t(region.begin)},
                        {"end", uint64_t(region.end)},
                        {"fadePercentage", double(region.fadePercentage)},
                        {"fadeShape", double(region.fadeShape)}});
    }
    return list;
}

json patternData(const VyxPattern& pattern) {
    json data = baseData(pattern);
    data["group"] = unsigned(pattern.getGroup());
    const VyxLoop& loop = pattern.getLoop();
    // An enabled loop is written as enabled only if it has a positive length. With begin 480 and
    // end 480 the flag becomes false, while both positions are still stored unchanged.
    data["loop"] = {{"enabled", loop.enabled && loop.end > loop.begin},
                    {"begin", uint64_t(loop.begin)},
                    {"end", uint64_t(loop.end)},
                    {"xfade", loop.xfade},
                    {"xoffset", loop.xoffset}};
    data["inRegions"] = regionsJson(pattern.getInRegions());
    data["outRegions"] = regionsJson(pattern.getOutRegions());
    json zones = json::array();
    for (const VyxAllowZone& zone : pattern.getAllowZones()) {
        // The group is cast to a signed int, whereas pattern and region groups are cast to
        // unsigned.
        zones.push_back({{"group", int(zone.group)},
                         {"begin", uint64_t(zone.begin)},
                         {"end", uint64_t(zone.end)},
                         {"length", uint64_t(zone.length)},
                         {"fadePercentage", double(zone.fadePercentage)},
                         {"fadeShape", double(zone.fadeShape)}});
    }
    data["allowZones"] = zones;
    addCommonSettings(data, pattern);
    // A pattern without a bank object has no audio to name; leaving the member out
    // reads back as the same pattern.
    if (auto bank = std::dynamic_pointer_cast<VyxBankFile>(pattern.getAt(0))) {
        // Only the child at index 0 is considered as the audio source. The reading method is a
        // constant and is not taken from the bank.
        data["audioContent"] = {
            {"bankName", bank->getBankName()}, {"clipName", bank->getClipName()}, {"readingMethod", "Streamed"}};
    }
    return data;
}

template <typename Object, typename Serialise>
void appendElements(json& content, const char* type, const std::vector<std::shared_ptr<Object>>& objects,
                    Serialise&& serialise, bool skipCrossFile) {
    for (const auto& object : objects) {
        // An object defined in another file gets no element here; its parents still point to it
        // through the file and uuid pair.
        if (skipCrossFile && crossFileOf(object)) continue;
        content.push_back({{"type", type}, {"data", serialise(*object)}});
    }
}

}  // namespace

// Yields 24 characters for a four-digit year, ending in an offset without a colon such as +0200,
// so the buffer has ample room. localtime_r fills a local struct instead of the static one shared
// between threads.
std::string VyxDataFileWriterJson::currentTimeText() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64] = {};
    std::strftime(text, sizeof(text), "%FT%T%z", &local);
    return text;
}

bool VyxDataFileWriterJson::write(const std::string& path) const {
    Context& context = *GetWriterContext();
    VyxScopedLock lock(context.lock);
    // Must come after the lock and before any serialising, because crossFileOf() looks only in the
    // context. The assignment replaces the whole map, so entries of an earlier write cannot affect
    // this one.
    context.references = m_crossFileReferences;

    std::vector<std::shared_ptr<VyxPage>> pages = m_pages;
    std::vector<std::shared_ptr<VyxModule>> modules = m_modules;
    std::vector<std::shared_ptr<VyxPattern>> patterns;
    // Runs from the top down, since each call walks the list the previous one completed;
    // collecting modules first would miss those of pages found through a project. Children of a
    // cross-file page are gathered too, and are dropped later only if they have a map entry of
    // their own.
    collectChildren(m_projects, pages);
    collectChildren(pages, modules);
    collectChildren(modules, patterns);

    json content = json::array();
    // Projects are written even if they have a cross-file entry; the three other kinds are skipped
    // in that case.
    appendElements(content, "project", m_projects, projectData, false);
    appendElements(content, "page", pages, pageData, true);
    appendElements(content, "module", modules, moduleData, true);
    appendElements(content, "pattern", patterns, patternData, true);

    json header = {{"createdAt", currentTimeText()}, {"createdBy", m_createdBy}, {"version", 1}};
    json root = {{"document", header}, {"content", content}};
    std::string text;
    try {
        text = root.dump(4) + "\n";
    } catch (const json::exception&) {
        // A text that is not UTF-8 cannot be stored in the document.
        VYX_SERIALIZATION_JSONclient->traces(VyxSeverity::Error, "Failed to write JSON at " + path);
        return false;
    }

    // Opening with "wb" empties an existing file, so the text is built completely beforehand: a
    // failed dump leaves the old document untouched.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        VYX_SERIALIZATION_JSONclient->traces(VyxSeverity::Error, "Failed to write JSON at " + path);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closing is done even after a short write, to release the handle, and its result counts
    // because buffered bytes may reach the disk only now. A full disk can therefore show up here
    // although fwrite reported success.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        VYX_SERIALIZATION_JSONclient->traces(VyxSeverity::Error, "Failed to write JSON at " + path);
        return false;
    }
    return true;
}

}  // namespace Vyx::Cre
