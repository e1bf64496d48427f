#pragma once

// Vault: the application's encrypted object database, a typed object layer on SQLCipher.
//
// Every top-level record class has a table of its own. Its rows carry a row id that is
// never used twice in a file; it gives the "database order" that callers see and it ties a
// record to its counterpart across a migration. A declared primary key is an ordinary
// column with a unique index. Scalars live in typed columns (booleans 0/1, timestamps as
// microseconds UTC, absent optionals as NULL); lists and embedded records are one JSON
// text per property and live and die with their owner; a link stores the target's row id
// and is resolved when the owner is read, so a link to a deleted record reads as absent.
//
// The file carries its schema version (the file header's user version) and the layout of
// every class it stores (a meta table). An open that finds an older version migrates in
// one transaction: the old tables are renamed, the new ones created, every row carried
// over by row id with the properties whose name and type did not change, the caller's
// migration step run, the primary keys indexed (so a step may re-key a class), the old
// tables dropped and the new version written. Any failure rolls everything back and leaves
// the file as it was.
//
// "Add with replacement" updates the stored row of the same primary key in place and
// keeps its row id, so its place in the database order and every link to it survive.
//
// The file is encrypted with a raw 256-bit key, the SHA-256 of the key bytes handed to the
// open, in 4 KiB cipher pages (fewer pages to encrypt and check per record); the key is
// never stored or logged. Reading a file with the sqlcipher tool therefore takes
// PRAGMA key = "x'<hex>'" followed by PRAGMA cipher_page_size = 4096. A Vault is used from one thread (the
// application's event loop); it is not copyable and is shared by shared_ptr.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "services/date_time.h"
#include "services/json_readers.h"
#include "services/lw_exceptions.h"
#include "storage/record_schema.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lw {

// Everything the database refuses or fails at, with the reason as its message.
class VaultException : public LWException {
public:
    explicit VaultException(std::string message) : LWException(std::move(message)) {}
};

// A value bound into a query; text values are never spliced into the query text.
using VaultArgument = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// The records of one class that match `where` (a condition over the class's property names
// with "?" placeholders for `arguments`), in `orderBy` order or else in database order.
// Both texts are the caller's own constants.
struct VaultQuery {
    std::string where;
    std::vector<VaultArgument> arguments;
    std::string orderBy;
};

// A record without its C++ type: the values by property name. Scalars are JSON scalars,
// timestamps integer microseconds (UTC), lists arrays, embedded records objects of the same
// form, links the target's row id (null when unset).
struct VaultObject {
    std::string className;
    std::int64_t rowId = 0;
    OrderedJson values = OrderedJson::object();
};

class Vault;
class VaultMigration;

using VaultMigrationCallback = std::function<void(VaultMigration& migration, std::int64_t oldSchemaVersion)>;

struct VaultConfiguration {
    // The record classes, top-level and embedded; a class named twice with the same
    // layout counts once.
    std::vector<const RecordSchema*> schemas;
    // None: the process-wide default path.
    std::optional<std::string> path;
    std::int64_t schemaVersion = 0;
    // The key bytes (each 0 to 255); required.
    std::vector<int> encryptionKey;
    // Called inside the migration transaction when the file's version is lower.
    VaultMigrationCallback migrationCallback;
    // Discards the file and starts an empty one when its version or layout would need a
    // migration (or is newer).
    bool shouldDeleteIfMigrationNeeded = false;
};

// A record class that Vault can store: its layout (schema()) and its fields, visited in
// layout order by vaultFields(record, visitor) with visitor(name, field).
template <class T>
concept VaultRecord = requires(T& record) {
    { T::schema() } -> std::same_as<const RecordSchema&>;
};

// A link to a record of a top-level class. Read from the database it carries the target's
// row id and the target as it was read; made in code it carries an unstored target, which
// is added (with replacement by its primary key) when its owner is written.
template <class T>
class VaultLink {
public:
    VaultLink() = default;
    VaultLink(T target) : m_target(std::make_shared<const T>(std::move(target))) {}  // NOLINT: a record links as itself
    static VaultLink stored(std::int64_t rowId, T target) {
        VaultLink link(std::move(target));
        link.m_rowId = rowId;
        return link;
    }

    explicit operator bool() const { return m_target != nullptr; }
    const T& operator*() const { return *m_target; }
    const T* operator->() const { return m_target.get(); }
    const T* get() const { return m_target.get(); }
    // 0 for a target that is not stored yet.
    std::int64_t rowId() const { return m_rowId; }

    // Same target values (the row id takes no part).
    bool operator==(const VaultLink& other) const {
        if (!m_target || !other.m_target) {
            return !m_target && !other.m_target;
        }
        return *m_target == *other.m_target;
    }

private:
    std::shared_ptr<const T> m_target;
    std::int64_t m_rowId = 0;
};

