#pragma once

// The presets of the current universe, in memory. The list is one object, mutated in
// place and shared by reference with every view and with the change stream, so a listener
// sees the list's content at delivery time, not at publication. The most recently added
// or edited preset comes first.
//
// The database is the source of truth; a user preset's document is rewritten after each
// change from the record read back. Writes are not rolled back: a failure half-way may
// leave a record without its document.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/universe.h"
#include "presets/document_preset_data_data_provider.h"
#include "presets/preset.h"
#include "presets/vault_preset_data_dataprovider.h"
#include "runtime/reactive.h"
#include "runtime/task.h"

namespace lw {

using PresetListView = std::shared_ptr<const std::vector<Preset>>;

class IPresetMetadataRepository {
public:
    virtual ~IPresetMetadataRepository() = default;

    // Replaces the current list by the presets whose "universe" tag equals the universe's
    // tag, in store order, each holding the universe; publishes.
    virtual Task<PresetListView> loadPresets(Universe universe) = 0;
    // Every stored preset, without universe; the current list stays as it is.
    virtual Task<std::vector<Preset>> loadAllPresets() = 0;
    // Refills the current list with the presets of all universes (without publishing) and
    // answers whether one has this id.
    virtual Task<bool> exists(std::string id) = 0;
    // The first preset of the current list with this id.
    virtual Task<std::optional<Preset>> find(std::string id) = 0;
    // A read-only view of the current list (it follows the list's changes).
    virtual PresetListView presets() const = 0;
    // The stored record; none when absent or when the store fails.
    virtual Task<std::optional<PresetData>> getPresetData(std::string id) = 0;
    virtual Task<void> addPreset(Preset preset) = 0;
    virtual Task<void> editPreset(Preset preset) = 0;
    // The scenes are in the record already; only the document follows and the preset moves
    // to the front, without publishing.
    virtual Task<void> editPresetScene(Preset preset) = 0;
    virtual Task<void> deletePreset(std::string id) = 0;
    // Gives every preset without combat specials the default win and lose music.
    virtual Task<void> migrateWinLoseMusic() = 0;

    virtual Stream<PresetListView>& dataStream() = 0;
};

class PresetMetadataRepository : public IPresetMetadataRepository, public Reactive<PresetListView> {
public:
    PresetMetadataRepository(std::shared_ptr<IPresetDataDataProvider> presetStore,
                             std::shared_ptr<DocumentPresetDataDataProvider> documentStore);

    Task<PresetListView> loadPresets(Universe universe) override;
    Task<std::vector<Preset>> loadAllPresets() override;
    Task<bool> exists(std::string id) override;
    Task<std::optional<Preset>> find(std::string id) override;
    PresetListView presets() const override { return m_presets; }
    Task<std::optional<PresetData>> getPresetData(std::string id) override;
    Task<void> addPreset(Preset preset) override;
    Task<void> editPreset(Preset preset) override;
    Task<void> editPresetScene(Preset preset) override;
    Task<void> deletePreset(std::string id) override;
    Task<void> migrateWinLoseMusic() override;

    Stream<PresetListView>& dataStream() override { return Reactive<PresetListView>::dataStream(); }

private:
    void moveToFront(const Preset& preset);
    void publish() { notifyListeners(m_presets); }

    std::shared_ptr<std::vector<Preset>> m_presets = std::make_shared<std::vector<Preset>>();
    std::shared_ptr<IPresetDataDataProvider> m_presetStore;
    std::shared_ptr<DocumentPresetDataDataProvider> m_documentStore;
};

}  // namespace lw
