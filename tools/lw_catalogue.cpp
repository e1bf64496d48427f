// lw-catalogue: inspects catalogue content for people and for the content generator's
// self-check.
//
//   lw-catalogue read FILE [--package DESCRIPTOR.lwasset]
//       Reads a ".lwalias" (on its own, or with the fallbacks of a package's asset
//       descriptor) or a ".lwasset" file and prints the parsed value; on a rejection it
//       prints the reader's exact error text to stderr and exits with 1.
//   lw-catalogue list DBFILE [--key K1,K2,...]
//       Lists the aliases of a database as the alias repository sorts them, with their
//       linked variants and page paths, then the aliases without variant. The key is the
//       database key setting's text; without --key it is the protected settings store's
//       database key, as the application uses it. The file is copied first and the copy opened, so an older file
//       is migrated only in the copy and the original is never written.
//
// Exit codes: 0 success, 1 the reader or the database refused, 2 wrong usage.

#include <QCoreApplication>
#include <QTemporaryDir>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "backend/lwsih.h"
#include "catalogue/alias_descriptor.h"
#include "catalogue/alias_repository.h"
#include "catalogue/asset_descriptor_reader.h"
#include "catalogue/asset_stores.h"
#include "database/vault_startup.h"
#include "runtime/dispatcher.h"
#include "services/service_locator.h"
#include "storage/db_key.h"

namespace {

using namespace lw;

int usage() {
    std::cerr << "usage: lw-catalogue read FILE [--package DESCRIPTOR.lwasset]\n"
                 "       lw-catalogue list DBFILE [--key K1,K2,...]\n";
    return 2;
}

// Runs the event loop until the task is done; the stores finish when called, the secure
// store needs the loop.
template <class T>
T await(Task<T> task) {
    while (!task.isDone()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        Dispatcher::instance().runPending();
    }
    return task.result();
}

std::string errorText(const std::exception& error) {
    if (const auto* text = dynamic_cast<const TextException*>(&error)) {
        return text->toString();
    }
    return error.what();
}

int readAlias(const std::string& file, const std::optional<std::string>& packageFile) {
    std::optional<AliasDescriptorPackage> package;
    if (packageFile) {
        const AssetDescriptorReading reading = readAssetDescriptorFile(*packageFile);
        if (!reading.meta) {
            std::cerr << reading.error.value_or("The package descriptor has no meta block") << "\n";
            return 1;
        }
        package = AliasDescriptorPackage::fromMetaBlock(*reading.meta);
    }
    try {
        std::cout << AliasDescriptor::readFile(file, package).toJson().dump(2) << "\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << errorText(error) << "\n";
        return 1;
    }
}

int readAsset(const std::string& file) {
    const AssetDescriptorReading reading = readAssetDescriptorFile(file);
    if (reading.error) {
        std::cerr << *reading.error << "\n";
        return 1;
    }
    if (reading.meta) {
        std::cout << "meta: " << reading.meta->toJson().dump() << "\n";
    }
    if (reading.metaType) {
        std::cout << "metaType: " << reading.metaType->toJson().dump() << "\n";
    }
    if (reading.asset) {
        std::cout << AssetVariantTypes::name(reading.asset->getAssetVariantType()) << ": "
                  << assetVariantMap(*reading.asset).dump(2) << "\n";
    }
    return 0;
}

std::vector<std::string> pagePaths(const Alias& alias) {
    std::vector<std::string> paths;
    const std::string id = alias.av()->uuid() ? alias.av()->uuid()->text() : std::string();
    try {
        switch (alias.av()->getAssetVariantType()) {
            case AssetVariantType::local:
                for (const VyxPageLocation& page : await(VaultLocalAssetDataProvider().getPageLocations(id))) {
                    paths.push_back(page.uuid.toString() + "  " + page.path);
                }
                break;
            case AssetVariantType::sound:
                for (const VyxPageLocation& page : await(VaultSoundAssetDataProvider().getPageLocations(id))) {
                    paths.push_back(page.uuid.toString() + "  " + page.path);
                }
                break;
            case AssetVariantType::global: {
                const VyxPageLocation page = await(VaultGlobalAssetDataProvider().getPageLocation(id));
                paths.push_back(page.uuid.toString() + "  " + page.path);
            }
            default: break;
        }
    } catch (const std::exception& error) {
        paths.push_back("(no page: " + errorText(error) + ")");
    }
    return paths;
}

int list(const std::string& file, const std::optional<std::string>& keyText) {
    if (!std::filesystem::is_regular_file(file)) {
        std::cerr << "No database file at " << file << "\n";
        return 1;
    }
    std::string copy;
    try {
        std::vector<int> key;
        if (keyText) {
            key = DbKeySetting::parse(*keyText);
        } else {
            std::shared_ptr<ILWSIH> sih = await(getSIH());
            key = DbKeySetting::parse(sih->getSync(LWSIKey::DbKey));
        }
        QTemporaryDir copyFolder;
        copy = copyFolder.path().toStdString() + "/inspected.vault";
        std::filesystem::copy_file(file, copy);

        VaultConfiguration config;
        config.schemas = VaultStartup::latestSchemaList();
        config.path = copy;
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = key;
        std::shared_ptr<Vault> vault = Vault::open(config);
        ServiceLocator::instance().registerSingleton<Vault>(vault);

        VaultAliasDataProvider aliases;
        for (const Alias& alias : await(aliases.listAll())) {
            const AliasModel& model = alias.model();
            std::cout << model.aliasProductionCode() << "  \"" << model.name() << "\"  "
                      << model.assetTypeAsString().value_or("?") << (model.aliasIsPrivate() ? "  private" : "") << "\n"
                      << "    variant " << alias.av()->toString() << "\n";
            for (const std::string& path : pagePaths(alias)) {
                std::cout << "    page " << path << "\n";
            }
        }
        for (const Alias& alias : aliases.getUnlinkedAliases()) {
            std::cout << "unlinked " << alias.model().aliasProductionCode() << "  \"" << alias.model().name() << "\"\n";
        }
        vault->close();
        ServiceLocator::instance().reset();
        return 0;
    } catch (const std::exception& error) {
        // The copy is ours; the person asked about their file.
        std::string text = errorText(error);
        if (!copy.empty()) {
            for (auto at = text.find(copy); at != std::string::npos; at = text.find(copy, at + file.size())) {
                text.replace(at, copy.size(), file);
            }
        }
        std::cerr << text << "\n";
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2) {
        return usage();
    }
    std::optional<std::string> option;
    if (args.size() == 4) {
        option = args[3];
    } else if (args.size() != 2) {
        return usage();
    }
    if (args[0] == "read") {
        if (option && args[2] != "--package") {
            return usage();
        }
        if (AliasDescriptor::isDescriptorFileName(args[1])) {
            return readAlias(args[1], option);
        }
        return option ? usage() : readAsset(args[1]);
    }
    if (args[0] == "list") {
        if (option && args[2] != "--key") {
            return usage();
        }
        return list(args[1], option);
    }
    return usage();
}
