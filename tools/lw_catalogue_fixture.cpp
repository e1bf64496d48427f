// Writes the small catalogue that lw-catalogue's tests inspect: a database (key "1,2,3")
// holding aliases whose codes differ in case and start with "#", one shared variant, a
// private one and an alias whose variant is gone, plus alias and asset descriptors.
//
//   lw_catalogue_fixture FOLDER

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "catalogue/alias_repository.h"
#include "database/vault_startup.h"
#include "runtime/dispatcher.h"
#include "services/service_locator.h"

namespace {

using namespace lw;

// Only runs the dispatcher's queue and never sleeps or processes Qt events, so it suits tasks that
// finish at once or through queued work. A task waiting for an event from the Qt loop would keep
// this loop spinning forever.
template <class T>
T await(Task<T> task) {
    while (!task.isDone()) {
        Dispatcher::instance().runPending();
    }
    return task.result();
}

// Pads the number to twelve digits, so uuid(11) ends in 000000000011. The same number gives the
// same id, which is how the rows, the later removal and the content folders agree. The text takes
// 36 characters plus the terminator.
std::string uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "0c6f1e2a-1f0b-11ef-9a3c-%012d", n);
    return text;
}

// The alias code travels as a tag, while the model's first argument is the production code of the
// variant, such as PC-DOOR.
Alias alias(const std::string& code, const std::string& name, std::shared_ptr<const AssetVariant> variant,
            bool isPrivate = false) {
    AliasModel::Named named;
    named.aliasIsPrivate = isPrivate;
    const std::string productionCode = variant ? variant->vornAssetVariantProductionCode().value_or("") : "PC-GONE";
    AliasModel model(productionCode, name, std::nullopt, {"aliasProductionCode=" + code, "universe=Forest"}, named);
    return Alias(std::move(model), std::move(variant));
}

// The parent folder must already exist. Binary mode keeps line ends unchanged on every platform,
// and an empty text still creates the file.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

