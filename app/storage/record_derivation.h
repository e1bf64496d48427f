#pragma once

// A record class declares its fields once, in vaultFields(record, visit); its layout for the
// database and its developer map are read off that declaration instead of being written out
// again. Field types decide the properties: texts, 64-bit integers, doubles, booleans and
// timestamps are scalars; std::optional makes a property optional, std::vector a list; a
// record class with its own schema() is embedded, a VaultLink a link to its target's class.

#include <string>
#include <string_view>
#include <type_traits>

#include "services/date_time.h"
#include "services/json_readers.h"
#include "storage/record_schema.h"
#include "storage/vault.h"

namespace lw::record_derivation {

namespace detail {

template <class F>
void describe(RecordProperty& property) {
    if constexpr (vault_detail::IsOptional<F>::value) {
        property.optional = true;
        describe<typename F::value_type>(property);
    } else if constexpr (vault_detail::IsVector<F>::value) {
        property.list = true;
        describe<typename F::value_type>(property);
    } else if constexpr (vault_detail::IsVaultLink<F>::value) {
        property.type = PropertyType::link;
        property.target = std::decay_t<decltype(*std::declval<F>())>::schema().name;
    } else if constexpr (std::is_same_v<F, std::string>) {
        property.type = PropertyType::text;
    } else if constexpr (std::is_same_v<F, bool>) {
        property.type = PropertyType::boolean;
    } else if constexpr (std::is_same_v<F, std::int64_t>) {
        property.type = PropertyType::integer;
    } else if constexpr (std::is_same_v<F, double>) {
        property.type = PropertyType::real;
    } else if constexpr (std::is_same_v<F, DateTime>) {
        property.type = PropertyType::timestamp;
    } else {
        static_assert(VaultRecord<F>, "a stored field is a scalar, a list, an optional, a record or a link");
        property.type = PropertyType::embeddedObject;
        property.target = F::schema().name;
    }
}

template <class F>
OrderedJson mapOf(const F& field) {
    if constexpr (vault_detail::IsOptional<F>::value) {
        return field ? mapOf(*field) : OrderedJson();
    } else if constexpr (vault_detail::IsVector<F>::value) {
        OrderedJson list = OrderedJson::array();
        for (const auto& element : field) {
            list.push_back(mapOf(element));
        }
        return list;
    } else if constexpr (vault_detail::IsVaultLink<F>::value) {
        return field ? field->toReferenceMap() : OrderedJson();
    } else if constexpr (std::is_same_v<F, DateTime>) {
        return OrderedJson(field.microsecondsSinceEpoch());
    } else if constexpr (VaultRecord<F>) {
        return field.toMap();
    } else {
        return OrderedJson(field);
    }
}

}  // namespace detail

// The layout of T under `name`; the property named `primaryKey` (if any) is its key.
template <class T>
RecordSchema deriveSchema(std::string name, RecordKind kind, std::string_view primaryKey = {}) {
    RecordSchema schema{std::move(name), kind, {}};
    T probe{};
    auto visit = [&](const char* fieldName, const auto& field) {
        RecordProperty property{fieldName};
        detail::describe<std::decay_t<decltype(field)>>(property);
        property.primaryKey = !primaryKey.empty() && primaryKey == fieldName;
        schema.properties.push_back(std::move(property));
    };
    T::vaultFields(probe, visit);
    return schema;
}

// Every field under its name in declaration order: embedded records as their own maps,
// links in their reference form, absent values as null.
template <class T>
OrderedJson fieldsMap(const T& record) {
    OrderedJson map = OrderedJson::object();
    auto visit = [&](const char* fieldName, const auto& field) { map[fieldName] = detail::mapOf(field); };
    T::vaultFields(record, visit);
    return map;
}

}  // namespace lw::record_derivation
