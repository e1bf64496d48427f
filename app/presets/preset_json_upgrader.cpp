/*
 * Rewrites a decoded preset document so that its legacy integer alias ids become production codes.
 * The upgrader handles the preset's slot lists first and then the parameters of its scenes,
 * awaiting the injected resolver for one id at a time. Both passes share one set of counters,
 * where each counted reference ends as either resolved or dropped. Those counters decide at the
 * end whether the document is returned or rejected as a whole.
 */
#include "presets/preset_json_upgrader.h"

#include "services/logger.h"

namespace lw {

namespace {

constexpr const char* kSlotLists[] = {"locals", "sounds", "globals", "special"};

// A missing key, a value of another type and an empty string all count as no text, so an entry
// with an empty production code is still upgraded from its id.
bool hasNonEmptyText(const OrderedJson& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() && !it->get<std::string>().empty();
}

// A number written as a string, or with a fraction such as 12.0, is not an integer here, so such
// an id is left untouched and uncounted.
bool isInteger(const OrderedJson& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_number_integer();
}

void presetJsonUpgraderWarn(const std::string& text) { Logger::instance().warning(LogModule::installer, text); }

}  // namespace

std::string PresetJsonUpgradeStats::toString() const {
    return "PresetJsonUpgradeStats(total: " + std::to_string(total) + ", resolved: " + std::to_string(resolved) +
           ", dropped: " + std::to_string(dropped) + ")";
}

Task<std::pair<OrderedJson, PresetJsonUpgradeStats>> PresetJsonUpgrader::upgrade(OrderedJson document) {
    PresetJsonUpgradeStats stats;
    // The type check comes first so that a document that is an array or a plain value takes the
    // same early return as one without a preset, with all counters at zero.
    auto presetIt = document.is_object() ? document.find("preset") : document.end();
    if (presetIt == document.end() || !presetIt->is_object()) {
        co_return std::make_pair(std::move(document), stats);
    }
    OrderedJson& preset = *presetIt;

    // Each list is rebuilt in a separate array and swapped in afterwards, so entries can be
    // dropped without disturbing the loop, and the surviving ones keep their order.
    for (const char* listName : kSlotLists) {
        auto listIt = preset.find(listName);
        if (listIt == preset.end() || !listIt->is_array()) {
            continue;
        }
        OrderedJson kept = OrderedJson::array();
        for (OrderedJson& entry : *listIt) {
            // Entries with nothing to translate pass through as they are and are not counted. An
            // existing production code wins over an id beside it, which then stays in the entry.
            if (!entry.is_object() || hasNonEmptyText(entry, "aliasProductionCode") || !isInteger(entry, "id")) {
                kept.push_back(std::move(entry));
                continue;
            }
            const std::int64_t id = entry.at("id").get<std::int64_t>();
            ++stats.total;
            const std::optional<std::string> code = co_await m_resolver(id);
            // An empty code is treated like no answer. For ids 5 and 7 of which only 5 resolves,
            // the list keeps one entry and the counters read total 2, resolved 1, dropped 1.
            if (code && !code->empty()) {
                entry["aliasProductionCode"] = *code;
                entry.erase("id");
                ++stats.resolved;
                kept.push_back(std::move(entry));
            } else {
                ++stats.dropped;
                presetJsonUpgraderWarn("PresetJsonUpgrader: could not resolve alias id " + std::to_string(id) +
                                       " in \"" + listName + "\" - entry removed");
            }
        }
        *listIt = std::move(kept);
    }

    auto scenesIt = preset.find("scenes");
    if (scenesIt != preset.end() && scenesIt->is_array()) {
        for (OrderedJson& scene : *scenesIt) {
            if (!scene.is_object()) {
                continue;
            }
            auto parametersIt = scene.find("parameters");
            if (parametersIt == scene.end() || !parametersIt->is_object()) {
                continue;
            }
            OrderedJson& parameters = *parametersIt;
            // Unlike a slot entry, a scene survives a failed lookup: only its music reference
            // goes. The id is erased in both outcomes, but stays when a production code was
            // already present.
            if (isInteger(parameters, "musicAliasId") && !hasNonEmptyText(parameters, "musicAliasProductionCode")) {
                const std::int64_t id = parameters.at("musicAliasId").get<std::int64_t>();
                ++stats.total;
                const std::optional<std::string> code = co_await m_resolver(id);
                if (code && !code->empty()) {
                    parameters["musicAliasProductionCode"] = *code;
                    ++stats.resolved;
                } else {
                    ++stats.dropped;
                    presetJsonUpgraderWarn("PresetJsonUpgrader: could not resolve music alias id " +
                                           std::to_string(id) + " in scene - reference removed");
                }
                parameters.erase("musicAliasId");
            }
            // Looked up only after the music step, because that step adds and erases keys in the
            // same object and could invalidate iterators taken earlier.
            auto indexIt = parameters.find("globalsIndex");
            auto codesIt = parameters.find("globalsProductionCodes");
            // An empty code array counts as missing, so the old index is still translated. A
            // filled one is kept, and the index beside it is then left alone.
            const bool codesMissing = codesIt == parameters.end() || !codesIt->is_array() || codesIt->empty();
            if (indexIt != parameters.end() && indexIt->is_array() && codesMissing) {
                OrderedJson codes = OrderedJson::array();
                for (const OrderedJson& element : *indexIt) {
                    // Elements that are not integers vanish from the result without a warning or a
                    // count. With [4, "x", 9] and both ids resolved, two codes are written and
                    // total grows by 2.
                    if (!element.is_number_integer()) {
                        continue;
                    }
                    const std::int64_t id = element.get<std::int64_t>();
                    ++stats.total;
                    const std::optional<std::string> code = co_await m_resolver(id);
                    if (code && !code->empty()) {
                        codes.push_back(*code);
                        ++stats.resolved;
                    } else {
                        ++stats.dropped;
                        presetJsonUpgraderWarn("PresetJsonUpgrader: could not resolve global alias id " +
                                               std::to_string(id) + " in scene - reference removed");
                    }
                }
                // Written even when no id resolved, so the scene then holds an empty array. The
                // iterators found above must not be used past this insertion.
                parameters["globalsProductionCodes"] = std::move(codes);
                parameters.erase("globalsIndex");
            }
        }
    }

    // One resolved reference is enough to accept the document: total 3 with resolved 1 passes,
    // total 3 with resolved 0 throws. A document without legacy references has total 0 and passes
    // too.
    if (stats.total > 0 && stats.resolved == 0) {
        throw PresetJsonUpgradeException("Preset uses legacy int alias references (" + std::to_string(stats.total) +
                                         " found) and none could be resolved to alias production codes. The preset is "
                                         "too old to be installed.");
    }
    if (stats.total > 0) {
        Logger::instance().info(LogModule::installer,
                                "PresetJsonUpgrader: translated legacy alias references - " + stats.toString());
    }
    co_return std::make_pair(std::move(document), stats);
}

}  // namespace lw