// Writes the database first, then the descriptors, then the content folder. A second run on the
// same folder starts the database and content afresh and overwrites the descriptors.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: lw_catalogue_fixture FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::filesystem::path database = folder / "catalogue.vault";
    Vault::deleteFiles(database.string());

    VaultConfiguration config;
    config.schemas = VaultStartup::latestSchemaList();
    config.path = database.string();
    config.schemaVersion = VaultStartup::latestValidSchemaVersion;
    config.encryptionKey = {1, 2, 3};
    std::shared_ptr<Vault> vault = Vault::open(config);
    // The alias store below is built without a vault argument, so the open vault is registered
    // before the store is used.
    ServiceLocator::instance().registerSingleton<Vault>(vault);

    const auto door = std::make_shared<const SoundAsset>(
        SoundAsset({UuidValue(uuid(1)),
                    5,
                    "hash-door",
                    "PC-DOOR",
                    "door",
                    "Door",
                    std::nullopt,
                    {{SoundDensity::low, UuidValue(uuid(11))}, {SoundDensity::high, UuidValue(uuid(12))}}}));
    // The "-p" suffix is part of the variant's id and must appear in its content folder name too.
    const auto tavern = std::make_shared<const LocalAsset>(
        LocalAsset({UuidValue(uuid(2) + "-p"),
                    std::nullopt,
                    std::nullopt,
                    "PC-TAVERN",
                    "tavern",
                    "Tavern",
                    std::nullopt,
                    {{"combat", UuidValue(uuid(21)), {}}, {"relaxed", UuidValue(uuid(22)), {}}}}));
    const auto rain = std::make_shared<const GlobalAsset>(
        GlobalAsset({UuidValue(uuid(3)), 7, "hash-rain", "PC-RAIN", UuidValue(uuid(31)), "rain", "Rain", {}}));
    const auto gone = std::make_shared<const SoundAsset>(
        SoundAsset({UuidValue(uuid(4)), 8, "hash-gone", "PC-GONE", "gone", "Gone", std::nullopt, {}}));

    VaultAliasDataProvider store;
    // b and B differ only in case and share the door. Ignoring case, a10 sorts before A2 character
    // by character, but after it when the digits are compared as numbers.
    await(store.create(alias("b", "Door small", door)));
    await(store.create(alias("B", "Door big", door)));
    await(store.create(alias("#1", "Tavern", tavern, true)));
    await(store.create(alias("a10", "Rain", rain)));
    await(store.create(alias("A2", "Gone", gone)));
    // Must follow the creation of A2: the alias is stored with its variant first, and removing the
    // variant's row then leaves the alias unlinked.
    vault->write([&] { vault->remove<SoundAssetSchema>(uuid(4)); });
    vault->close();

    // The blanks around "creaks" let the printed value show what the reader does with outer
    // spaces.
    writeFile(folder / "door.lwalias",
              R"({"meta":{"documentType":"alias","assetVariantProductionCode":"PC-DOOR","name":"Door",)"
              R"("tags":["aliasProductionCode=b","universe=Forest"],"comment":" creaks "}})");
    writeFile(folder / "nocode.lwalias",
              R"({"meta":{"documentType":"alias","assetVariantProductionCode":"PC-DOOR","name":"Door","tags":[]}})");
    writeFile(folder / "map.lwasset",
              R"({"meta":{"documentType":"asset","assetType":"meta","productionCode":"PC-MAP","assetName":"map"},)"
              R"("metaType":{"type":"lwmap","version":1}})");
    // Has neither a name nor a variant production code; map.lwasset, given as the package, offers
    // "map" and PC-MAP in its meta block.
    writeFile(folder / "map.lwalias", R"({"meta":{"documentType":"alias","tags":["aliasProductionCode=MAP-1"]}})");
    // Density names and ids mix upper and lower case, so the output shows how the reader treats
    // case.
    writeFile(
        folder / "door.lwasset",
        R"({"meta":{"documentType":"asset","documentFormatVersion":1,"assetType":"sound","productionCode":"PC-DOOR"},)"
        R"("sound":{"id":"33333333-0000-0000-0000-00000000000C","defaultDisplayName":"Door",)"
        R"("densityLevels":[{"density":"HIGH","pageUuid":"AAAAAAAA-0000-0000-0000-0000000000A1"},{"density":"low","pageUuid":"aaaaaaaa-0000-0000-0000-0000000000a2"}]}})");
    // The content folder of the health check: the door is complete, the private tavern's
    // preview is written in capitals (which the file rule does not count), the rain's bank
    // is empty.
    const std::filesystem::path content = folder / "content";
    // Files left from an earlier run would change what the health check finds.
    std::filesystem::remove_all(content);
    // Folder names repeat the variant ids used above, with the private one below "private". The
    // removed variant uuid(4) gets no folder.
    const std::filesystem::path doorFolder = content / uuid(1);
    const std::filesystem::path tavernFolder = content / "private" / (uuid(2) + "-p");
    const std::filesystem::path rainFolder = content / uuid(3);
    for (const auto& path : {doorFolder, tavernFolder, rainFolder}) {
        std::filesystem::create_directories(path);
    }
    writeFile(doorFolder / "door.vyxmodel", "{}");
    writeFile(doorFolder / "door.vyxb", "bank");
    writeFile(doorFolder / "door.mp3", "preview");
    writeFile(tavernFolder / "tavern.vyxmodel", "{}");
    writeFile(tavernFolder / "tavern.vyxb", "bank");
    writeFile(tavernFolder / "Tavern.MP3", "preview");
    writeFile(rainFolder / "rain.vyxmodel", "{}");
    // Creates a file of zero bytes, so the bank is present but empty, not missing.
    writeFile(rainFolder / "rain.vyxb", "");
    // The asset type is written "Global" while its block is named "global", and that block has no
    // fields.
    writeFile(folder / "global.lwasset", R"({"meta":{"documentType":"asset","assetType":"Global"},"global":{}})");
    return 0;
}