template <class T>
struct VaultRow {
    std::int64_t rowId = 0;
    T record;
};

namespace vault_detail {
template <class T>
struct IsVaultLink : std::false_type {};
template <class T>
struct IsVaultLink<VaultLink<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
}  // namespace vault_detail

class Vault {
public:
    static constexpr const char* defaultFileName = "default.vault";

    // Opens (creating, migrating or re-creating) the file of the configuration.
    static std::shared_ptr<Vault> open(VaultConfiguration configuration);

    // The path of opens without one; set by the database start-up.
    static void setDefaultPath(std::string path);
    static std::string defaultPath();
    // Deletes the database file and its journal files; missing files are no error.
    static void deleteFiles(const std::string& path);
    // The record count of every class the file stores, read without opening it for use;
    // empty when there is no file. Fails when the key does not fit.
    static std::map<std::string, std::int64_t> inventory(const std::string& path, const std::vector<int>& key);
    // What opens since the last call set aside at the database's names (an entry that was no
    // file of the database's own), one text each, as the warning gave it; emptied by the call.
    static std::vector<std::string> takeSetAsideEntries();

    ~Vault();
    Vault(const Vault&) = delete;
    Vault& operator=(const Vault&) = delete;

    void close();
    bool isClosed() const { return m_db == nullptr; }
    const std::string& path() const { return m_path; }
    std::int64_t schemaVersion() const { return m_schemaVersion; }
    // Whether this open discarded the file it found (the deletion switch).
    bool discardedExistingFile() const { return m_discardedExistingFile; }
    const VaultConfiguration& configuration() const { return m_configuration; }
    // The layout of a class of this open, or null.
    const RecordSchema* schemaOf(const std::string& className) const;

    // Runs `body` in one write transaction: everything it wrote is committed together, or
    // nothing when it throws (the error goes on). Transactions do not nest.
    void write(const std::function<void()>& body);
    bool isInWriteTransaction() const { return m_inWrite; }

    // Untyped access by class name (classes of this open only).
    std::int64_t insertObject(const std::string& className, const OrderedJson& values);
    void updateObject(const std::string& className, std::int64_t rowId, const OrderedJson& values);
    std::optional<VaultObject> objectByRowId(const std::string& className, std::int64_t rowId) const;
    std::optional<VaultObject> objectForPrimaryKey(const std::string& className, const VaultArgument& key) const;
    std::vector<VaultObject> objects(const std::string& className, const VaultQuery& query = {}) const;
    std::int64_t count(const std::string& className) const;
    // Overwrites only the given properties of the record stored under `rowId`.
    void updateProperties(const std::string& className, std::int64_t rowId, const OrderedJson& values);
    void deleteObject(const std::string& className, std::int64_t rowId);
    void deleteAllObjects(const std::string& className);
    // Adds, or with `update` replaces in place the record of the same primary key; a
    // duplicate key without `update` fails. Gives the row id.
    std::int64_t addObject(const std::string& className, const OrderedJson& values, bool update);

    // Typed access.
    template <VaultRecord T>
    std::optional<T> find(const VaultArgument& primaryKey) const {
        auto object = objectForPrimaryKey(T::schema().name, primaryKey);
        return object ? std::optional<T>(decode<T>(object->values)) : std::nullopt;
    }
    template <VaultRecord T>
    std::optional<VaultRow<T>> findRow(const VaultArgument& primaryKey) const {
        auto object = objectForPrimaryKey(T::schema().name, primaryKey);
        return object ? std::optional<VaultRow<T>>(VaultRow<T>{object->rowId, decode<T>(object->values)})
                      : std::nullopt;
    }
    template <VaultRecord T>
    std::optional<VaultRow<T>> row(std::int64_t rowId) const {
        auto object = objectByRowId(T::schema().name, rowId);
        return object ? std::optional<VaultRow<T>>(VaultRow<T>{object->rowId, decode<T>(object->values)})
                      : std::nullopt;
    }
    template <VaultRecord T>
    std::vector<T> all() const {
        return query<T>({});
    }
    template <VaultRecord T>
    std::vector<T> query(const VaultQuery& query) const {
        std::vector<T> records;
        for (const VaultObject& object : objects(T::schema().name, query)) {
            records.push_back(decode<T>(object.values));
        }
        return records;
    }
    template <VaultRecord T>
    std::vector<VaultRow<T>> rows(const VaultQuery& query = {}) const {
        std::vector<VaultRow<T>> rows;
        for (const VaultObject& object : objects(T::schema().name, query)) {
            rows.push_back(VaultRow<T>{object.rowId, decode<T>(object.values)});
        }
        return rows;
    }
    template <VaultRecord T>
    std::int64_t count() const {
        return count(T::schema().name);
    }
    template <VaultRecord T>
    std::int64_t add(const T& record, bool update = false) {
        return addObject(T::schema().name, encode(record), update);
    }
    // Overwrites the record stored under `rowId`.
    template <VaultRecord T>
    void put(std::int64_t rowId, const T& record) {
        updateObject(T::schema().name, rowId, encode(record));
    }
    template <VaultRecord T>
    bool remove(const VaultArgument& primaryKey) {
        auto object = objectForPrimaryKey(T::schema().name, primaryKey);
        if (!object) {
            return false;
        }
        deleteObject(T::schema().name, object->rowId);
        return true;
    }
    template <VaultRecord T>
    void removeRow(std::int64_t rowId) {
        deleteObject(T::schema().name, rowId);
    }
    template <VaultRecord T>
    void removeAll() {
        deleteAllObjects(T::schema().name);
    }

