/*
 * Builds alias models from backend JSON, local descriptors or an existing model, and derives from
 * their tags the values the rest of the program asks for. fromJson, fromLocalInstall and copyWith
 * all end in the one constructor, which parses the tags and sets the production code, asset type
 * and inactive flag, so these cannot drift from the stored tags. The asset type can also come from
 * a lookup shared by all models, which has to be set before getAssetType can use it. Alias pairs a
 * model with an optional variant, and the diagnostic classes turn such data into text.
 */
#include "catalogue/alias_model.h"

#include "services/lw_exception_handler.h"
#include "services/lw_exceptions.h"
#include "services/stack_trace.h"

namespace lw {

namespace {

// A function-local static is created on first use, so the lookup can be set or read during
// start-up without depending on the order in which globals are initialised.
AliasModel::BackendAssetTypeLookup& backendLookup() {
    static AliasModel::BackendAssetTypeLookup lookup;
    return lookup;
}

std::string aliasModelQuoted(const std::string& text) { return "\"" + text + "\""; }

template <class T>
std::string aliasModelOrNull(const std::optional<T>& value) {
    if (!value) {
        return "null";
    }
    // The choice is made at compile time because std::to_string has no overload for a string, so a
    // plain if would not compile for T = std::string.
    if constexpr (std::is_same_v<T, std::string>) {
        return *value;
    } else {
        return std::to_string(*value);
    }
}

// The backend's tag list: every element must be a text; double quotes are removed from
// each, as the backend sometimes quotes tag values.
std::vector<std::string> readTags(const OrderedJson& json) {
    std::vector<std::string> tags;
    for (const OrderedJson& element : getJsonListField(json, "tags", "alias")) {
        std::string tag = detail::convertField<std::string>(element, "tags", "alias");
        // Quotes inside the text go too, so aliasProductionCode="X1" becomes
        // aliasProductionCode=X1 before the tags are parsed.
        std::erase(tag, '"');
        tags.push_back(std::move(tag));
    }
    return tags;
}

// A missing or null field gives none, while an empty array gives an empty list. toJson keeps the
// two apart as null and [].
std::optional<std::vector<std::int64_t>> readPackageIds(const OrderedJson& json) {
    const OrderedJson* value = detail::findField(json, "packageIds");
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    std::vector<std::int64_t> ids;
    for (const OrderedJson& element : getJsonListField(json, "packageIds", "alias")) {
        ids.push_back(detail::convertField<std::int64_t>(element, "packageIds", "alias"));
    }
    return ids;
}

std::string inputText(const OrderedJson& json) {
    if (!json.is_object()) {
        return json.dump();
    }
    std::vector<std::pair<std::string, std::string>> entries;
    for (auto it = json.begin(); it != json.end(); ++it) {
        // Text values are taken without their JSON quotes; other values are dumped as JSON.
        entries.emplace_back(it.key(), it.value().is_string() ? it.value().get<std::string>() : it.value().dump());
    }
    return LWExceptionHandlingUtil::formatMapAsText(entries);
}

// Joins the items as "(A, B)"; an empty list gives "()". The text callback decides how much of an
// item is shown.
template <class Items, class Text>
std::string aliasModelListText(const Items& items, Text text) {
    std::string joined = "(";
    bool first = true;
    for (const auto& item : items) {
        joined += (first ? "" : ", ") + text(item);
        first = false;
    }
    return joined + ")";
}

std::string variantText(const std::shared_ptr<const AssetVariant>& variant) {
    return variant ? variant->toString() : std::string("null");
}

}  // namespace

AliasModel::AliasModel(std::string assetVariantProductionCode, std::string name,
                       std::optional<std::vector<std::int64_t>> packageIds, std::vector<std::string> tags, Named named)
    : m_assetVariantProductionCode(std::move(assetVariantProductionCode)),
      m_name(std::move(name)),
      m_packageIds(std::move(packageIds)),
      m_tags(std::move(tags)),
      m_named(std::move(named)),
      m_tagItemList(LWAliasTagHandler::instance().parseTags(LWTagParserInput{
          m_tags, LWAliasTagDiagnosticData{m_named.vornAliasId, m_named.vornAssetVariantId, m_name}})) {
    const LWAliasTagGetter getter(m_tagItemList);
    // An alias whose tags carry no production code gets an empty one; construction does not fail
    // for it here.
    m_aliasProductionCode = getter.getValueAsString(LWAliasTag::aliasProductionCode, "", false).value_or("");
    if (m_named.assetTypeAsString) {
        m_assetType = AssetVariantTypes::tryParse(*m_named.assetTypeAsString);
    }
    // Either sign is enough: the exact name "DELETE" or a state tag of "activeFalse". Without a
    // state tag the default "activeTrue" leaves the alias active.
    m_inactive = m_name == "DELETE" || getter.getValueAsString(LWAliasTag::state, "activeTrue", false) == "activeFalse";
}

AliasModel AliasModel::fromJson(const OrderedJson& json) {
    try {
        Named named;
        named.vornAliasId = getJsonOptionalField<std::int64_t>(json, "id", "alias");
        named.comment = getJsonOptionalField<std::string>(json, "comment", "alias");
        named.vornAssetVariantId = getJsonOptionalField<std::int64_t>(json, "assetVariantId", "alias");
        std::string name = getJsonField<std::string>(json, "name", "alias");
        std::vector<std::string> tags = readTags(json);
        std::string productionCode = getJsonField<std::string>(json, "assetVariantProductionCode", "alias");
        std::optional<std::vector<std::int64_t>> packageIds = readPackageIds(json);
        return AliasModel(std::move(productionCode), std::move(name), std::move(packageIds), std::move(tags),
                          std::move(named));
    } catch (...) {
        // Any failure above, including one from the constructor, is rethrown as one exception type
        // that carries the original error and the input's text. The input is const and not moved
        // from, so it is still complete here.
        throw LWWrappedException(Error(std::current_exception()), StackTrace::current(), {}, inputText(json));
    }
}

// Absent values are written as null, so all seven keys are present. The privacy flags and the
// asset type text are not written, so a model read back through fromJson lacks them.
OrderedJson AliasModel::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["id"] = m_named.vornAliasId ? OrderedJson(*m_named.vornAliasId) : OrderedJson();
    json["name"] = m_name;
    json["comment"] = m_named.comment ? OrderedJson(*m_named.comment) : OrderedJson();
    json["tags"] = m_tags;
    json["assetVariantId"] = m_named.vornAssetVariantId ? OrderedJson(*m_named.vornAssetVariantId) : OrderedJson();
    json["assetVariantProductionCode"] = m_assetVariantProductionCode;
    json["packageIds"] = m_packageIds ? OrderedJson(*m_packageIds) : OrderedJson();
    return json;
}

