/*
 * Stores and looks up presets in the shared database, converting between PresetData and the stored
 * PresetDataSchema through m_mapper. Changes run inside m_vault->write, while lookups read outside
 * it. A lookup for one preset answers nullopt when nothing matches.
 */
#include "presets/vault_preset_data_dataprovider.h"

#include "services/logger.h"
#include "services/service_locator.h"
#include "services/util.h"

namespace lw {

namespace {

void debugLine(const std::string& text) {
    Logger::instance().atClass("VaultPresetDataDataprovider").level(Level::debug).log(text);
}

using lw::Util::textOrNull;

}  // namespace

VaultPresetDataDataprovider::VaultPresetDataDataprovider() : m_vault(ServiceLocator::instance().get<Vault>()) {}

Task<void> VaultPresetDataDataprovider::create(std::string /*id*/, PresetData preset) {
    const PresetDataSchema record = m_mapper.mapToB(preset);
    debugLine("creating preset: AliasPC:" + textOrNull(record.aliasProductionCode) + ", AVId:" +
              textOrNull(record.assetVariantId) + ", PC:" + textOrNull(record.vornAssetVariantProductionCode));
    m_vault->write([&] { m_vault->add(record, true); });
    co_return;
}

Task<std::optional<PresetData>> VaultPresetDataDataprovider::read(std::string id) {
    std::optional<PresetDataSchema> record = m_vault->find<PresetDataSchema>(id);
    // The explicit optional gives both branches one type; a bare PresetData and nullopt have none
    // in common.
    co_return record ? std::optional<PresetData>(m_mapper.mapToA(*record)) : std::nullopt;
}

// The lookup uses the given id, but the write uses the id inside the preset: called with "a" and a
// preset whose own id is "b", record "a" only permits the write and stays as it was. Mapping comes
// before the check, so a mapping failure surfaces even when no record exists.
Task<void> VaultPresetDataDataprovider::update(std::string id, PresetData preset) {
    const bool found = m_vault->find<PresetDataSchema>(id).has_value();
    const PresetDataSchema record = m_mapper.mapToB(preset);
    if (!found) {
        debugLine("No existing data found with key: " + id);
        co_return;
    }
    m_vault->write([&] { m_vault->add(record, true); });
}

Task<void> VaultPresetDataDataprovider::remove(std::string id) {
    // An unknown id opens no write and ends normally.
    if (auto row = m_vault->findRow<PresetDataSchema>(id)) {
        m_vault->write([&] { m_vault->removeRow<PresetDataSchema>(row->rowId); });
    }
    co_return;
}

Task<std::vector<PresetData>> VaultPresetDataDataprovider::getAllPresets() {
    std::vector<PresetData> presets;
    for (const PresetDataSchema& record : m_vault->all<PresetDataSchema>()) {
        presets.push_back(m_mapper.mapToA(record));
    }
    co_return presets;
}

Task<std::optional<PresetData>> VaultPresetDataDataprovider::getByVornAssetVariantId(std::int64_t assetVariantId) {
    // Walks the records one by one, so the first match wins.
    for (const PresetDataSchema& record : m_vault->all<PresetDataSchema>()) {
        if (record.assetVariantId == assetVariantId) {
            co_return m_mapper.mapToA(record);
        }
    }
    co_return std::nullopt;
}

Task<std::optional<PresetData>> VaultPresetDataDataprovider::getByVornAssetVariantProductionCode(
    std::string productionCode) {
    const std::vector<PresetDataSchema> found =
        m_vault->query<PresetDataSchema>({"vornAssetVariantProductionCode = ?", {productionCode}, {}});
    if (found.empty()) {
        co_return std::nullopt;
    }
    // If several records share the code, the first one the query returned is used.
    co_return m_mapper.mapToA(found.front());
}

}  // namespace lw
