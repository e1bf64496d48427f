#pragma once

// The root screen against the stand-in backend of the test run (the CTest fixture
// "lw_backend"), reached through the backend settings file as the program reaches it.

#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "backend_stand_in.h"
#include "lorewell_app_fixture.h"
#include "shell/service_locator_startup.h"

namespace lw::test {

class StandInOnline : public IConnectivityMonitor {
public:
    Task<std::vector<std::string>> checkConnectivity() override { co_return std::vector<std::string>{"ethernet"}; }
};

class StandInRootTest : public LorewellAppTest {
protected:
    void SetUp() override {
        const std::optional<BackendStandIn> found = BackendStandIn::fromEnvironment();
        if (!found) {
            GTEST_SKIP() << "LW_BACKEND_STAND_IN is not set: run through CTest with the lw_backend fixture";
        }
        standIn.emplace(*found);
        standIn->reset();
        LorewellAppTest::SetUp();
        Util::setConnectivityMonitor(std::make_shared<StandInOnline>());
    }

    void TearDown() override {
        if (standIn) {
            LorewellAppTest::TearDown();
            // The stand-in is shared by the whole run: the next test finds the catalogue,
            // accounts and faults it started with, not the ones this test loaded.
            standIn->reset();
        }
    }

    // The program's way to another backend: the settings file named by LW_BACKEND_SETTINGS.
    std::shared_ptr<ILWSIH> protectedSettings() override {
        const BackendStandInAccount anonymous = standIn->anonymousAccount();
        const std::string environment =
            "{VORN_CLIENT_ID: " + standIn->clientId() + ", VORN_CLIENT_SECRET: " + standIn->clientSecret() +
            ", ANONYMOUS_USER_NAME: " + anonymous.username + ", ANONYMOUS_USER_PASSWORD: " + anonymous.password +
            ", VORN_TAC_URL: " + standIn->httpBase() + ", VORN_AUTH_URL: " + standIn->httpBase() + "}";
        nlohmann::json file;
        file["entries"] = {{"VornProduction", environment},
                           {"VornStaging", environment},
                           {"VornProductionAssetUri", standIn->assetHost()},
                           {"VornStagingAssetUri", standIn->assetHost()}};
        if (!standIn->caFile().empty()) {
            file["caFile"] = standIn->caFile();
        }
        const std::string path = home + "/backend.json";
        std::ofstream(path) << file.dump();
        return BackendSettingsOverride::fromFile(settings, path);
    }

    std::optional<BackendStandIn> standIn;
};

}  // namespace lw::test
