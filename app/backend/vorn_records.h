#pragma once

// The records the backend client reads that belong to no other folder: asset variants and
// assets of the backend catalogue, and the account's customer record with its groups.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/asset_variant.h"
#include "services/date_time.h"
#include "services/json_readers.h"

namespace lw {

struct VornAssetVariantReceived {
    std::int64_t id = 0;
    std::int64_t assetId = 0;
    std::string name;
    std::string productionCode;
    std::string hash;
    std::int64_t size = 0;
    std::vector<std::int64_t> aliasIds;

    // The first element of "variantVersions" gives the size; an empty list fails.
    static VornAssetVariantReceived fromJson(const OrderedJson& json);
    bool operator==(const VornAssetVariantReceived&) const = default;
};

struct VornAssetReceived {
    std::int64_t id = 0;
    std::string name;
    AssetVariantType assetType = AssetVariantType::unknown;
    std::vector<std::int64_t> assetVariantIds;

    // An "assetType" that names no kind fails with LWSevereErrorException
    // "Asset type not parseable: " and the text.
    static VornAssetReceived fromJson(const OrderedJson& json);
    bool operator==(const VornAssetReceived&) const = default;
};

enum class GroupDtoType { allCustomers, custom, personal };

struct GroupDto {
    std::optional<std::int64_t> id;
    std::optional<std::string> name;
    std::optional<std::string> comment;
    std::optional<GroupDtoType> type;
    std::vector<std::int64_t> assignmentIds;
    std::vector<std::int64_t> aliasIds;

    static GroupDto fromJson(const OrderedJson& json);
    OrderedJson toJson() const;
    bool operator==(const GroupDto&) const = default;
};

struct CustomerDetailDto {
    std::optional<std::string> id;
    std::string email;
    std::string username;
    std::optional<std::string> nickname;
    std::optional<std::string> comment;
    std::optional<std::string> firstname;
    std::optional<std::string> lastname;
    std::optional<std::string> address;
    std::optional<DateTime> birthDate;
    std::optional<std::string> zendeskUrl;
    std::optional<std::string> language;
    std::optional<std::string> country;
    std::optional<std::string> state;
    std::optional<std::string> postalCode;
    std::optional<std::string> city;
    std::optional<std::int64_t> lastBlockingStatusUpdate;
    std::optional<bool> blocked;
    std::optional<bool> anonymous;
    std::vector<std::string> labels;
    std::vector<GroupDto> groups;

    // A reading failure is wrapped in LWWrappedException with the object's text as data.
    static CustomerDetailDto fromJson(const OrderedJson& json);
    OrderedJson toJson() const;
    bool operator==(const CustomerDetailDto&) const = default;
};

}  // namespace lw
