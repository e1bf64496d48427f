#include "storage/vault.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>

#include "services/app_paths.h"
#include "services/json_document.h"
#include "services/logger.h"
#include "services/own_files.h"
#include "services/state_file.h"

namespace lw {

namespace {

constexpr const char* kMetaTable = "_vault_meta";
constexpr const char* kOldTablePrefix = "_vault_old_";

// The file's own bytes are the fault: it cannot be decrypted, its pages are damaged, or
// what it stores has a form no Vault writes. Unlike a busy or unwritable file, such a file
// never opens, so the open that may discard a file discards it.
class DamagedFileException : public VaultException {
public:
    using VaultException::VaultException;
};
constexpr const char* kPrimaryKeyIndexPrefix = "_vault_pk_";

std::string& defaultPathSlot() {
    static std::string path;
    return path;
}

std::string vaultQuoted(const std::string& identifier) {
    std::string text = "\"";
    for (char c : identifier) {
        text += c;
        if (c == '"') {
            text += '"';
        }
    }
    return text + "\"";
}

const char* typeName(PropertyType type) {
    switch (type) {
        case PropertyType::text: return "text";
        case PropertyType::integer: return "integer";
        case PropertyType::real: return "real";
        case PropertyType::boolean: return "boolean";
        case PropertyType::timestamp: return "timestamp";
        case PropertyType::embeddedObject: return "embeddedObject";
        case PropertyType::link: return "link";
    }
    return "text";
}

PropertyType typeFromName(const std::string& name) {
    for (PropertyType type : {PropertyType::text, PropertyType::integer, PropertyType::real, PropertyType::boolean,
                              PropertyType::timestamp, PropertyType::embeddedObject, PropertyType::link}) {
        if (name == typeName(type)) {
            return type;
        }
    }
    throw DamagedFileException("Unknown property type '" + name + "' in the stored layout");
}

OrderedJson layoutToJson(const RecordSchema& schema) {
    OrderedJson properties = OrderedJson::array();
    for (const RecordProperty& property : schema.properties) {
        properties.push_back(OrderedJson{{"name", property.name},
                                         {"type", typeName(property.type)},
                                         {"optional", property.optional},
                                         {"list", property.list},
                                         {"target", property.target},
                                         {"primaryKey", property.primaryKey}});
    }
    return OrderedJson{{"kind", schema.kind == RecordKind::topLevel ? "topLevel" : "embedded"},
                       {"properties", properties}};
}

RecordSchema layoutFromJson(const std::string& name, const OrderedJson& json) {
    RecordSchema schema{
        name, json.at("kind").get<std::string>() == "topLevel" ? RecordKind::topLevel : RecordKind::embedded, {}};
    for (const OrderedJson& property : json.at("properties")) {
        schema.properties.push_back(
            RecordProperty{property.at("name").get<std::string>(), typeFromName(property.at("type").get<std::string>()),
                           property.at("optional").get<bool>(), property.at("list").get<bool>(),
                           property.at("target").get<std::string>(), property.at("primaryKey").get<bool>()});
    }
    return schema;
}

bool sameLayout(const RecordSchema& a, const RecordSchema& b) {
    return a.kind == b.kind && a.properties == b.properties;
}

const RecordProperty* primaryKeyOf(const RecordSchema& schema) {
    for (const RecordProperty& property : schema.properties) {
        if (property.primaryKey) {
            return &property;
        }
    }
    return nullptr;
}

bool storedAsJson(const RecordProperty& property) {
    return property.list || property.type == PropertyType::embeddedObject;
}

bool nullable(const RecordProperty& property) {
    return !storedAsJson(property) && (property.optional || property.type == PropertyType::link);
}

bool singleEmbedded(const RecordProperty& property) {
    return property.type == PropertyType::embeddedObject && !property.list;
}

// The value a property takes when a record does not give one.
OrderedJson defaultValue(const RecordProperty& property) {
    if (property.list) {
        return OrderedJson::array();
    }
    if (property.optional || property.type == PropertyType::link || property.type == PropertyType::embeddedObject) {
        return OrderedJson();
    }
    switch (property.type) {
        case PropertyType::text: return OrderedJson("");
        case PropertyType::integer:
        case PropertyType::timestamp: return OrderedJson(std::int64_t{0});
        case PropertyType::real: return OrderedJson(0.0);
        case PropertyType::boolean: return OrderedJson(false);
        default: return OrderedJson();
    }
}

std::string columnType(const RecordProperty& property) {
    if (storedAsJson(property)) {
        return singleEmbedded(property) ? "TEXT" : "TEXT NOT NULL";
    }
    std::string type;
    switch (property.type) {
        case PropertyType::text: type = "TEXT"; break;
        case PropertyType::real: type = "REAL"; break;
        default: type = "INTEGER"; break;
    }
    return nullable(property) ? type : type + " NOT NULL";
}

std::string hex(const unsigned char* bytes, std::size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

// The last open of a database file that failed on this thread, and why: SQLite's own
// report of the system's error is the errno of whatever ran last, and names only the main
// file, while the open that failed is often the journal's beside it.
struct FailedOpen {
    std::string path;
    std::string reason;
};

FailedOpen& lastFailedOpen() {
    thread_local FailedOpen failed;
    return failed;
}

std::string sqlError(sqlite3* db, const std::string& what) {
    if (db == nullptr) {
        return what + ": out of memory";
    }
    std::string text = what + ": " + sqlite3_errmsg(db);
    // The library's own words ("unable to open database file", "disk I/O error", "attempt to
    // write a readonly database") name neither the file nor the system's reason; a failure of
    // the disk or the folder says both.
    const int code = sqlite3_errcode(db);
    const char* mainFile = sqlite3_db_filename(db, "main");
    const std::string file = mainFile != nullptr ? mainFile : "";
    FailedOpen& failedOpen = lastFailedOpen();
    if (code == SQLITE_CANTOPEN && !failedOpen.path.empty()) {
        text += " (" + failedOpen.path + ": " + failedOpen.reason + ")";
    } else if (code == SQLITE_READONLY && sqlite3_db_readonly(db, "main") == 1) {
        // SQLite opened the file to read only, since it could not open it to write: why, the
        // system says of the file now.
        text += " (" + file + ": " +
                (!file.empty() && ::access(file.c_str(), W_OK) != 0 ? std::strerror(errno) : "opened to read only") +
                ")";
    } else if (code == SQLITE_FULL) {
        // The library says so when a write comes back short, with no error of the system's.
        const int systemError = sqlite3_system_errno(db);
        text += " (" + file + ": " + std::strerror(systemError != 0 ? systemError : ENOSPC) + ")";
    } else if (const int systemError = sqlite3_system_errno(db);
               systemError != 0 && (code == SQLITE_CANTOPEN || code == SQLITE_IOERR || code == SQLITE_READONLY)) {
        text += " (" + file + ": " + std::strerror(systemError) + ")";
    }
    failedOpen = {};
    return text;
}

// Resets a cached statement when the caller is done with it, so that no statement holds a
// table open (a later DROP or ALTER would fail) and bindings do not leak into the next use.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : m_statement(statement) {}
    ~StatementUse() {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    sqlite3_stmt* get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement;
};

void bindArgument(sqlite3* db, sqlite3_stmt* statement, int index, const VaultArgument& argument) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(argument)) {
        rc = sqlite3_bind_null(statement, index);
    } else if (const auto* integer = std::get_if<std::int64_t>(&argument)) {
        rc = sqlite3_bind_int64(statement, index, *integer);
    } else if (const auto* real = std::get_if<double>(&argument)) {
        rc = sqlite3_bind_double(statement, index, *real);
    } else {
        const std::string& text = std::get<std::string>(argument);
        rc = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) {
        throw VaultException(sqlError(db, "Cannot bind a query argument"));
    }
}

VaultArgument argumentOf(const RecordProperty& property, const OrderedJson& value) {
    if (value.is_null()) {
        return nullptr;
    }
    if (storedAsJson(property)) {
        return value.dump();
    }
    switch (property.type) {
        case PropertyType::text: return value.get<std::string>();
        case PropertyType::real: return value.get<double>();
        case PropertyType::boolean: return std::int64_t{value.get<bool>() ? 1 : 0};
        default: return value.get<std::int64_t>();
    }
}

// A text the file must hold; a NULL or a number in its place means the file was damaged or
// tampered with.
std::string storedText(sqlite3_stmt* statement, int column, const std::string& what) {
    if (sqlite3_column_type(statement, column) != SQLITE_TEXT) {
        throw DamagedFileException("The database file is damaged: " + what + " is not a text");
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text == nullptr ? std::string()
                           : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

OrderedJson columnValue(sqlite3_stmt* statement, int column, const RecordProperty& property) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        return storedAsJson(property) && !singleEmbedded(property) ? OrderedJson::array() : OrderedJson();
    }
    if (storedAsJson(property)) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return parseJsonDocument(
            std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
    }
    switch (property.type) {
        case PropertyType::text: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            return OrderedJson(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
        }
        case PropertyType::real: return OrderedJson(sqlite3_column_double(statement, column));
        case PropertyType::boolean: return OrderedJson(sqlite3_column_int64(statement, column) != 0);
        default: return OrderedJson(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
    }
}

std::string selectColumns(const RecordSchema& schema) {
    std::string columns = vaultQuoted("_rowid");
    for (const RecordProperty& property : schema.properties) {
        columns += ", " + vaultQuoted(property.name);
    }
    return columns;
}

OrderedJson rowValues(sqlite3_stmt* statement, const RecordSchema& schema) {
    OrderedJson values = OrderedJson::object();
    auto& entries = values.get_ref<OrderedJson::object_t&>();
    entries.reserve(schema.properties.size());
    int column = 1;
    for (const RecordProperty& property : schema.properties) {
        entries.emplace_back(property.name, columnValue(statement, column++, property));
    }
    return values;
}

// The SQL value a new column starts with.
std::string defaultLiteral(const RecordProperty& property) {
    if (storedAsJson(property)) {
        return singleEmbedded(property) ? "NULL" : "'[]'";
    }
    if (nullable(property)) {
        return "NULL";
    }
    switch (property.type) {
        case PropertyType::text: return "''";
        case PropertyType::real: return "0.0";
        default: return "0";
    }
}

std::string createTableSql(const std::string& tableName, const RecordSchema& schema) {
    std::string sql =
        "CREATE TABLE " + vaultQuoted(tableName) + " (" + vaultQuoted("_rowid") + " INTEGER PRIMARY KEY AUTOINCREMENT";
    for (const RecordProperty& property : schema.properties) {
        sql += ", " + vaultQuoted(property.name) + " " + columnType(property);
    }
    return sql + ")";
}

// The raw key SQLCipher gets: the SHA-256 of the key bytes. Throws for a key that cannot be
// one, before anything touches the file.
std::vector<unsigned char> databaseKey(const std::vector<int>& key) {
    if (key.empty()) {
        throw VaultException("Opening the database needs an encryption key");
    }
    std::vector<unsigned char> bytes;
    bytes.reserve(key.size());
    for (int value : key) {
        if (value < 0 || value > 255) {
            throw VaultException("The encryption key holds a value that is no byte");
        }
        bytes.push_back(static_cast<unsigned char>(value));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    const bool hashed = EVP_Digest(bytes.data(), bytes.size(), digest, &digestSize, EVP_sha256(), nullptr) == 1;
    std::fill(bytes.begin(), bytes.end(), 0);
    if (!hashed) {
        throw VaultException("Cannot derive the database key");
    }
    std::vector<unsigned char> derived(digest, digest + digestSize);
    std::fill(digest, digest + sizeof(digest), 0);
    return derived;
}

// The database's files under the one rule of the program's own files. SQLite resolves a
// link at the database's name by itself (and then keeps its journal beside where the link
// leads, a name that may not exist yet), and opens its journal with O_CREAT, which follows
// a link there. So every open SQLite makes gets O_NOFOLLOW and O_NONBLOCK, what it opens
// to write must be a regular file of one link, and a link at a name it is given is refused
// rather than resolved.
int openWithoutLinks(const char* path, int flags, int mode) {
    int fd;
    do {
        fd = ::open(path, flags | O_NOFOLLOW | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) != 0;
    if (fd < 0) {
        const int error = errno;
        // SQLite tries a name it could not open to write once more to read only; the first
        // failure is the one that tells (a folder that refuses the new file, not its absence).
        FailedOpen& failed = lastFailedOpen();
        if (writes || failed.path != path) {
            failed = {path, std::strerror(error)};
        }
        errno = error;
        return fd;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || (writes && (!S_ISREG(status.st_mode) || status.st_nlink != 1))) {
        ::close(fd);
        lastFailedOpen() = {path, "not a regular file of one link"};
        // Any other error would make SQLite try the same name again for reading only.
        errno = EISDIR;
        return -1;
    }
    if (S_ISREG(status.st_mode)) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    lastFailedOpen() = {};
    return fd;
}

std::mutex& databaseNamesMutex() {
    static std::mutex mutex;
    return mutex;
}

// The last names of the database's files of every open so far.
std::set<std::string>& databaseLastNames() {
    static std::set<std::string> names;
    return names;
}

std::vector<std::string>& setAsideEntries() {
    static std::vector<std::string> entries;
    return entries;
}

// SQLite asks for the target of a link at the database's name to resolve it; newer versions
// ask for every folder of the path. Only a link at the database's own names is refused
// (claimDatabaseNames has set any aside before the open): the folders above the database
// are the user's to lay out, and a home or data folder on another disk is often a link. The
// last name alone is compared, as a resolved path may reach the database by another way.
ssize_t readLinkBesideDatabase(const char* path, char* buffer, size_t size) {
    const std::string last = std::filesystem::path(path).filename().string();
    {
        std::lock_guard lock(databaseNamesMutex());
        if (databaseLastNames().count(last) != 0) {
            errno = ELOOP;
            return -1;
        }
    }
    return ::readlink(path, buffer, size);
}

void guardDatabaseFiles() {
    static const bool guarded = [] {
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        return vfs != nullptr && vfs->iVersion >= 3 && vfs->xSetSystemCall != nullptr &&
               vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&openWithoutLinks)) ==
                   SQLITE_OK &&
               vfs->xSetSystemCall(vfs, "readlink", reinterpret_cast<sqlite3_syscall_ptr>(&readLinkBesideDatabase)) ==
                   SQLITE_OK;
    }();
    if (!guarded) {
        throw VaultException("The database engine's file access cannot be guarded");
    }
}

// Before an open, each of the database's names holds nothing or a regular file of one
// link. Anything else there (a link, a pipe, a socket, a folder) is set aside beside it,
// renamed and never followed, so that the user can still look at it and the database is
// made afresh in its own folder. A file sharing its data with another name is copied into a
// file of its own, so that its records stay and the other name's file is never written;
// when the copy cannot be made, it is set aside with its records like the rest.
void claimDatabaseNames(const std::string& path) {
    {
        std::lock_guard lock(databaseNamesMutex());
        for (const std::string& name : AppPaths::databaseFileNames(path)) {
            databaseLastNames().insert(std::filesystem::path(name).filename().string());
        }
    }
    for (const std::string& name : AppPaths::databaseFileNames(path)) {
        std::optional<std::string> wrong = OwnFiles::wrongKind(name);
        if (!wrong) {
            continue;
        }
        struct stat status {};
        if (::lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            const std::optional<std::string> error = OwnFiles::copyOver(name, name);
            if (!error) {
                Logger::instance().warning(
                    LogModule::vault, "The database file " + name + " was copied into a file of its own: " + *wrong);
                continue;
            }
            *wrong += "; no copy of its own could be made (" + *error + ")";
        }
        const std::optional<std::filesystem::path> aside = setStateFileAside(name);
        if (!aside) {
            throw VaultException("Cannot set the entry at " + name + " aside: " + *wrong);
        }
        const std::string text = "The entry at " + name + " was set aside as " + aside->string() + ": " + *wrong;
        Logger::instance().warning(LogModule::vault, text);
        std::lock_guard lock(databaseNamesMutex());
        setAsideEntries().push_back(text);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Opening

// The open of one configuration: checks the layouts, creates, migrates or re-creates.
class VaultOpener {
public:
    explicit VaultOpener(Vault& vault) : m_vault(vault) {}

    void open(VaultConfiguration configuration) {
        m_vault.m_configuration = std::move(configuration);
        const VaultConfiguration& config = m_vault.m_configuration;
        collectLayouts(config.schemas);
        std::string path = config.path.value_or(Vault::defaultPath());
        if (path.empty()) {
            throw VaultException("No database path was given and no default path is set");
        }
        m_vault.m_path = path;
        m_vault.m_schemaVersion = config.schemaVersion;
        if (const auto parent = std::filesystem::path(path).parent_path(); !parent.empty()) {
            std::error_code ignored;
            std::filesystem::create_directories(parent, ignored);
        }
        std::set<std::string> tables;
        std::map<std::string, RecordSchema> stored;
        std::int64_t fileVersion = 0;
        try {
            m_vault.openConnection(path, config.encryptionKey);
            tables = tableNames();
            if (tables.count(kMetaTable) != 0) {
                stored = storedLayouts();
                fileVersion = userVersion();
            }
        } catch (const DamagedFileException&) {
            // A file that cannot be decrypted or whose layouts are damaged can never be
            // migrated; the open that may discard the file for a migration discards it too.
            if (!config.shouldDeleteIfMigrationNeeded) {
                throw;
            }
            discardAndCreateFresh(path);
            return;
        } catch (const nlohmann::json::exception& error) {
            if (!config.shouldDeleteIfMigrationNeeded) {
                throw DamagedFileException(std::string("The database file is damaged: ") + error.what());
            }
            discardAndCreateFresh(path);
            return;
        }

        if (tables.count(kMetaTable) == 0) {
            for (const std::string& table : tables) {
                if (table != "sqlite_sequence") {
                    throw VaultException("The file at '" + path + "' is not a Vault database");
                }
            }
            createFresh();
            return;
        }
        std::vector<std::string> changes = layoutChanges(stored);
        if (fileVersion == config.schemaVersion && changes.empty()) {
            return;
        }
        if (config.shouldDeleteIfMigrationNeeded) {
            discardAndCreateFresh(path);
            return;
        }
        if (fileVersion > config.schemaVersion) {
            throw VaultException("Provided schema version " + std::to_string(config.schemaVersion) +
                                 " is less than last set version " + std::to_string(fileVersion) + ".");
        }
        if (fileVersion == config.schemaVersion) {
            std::string text = "Migration is required due to the following errors:";
            for (const std::string& change : changes) {
                text += "\n- " + change;
            }
            throw VaultException(text);
        }
        migrate(stored, fileVersion, tables);
    }

private:
    void collectLayouts(const std::vector<const RecordSchema*>& schemas) {
        auto& layouts = m_vault.m_schemas;
        for (const RecordSchema* schema : schemas) {
            if (schema == nullptr) {
                throw VaultException("The class list holds no class");
            }
            auto [it, added] = layouts.emplace(schema->name, *schema);
            if (!added && !sameLayout(it->second, *schema)) {
                throw VaultException("Class '" + schema->name + "' is listed twice with different layouts");
            }
        }
        for (const auto& [name, schema] : layouts) {
            int keys = 0;
            for (const RecordProperty& property : schema.properties) {
                if (property.type == PropertyType::embeddedObject || property.type == PropertyType::link) {
                    auto target = layouts.find(property.target);
                    if (target == layouts.end()) {
                        throw VaultException("Property '" + name + "." + property.name + "' names class '" +
                                             property.target + "', which is not in the class list");
                    }
                    const RecordKind expected =
                        property.type == PropertyType::link ? RecordKind::topLevel : RecordKind::embedded;
                    if (target->second.kind != expected) {
                        throw VaultException("Property '" + name + "." + property.name +
                                             (expected == RecordKind::topLevel ? "' links to the embedded class '"
                                                                               : "' embeds the top-level class '") +
                                             property.target + "'");
                    }
                }
                if (property.primaryKey) {
                    ++keys;
                    if (schema.kind != RecordKind::topLevel || property.list || property.optional ||
                        (property.type != PropertyType::text && property.type != PropertyType::integer)) {
                        throw VaultException("Property '" + name + "." + property.name + "' cannot be a primary key");
                    }
                }
            }
            if (keys > 1) {
                throw VaultException("Class '" + name + "' declares more than one primary key");
            }
        }
    }

    void discardAndCreateFresh(const std::string& path) {
        m_vault.m_discardedExistingFile = true;
        m_vault.close();
        Vault::deleteFiles(path);
        m_vault.openConnection(path, m_vault.m_configuration.encryptionKey);
        createFresh();
    }

    std::set<std::string> tableNames() const {
        std::set<std::string> names;
        sqlite3_stmt* statement = m_vault.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
        StatementUse use(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            names.insert(storedText(statement, 0, "a table name"));
        }
        return names;
    }

    std::int64_t userVersion() const {
        sqlite3_stmt* statement = m_vault.prepare("PRAGMA user_version");
        StatementUse use(statement);
        if (sqlite3_step(statement) != SQLITE_ROW) {
            throw VaultException(sqlError(m_vault.m_db, "Cannot read the schema version"));
        }
        return sqlite3_column_int64(statement, 0);
    }

    std::map<std::string, RecordSchema> storedLayouts() const {
        std::map<std::string, RecordSchema> layouts;
        sqlite3_stmt* statement = m_vault.prepare(std::string("SELECT class, layout FROM ") + vaultQuoted(kMetaTable));
        StatementUse use(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string name = storedText(statement, 0, "a class name");
            OrderedJson layout = parseJsonDocument(storedText(statement, 1, "the layout of '" + name + "'"));
            layouts.emplace(name, layoutFromJson(name, layout));
        }
        return layouts;
    }

    std::vector<std::string> layoutChanges(const std::map<std::string, RecordSchema>& stored) const {
        std::vector<std::string> changes;
        for (const auto& [name, schema] : m_vault.m_schemas) {
            auto it = stored.find(name);
            if (it == stored.end()) {
                changes.push_back("Class '" + name + "' has been added.");
            } else if (!sameLayout(it->second, schema)) {
                changes.push_back("Class '" + name + "' has changed its layout.");
            }
        }
        return changes;
    }

    void writeLayouts() {
        sqlite3_stmt* statement = m_vault.prepare(std::string("INSERT OR REPLACE INTO ") + vaultQuoted(kMetaTable) +
                                                  " (class, layout) VALUES (?, ?)");
        for (const auto& [name, schema] : m_vault.m_schemas) {
            StatementUse use(statement);
            bindArgument(m_vault.m_db, statement, 1, name);
            bindArgument(m_vault.m_db, statement, 2, layoutToJson(schema).dump());
            if (sqlite3_step(statement) != SQLITE_DONE) {
                throw VaultException(sqlError(m_vault.m_db, "Cannot record the layout of '" + name + "'"));
            }
        }
    }

    void createPrimaryKeyIndex(const RecordSchema& schema) {
        const RecordProperty* key = primaryKeyOf(schema);
        if (key == nullptr) {
            return;
        }
        const std::string sql = "CREATE UNIQUE INDEX " + vaultQuoted(kPrimaryKeyIndexPrefix + schema.name) + " ON " +
                                vaultQuoted(schema.name) + " (" + vaultQuoted(key->name) + ")";
        if (sqlite3_exec(m_vault.m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw VaultException("Primary key property '" + schema.name + "." + key->name +
                                 "' has duplicate values after migration.");
        }
    }

    void setUserVersion(std::int64_t version) { m_vault.execute("PRAGMA user_version = " + std::to_string(version)); }

    void createFresh() {
        m_vault.execute("BEGIN IMMEDIATE");
        try {
            m_vault.execute(std::string("CREATE TABLE ") + vaultQuoted(kMetaTable) +
                            " (class TEXT PRIMARY KEY NOT NULL, layout TEXT NOT NULL)");
            for (const auto& [name, schema] : m_vault.m_schemas) {
                if (schema.kind == RecordKind::topLevel) {
                    m_vault.execute(createTableSql(name, schema));
                    createPrimaryKeyIndex(schema);
                }
            }
            writeLayouts();
            setUserVersion(m_vault.m_configuration.schemaVersion);
            m_vault.execute("COMMIT");
        } catch (...) {
            sqlite3_exec(m_vault.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // --- Migration ---

    struct Carry {
        const VaultDynamicRealm* oldRealm;
        const std::map<std::string, RecordSchema>* oldLayouts;
        const std::map<std::string, RecordSchema>* newLayouts;
        // Records of classes that became embedded, by class and row id: how often they
        // were embedded into a new owner.
        std::map<std::pair<std::string, std::int64_t>, int> embedded;
    };

    static const RecordSchema* layoutIn(const std::map<std::string, RecordSchema>& layouts, const std::string& name) {
        auto it = layouts.find(name);
        return it == layouts.end() ? nullptr : &it->second;
    }

    // The record's values in the new layout: what kept its name and type is carried, a
    // link to a class that became embedded brings its target in, the rest starts empty.
    static OrderedJson carryValues(Carry& carry, const RecordSchema& oldSchema, const RecordSchema& newSchema,
                                   const OrderedJson& oldValues) {
        OrderedJson values = OrderedJson::object();
        for (const RecordProperty& property : newSchema.properties) {
            values[property.name] =
                carryValue(carry, oldSchema.property(property.name), property,
                           oldValues.contains(property.name) ? oldValues.at(property.name) : OrderedJson());
        }
        return values;
    }

    static OrderedJson carryValue(Carry& carry, const RecordProperty* oldProperty, const RecordProperty& property,
                                  const OrderedJson& oldValue) {
        if (oldProperty == nullptr || oldProperty->list != property.list) {
            return defaultValue(property);
        }
        auto each = [&](auto convert) {
            if (!property.list) {
                return oldValue.is_null() ? defaultValue(property) : convert(oldValue);
            }
            OrderedJson list = OrderedJson::array();
            for (const OrderedJson& element : oldValue) {
                OrderedJson converted = convert(element);
                if (!converted.is_null()) {
                    list.push_back(std::move(converted));
                }
            }
            return list;
        };
        if (oldProperty->type == property.type && property.type == PropertyType::embeddedObject &&
            oldProperty->target == property.target) {
            const RecordSchema* oldLayout = layoutIn(*carry.oldLayouts, property.target);
            const RecordSchema* newLayout = layoutIn(*carry.newLayouts, property.target);
            if (oldLayout == nullptr || newLayout == nullptr) {
                return defaultValue(property);
            }
            return each(
                [&](const OrderedJson& element) { return carryValues(carry, *oldLayout, *newLayout, element); });
        }
        if (oldProperty->type == PropertyType::link && property.type == PropertyType::embeddedObject &&
            oldProperty->target == property.target) {
            const RecordSchema* oldLayout = layoutIn(*carry.oldLayouts, property.target);
            const RecordSchema* newLayout = layoutIn(*carry.newLayouts, property.target);
            if (oldLayout == nullptr || newLayout == nullptr || oldLayout->kind != RecordKind::topLevel) {
                return defaultValue(property);
            }
            return each([&](const OrderedJson& element) -> OrderedJson {
                const std::int64_t rowId = element.get<std::int64_t>();
                auto target = carry.oldRealm->find(property.target, rowId);
                if (!target) {
                    return OrderedJson();
                }
                if (++carry.embedded[{property.target, rowId}] > 1) {
                    throw VaultException("Cannot convert '" + property.target +
                                         "' to embedded: at least one object has more than one incoming link.");
                }
                return carryValues(carry, *oldLayout, *newLayout, target->values());
            });
        }
        if (oldProperty->type != property.type || oldProperty->target != property.target) {
            return defaultValue(property);
        }
        if (oldValue.is_null()) {
            return defaultValue(property);
        }
        return oldValue;
    }

    std::int64_t sequenceOf(const std::string& tableName) const {
        sqlite3_stmt* statement = m_vault.prepare("SELECT seq FROM sqlite_sequence WHERE name = ?");
        StatementUse use(statement);
        bindArgument(m_vault.m_db, statement, 1, tableName);
        return sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    }

    void setSequence(const std::string& tableName, std::int64_t sequence) {
        if (sequence <= sequenceOf(tableName)) {
            return;
        }
        sqlite3_stmt* update = m_vault.prepare("UPDATE sqlite_sequence SET seq = ? WHERE name = ?");
        {
            StatementUse use(update);
            bindArgument(m_vault.m_db, update, 1, sequence);
            bindArgument(m_vault.m_db, update, 2, tableName);
            sqlite3_step(update);
        }
        if (sqlite3_changes(m_vault.m_db) == 0) {
            sqlite3_stmt* insert = m_vault.prepare("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)");
            StatementUse use(insert);
            bindArgument(m_vault.m_db, insert, 1, tableName);
            bindArgument(m_vault.m_db, insert, 2, sequence);
            sqlite3_step(insert);
        }
    }

    // Whether an embedded class has the same layout, down to its own embedded classes, in
    // both files.
    static bool sameNestedLayout(const Carry& carry, const std::string& className, int depth = 0) {
        const RecordSchema* oldLayout = layoutIn(*carry.oldLayouts, className);
        const RecordSchema* newLayout = layoutIn(*carry.newLayouts, className);
        if (oldLayout == nullptr || newLayout == nullptr || !sameLayout(*oldLayout, *newLayout) || depth > 16) {
            return false;
        }
        for (const RecordProperty& property : newLayout->properties) {
            if (property.type == PropertyType::embeddedObject && !sameNestedLayout(carry, property.target, depth + 1)) {
                return false;
            }
        }
        return true;
    }

    // The column expression that carries a property in SQL, or none when its values need
    // converting one by one.
    static std::optional<std::string> sqlCarry(const Carry& carry, const RecordProperty* oldProperty,
                                               const RecordProperty& property) {
        if (oldProperty == nullptr || oldProperty->list != property.list || oldProperty->type != property.type ||
            oldProperty->target != property.target) {
            if (oldProperty != nullptr && oldProperty->type == PropertyType::link &&
                property.type == PropertyType::embeddedObject) {
                return std::nullopt;
            }
            return defaultLiteral(property);
        }
        if (property.type == PropertyType::embeddedObject && !sameNestedLayout(carry, property.target)) {
            return std::nullopt;
        }
        const std::string column = vaultQuoted(property.name);
        if (nullable(*oldProperty) && !nullable(property) && !storedAsJson(property)) {
            return "COALESCE(" + column + ", " + defaultLiteral(property) + ")";
        }
        if (storedAsJson(property) && !singleEmbedded(property)) {
            return "COALESCE(" + column + ", '[]')";
        }
        return column;
    }

    void carryRows(Carry& carry, const std::string& oldTable, const RecordSchema& oldSchema,
                   const RecordSchema& newSchema) {
        // Unchanged and new properties alone: the rows move in one statement.
        std::string targetColumns = vaultQuoted("_rowid");
        std::string sourceColumns = vaultQuoted("_rowid");
        bool inSql = true;
        for (const RecordProperty& property : newSchema.properties) {
            const std::optional<std::string> expression = sqlCarry(carry, oldSchema.property(property.name), property);
            if (!expression) {
                inSql = false;
                break;
            }
            targetColumns += ", " + vaultQuoted(property.name);
            sourceColumns += ", " + *expression;
        }
        if (inSql) {
            m_vault.execute("INSERT INTO " + vaultQuoted(newSchema.name) + " (" + targetColumns + ") SELECT " +
                            sourceColumns + " FROM " + vaultQuoted(oldTable) + " ORDER BY " + vaultQuoted("_rowid"));
            setSequence(newSchema.name, sequenceOf(oldTable));
            return;
        }

        std::string columns = vaultQuoted("_rowid");
        std::string placeholders = "?";
        for (const RecordProperty& property : newSchema.properties) {
            columns += ", " + vaultQuoted(property.name);
            placeholders += ", ?";
        }
        sqlite3_stmt* insert = m_vault.prepare("INSERT INTO " + vaultQuoted(newSchema.name) + " (" + columns +
                                               ") VALUES (" + placeholders + ")");
        sqlite3_stmt* select = m_vault.prepare("SELECT " + selectColumns(oldSchema) + " FROM " + vaultQuoted(oldTable) +
                                               " ORDER BY " + vaultQuoted("_rowid"));
        StatementUse selectUse(select);
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
            const std::int64_t rowId = sqlite3_column_int64(select, 0);
            const OrderedJson values = carryValues(carry, oldSchema, newSchema, rowValues(select, oldSchema));
            StatementUse use(insert);
            bindArgument(m_vault.m_db, insert, 1, rowId);
            int index = 2;
            for (const RecordProperty& property : newSchema.properties) {
                bindArgument(m_vault.m_db, insert, index++, argumentOf(property, values.at(property.name)));
            }
            if (sqlite3_step(insert) != SQLITE_DONE) {
                throw VaultException(sqlError(m_vault.m_db, "Cannot carry a record of '" + newSchema.name + "'"));
            }
        }
        if (rc != SQLITE_DONE) {
            throw VaultException(sqlError(m_vault.m_db, "Cannot read the old records of '" + oldSchema.name + "'"));
        }
        setSequence(newSchema.name, sequenceOf(oldTable));
    }

    void migrate(const std::map<std::string, RecordSchema>& stored, std::int64_t oldVersion,
                 const std::set<std::string>& tables) {
        Vault& vault = m_vault;
        vault.execute("BEGIN IMMEDIATE");
        std::vector<std::string> renamed;
        try {
            VaultDynamicRealm oldRealm;
            oldRealm.m_vault = &vault;
            oldRealm.m_layouts = stored;
            for (const auto& [name, layout] : stored) {
                if (layout.kind != RecordKind::topLevel || tables.count(name) == 0) {
                    continue;
                }
                if (vault.m_schemas.count(name) != 0) {
                    const std::string oldTable = kOldTablePrefix + name;
                    vault.execute("DROP INDEX IF EXISTS " + vaultQuoted(kPrimaryKeyIndexPrefix + name));
                    vault.execute("ALTER TABLE " + vaultQuoted(name) + " RENAME TO " + vaultQuoted(oldTable));
                    oldRealm.m_tables[name] = {oldTable, layout};
                    renamed.push_back(name);
                } else {
                    oldRealm.m_tables[name] = {name, layout};
                }
            }
            for (const auto& [name, schema] : vault.m_schemas) {
                if (schema.kind == RecordKind::topLevel) {
                    vault.execute(createTableSql(name, schema));
                }
            }
            Carry carry{&oldRealm, &stored, &vault.m_schemas, {}};
            for (const auto& [name, schema] : vault.m_schemas) {
                auto old = oldRealm.m_tables.find(name);
                if (schema.kind == RecordKind::topLevel && old != oldRealm.m_tables.end()) {
                    carryRows(carry, old->second.tableName, old->second.schema, schema);
                }
            }

            // The step writes inside this transaction; primary keys are indexed only after
            // it, so that it may re-key a class.
            vault.m_inWrite = true;
            if (vault.m_configuration.migrationCallback) {
                VaultMigration migration(oldRealm, vault, oldVersion);
                vault.m_configuration.migrationCallback(migration, oldVersion);
            }

            for (const auto& [name, schema] : vault.m_schemas) {
                if (schema.kind == RecordKind::topLevel) {
                    createPrimaryKeyIndex(schema);
                }
            }
            for (const std::string& name : renamed) {
                vault.execute("DROP TABLE " + vaultQuoted(kOldTablePrefix + name));
            }
            writeLayouts();
            setUserVersion(vault.m_configuration.schemaVersion);
            vault.m_inWrite = false;
            vault.execute("COMMIT");
        } catch (...) {
            vault.m_inWrite = false;
            vault.clearStatements();
            sqlite3_exec(vault.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        // Statements of the renamed tables are gone with them.
        vault.clearStatements();
    }

    Vault& m_vault;
};

// ---------------------------------------------------------------------------------------
// Vault

std::shared_ptr<Vault> Vault::open(VaultConfiguration configuration) {
    std::shared_ptr<Vault> vault(new Vault());
    try {
        VaultOpener(*vault).open(std::move(configuration));
    } catch (const VaultException&) {
        vault->close();
        throw;
    } catch (const std::exception& error) {
        vault->close();
        throw VaultException(error.what());
    }
    return vault;
}

void Vault::setDefaultPath(std::string path) { defaultPathSlot() = std::move(path); }

std::string Vault::defaultPath() { return defaultPathSlot(); }

std::vector<std::string> Vault::takeSetAsideEntries() {
    std::lock_guard lock(databaseNamesMutex());
    return std::exchange(setAsideEntries(), {});
}

void Vault::deleteFiles(const std::string& path) { AppPaths::removeDatabaseFiles(path); }

std::map<std::string, std::int64_t> Vault::inventory(const std::string& path, const std::vector<int>& key) {
    std::map<std::string, std::int64_t> counts;
    // Only a file holds records; whatever else lies at the name is set aside by the open.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return counts;
    }
    Vault vault;
    vault.openConnection(path, key);
    std::set<std::string> tables;
    {
        sqlite3_stmt* statement = vault.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
        StatementUse use(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            tables.insert(storedText(statement, 0, "a table name"));
        }
    }
    for (const std::string& table : tables) {
        if (table == kMetaTable || table == "sqlite_sequence" || table.rfind(kOldTablePrefix, 0) == 0) {
            continue;
        }
        sqlite3_stmt* statement = vault.prepare("SELECT count(*) FROM " + vaultQuoted(table));
        StatementUse use(statement);
        if (sqlite3_step(statement) == SQLITE_ROW) {
            counts[table] = sqlite3_column_int64(statement, 0);
        }
    }
    return counts;
}

Vault::~Vault() { close(); }

void Vault::clearStatements() {
    for (auto& [sql, statement] : m_statements) {
        sqlite3_finalize(statement);
    }
    m_statements.clear();
}

void Vault::close() {
    clearStatements();
    if (m_db != nullptr) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void Vault::openConnection(const std::string& path, const std::vector<int>& key) {
    guardDatabaseFiles();
    claimDatabaseNames(path);
    std::vector<unsigned char> digest = databaseKey(key);
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const std::string message = sqlError(m_db, "Unable to open the database file at '" + path + "'");
        close();
        throw VaultException(message);
    }
    // A raw key: SQLCipher uses it as it is and skips its passphrase derivation.
    std::string pragma = "PRAGMA key = \"x'" + hex(digest.data(), digest.size()) + "'\"";
    std::fill(digest.begin(), digest.end(), 0);
    const int keyed = sqlite3_exec(m_db, pragma.c_str(), nullptr, nullptr, nullptr);
    std::fill(pragma.begin(), pragma.end(), '\0');
    // The page size is part of the file's format; the page cache holds a few megabytes of
    // the file, since every page read from disk has to be decrypted and checked again.
    sqlite3_exec(m_db, "PRAGMA cipher_page_size = 4096", nullptr, nullptr, nullptr);
    sqlite3_exec(m_db, "PRAGMA cache_size = -8192", nullptr, nullptr, nullptr);
    // The key only shows whether it fits when the file is first read.
    if (keyed != SQLITE_OK ||
        sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string message = sqlError(m_db, "Unable to open the database file at '" + path + "'");
        const int code = sqlite3_errcode(m_db);
        close();
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
            throw DamagedFileException(message);
        }
        throw VaultException(message);
    }
}

sqlite3_stmt* Vault::prepare(const std::string& sql) const {
    if (m_db == nullptr) {
        throw VaultException("The database is closed");
    }
    auto it = m_statements.find(sql);
    if (it != m_statements.end()) {
        return it->second;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw VaultException(sqlError(m_db, "Cannot prepare a database statement"));
    }
    m_statements.emplace(sql, statement);
    return statement;
}

void Vault::execute(const std::string& sql) const {
    if (m_db == nullptr) {
        throw VaultException("The database is closed");
    }
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw VaultException(sqlError(m_db, "Database statement failed"));
    }
}

const RecordSchema* Vault::schemaOf(const std::string& className) const {
    auto it = m_schemas.find(className);
    return it == m_schemas.end() ? nullptr : &it->second;
}

const RecordSchema& Vault::classSchema(const std::string& className) const {
    const RecordSchema* schema = schemaOf(className);
    if (schema == nullptr) {
        throw VaultException("Class '" + className + "' is not part of this database's class list");
    }
    if (schema->kind != RecordKind::topLevel) {
        throw VaultException("Class '" + className + "' is embedded and has no records of its own");
    }
    return *schema;
}

void Vault::requireWrite() const {
    if (m_db == nullptr) {
        throw VaultException("The database is closed");
    }
    if (!m_inWrite) {
        throw VaultException("Cannot modify managed objects outside of a write transaction.");
    }
}

void Vault::write(const std::function<void()>& body) {
    if (m_inWrite) {
        throw VaultException("The database is already in a write transaction");
    }
    execute("BEGIN IMMEDIATE");
    m_inWrite = true;
    try {
        body();
        m_inWrite = false;
        execute("COMMIT");
    } catch (...) {
        m_inWrite = false;
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

namespace {

OrderedJson checkedValues(const std::map<std::string, RecordSchema>& layouts, const RecordSchema& schema,
                          const OrderedJson& values);

OrderedJson checkedScalar(const std::map<std::string, RecordSchema>& layouts, const RecordSchema& schema,
                          const RecordProperty& property, const OrderedJson& value) {
    const std::string where = "'" + schema.name + "." + property.name + "'";
    auto wrongType = [&] { return VaultException("Property " + where + " cannot hold the value " + value.dump()); };
    switch (property.type) {
        case PropertyType::text:
            if (!value.is_string()) {
                throw wrongType();
            }
            return value;
        case PropertyType::integer:
        case PropertyType::timestamp:
        case PropertyType::link:
            if (!value.is_number_integer()) {
                throw wrongType();
            }
            return OrderedJson(value.get<std::int64_t>());
        case PropertyType::real:
            if (!value.is_number()) {
                throw wrongType();
            }
            return OrderedJson(value.get<double>());
        case PropertyType::boolean:
            if (!value.is_boolean()) {
                throw wrongType();
            }
            return value;
        case PropertyType::embeddedObject: {
            if (!value.is_object()) {
                throw wrongType();
            }
            return checkedValues(layouts, layouts.at(property.target), value);
        }
    }
    throw wrongType();
}

// Whether the values fit the layout and name every property (so they can be written as
// they are); throws for a value of the wrong type, a missing required value or a property
// the class does not have.
bool valuesFit(const std::map<std::string, RecordSchema>& layouts, const RecordSchema& schema,
               const OrderedJson& values) {
    if (!values.is_object()) {
        throw VaultException("A record of '" + schema.name + "' must be an object of values");
    }
    if (values.size() != schema.properties.size()) {
        return false;
    }
    std::size_t index = 0;
    for (auto it = values.begin(); it != values.end(); ++it, ++index) {
        const RecordProperty& property = schema.properties[index];
        if (it.key() != property.name) {
            return false;
        }
        const OrderedJson& value = it.value();
        if (property.list) {
            if (!value.is_array()) {
                return false;
            }
            for (const OrderedJson& element : value) {
                if (property.type == PropertyType::embeddedObject) {
                    if (!element.is_object() || !valuesFit(layouts, layouts.at(property.target), element)) {
                        return false;
                    }
                } else {
                    checkedScalar(layouts, schema, property, element);
                }
            }
        } else if (value.is_null()) {
            if (!property.optional && property.type != PropertyType::link &&
                property.type != PropertyType::embeddedObject) {
                return false;
            }
        } else if (property.type == PropertyType::embeddedObject) {
            if (!value.is_object() || !valuesFit(layouts, layouts.at(property.target), value)) {
                return false;
            }
        } else {
            checkedScalar(layouts, schema, property, value);
        }
    }
    return true;
}

// The values in layout order, missing ones with their defaults, each checked against its
// property's type; nested records likewise.
OrderedJson checkedValues(const std::map<std::string, RecordSchema>& layouts, const RecordSchema& schema,
                          const OrderedJson& values) {
    if (!values.is_object()) {
        throw VaultException("A record of '" + schema.name + "' must be an object of values");
    }
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (schema.property(it.key()) == nullptr) {
            throw VaultException("Property '" + it.key() + "' does not exist on class '" + schema.name + "'");
        }
    }
    OrderedJson checked = OrderedJson::object();
    for (const RecordProperty& property : schema.properties) {
        auto given = values.find(property.name);
        if (given == values.end()) {
            checked[property.name] = defaultValue(property);
            continue;
        }
        const OrderedJson& value = *given;
        if (property.list) {
            if (!value.is_array()) {
                throw VaultException("Property '" + schema.name + "." + property.name + "' must be a list");
            }
            OrderedJson list = OrderedJson::array();
            for (const OrderedJson& element : value) {
                list.push_back(checkedScalar(layouts, schema, property, element));
            }
            checked[property.name] = std::move(list);
        } else if (value.is_null()) {
            if (!property.optional && property.type != PropertyType::link &&
                property.type != PropertyType::embeddedObject) {
                throw VaultException("Property '" + schema.name + "." + property.name + "' is required");
            }
            checked[property.name] = nullptr;
        } else {
            checked[property.name] = checkedScalar(layouts, schema, property, value);
        }
    }
    return checked;
}

}  // namespace

std::optional<std::int64_t> Vault::rowIdForPrimaryKey(const RecordSchema& schema, const OrderedJson& key) const {
    const RecordProperty* property = primaryKeyOf(schema);
    if (property == nullptr) {
        throw VaultException("Class '" + schema.name + "' has no primary key");
    }
    sqlite3_stmt* statement =
        prepare("SELECT " + vaultQuoted("_rowid") + " FROM " + vaultQuoted(schema.name) + " WHERE " +
                vaultQuoted(property->name) + " = ? ORDER BY " + vaultQuoted("_rowid") + " LIMIT 1");
    StatementUse use(statement);
    bindArgument(m_db, statement, 1, argumentOf(*property, key));
    if (sqlite3_step(statement) == SQLITE_ROW) {
        return sqlite3_column_int64(statement, 0);
    }
    return std::nullopt;
}

std::int64_t Vault::insertObject(const std::string& className, const OrderedJson& values) {
    requireWrite();
    const RecordSchema& schema = classSchema(className);
    OrderedJson normalised;
    const bool fits = valuesFit(m_schemas, schema, values);
    if (!fits) {
        normalised = checkedValues(m_schemas, schema, values);
    }
    const OrderedJson& checked = fits ? values : normalised;
    std::string columns;
    std::string placeholders;
    for (const RecordProperty& property : schema.properties) {
        columns += (columns.empty() ? "" : ", ") + vaultQuoted(property.name);
        placeholders += placeholders.empty() ? "?" : ", ?";
    }
    sqlite3_stmt* statement =
        schema.properties.empty()
            ? prepare("INSERT INTO " + vaultQuoted(className) + " DEFAULT VALUES")
            : prepare("INSERT INTO " + vaultQuoted(className) + " (" + columns + ") VALUES (" + placeholders + ")");
    StatementUse use(statement);
    int index = 1;
    for (const RecordProperty& property : schema.properties) {
        bindArgument(m_db, statement, index++, argumentOf(property, checked.at(property.name)));
    }
    if (sqlite3_step(statement) != SQLITE_DONE) {
        throw VaultException(sqlError(m_db, "Cannot add a record of '" + className + "'"));
    }
    return sqlite3_last_insert_rowid(m_db);
}

void Vault::updateObject(const std::string& className, std::int64_t rowId, const OrderedJson& values) {
    requireWrite();
    const RecordSchema& schema = classSchema(className);
    OrderedJson normalised;
    const bool fits = valuesFit(m_schemas, schema, values);
    if (!fits) {
        normalised = checkedValues(m_schemas, schema, values);
    }
    const OrderedJson& checked = fits ? values : normalised;
    if (schema.properties.empty()) {
        return;
    }
    std::string assignments;
    for (const RecordProperty& property : schema.properties) {
        assignments += (assignments.empty() ? "" : ", ") + vaultQuoted(property.name) + " = ?";
    }
    sqlite3_stmt* statement = prepare("UPDATE " + vaultQuoted(className) + " SET " + assignments + " WHERE " +
                                      vaultQuoted("_rowid") + " = ?");
    StatementUse use(statement);
    int index = 1;
    for (const RecordProperty& property : schema.properties) {
        bindArgument(m_db, statement, index++, argumentOf(property, checked.at(property.name)));
    }
    bindArgument(m_db, statement, index, rowId);
    if (sqlite3_step(statement) != SQLITE_DONE) {
        throw VaultException(sqlError(m_db, "Cannot update a record of '" + className + "'"));
    }
    if (sqlite3_changes(m_db) == 0) {
        throw VaultException("There is no record of '" + className + "' with row id " + std::to_string(rowId));
    }
}

void Vault::updateProperties(const std::string& className, std::int64_t rowId, const OrderedJson& values) {
    requireWrite();
    const RecordSchema& schema = classSchema(className);
    if (!values.is_object() || values.empty()) {
        throw VaultException("An update of '" + className + "' needs an object of values");
    }
    std::string assignments;
    std::vector<VaultArgument> arguments;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const RecordProperty* property = schema.property(it.key());
        if (property == nullptr) {
            throw VaultException("Property '" + it.key() + "' does not exist on class '" + className + "'");
        }
        const OrderedJson& value = it.value();
        if (property->list) {
            if (!value.is_array()) {
                throw VaultException("Property '" + className + "." + property->name + "' must be a list");
            }
            for (const OrderedJson& element : value) {
                checkedScalar(m_schemas, schema, *property, element);
            }
        } else if (value.is_null()) {
            if (!property->optional && property->type != PropertyType::link &&
                property->type != PropertyType::embeddedObject) {
                throw VaultException("Property '" + className + "." + property->name + "' is required");
            }
        } else if (property->type == PropertyType::embeddedObject) {
            const OrderedJson checked = checkedScalar(m_schemas, schema, *property, value);
            assignments += (assignments.empty() ? "" : ", ") + vaultQuoted(property->name) + " = ?";
            arguments.push_back(argumentOf(*property, checked));
            continue;
        } else {
            checkedScalar(m_schemas, schema, *property, value);
        }
        assignments += (assignments.empty() ? "" : ", ") + vaultQuoted(property->name) + " = ?";
        arguments.push_back(argumentOf(*property, value));
    }
    sqlite3_stmt* statement = prepare("UPDATE " + vaultQuoted(className) + " SET " + assignments + " WHERE " +
                                      vaultQuoted("_rowid") + " = ?");
    StatementUse use(statement);
    int index = 1;
    for (const VaultArgument& argument : arguments) {
        bindArgument(m_db, statement, index++, argument);
    }
    bindArgument(m_db, statement, index, rowId);
    if (sqlite3_step(statement) != SQLITE_DONE) {
        throw VaultException(sqlError(m_db, "Cannot update a record of '" + className + "'"));
    }
    if (sqlite3_changes(m_db) == 0) {
        throw VaultException("There is no record of '" + className + "' with row id " + std::to_string(rowId));
    }
}

std::int64_t Vault::addObject(const std::string& className, const OrderedJson& values, bool update) {
    requireWrite();
    const RecordSchema& schema = classSchema(className);
    if (const RecordProperty* key = primaryKeyOf(schema)) {
        OrderedJson normalised;
        const bool fits = valuesFit(m_schemas, schema, values);
        if (!fits) {
            normalised = checkedValues(m_schemas, schema, values);
        }
        const OrderedJson& checked = fits ? values : normalised;
        if (auto existing = rowIdForPrimaryKey(schema, checked.at(key->name))) {
            if (!update) {
                const OrderedJson& value = checked.at(key->name);
                throw VaultException("Attempting to create an object of type '" + className +
                                     "' with an existing primary key value '" +
                                     (value.is_string() ? value.get<std::string>() : value.dump()) + "'.");
            }
            updateObject(className, *existing, checked);
            return *existing;
        }
        return insertObject(className, checked);
    }
    return insertObject(className, values);
}

std::optional<VaultObject> Vault::objectByRowId(const std::string& className, std::int64_t rowId) const {
    const RecordSchema& schema = classSchema(className);
    sqlite3_stmt* statement = prepare("SELECT " + selectColumns(schema) + " FROM " + vaultQuoted(className) +
                                      " WHERE " + vaultQuoted("_rowid") + " = ?");
    StatementUse use(statement);
    bindArgument(m_db, statement, 1, rowId);
    if (sqlite3_step(statement) != SQLITE_ROW) {
        return std::nullopt;
    }
    return VaultObject{className, rowId, rowValues(statement, schema)};
}

std::optional<VaultObject> Vault::objectForPrimaryKey(const std::string& className, const VaultArgument& key) const {
    const RecordSchema& schema = classSchema(className);
    const RecordProperty* property = primaryKeyOf(schema);
    if (property == nullptr) {
        throw VaultException("Class '" + className + "' has no primary key");
    }
    std::vector<VaultObject> found = objects(className, VaultQuery{vaultQuoted(property->name) + " = ?", {key}, {}});
    if (found.empty()) {
        return std::nullopt;
    }
    return std::move(found.front());
}

std::vector<VaultObject> Vault::objects(const std::string& className, const VaultQuery& query) const {
    const RecordSchema& schema = classSchema(className);
    std::string sql = "SELECT " + selectColumns(schema) + " FROM " + vaultQuoted(className);
    if (!query.where.empty()) {
        sql += " WHERE (" + query.where + ")";
    }
    sql += " ORDER BY " + (query.orderBy.empty() ? std::string() : query.orderBy + ", ") + vaultQuoted("_rowid");
    sqlite3_stmt* statement = prepare(sql);
    StatementUse use(statement);
    int index = 1;
    for (const VaultArgument& argument : query.arguments) {
        bindArgument(m_db, statement, index++, argument);
    }
    std::vector<VaultObject> found;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        found.push_back(VaultObject{className, sqlite3_column_int64(statement, 0), rowValues(statement, schema)});
    }
    if (rc != SQLITE_DONE) {
        throw VaultException(sqlError(m_db, "Cannot read the records of '" + className + "'"));
    }
    return found;
}

std::int64_t Vault::count(const std::string& className) const {
    classSchema(className);
    sqlite3_stmt* statement = prepare("SELECT count(*) FROM " + vaultQuoted(className));
    StatementUse use(statement);
    if (sqlite3_step(statement) != SQLITE_ROW) {
        throw VaultException(sqlError(m_db, "Cannot count the records of '" + className + "'"));
    }
    return sqlite3_column_int64(statement, 0);
}

void Vault::deleteObject(const std::string& className, std::int64_t rowId) {
    requireWrite();
    classSchema(className);
    sqlite3_stmt* statement =
        prepare("DELETE FROM " + vaultQuoted(className) + " WHERE " + vaultQuoted("_rowid") + " = ?");
    StatementUse use(statement);
    bindArgument(m_db, statement, 1, rowId);
    if (sqlite3_step(statement) != SQLITE_DONE) {
        throw VaultException(sqlError(m_db, "Cannot delete a record of '" + className + "'"));
    }
    if (sqlite3_changes(m_db) != 0) {
        clearLinksTo(className, rowId);
    }
}

void Vault::deleteAllObjects(const std::string& className) {
    requireWrite();
    classSchema(className);
    execute("DELETE FROM " + vaultQuoted(className));
    clearLinksTo(className, std::nullopt);
}

namespace {

// Whether a value of the property can hold a link to `target`, directly or inside embedded
// records (their layouts are not recursive, the depth bound is only a guard).
bool mayLinkTo(const std::map<std::string, RecordSchema>& layouts, const RecordProperty& property,
               const std::string& target, int depth = 0) {
    if (property.type == PropertyType::link) {
        return property.target == target;
    }
    if (property.type != PropertyType::embeddedObject || depth > 16) {
        return false;
    }
    auto embedded = layouts.find(property.target);
    if (embedded == layouts.end()) {
        return false;
    }
    return std::any_of(embedded->second.properties.begin(), embedded->second.properties.end(),
                       [&](const RecordProperty& inner) { return mayLinkTo(layouts, inner, target, depth + 1); });
}

bool linksToGone(const OrderedJson& value, std::optional<std::int64_t> rowId) {
    return value.is_number_integer() && (!rowId || value.get<std::int64_t>() == *rowId);
}

// Drops the links to the deleted row (or to every row when none is given) from a stored
// value of the property: a single link becomes null, a list of links loses the entry.
// Gives whether anything changed.
bool dropLinks(const std::map<std::string, RecordSchema>& layouts, const RecordProperty& property,
               const std::string& target, std::optional<std::int64_t> rowId, OrderedJson& value) {
    if (!mayLinkTo(layouts, property, target) || value.is_null()) {
        return false;
    }
    auto dropFromOne = [&](OrderedJson& one) {
        if (property.type == PropertyType::link) {
            if (linksToGone(one, rowId)) {
                one = OrderedJson();
                return true;
            }
            return false;
        }
        bool changed = false;
        const RecordSchema& embedded = layouts.at(property.target);
        for (const RecordProperty& inner : embedded.properties) {
            auto it = one.find(inner.name);
            if (it != one.end()) {
                changed = dropLinks(layouts, inner, target, rowId, *it) || changed;
            }
        }
        return changed;
    };
    if (!property.list) {
        return dropFromOne(value);
    }
    if (!value.is_array()) {
        return false;
    }
    if (property.type == PropertyType::link) {
        const std::size_t before = value.size();
        OrderedJson kept = OrderedJson::array();
        for (OrderedJson& element : value) {
            if (!linksToGone(element, rowId)) {
                kept.push_back(std::move(element));
            }
        }
        value = std::move(kept);
        return value.size() != before;
    }
    bool changed = false;
    for (OrderedJson& element : value) {
        changed = dropFromOne(element) || changed;
    }
    return changed;
}

}  // namespace

// Links to a deleted record are cleared in the same transaction, so no selection by a link
// being set ever finds one that points nowhere, and a record created later under the same
// primary key (with a new row id) is never linked by accident.
void Vault::clearLinksTo(const std::string& className, std::optional<std::int64_t> rowId) {
    for (const auto& [ownerName, owner] : m_schemas) {
        if (owner.kind != RecordKind::topLevel) {
            continue;
        }
        for (const RecordProperty& property : owner.properties) {
            if (!mayLinkTo(m_schemas, property, className)) {
                continue;
            }
            const std::string column = vaultQuoted(property.name);
            if (!storedAsJson(property)) {
                sqlite3_stmt* statement = prepare("UPDATE " + vaultQuoted(ownerName) + " SET " + column +
                                                  " = NULL WHERE " + column + (rowId ? " = ?" : " IS NOT NULL"));
                StatementUse use(statement);
                if (rowId) {
                    bindArgument(m_db, statement, 1, *rowId);
                }
                if (sqlite3_step(statement) != SQLITE_DONE) {
                    throw VaultException(sqlError(m_db, "Cannot clear the links of '" + ownerName + "'"));
                }
                continue;
            }
            std::vector<std::pair<std::int64_t, std::string>> changedRows;
            {
                sqlite3_stmt* select = prepare("SELECT " + vaultQuoted("_rowid") + ", " + column + " FROM " +
                                               vaultQuoted(ownerName) + " WHERE " + column + " IS NOT NULL");
                StatementUse use(select);
                int rc = SQLITE_OK;
                while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
                    OrderedJson value = columnValue(select, 1, property);
                    if (dropLinks(m_schemas, property, className, rowId, value)) {
                        changedRows.emplace_back(sqlite3_column_int64(select, 0), value.dump());
                    }
                }
                if (rc != SQLITE_DONE) {
                    throw VaultException(sqlError(m_db, "Cannot read the links of '" + ownerName + "'"));
                }
            }
            for (const auto& [ownerRow, text] : changedRows) {
                sqlite3_stmt* update = prepare("UPDATE " + vaultQuoted(ownerName) + " SET " + column + " = ? WHERE " +
                                               vaultQuoted("_rowid") + " = ?");
                StatementUse use(update);
                bindArgument(m_db, update, 1, text);
                bindArgument(m_db, update, 2, ownerRow);
                if (sqlite3_step(update) != SQLITE_DONE) {
                    throw VaultException(sqlError(m_db, "Cannot clear the links of '" + ownerName + "'"));
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// The old file during a migration

bool VaultDynamicRealm::hasClass(const std::string& className) const { return m_tables.count(className) != 0; }

const RecordSchema* VaultDynamicRealm::schemaOf(const std::string& className) const {
    auto it = m_layouts.find(className);
    return it == m_layouts.end() ? nullptr : &it->second;
}

std::vector<VaultDynamicObject> VaultDynamicRealm::all(const std::string& className) const {
    auto table = m_tables.find(className);
    if (table == m_tables.end()) {
        throw VaultException("The old database has no class '" + className + "'");
    }
    const RecordSchema& schema = table->second.schema;
    sqlite3_stmt* statement =
        m_vault->prepare("SELECT " + selectColumns(schema) + " FROM " + vaultQuoted(table->second.tableName) +
                         " ORDER BY " + vaultQuoted("_rowid"));
    StatementUse use(statement);
    std::vector<VaultDynamicObject> found;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        found.emplace_back(this, &schema, sqlite3_column_int64(statement, 0), rowValues(statement, schema));
    }
    return found;
}

std::int64_t VaultDynamicRealm::count(const std::string& className) const {
    auto table = m_tables.find(className);
    if (table == m_tables.end()) {
        throw VaultException("The old database has no class '" + className + "'");
    }
    sqlite3_stmt* statement = m_vault->prepare("SELECT count(*) FROM " + vaultQuoted(table->second.tableName));
    StatementUse use(statement);
    sqlite3_step(statement);
    return sqlite3_column_int64(statement, 0);
}

std::optional<VaultDynamicObject> VaultDynamicRealm::find(const std::string& className, std::int64_t rowId) const {
    auto table = m_tables.find(className);
    if (table == m_tables.end()) {
        return std::nullopt;
    }
    const RecordSchema& schema = table->second.schema;
    sqlite3_stmt* statement =
        m_vault->prepare("SELECT " + selectColumns(schema) + " FROM " + vaultQuoted(table->second.tableName) +
                         " WHERE " + vaultQuoted("_rowid") + " = ?");
    StatementUse use(statement);
    bindArgument(m_vault->m_db, statement, 1, rowId);
    if (sqlite3_step(statement) != SQLITE_ROW) {
        return std::nullopt;
    }
    return VaultDynamicObject(this, &schema, rowId, rowValues(statement, schema));
}

VaultDynamicObject::VaultDynamicObject(const VaultDynamicRealm* realm, const RecordSchema* schema, std::int64_t rowId,
                                       OrderedJson values)
    : m_realm(realm), m_schema(schema), m_rowId(rowId), m_values(std::move(values)) {}

const RecordProperty& VaultDynamicObject::property(const std::string& name, PropertyType type, bool list) const {
    const RecordProperty* found = m_schema->property(name);
    if (found == nullptr) {
        throw VaultException("Property '" + name + "' does not exist on class '" + m_schema->name + "'");
    }
    const bool typeFits =
        found->type == type || (type == PropertyType::embeddedObject && found->type == PropertyType::link);
    if (!typeFits || found->list != list) {
        throw VaultException("Property '" + m_schema->name + "." + name + "' is not of the type asked for");
    }
    return *found;
}

const OrderedJson& VaultDynamicObject::requiredValue(const std::string& name, PropertyType type) const {
    property(name, type, false);
    const OrderedJson& value = m_values.at(name);
    if (value.is_null()) {
        throw VaultException("Property '" + m_schema->name + "." + name + "' holds no value");
    }
    return value;
}

std::int64_t VaultDynamicObject::getInt(const std::string& name) const {
    return requiredValue(name, PropertyType::integer).get<std::int64_t>();
}

std::optional<std::int64_t> VaultDynamicObject::getOptionalInt(const std::string& name) const {
    property(name, PropertyType::integer, false);
    const OrderedJson& value = m_values.at(name);
    return value.is_null() ? std::nullopt : std::optional<std::int64_t>(value.get<std::int64_t>());
}

double VaultDynamicObject::getDouble(const std::string& name) const {
    return requiredValue(name, PropertyType::real).get<double>();
}

bool VaultDynamicObject::getBool(const std::string& name) const {
    return requiredValue(name, PropertyType::boolean).get<bool>();
}

std::string VaultDynamicObject::getText(const std::string& name) const {
    return requiredValue(name, PropertyType::text).get<std::string>();
}

std::optional<std::string> VaultDynamicObject::getOptionalText(const std::string& name) const {
    property(name, PropertyType::text, false);
    const OrderedJson& value = m_values.at(name);
    return value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
}

std::vector<std::string> VaultDynamicObject::getTextList(const std::string& name) const {
    property(name, PropertyType::text, true);
    return m_values.at(name).get<std::vector<std::string>>();
}

std::vector<std::int64_t> VaultDynamicObject::getIntList(const std::string& name) const {
    property(name, PropertyType::integer, true);
    return m_values.at(name).get<std::vector<std::int64_t>>();
}

std::vector<double> VaultDynamicObject::getDoubleList(const std::string& name) const {
    property(name, PropertyType::real, true);
    return m_values.at(name).get<std::vector<double>>();
}

std::optional<VaultDynamicObject> VaultDynamicObject::getObject(const std::string& name) const {
    const RecordProperty& found = property(name, PropertyType::embeddedObject, false);
    const OrderedJson& value = m_values.at(name);
    if (value.is_null()) {
        return std::nullopt;
    }
    if (found.type == PropertyType::link) {
        return m_realm->find(found.target, value.get<std::int64_t>());
    }
    const RecordSchema* layout = m_realm->schemaOf(found.target);
    if (layout == nullptr) {
        throw VaultException("The old database has no layout of class '" + found.target + "'");
    }
    return VaultDynamicObject(m_realm, layout, 0, value);
}

std::vector<VaultDynamicObject> VaultDynamicObject::getObjectList(const std::string& name) const {
    const RecordProperty& found = property(name, PropertyType::embeddedObject, true);
    std::vector<VaultDynamicObject> objects;
    if (found.type == PropertyType::link) {
        for (const OrderedJson& element : m_values.at(name)) {
            if (auto target = m_realm->find(found.target, element.get<std::int64_t>())) {
                objects.push_back(std::move(*target));
            }
        }
        return objects;
    }
    const RecordSchema* layout = m_realm->schemaOf(found.target);
    if (layout == nullptr) {
        throw VaultException("The old database has no layout of class '" + found.target + "'");
    }
    for (const OrderedJson& element : m_values.at(name)) {
        objects.emplace_back(m_realm, layout, 0, element);
    }
    return objects;
}

}  // namespace lw
