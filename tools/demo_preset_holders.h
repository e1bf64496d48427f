#pragma once

// The preset, scene and universe holders of the soundboard over in-memory stores, on the
// demo's own clock, with a persistent store that keeps nothing: what the soundboard and the
// scene screens' demos build their screens on. A demo derives from it, adds its presets to
// `store` and opens a universe.

#include <chrono>
#include <functional>
#include <memory>

#include "catalogue/universe_bloc.h"
#include "fake_secure_store.h"
#include "presets/scene_bloc.h"
#include "runtime/time_source.h"
#include "selection_fakes.h"
#include "storage/persistent_storage.h"

namespace lw::demo {

struct DemoPresetHolders {
    // Creates the holders over the stores and selects `universe`; `settle` lets the demo's
    // work run between the steps.
    void openUniverse(const Universe& universe, const std::function<void()>& settle) {
        universes->all = {universe};
        universeBloc = std::make_shared<UniverseBloc>(universes);
        presetBloc = std::make_shared<PresetBloc>(repository, service, sceneRepository, universeBloc);
        sceneBloc = std::make_shared<SceneBloc>(presetBloc, sceneRepository);
        settle();
        universeBloc->add(UniverseSelectEvent(universe));
        settle();
    }
    void closeHolders() {
        if (sceneBloc) sceneBloc->close();
        if (presetBloc) presetBloc->close();
        if (universeBloc) universeBloc->close();
    }

    // A fixed afternoon, so saved times read the same in every run.
    VirtualTimeSource time{std::chrono::system_clock::from_time_t(1741190820)};
    ScopedTimeSource timeScope{time};
    std::shared_ptr<test::FakePresetStore> store = std::make_shared<test::FakePresetStore>();
    std::shared_ptr<test::FakePresetRepository> repository = std::make_shared<test::FakePresetRepository>(store);
    std::shared_ptr<test::FakePresetService> service = std::make_shared<test::FakePresetService>(repository, store);
    std::shared_ptr<SceneRepository> sceneRepository = std::make_shared<SceneRepository>(store);
    std::shared_ptr<test::FakeUniverseRepository> universes = std::make_shared<test::FakeUniverseRepository>();
    std::shared_ptr<UniverseBloc> universeBloc;
    std::shared_ptr<PresetBloc> presetBloc;
    std::shared_ptr<SceneBloc> sceneBloc;
    // Nothing is kept across runs of a demo.
    std::shared_ptr<test::InMemorySecureStore> secure = std::make_shared<test::InMemorySecureStore>();
    PersistentStorage storage{secure};
};

}  // namespace lw::demo