AliasModel AliasModel::fromLocalInstall(const LocalInstallAliasModel& local,
                                        std::optional<std::int64_t> vornAssetVariantId) {
    // A local alias has no backend alias id, so getAssetType does not use the lookup for it. It
    // has no type text either, and its type is unknown until copyWith supplies one.
    Named named;
    named.aliasIsPrivate = true;
    named.comment = local.comment;
    named.vornAssetVariantId = vornAssetVariantId;
    return AliasModel(local.assetVariantProductionCode, local.name, std::nullopt, local.tags, std::move(named));
}

AliasModel AliasModel::copyWith(std::optional<std::string> assetTypeAsString) const {
    Named named = m_named;
    // None keeps the present text, so this method cannot clear it. The constructor then parses the
    // type again from whichever text results.
    if (assetTypeAsString) {
        named.assetTypeAsString = std::move(assetTypeAsString);
    }
    return AliasModel(m_assetVariantProductionCode, m_name, m_packageIds, m_tags, std::move(named));
}

void AliasModel::setBackendAssetTypeLookup(BackendAssetTypeLookup lookup) { backendLookup() = std::move(lookup); }

AssetVariantType AliasModel::getAssetType(bool reportWhenUnknown) const {
    // The lookup wins over the type parsed from the text, and the parsed type is used when the
    // lookup has no answer. The lookup is asked on each call, so replacing it also affects models
    // that already exist.
    if (m_named.vornAliasId && backendLookup()) {
        if (auto type = backendLookup()(*m_named.vornAliasId)) {
            return *type;
        }
    }
    if (m_assetType) {
        return *m_assetType;
    }
    if (reportWhenUnknown) {
        LWExceptionHandler::instance().reportError(Error("Cannot determine asset type. 'APC:" + m_aliasProductionCode +
                                                         ", 'AVId:" + aliasModelOrNull(m_named.vornAssetVariantId) +
                                                         ", Name:" + aliasModelQuoted(m_name) + ", "));
    }
    return AssetVariantType::unknown;
}

