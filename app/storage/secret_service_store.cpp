#include "storage/secret_service_store.h"

#include <libsecret/secret.h>

#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace lw {

namespace {

const SecretSchema* itemSchema() {
    static const SecretSchema schema = {
        "org.lorewell.PersistentStorage",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GHashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct GListFreeObjects {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using TablePtr = std::unique_ptr<GHashTable, GHashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using ItemListPtr = std::unique_ptr<GList, GListFreeObjects>;

// Collects a GError that a libsecret call reports.
class ErrorSlot {
public:
    GError** out() { return &m_raw; }
    ErrorPtr take() { return ErrorPtr(std::exchange(m_raw, nullptr)); }
    ~ErrorSlot() {
        if (m_raw != nullptr) {
            g_error_free(m_raw);
        }
    }

private:
    GError* m_raw = nullptr;
};

std::string messageOf(const ErrorPtr& error) {
    return error && error->message != nullptr ? std::string(error->message) : std::string("unknown error");
}

ServicePtr connectService() {
    ErrorSlot error;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out());
    if (service == nullptr) {
        throw SecureStoreUnavailableException("no Secret Service available on the session bus: " +
                                              messageOf(error.take()));
    }
    return ServicePtr(service);
}

// The attribute texts must outlive the table; the table does not copy them.
TablePtr attributes(const std::string& service, const std::string* key) {
    TablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    if (key != nullptr) {
        g_hash_table_insert(table.get(), const_cast<char*>("key"), const_cast<char*>(key->c_str()));
    }
    return table;
}

[[noreturn]] void fail(const std::string& operation, const std::string& key, const ErrorPtr& error) {
    throw SecureStoreException("Secure storage: " + operation + " \"" + key + "\" failed: " + messageOf(error));
}

std::optional<std::string> lookup(const std::string& service, const std::string& key) {
    ServicePtr connection = connectService();
    TablePtr table = attributes(service, &key);
    ErrorSlot error;
    ValuePtr value(secret_service_lookup_sync(connection.get(), itemSchema(), table.get(), nullptr, error.out()));
    if (ErrorPtr failure = error.take()) {
        fail("reading", key, failure);
    }
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
}

void store(const std::string& service, const std::string& key, const std::string& text) {
    ServicePtr connection = connectService();
    TablePtr table = attributes(service, &key);
    ValuePtr value(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
    const std::string label = "Lorewell: " + key;
    ErrorSlot error;
    if (!secret_service_store_sync(connection.get(), itemSchema(), table.get(), SECRET_COLLECTION_DEFAULT,
                                   label.c_str(), value.get(), nullptr, error.out())) {
        fail("writing", key, error.take());
    }
}

void clear(const std::string& service, const std::string& key) {
    ServicePtr connection = connectService();
    TablePtr table = attributes(service, &key);
    ErrorSlot error;
    // False without an error means there was nothing to delete.
    secret_service_clear_sync(connection.get(), itemSchema(), table.get(), nullptr, error.out());
    if (ErrorPtr failure = error.take()) {
        fail("deleting", key, failure);
    }
}

std::map<std::string, std::string> listAll(const std::string& service) {
    ServicePtr connection = connectService();
    TablePtr table = attributes(service, nullptr);
    ErrorSlot error;
    ItemListPtr items(secret_service_search_sync(
        connection.get(), itemSchema(), table.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, error.out()));
    if (ErrorPtr failure = error.take()) {
        fail("listing", service, failure);
    }
    std::map<std::string, std::string> result;
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        TablePtr itemAttributes(secret_item_get_attributes(item));
        const auto* key = static_cast<const char*>(g_hash_table_lookup(itemAttributes.get(), "key"));
        if (key == nullptr) {
            continue;
        }
        ValuePtr value(secret_item_get_secret(item));
        if (!value) {
            // Only a locked collection keeps a found item's secret back.
            throw SecureStoreException("Secure storage: listing \"" + service + "\" failed: the keyring holding \"" +
                                       key + "\" is locked");
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        result.emplace(key, std::string(bytes, length));
    }
    return result;
}

// The work is handed to the pool from plain functions: closures built inside a coroutine
// from its parameters are not copied reliably by g++ 12.
QFuture<std::optional<std::string>> lookupLater(std::string service, std::string key) {
    return QtConcurrent::run([service = std::move(service), key = std::move(key)] { return lookup(service, key); });
}

QFuture<void> storeLater(std::string service, std::string key, std::string value) {
    return QtConcurrent::run(
        [service = std::move(service), key = std::move(key), value = std::move(value)] { store(service, key, value); });
}

QFuture<void> clearLater(std::string service, std::string key) {
    return QtConcurrent::run([service = std::move(service), key = std::move(key)] { clear(service, key); });
}

QFuture<std::map<std::string, std::string>> listLater(std::string service) {
    return QtConcurrent::run([service = std::move(service)] { return listAll(service); });
}

}  // namespace

SecretServiceStore::SecretServiceStore(std::string serviceName) : m_serviceName(std::move(serviceName)) {}

void SecretServiceStore::connectAhead() {
    // libsecret keeps the connected service for the process, so the connection made here
    // is the one every later call takes.
    (void)QtConcurrent::run([] {
        try {
            (void)connectService();
        } catch (const std::exception&) {
        }
    });
}

Task<std::optional<std::string>> SecretServiceStore::read(std::string key) {
    co_return co_await whenFinished(lookupLater(m_serviceName, std::move(key)));
}

Task<void> SecretServiceStore::write(std::string key, std::string value) {
    co_await whenFinished(storeLater(m_serviceName, std::move(key), std::move(value)));
}

Task<bool> SecretServiceStore::containsKey(std::string key) {
    const std::optional<std::string> value = co_await read(std::move(key));
    co_return value.has_value();
}

Task<void> SecretServiceStore::remove(std::string key) {
    co_await whenFinished(clearLater(m_serviceName, std::move(key)));
}

Task<std::map<std::string, std::string>> SecretServiceStore::readAll() {
    co_return co_await whenFinished(listLater(m_serviceName));
}

}  // namespace lw
