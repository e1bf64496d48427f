#pragma once

// A stand-in for the maker's backend, for tests and for people running the App without
// the real one: the REST catalogue, the identity service's token endpoint, the asset
// host (server configuration and packages), and control endpoints under /control/ that
// let tests load catalogues, inject faults, revoke tokens and read what was asked.
//
// It listens on 127.0.0.1 only: always plain HTTP (the control endpoints' home), and
// HTTPS beside it when a certificate and key are given. Both listeners serve every
// route. Each accepted connection runs on a thread of its own pool; all shared state
// sits behind one mutex, never held while a fault's delay runs.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace LwBackend {

inline constexpr const char* kTokenPath = "/realms/vorn/protocol/openid-connect/token";
inline constexpr const char* kServerConfigPath = "/lwconfig/online_lorewell_config.yaml";
// Written by the content generator beside its packages.
inline constexpr const char* kCatalogueIndexFile = "backend-catalogue.json";
// The "owned" entry of the accounts that have none of their own.
inline constexpr const char* kEveryOtherAccount = "*";

struct Account {
    std::string id;
    std::string username;
    std::string email;
    std::string password;
    bool anonymous = false;
};

struct Settings {
    std::string clientId = "lorewell-app";
    std::string clientSecret = "stand-in-secret";
    std::vector<Account> accounts;
    // Folder with backend-catalogue.json and the packages it names; empty: no catalogue.
    std::filesystem::path contentFolder;
    int accessTokenSeconds = 300;
    int refreshTokenSeconds = 1800;
    int httpPort = 0;  // 0: any free port
    int httpsPort = 0;
    std::filesystem::path certificateFile;  // both set: the HTTPS listener runs
    std::filesystem::path keyFile;
    std::filesystem::path caFile;  // only reported, for clients that must trust the certificate
    int threads = 32;              // connections served at once per listener
};

// Reads {"clientId", "clientSecret", "accessTokenSeconds", "refreshTokenSeconds",
// "accounts": [{"id", "username", "email", "password", "anonymous"}]} into settings;
// members that are absent keep their value. Throws std::runtime_error.
void readAccountsFile(const std::filesystem::path& file, Settings& settings);

// The catalogue as the server answers it, read from a catalogue index:
//   {"aliases": [alias], "assetVariants": [variant], "assets": [asset],
//    "packages": [{"assetVariantId", "productionCode", "hash", "file"}],
//    "owned": {"<username>": [alias id, ...]}}
// Package files are relative to the given folder. An account without an "owned" entry
// owns the aliases of the entry "*" (kEveryOtherAccount), or every alias when there is
// none. Throws std::runtime_error naming what is wrong.
nlohmann::json readCatalogueIndex(const std::filesystem::path& indexFile);

class StandIn {
public:
    explicit StandIn(Settings settings);
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    // Binds the listeners and starts serving; throws std::runtime_error when a port
    // cannot be bound or the catalogue cannot be read.
    void start();
    void stop();

    int httpPort() const;
    int httpsPort() const;  // 0 without TLS
    std::string httpBase() const;
    std::string httpsBase() const;  // empty without TLS

    // What clients need to find the server: addresses, ports, CA file, client id.
    nlohmann::json state() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace LwBackend
