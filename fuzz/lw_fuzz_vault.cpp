// A database file from outside, as the Vault opens it. The input is the SQL that builds the
// file's content: a fuzzer cannot get past the encryption of raw bytes, so the target
// builds an encrypted file with the right key from the statements and hands it to the
// Vault (an open for use, the open that may discard the file, and the inventory).

#include <sqlite3.h>

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "fuzz_app.h"
#include "fuzz_files.h"
#include "storage/vault.h"

namespace {

const std::vector<int> kKey = {7, 7, 7, 7};

const lw::RecordSchema& itemSchema() {
    static const lw::RecordSchema schema{
        "Item", lw::RecordKind::embedded, {{"text", lw::PropertyType::text}, {"at", lw::PropertyType::timestamp}}};
    return schema;
}

const lw::RecordSchema& noteSchema() {
    static const lw::RecordSchema schema{"Note",
                                         lw::RecordKind::topLevel,
                                         {{"id", lw::PropertyType::text, false, false, {}, true},
                                          {"weight", lw::PropertyType::real},
                                          {"tags", lw::PropertyType::text, false, true},
                                          {"items", lw::PropertyType::embeddedObject, false, true, "Item"},
                                          {"cover", lw::PropertyType::embeddedObject, true, false, "Item"}}};
    return schema;
}

lw::VaultConfiguration configuration(const std::string& path, bool discard) {
    lw::VaultConfiguration config;
    config.schemas = {&noteSchema(), &itemSchema()};
    config.path = path;
    config.schemaVersion = 2;
    config.encryptionKey = kKey;
    config.shouldDeleteIfMigrationNeeded = discard;
    config.migrationCallback = [](lw::VaultMigration&, std::int64_t) {};
    return config;
}

// Statements may only build the one file: no other files, no endless queries.
int onlyThisFile(void*, int action, const char*, const char*, const char*, const char*) {
    return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}
int stopLongRuns(void* steps) { return ++*static_cast<int*>(steps) > 10000 ? 1 : 0; }

bool buildFile(const std::string& path, const std::string& sql) {
    lw::Vault::deleteFiles(path);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    std::vector<unsigned char> bytes(kKey.begin(), kKey.end());
    EVP_Digest(bytes.data(), bytes.size(), digest, &digestSize, EVP_sha256(), nullptr);
    std::string key = "PRAGMA key = \"x'";
    for (unsigned int i = 0; i < digestSize; ++i) {
        static const char* hex = "0123456789abcdef";
        key += hex[digest[i] >> 4];
        key += hex[digest[i] & 15];
    }
    key += "'\"";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_exec(db, key.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA cipher_page_size = 4096", nullptr, nullptr, nullptr);
    sqlite3_set_authorizer(db, onlyThisFile, nullptr);
    int steps = 0;
    sqlite3_progress_handler(db, 1000, stopLongRuns, &steps);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lw_fuzz::initAppOnce();
    const std::string path = (lw_fuzz::scratch().root() / "input.vault").string();
    if (!buildFile(path, std::string(reinterpret_cast<const char*>(data), size))) return 0;
    try {
        (void)lw::Vault::inventory(path, kKey);
    } catch (const std::exception&) {
    }
    try {
        auto vault = lw::Vault::open(configuration(path, false));
        for (const lw::VaultObject& note : vault->objects("Note")) (void)note;
    } catch (const lw::VaultException&) {
    } catch (const std::exception&) {
        // The records themselves may hold text that is not JSON: the read refuses it.
    }
    try {
        auto vault = lw::Vault::open(configuration(path, true));
        (void)vault->count("Note");
    } catch (const lw::VaultException&) {
    }
    return 0;
}