    // The record's values; unstored link targets are stored on the way (so this writes
    // and needs a write transaction when the record links unstored targets).
    template <VaultRecord T>
    OrderedJson encode(const T& record) {
        OrderedJson values = OrderedJson::object();
        auto& entries = values.get_ref<OrderedJson::object_t&>();
        entries.reserve(T::schema().properties.size());
        // Each name comes once, in layout order: appended without a search.
        auto visit = [&](const char* name, const auto& field) { entries.emplace_back(name, encodeField(field)); };
        T::vaultFields(record, visit);
        return values;
    }
    template <VaultRecord T>
    T decode(const OrderedJson& values) const {
        T record;
        // The values come in layout order, as the fields are visited; a search is the fallback.
        auto next = values.begin();
        auto visit = [&](const char* name, auto& field) {
            if (next == values.end() || next.key() != name) {
                next = values.find(name);
                if (next == values.end()) {
                    throw VaultException(std::string("The record of '") + T::schema().name + "' has no value of '" +
                                         name + "'");
                }
            }
            decodeField(next.value(), field);
            ++next;
        };
        T::vaultFields(record, visit);
        return record;
    }

private:
    friend class VaultOpener;
    friend class VaultDynamicRealm;

    Vault() = default;

    template <class F>
    OrderedJson encodeField(const F& field) {
        if constexpr (std::is_same_v<F, std::string> || std::is_same_v<F, bool> || std::is_same_v<F, double> ||
                      std::is_same_v<F, std::int64_t>) {
            return OrderedJson(field);
        } else if constexpr (std::is_same_v<F, DateTime>) {
            return OrderedJson(field.microsecondsSinceEpoch());
        } else if constexpr (vault_detail::IsOptional<F>::value) {
            return field ? encodeField(*field) : OrderedJson();
        } else if constexpr (vault_detail::IsVector<F>::value) {
            OrderedJson list = OrderedJson::array();
            for (const auto& element : field) {
                list.push_back(encodeField(element));
            }
            return list;
        } else if constexpr (vault_detail::IsVaultLink<F>::value) {
            if (!field) {
                return OrderedJson();
            }
            if (field.rowId() != 0) {
                return OrderedJson(field.rowId());
            }
            return OrderedJson(add(*field, true));
        } else {
            static_assert(VaultRecord<F>, "a field of a stored record must be a scalar, a list, a record or a link");
            return encode(field);
        }
    }

    template <class F>
    void decodeField(const OrderedJson& value, F& field) const {
        if constexpr (std::is_same_v<F, std::string>) {
            field = value.get<std::string>();
        } else if constexpr (std::is_same_v<F, bool>) {
            field = value.get<bool>();
        } else if constexpr (std::is_same_v<F, double>) {
            field = value.get<double>();
        } else if constexpr (std::is_same_v<F, std::int64_t>) {
            field = value.get<std::int64_t>();
        } else if constexpr (std::is_same_v<F, DateTime>) {
            field = DateTime(value.get<std::int64_t>(), true);
        } else if constexpr (vault_detail::IsOptional<F>::value) {
            if (value.is_null()) {
                field.reset();
            } else {
                typename F::value_type inner{};
                decodeField(value, inner);
                field = std::move(inner);
            }
        } else if constexpr (vault_detail::IsVector<F>::value) {
            field.clear();
            for (const OrderedJson& element : value) {
                typename F::value_type inner{};
                decodeField(element, inner);
                field.push_back(std::move(inner));
            }
        } else if constexpr (vault_detail::IsVaultLink<F>::value) {
            field = F();
            if (!value.is_null()) {
                using Target = std::decay_t<decltype(*field)>;
                if (auto target = row<Target>(value.get<std::int64_t>())) {
                    field = F::stored(target->rowId, std::move(target->record));
                }
            }
        } else {
            field = decode<F>(value);
        }
    }

