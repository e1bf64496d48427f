/*
 * Builds the preset layers from the bottom up and gives tests ways to wait for them and look at
 * their results. The service calls a repository that draws on two sources, the vault and a folder
 * of preset documents below the test's home directory, while aliases come from a list that tests
 * can fill directly. The vault must be open and registered with the service locator before the
 * vault-backed store is made, because that store is handed no vault. Asynchronous calls are driven
 * to their end by pumping until the task is done.
 */
#pragma once

// Preset fixtures: a real database file, a temporary user preset folder and ambience
// aliases held in memory, with the preset repository and service on top.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/alias_repository.h"
#include "catalogue/asset_kinds.h"
#include "database/vault_startup.h"
#include "presets/document_preset_data_data_provider.h"
#include "presets/preset_metadata_repository.h"
#include "presets/preset_service.h"
#include "presets/user_preset_file_manager.h"
#include "presets/vault_preset_data_dataprovider.h"
#include "services/service_locator.h"
#include "test_support.h"

namespace lw::test {

// Linked aliases in memory, for the real alias repository.
class MemoryAliasStore : public IAliasDataProvider {
public:
    Task<void> create(Alias alias) override {
        aliases.push_back(std::move(alias));
        co_return;
    }
    // Updates and removals leave the list unchanged and lookups by key find nothing. A test that
    // needs a different set of aliases changes the list itself.
    Task<void> update(std::string, Alias) override { co_return; }
    Task<std::optional<Alias>> read(std::string) override { co_return std::nullopt; }
    Task<std::optional<Alias>> resolveAlias(std::string) override { co_return std::nullopt; }
    Task<void> remove(std::string) override { co_return; }
    Task<void> bulkDelete(std::vector<std::string>) override { co_return; }
    Task<std::vector<Alias>> listAll() override { co_return aliases; }
    Task<std::vector<Alias>> getAllLinkedAliases(AssetVariantType type) override {
        std::vector<Alias> linked;
        for (const Alias& alias : aliases) {
            // An alias may have no variant, so that is checked before its type is asked for; such
            // aliases are left out.
            if (alias.av() && alias.av()->getAssetVariantType() == type) {
                linked.push_back(alias);
            }
        }
        co_return linked;
    }
    std::vector<Alias> getUnlinkedAliases() override { return {}; }
    Task<std::vector<std::string>> getInstalledMusicAliasProductionCodes() override {
        co_return std::vector<std::string>{};
    }

    std::vector<Alias> aliases;
};

inline Alias ambienceAlias(const std::string& code, const std::string& name, const std::string& universe) {
    std::vector<std::string> tags = {"aliasProductionCode=" + code};
    // An empty universe adds no tag at all, which differs from a tag with an empty value.
    if (!universe.empty()) {
        tags.push_back("universe=" + universe);
    }
    GlobalAssetFields fields;
    // The last group of the id needs 12 characters, so the code is padded with zeros on the left
    // and cut after 12: "A1" becomes "0000000000A1". The min keeps the unsigned subtraction from
    // wrapping for longer codes. Two codes that share their first 12 characters get the same id.
    fields.id = UuidValue("9a000000-0000-11ef-9a3c-" + std::string(12 - std::min<std::size_t>(12, code.size()), '0') +
                          code.substr(0, 12));
    fields.defaultDisplayName = name;
    // The model carries the code with the AV- prefix, while the tag above holds it without.
    return Alias(AliasModel("AV-" + code, name, std::nullopt, std::move(tags)),
                 std::make_shared<GlobalAsset>(std::move(fields)));
}

class PresetStoreFixture : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger(true);
        VaultConfiguration config;
        // List and version both come from VaultStartup, so the file follows the current schema
        // without edits here.
        config.schemas = VaultStartup::latestSchemaList();
        config.path = home + "/lorewell.vault";
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = {7, 7, 7};
        vault = Vault::open(config);
        ServiceLocator::instance().registerSingleton<Vault>(vault);
        folder = std::filesystem::path(home) / "Documents" / "Lorewell" / "presets";
        presetStore = std::make_shared<VaultPresetDataDataprovider>();
        documents = std::make_shared<DocumentPresetDataDataProvider>(std::make_shared<UserPresetFileManager>(folder));
        repository = std::make_shared<PresetMetadataRepository>(presetStore, documents);
        aliasStore = std::make_shared<MemoryAliasStore>();
        service =
            std::make_shared<PresetService>(repository, presetStore, std::make_shared<AliasRepository>(aliasStore));
    }
    // Takes the layers down from the top, since the service holds the repository and the
    // repository holds the store. The locator was given the vault too, so it is reset after the
    // fixture's own pointer and before the base class cleans up.
    void TearDown() override {
        service.reset();
        repository.reset();
        presetStore.reset();
        vault.reset();
        ServiceLocator::instance().reset();
        AppTest::TearDown();
    }

    template <class T>
    T finish(Task<T> task) {
        // EXPECT is used because ASSERT needs a function returning void. If the wait fails, that
        // is recorded and result() is still called.
        EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
        return task.result();
    }
    std::string readDocument(const std::string& id) const {
        // A missing file reads as an empty string, the same as an empty document; hasDocument
        // tells the two apart.
        std::ifstream in(folder / (id + ".lwpreset"), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool hasDocument(const std::string& id) const { return std::filesystem::exists(folder / (id + ".lwpreset")); }
    std::vector<std::string> documentNames() const {
        std::vector<std::string> names;
        // Iterating over a folder that does not exist would throw, so that case gives an empty
        // list.
        if (std::filesystem::exists(folder)) {
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                names.push_back(entry.path().filename().string());
            }
        }
        // Directory iteration has no defined order; sorting lets tests compare against a fixed
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> linesWith(const std::string& part) const {
        std::vector<std::string> found;
        for (const std::string& line : logLines()) {
            if (const auto at = line.find(part); at != std::string::npos) {
                // Drops what precedes the match, so tests can compare messages without the start
                // of the log line. A line gives one entry even if the text occurs in it twice.
                found.push_back(line.substr(at));
            }
        }
        return found;
    }
    // Keeps the repository's order, so tests can check the order as well as the content.
    std::vector<std::string> listedIds() const {
        std::vector<std::string> ids;
        for (const Preset& preset : *repository->presets()) {
            ids.push_back(preset.id());
        }
        return ids;
    }

    std::shared_ptr<Vault> vault;
    std::filesystem::path folder;
    std::shared_ptr<VaultPresetDataDataprovider> presetStore;
    std::shared_ptr<DocumentPresetDataDataProvider> documents;
    std::shared_ptr<PresetMetadataRepository> repository;
    std::shared_ptr<MemoryAliasStore> aliasStore;
    std::shared_ptr<PresetService> service;
};

}  // namespace lw::test
