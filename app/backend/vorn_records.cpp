/*
 * Turns JSON objects from the backend into the catalogue and customer records, and writes groups
 * and customers back to JSON. Each fromJson reads its fields one by one through the shared JSON
 * readers, passing a block name along with the key, and throws when its own checks reject a value.
 * Optional fields without a value stay empty on reading and are left out on writing, so both
 * directions treat absence the same way. The customer functions build on the group functions for
 * their nested list. No state is shared between calls.
 */
#include "backend/vorn_records.h"

#include "services/lw_exceptions.h"
#include "services/stack_trace.h"

namespace lw {

namespace {

// Converts the elements in order and keeps duplicates. An exception from one element discards the
// values collected so far, so callers get the whole list or none.
std::vector<std::int64_t> integerList(const OrderedJson& list, std::string_view key, std::string_view block) {
    std::vector<std::int64_t> values;
    for (const OrderedJson& element : list) {
        values.push_back(detail::convertField<std::int64_t>(element, key, block));
    }
    return values;
}

// The list reader returns a vector of elements, which is wrapped into one JSON array again because
// integerList takes a single JSON value.
std::vector<std::int64_t> requiredIntegers(const OrderedJson& json, std::string_view key, std::string_view block) {
    return integerList(OrderedJson(getJsonListField(json, key, block)), key, block);
}

// A list without a value gives an empty vector, so the caller cannot tell it from a list that was
// sent empty.
std::vector<std::int64_t> optionalIntegers(const OrderedJson& json, std::string_view key, std::string_view block) {
    const auto list = getJsonOptionalField<OrderedJson>(json, key, block);
    if (!list) {
        return {};
    }
    // The optional reader was asked for raw JSON, so the kind is checked here. Otherwise an object
    // or a single number would reach the element loop.
    if (!list->is_array()) {
        throw UnexceptedFieldTypeException(key, block, "list", jsonKindName(*list));
    }
    return integerList(*list, key, block);
}

// An empty optional adds no key at all, not even a null.
template <class T>
void putOptional(OrderedJson& json, const char* key, const std::optional<T>& value) {
    if (value) {
        json[key] = *value;
    }
}

// Reading and writing groups both use these texts, so a changed text changes what is accepted as
// well as what is sent.
const char* groupTypeText(GroupDtoType type) {
    switch (type) {
        case GroupDtoType::allCustomers: return "ALL_CUSTOMERS";
        case GroupDtoType::custom: return "CUSTOM";
        case GroupDtoType::personal: return "PERSONAL";
    }
    return "";
}

}  // namespace

VornAssetVariantReceived VornAssetVariantReceived::fromJson(const OrderedJson& json) {
    constexpr const char* block = "assetVariant";
    VornAssetVariantReceived variant;
    variant.id = getJsonField<std::int64_t>(json, "id", block);
    variant.assetId = getJsonField<std::int64_t>(json, "assetId", block);
    variant.name = getJsonField<std::string>(json, "name", block);
    variant.productionCode = getJsonField<std::string>(json, "productionCode", block);
    variant.hash = getJsonField<std::string>(json, "fileHash", block);
    const std::vector<OrderedJson> versions = getJsonListField(json, "variantVersions", block);
    // This check must come before front(), which has undefined behaviour on an empty vector.
    if (versions.empty()) {
        throw DataConvertFailedException("variantVersions", "asset variant version",
                                         std::string("the list of versions is empty"));
    }
    // Only the first version counts and later ones are ignored. The block name changes here
    // because the field belongs to the nested version object.
    variant.size = getJsonField<std::int64_t>(versions.front(), "fileSize", "variantVersions");
    // The size plans the disk space; no package can be larger than a disk.
    constexpr std::int64_t kMaxPackageBytes = std::int64_t{1} << 40;
    // Both ends of the range are accepted: 0 passes, and so does 1,099,511,627,776 (2 to the power
    // of 40), while -1 and 1,099,511,627,777 fail.
    if (variant.size < 0 || variant.size > kMaxPackageBytes) {
        throw DataConvertFailedException("fileSize", "package size",
                                         "no package can be " + std::to_string(variant.size) + " bytes");
    }
    variant.aliasIds = requiredIntegers(json, "aliasIds", block);
    return variant;
}

// The variant ids keep the order they were received in; VornAsset copies that list, and its
// variants follow the same order.
VornAssetReceived VornAssetReceived::fromJson(const OrderedJson& json) {
    constexpr const char* block = "asset";
    VornAssetReceived asset;
    asset.id = getJsonField<std::int64_t>(json, "id", block);
    asset.name = getJsonField<std::string>(json, "name", block);
    const std::string type = getJsonField<std::string>(json, "assetType", block);
    // An unknown text gives an empty result, which has to be ruled out before the dereference
    // below.
    const auto parsed = AssetVariantTypes::tryParse(type);
    if (!parsed) {
        throw LWSevereErrorException("Asset type not parseable: " + type);
    }
    asset.assetType = *parsed;
    asset.assetVariantIds = requiredIntegers(json, "assetVariantIds", block);
    return asset;
}

// No scalar field is required here, so a group may come back without even an id. A type that is
// present but unknown still fails.
GroupDto GroupDto::fromJson(const OrderedJson& json) {
    constexpr const char* block = "group";
    GroupDto group;
    group.id = getJsonOptionalField<std::int64_t>(json, "id", block);
    group.name = getJsonOptionalField<std::string>(json, "name", block);
    group.comment = getJsonOptionalField<std::string>(json, "comment", block);
    if (const auto type = getJsonOptionalField<std::string>(json, "type", block)) {
        // The comparison is exact: "CUSTOM" matches and "custom" does not. A new enumerator must
        // be added to this list as well as to groupTypeText, or its text would be written by
        // toJson and rejected here.
        for (const GroupDtoType candidate :
             {GroupDtoType::allCustomers, GroupDtoType::custom, GroupDtoType::personal}) {
            if (*type == groupTypeText(candidate)) {
                group.type = candidate;
            }
        }
        // The type started out empty, so if it is still empty after the loop, no candidate
        // matched.
        if (!group.type) {
            throw DataConvertFailedException("type", "GroupDtoType", "unknown group type " + *type);
        }
    }
    group.assignmentIds = optionalIntegers(json, "assignmentIds", block);
    group.aliasIds = optionalIntegers(json, "aliasIds", block);
    return group;
}

OrderedJson GroupDto::toJson() const {
    OrderedJson json = OrderedJson::object();
    putOptional(json, "id", id);
    putOptional(json, "name", name);
    putOptional(json, "comment", comment);
    // The type goes out as text, the form fromJson compares against, so it cannot use putOptional,
    // which would store the enum value itself.
    if (type) {
        json["type"] = groupTypeText(*type);
    }
    // Both lists are written even when empty, unlike the optional fields above.
    json["assignmentIds"] = assignmentIds;
    json["aliasIds"] = aliasIds;
    return json;
}

CustomerDetailDto CustomerDetailDto::fromJson(const OrderedJson& json) {
    constexpr const char* block = "customer";
    // The try block spans the whole reading, so a failure in the birth date or in a nested group
    // is wrapped just like one in a plain field.
    try {
        CustomerDetailDto customer;
        customer.id = getJsonOptionalField<std::string>(json, "id", block);
        customer.email = getJsonField<std::string>(json, "email", block);
        customer.username = getJsonField<std::string>(json, "username", block);
        customer.nickname = getJsonOptionalField<std::string>(json, "nickname", block);
        customer.comment = getJsonOptionalField<std::string>(json, "comment", block);
        customer.firstname = getJsonOptionalField<std::string>(json, "firstname", block);
        customer.lastname = getJsonOptionalField<std::string>(json, "lastname", block);
        customer.address = getJsonOptionalField<std::string>(json, "address", block);
        if (const auto birthDate = getJsonOptionalField<std::string>(json, "birthDate", block)) {
            customer.birthDate = DateTime::parse(*birthDate);
        }
        customer.zendeskUrl = getJsonOptionalField<std::string>(json, "zendeskUrl", block);
        customer.language = getJsonOptionalField<std::string>(json, "language", block);
        customer.country = getJsonOptionalField<std::string>(json, "country", block);
        customer.state = getJsonOptionalField<std::string>(json, "state", block);
        customer.postalCode = getJsonOptionalField<std::string>(json, "postalCode", block);
        customer.city = getJsonOptionalField<std::string>(json, "city", block);
        customer.lastBlockingStatusUpdate = getJsonOptionalField<std::int64_t>(json, "lastBlockingStatusUpdate", block);
        customer.blocked = getJsonOptionalField<bool>(json, "blocked", block);
        customer.anonymous = getJsonOptionalField<bool>(json, "anonymous", block);
        // The list reader expects an object and a key, so the value is put back under its own key:
        // ["a"] becomes {"labels": ["a"]}. Testing for absence first lets a customer without
        // labels keep an empty list.
        if (const auto labels = getJsonOptionalField<OrderedJson>(json, "labels", block)) {
            customer.labels = getJsonStringListField(OrderedJson{{"labels", *labels}}, "labels", block);
        }
        if (const auto groups = getJsonOptionalField<OrderedJson>(json, "groups", block)) {
            // Groups are wrapped the same way as labels. One group that fails to read, for example
            // through an unknown type, fails the whole customer.
            for (const OrderedJson& group : getJsonObjectListField(OrderedJson{{"groups", *groups}}, "groups", block)) {
                customer.groups.push_back(GroupDto::fromJson(group));
            }
        }
        return customer;
    } catch (...) {
        // current_exception() has to be called inside the handler, where it still refers to the
        // failure being wrapped; the original type is kept within the new exception.
        throw LWWrappedException(Error(std::current_exception()), StackTrace::current(), {}, json.dump());
    }
}

// Email and username are written without a test because they are plain strings that fromJson reads
// as required fields.
OrderedJson CustomerDetailDto::toJson() const {
    OrderedJson json = OrderedJson::object();
    putOptional(json, "id", id);
    json["email"] = email;
    json["username"] = username;
    putOptional(json, "nickname", nickname);
    putOptional(json, "comment", comment);
    putOptional(json, "firstname", firstname);
    putOptional(json, "lastname", lastname);
    putOptional(json, "address", address);
    // The date needs its own branch since it is stored as ISO 8601 text, which fromJson hands to
    // DateTime::parse.
    if (birthDate) {
        json["birthDate"] = birthDate->toIso8601String();
    }
    putOptional(json, "zendeskUrl", zendeskUrl);
    putOptional(json, "language", language);
    putOptional(json, "country", country);
    putOptional(json, "state", state);
    putOptional(json, "postalCode", postalCode);
    putOptional(json, "city", city);
    putOptional(json, "lastBlockingStatusUpdate", lastBlockingStatusUpdate);
    putOptional(json, "blocked", blocked);
    putOptional(json, "anonymous", anonymous);
    json["labels"] = labels;
    // Starting from an explicit array makes a customer without groups write an empty list.
    OrderedJson groupList = OrderedJson::array();
    for (const GroupDto& group : groups) {
        groupList.push_back(group.toJson());
    }
    json["groups"] = groupList;
    return json;
}

}  // namespace lw
