#pragma once

// The root as the program builds it over the demo universe that the program imports on its
// first start, with the real engine and plug-in heard through SDL's disk driver: the fixture
// of the tests that drive the home soundboard.

#include <chrono>
#include <cstdlib>
#include <memory>

#include "bridge/vyx_integration_service.h"
#include "bridge/vyx_method_channels.h"
#include "lorewell_app_fixture.h"
#include "shell/demo_content_installer.h"
#include "vyx_bridge/vyx_bridge.h"

namespace lw::test {

class DemoBoardRootTest : public LorewellAppTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(demoUniverseIsBuilt());
        ::setenv(DemoContentInstaller::kUniverseVariable, LW_DEMO_UNIVERSE, 1);
        LorewellAppTest::SetUp();
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", (home + "/capture.raw").c_str(), 1);
        VyxBridgePlugin_RegisterWithRegistrar(channels.registrar());
        engine = std::make_shared<VyxIntegrationService>(
            ServiceLocator::instance().get<FileManagerFactory>()->createAssetFileManager());
        ServiceLocator::instance().registerSingleton<IVyxIntegrationService>(engine);
        finish(engine->load(std::nullopt));
    }

    void TearDown() override {
        delete window;
        window = nullptr;
        if (engine && engine->loaded()) engine->unload();
        LorewellAppTest::TearDown();
        ::unsetenv(DemoContentInstaller::kUniverseVariable);
    }

    // The engine loads pages in real time, the selection's waits for it run on virtual time:
    // virtual time is kept near the real pace.
    template <class Done>
    bool settleUntil(Done done, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        auto last = std::chrono::steady_clock::now();
        return pumpUntil(
            [&] {
                const auto now = std::chrono::steady_clock::now();
                time.advance(std::chrono::duration_cast<std::chrono::milliseconds>(now - last) +
                             std::chrono::milliseconds(1));
                last = now;
                return done();
            },
            bound);
    }

    // The first start, until home shows with the import done; no content update is offered
    // over the board: the demo universe is all there is.
    void startAtHome() {
        finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
        start();
        ASSERT_TRUE(
            settleUntil([&] { return page() == "home_page" && app->contentReady(); }, std::chrono::seconds(120)))
            << page() << "\n"
            << lastLog();
    }

    // The board of the home soundboard, or none while another page shows.
    SoundboardBody* body() const {
        SoundboardScreen* screen = homeSoundboard();
        return screen != nullptr ? screen->body() : nullptr;
    }

    VyxMethodChannels channels;
    ScopedVyxMethodChannels channelScope{channels};
    std::shared_ptr<VyxIntegrationService> engine;
};

}  // namespace lw::test
