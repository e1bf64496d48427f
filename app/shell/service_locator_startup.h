#pragma once

// The start-up step that registers the shared services in the locator, in the order the
// screens and later steps rely on: the protected settings handler, the backend
// environments, the user factory, the content folder's file manager, the audio device
// service and the lifecycle service. It also reads the database key.

#include <cstddef>
#include <memory>
#include <string>

#include "runtime/i_startup.h"

namespace lw {

class ILWSIH;

// The backend the program talks to can be another than the built-in one without changing
// the program: the environment variable LW_BACKEND_SETTINGS names a JSON file
//   {"entries": {"VornProduction": "{VORN_CLIENT_ID: ..., VORN_TAC_URL: ..., ...}",
//                "VornProductionAssetUri": "127.0.0.1:8443", ...},
//    "caFile": "/path/ca.pem"}
// whose entries answer in place of the protected settings of the same name, and whose CA
// (optional) is trusted for HTTPS. Only the backend's addresses and client settings can be
// replaced (the two environments, the two asset hosts and the banner host); the database
// key and the other secrets always come from the protected store. Tests point the program
// at the stand-in backend with it.
struct BackendSettingsOverride {
    static constexpr const char* kVariable = "LW_BACKEND_SETTINGS";
    // A few hundred bytes of JSON in use; a certificate bundle of the system is some
    // hundred kilobytes.
    static constexpr std::size_t kMaxSettingsBytes = std::size_t{64} << 10;
    static constexpr std::size_t kMaxCaFileBytes = std::size_t{1} << 20;

    // `sih` itself when the variable is unset. A file that cannot be read or names a key
    // that may not be replaced fails with an LWException naming the file.
    static std::shared_ptr<ILWSIH> apply(std::shared_ptr<ILWSIH> sih);
    static std::shared_ptr<ILWSIH> fromFile(std::shared_ptr<ILWSIH> sih, const std::string& file);
};

class ServiceLocatorStartup : public IStartup {
public:
    Task<void> start() override;

    Task<void> registerSIH();
    Task<void> setUpVornEnvironment();
};

}  // namespace lw