    // The opening steps (vault.cpp).
    void openConnection(const std::string& path, const std::vector<int>& key);
    void requireWrite() const;
    const RecordSchema& classSchema(const std::string& className) const;
    sqlite3_stmt* prepare(const std::string& sql) const;
    void execute(const std::string& sql) const;
    void clearStatements();
    std::optional<std::int64_t> rowIdForPrimaryKey(const RecordSchema& schema, const OrderedJson& key) const;
    // Clears every link to the row (to every row of the class when none is given).
    void clearLinksTo(const std::string& className, std::optional<std::int64_t> rowId);

    sqlite3* m_db = nullptr;
    std::string m_path;
    std::int64_t m_schemaVersion = 0;
    VaultConfiguration m_configuration;
    std::map<std::string, RecordSchema> m_schemas;
    bool m_inWrite = false;
    bool m_discardedExistingFile = false;
    mutable std::unordered_map<std::string, sqlite3_stmt*> m_statements;
};

// A record of the old file during a migration, read by property name.
class VaultDynamicObject {
public:
    VaultDynamicObject(const class VaultDynamicRealm* realm, const RecordSchema* schema, std::int64_t rowId,
                       OrderedJson values);

    const std::string& className() const { return m_schema->name; }
    // 0 for an embedded record.
    std::int64_t rowId() const { return m_rowId; }
    const OrderedJson& values() const { return m_values; }
    bool hasProperty(const std::string& name) const { return m_schema->property(name) != nullptr; }

    // Each getter fails with a VaultException when the class has no such property or the
    // property has another type.
    std::int64_t getInt(const std::string& name) const;
    std::optional<std::int64_t> getOptionalInt(const std::string& name) const;
    double getDouble(const std::string& name) const;
    bool getBool(const std::string& name) const;
    std::string getText(const std::string& name) const;
    std::optional<std::string> getOptionalText(const std::string& name) const;
    std::vector<std::string> getTextList(const std::string& name) const;
    std::vector<std::int64_t> getIntList(const std::string& name) const;
    std::vector<double> getDoubleList(const std::string& name) const;
    // An embedded record or the target of a link; none when unset or gone.
    std::optional<VaultDynamicObject> getObject(const std::string& name) const;
    // A list of embedded records or of link targets (targets that are gone are left out).
    std::vector<VaultDynamicObject> getObjectList(const std::string& name) const;

private:
    const RecordProperty& property(const std::string& name, PropertyType type, bool list) const;
    // The stored value of a scalar property that must hold one.
    const OrderedJson& requiredValue(const std::string& name, PropertyType type) const;

    const class VaultDynamicRealm* m_realm;
    const RecordSchema* m_schema;
    std::int64_t m_rowId;
    OrderedJson m_values;
};

// The old file during a migration: its records by stored class name, in database order.
class VaultDynamicRealm {
public:
    // Fails when the old file has no table of the class.
    std::vector<VaultDynamicObject> all(const std::string& className) const;
    std::int64_t count(const std::string& className) const;
    std::optional<VaultDynamicObject> find(const std::string& className, std::int64_t rowId) const;
    bool hasClass(const std::string& className) const;
    const RecordSchema* schemaOf(const std::string& className) const;

private:
    friend class VaultOpener;
    friend class VaultDynamicObject;
    struct Table {
        std::string tableName;
        RecordSchema schema;
    };
    const Vault* m_vault = nullptr;
    std::map<std::string, Table> m_tables;
    std::map<std::string, RecordSchema> m_layouts;
};

// What a migration step is handed: the old file read by class and property name, the new
// file with its typed records, the lookup between the two and the old version.
class VaultMigration {
public:
    VaultMigration(const VaultDynamicRealm& oldRealm, Vault& newRealm, std::int64_t oldSchemaVersion)
        : m_oldRealm(oldRealm), m_newRealm(newRealm), m_oldSchemaVersion(oldSchemaVersion) {}

    const VaultDynamicRealm& oldRealm() const { return m_oldRealm; }
    Vault& newRealm() { return m_newRealm; }
    std::int64_t oldSchemaVersion() const { return m_oldSchemaVersion; }

    // The new file's record that was carried over from `oldObject` (same class, same row
    // id), or none when it is gone.
    template <VaultRecord T>
    std::optional<VaultRow<T>> findInNewRealm(const VaultDynamicObject& oldObject) const {
        return m_newRealm.row<T>(oldObject.rowId());
    }

private:
    const VaultDynamicRealm& m_oldRealm;
    Vault& m_newRealm;
    std::int64_t m_oldSchemaVersion;
};

}  // namespace lw
