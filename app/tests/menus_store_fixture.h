#pragma once

// The menus' holders over the real preset store: a database file and a user preset
// folder (PresetStoreFixture), the real universe, preset, category, scene and selection
// holders, and the fakes of the selection tests for the engine's resource loader, the
// demo link and the skin holder. A window of the given size hosts the screens.

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "menus/menu_routes.h"
#include "preset_test_support.h"
#include "presets/category_bloc.h"
#include "presets/preset_bloc.h"
#include "presets/scene_bloc.h"
#include "presets/selection_manager_bloc.h"
#include "selection_fakes.h"

namespace lw::test {

class MenusStoreFixture : public PresetStoreFixture {
protected:
    void SetUp() override {
        PresetStoreFixture::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(1280, 720);
        window->show();
    }

    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (categoryBloc) categoryBloc->close();
        if (presetBloc) presetBloc->close();
        if (universeBloc) universeBloc->close();
        manager.reset();
        sceneBloc.reset();
        categoryBloc.reset();
        presetBloc.reset();
        universeBloc.reset();
        sceneRepository.reset();
        PresetStoreFixture::TearDown();
    }

    // Stores a preset record; a user preset gets its document too.
    void seed(int n, const std::string& name, const std::string& universe, const std::string& category) {
        PresetData::Fields fields;
        fields.id = UuidValue(testUuid(n));
        fields.defaultDisplayName = name;
        fields.tags = {"category=" + category, "universe=" + universe};
        const PresetData data(std::move(fields));
        finish(presetStore->create(data.id().text(), data));
        if (category != "Factory") {
            finish(documents->create(data.id().text(), data));
        }
    }

    void startHolders(std::vector<Universe> universes) {
        universeRepository->all = std::move(universes);
        sceneRepository = std::make_shared<SceneRepository>(presetStore);
        universeBloc = std::make_shared<UniverseBloc>(universeRepository);
        presetBloc = std::make_shared<PresetBloc>(repository, service, sceneRepository, universeBloc);
        categoryBloc = std::make_shared<CategoryBloc>(presetBloc, repository);
        sceneBloc = std::make_shared<SceneBloc>(presetBloc, sceneRepository);
        manager = std::make_shared<SelectionManagerBloc>(loader, demo, presetBloc, recoverService, sceneBloc,
                                                         situations, skins, universeBloc);
        settle();
    }

    // The soundboard plays `n` of `universe`.
    void play(const Universe& universe, int n) {
        universeBloc->add(UniverseSelectEvent(universe));
        settle();
        manager->add(SelectionManagerSelectEvent(universe, stored(n, universe), false));
        settle();
    }

    // Runs the event loop, Qt's worker pool and the virtual clock in small steps, so file
    // writes finish in real time and timers run in virtual time.
    void settle(Microseconds span = std::chrono::seconds(3)) {
        using namespace std::chrono_literals;
        for (Microseconds run{0}; run < span; run += 20ms) {
            pumpUntil([] { return false; }, 2ms);
            time.advance(20ms);
        }
    }

    Preset stored(int n, const Universe& universe) { return Preset(*finish(presetStore->read(testUuid(n))), universe); }
    std::optional<PresetData> record(int n) { return finish(presetStore->read(testUuid(n))); }

    const PresetSelectedState* presetSelected() const {
        return dynamic_cast<const PresetSelectedState*>(presetBloc->state().get());
    }
    const SelectionManagerSelectedState* playing() const {
        return dynamic_cast<const SelectionManagerSelectedState*>(manager->state().get());
    }
    std::vector<std::string> storedNames() {
        std::vector<std::string> names;
        for (const PresetData& data : finish(presetStore->getAllPresets())) names.push_back(data.defaultDisplayName());
        std::sort(names.begin(), names.end());
        return names;
    }

    template <class W>
    W* find(const QString& name) const {
        return window->findChild<W*>(name);
    }

    std::unique_ptr<QWidget> window;
    std::shared_ptr<FakeUniverseRepository> universeRepository = std::make_shared<FakeUniverseRepository>();
    std::shared_ptr<SceneRepository> sceneRepository;
    std::shared_ptr<MemorySnapshotPreference> preference = std::make_shared<MemorySnapshotPreference>();
    std::shared_ptr<RecoverService> recoverService = std::make_shared<RecoverService>(preference);
    std::shared_ptr<SituationRepository> situations = std::make_shared<SituationRepository>();
    std::shared_ptr<FakeResourceLoader> loader = std::make_shared<FakeResourceLoader>();
    std::shared_ptr<FakeDeepLinkRecovery> demo = std::make_shared<FakeDeepLinkRecovery>();
    std::shared_ptr<FakeSkinApplier> skins = std::make_shared<FakeSkinApplier>();
    std::shared_ptr<UniverseBloc> universeBloc;
    std::shared_ptr<PresetBloc> presetBloc;
    std::shared_ptr<CategoryBloc> categoryBloc;
    std::shared_ptr<SceneBloc> sceneBloc;
    std::shared_ptr<SelectionManagerBloc> manager;
};

}  // namespace lw::test