std::string AliasModel::toString() const {
    const auto flag = [](bool value) { return value ? std::string("true") : std::string("false"); };
    return "{ APC:" + aliasModelQuoted(m_aliasProductionCode) +
           ", VornAliasId:" + aliasModelOrNull(m_named.vornAliasId) +
           ", AVId:" + aliasModelOrNull(m_named.vornAssetVariantId) + ", Name:" + aliasModelQuoted(m_name) +
           ", PC:" + aliasModelQuoted(m_assetVariantProductionCode) +
           ", aliasIsPrivate:" + flag(m_named.aliasIsPrivate) +
           ", assetVariantIsPrivate:" + flag(m_named.assetVariantIsPrivate) + ", tags:" + m_tagItemList.toString() +
           ", assetTypeAsString:" + aliasModelOrNull(m_named.assetTypeAsString) +
           " assetType:" + AssetVariantTypes::name(getAssetType(false)) + " }";
}

// Built anew from the model's tags on each call; the linked variant plays no part.
Universe Alias::universe() const {
    Universe::Fields fields;
    fields.tagsAsStrings = m_model.tags();
    fields.reportMissingUniverseTag = false;
    return Universe(std::move(fields));
}

std::optional<std::string> Alias::assetVariantHash() const {
    return m_av ? m_av->vornAssetVariantHash() : std::nullopt;
}

// The model keeps its type text whatever kind the new variant has, and a null pointer yields an
// alias without a variant.
Alias Alias::copyWith(std::shared_ptr<const AssetVariant> av) const { return Alias(m_model.copyWith(), std::move(av)); }

std::string Alias::toString() const { return "Alias:" + m_model.toString() + ",\n     AV:" + variantText(m_av); }

std::string LWDiagnosticDataAssetVariant::toString() const { return "LWDiagnosticData (AV): " + variantText(m_data); }

std::string LWDiagnosticDataAssetVariantList::toString() const {
    return "LWDiagnosticData: AV list: Count:" + std::to_string(m_data.size()) +
           ", Values:" + aliasModelListText(m_data, variantText);
}

// Lists production codes instead of whole models to keep the text short: two models with codes A
// and B end in "Count:2, Values:(A, B)".
std::string LWDiagnosticDataAliasModelList::toString() const {
    return "LWDiagnosticData: Alias list: Count:" + std::to_string(m_data.size()) + ", Values:" +
           aliasModelListText(m_data, [](const AliasModel& model) { return model.aliasProductionCode(); });
}

std::string LWDiagnosticDataAliasList::toString() const {
    return "LWDiagnosticData: Alias list: Count:" + std::to_string(m_data.size()) + ", Values:" +
           aliasModelListText(m_data, [](const Alias& alias) { return alias.model().aliasProductionCode(); });
}

}  // namespace lw
