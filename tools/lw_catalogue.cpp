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
//   lw-catalogue healthcheck DBFILE CONTENTFOLDER [--key K1,K2,...]
//       Runs the whole-database health check over a copy of the database and the content
//       folder, lets the doctor treat what it can (in the copy only) and prints every
//       check's state with its problems, the remedies and the outcome. Exits with 1 when
//       the outcome is failed.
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
#include "catalogue/loc_sit_music_map_data_provider.h"
#include "catalogue/loc_sit_music_repository.h"
#include "catalogue/universe_repository.h"
#include "content/asset_integrity_service.h"
#include "content/file_managers.h"
#include "database/vault_startup.h"
#include "presets/alias_service.h"
#include "runtime/dispatcher.h"
#include "runtime/event_wait.h"
#include "services/service_locator.h"
#include "storage/db_key.h"

namespace {

using namespace lw;

int usage() {
    std::cerr << "usage: lw-catalogue read FILE [--package DESCRIPTOR.lwasset]\n"
                 "       lw-catalogue list DBFILE [--key K1,K2,...]\n"
                 "       lw-catalogue healthcheck DBFILE CONTENTFOLDER [--key K1,K2,...]\n";
    return 2;
}

// Runs the event loop until the task is done; the stores finish when called, the secure
// store needs the loop.
template <class T>
T await(Task<T> task) {
    while (!task.isDone()) {
        waitForEvents();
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

// Opens a copy of the database in `copyFolder` and registers it; `copy` names the copy.
std::shared_ptr<Vault> openCopy(const std::string& file, const std::optional<std::string>& keyText,
                                const QTemporaryDir& copyFolder, std::string& copy) {
    std::vector<int> key;
    if (keyText) {
        key = DbKeySetting::parse(*keyText);
    } else {
        std::shared_ptr<ILWSIH> sih = await(getSIH());
        key = DbKeySetting::parse(sih->getSync(LWSIKey::DbKey));
    }
    copy = copyFolder.path().toStdString() + "/inspected.vault";
    std::filesystem::copy_file(file, copy);

    VaultConfiguration config;
    config.schemas = VaultStartup::latestSchemaList();
    config.path = copy;
    config.schemaVersion = VaultStartup::latestValidSchemaVersion;
    config.encryptionKey = key;
    std::shared_ptr<Vault> vault = Vault::open(config);
    ServiceLocator::instance().registerSingleton<Vault>(vault);
    return vault;
}

// The error text with the copy's path put back to the file the person named.
std::string aboutTheirFile(const std::exception& error, const std::string& copy, const std::string& file) {
    std::string text = errorText(error);
    if (!copy.empty()) {
        for (auto at = text.find(copy); at != std::string::npos; at = text.find(copy, at + file.size())) {
            text.replace(at, copy.size(), file);
        }
    }
    return text;
}

int list(const std::string& file, const std::optional<std::string>& keyText) {
    if (!std::filesystem::is_regular_file(file)) {
        std::cerr << "No database file at " << file << "\n";
        return 1;
    }
    std::string copy;
    try {
        QTemporaryDir copyFolder;
        std::shared_ptr<Vault> vault = openCopy(file, keyText, copyFolder, copy);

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
        std::cerr << aboutTheirFile(error, copy, file) << "\n";
        return 1;
    }
}

std::string indented(const std::string& text, const std::string& indent) {
    std::string out = indent;
    for (const char c : text) {
        out += c;
        if (c == '\n') {
            out += indent;
        }
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) {
        out.pop_back();
    }
    return out;
}

void printReport(const LWHealthCheckResults& results, LWAssetIntegrityServiceResult& outcome) {
    for (const LWHealthCheckResultPtr& result : results.results()) {
        std::cout << toString(result->check()->instanceType()) << ": " << displayName(result->state()) << "\n";
        if (result->exception()) {
            std::cout << "    exception: " << result->exception()->toString() << "\n";
        }
        for (const LWHealthProblemPtr& problem : result->problems()) {
            std::cout << "  - " << toString(problem->id()) << (problem->fixProblem() ? " (fixable)" : "") << "\n";
            if (!problem->note().empty()) {
                std::cout << indented(problem->note(), "      ") << "\n";
            }
            if (problem->diagnosticData()) {
                std::cout << "      " << problem->diagnosticData()->toString() << "\n";
            }
        }
    }
    if (!outcome.remedyResults.empty()) {
        std::cout << "Remedies:\n";
        for (const LWRemedyResult& remedy : outcome.remedyResults) {
            std::cout << "  - " << toString(remedy.problem->id()) << ": "
                      << (remedy.status == LWRemedyResultStatus::resolved ? "resolved" : "unresolved");
            for (const std::string& message : remedy.messages) {
                std::cout << " " << message;
            }
            std::cout << "\n";
        }
    }
    const LWIHealthCheckResultState state = outcome.getResult();
    std::cout << "Outcome: " << displayName(state) << " (" << outcome.getShortString() << ")\n";
}

int healthCheck(const std::string& file, const std::string& contentFolder, const std::optional<std::string>& keyText) {
    if (!std::filesystem::is_regular_file(file)) {
        std::cerr << "No database file at " << file << "\n";
        return 1;
    }
    if (!std::filesystem::is_directory(contentFolder)) {
        std::cerr << "No content folder at " << contentFolder << "\n";
        return 1;
    }
    std::string copy;
    try {
        QTemporaryDir copyFolder;
        std::shared_ptr<Vault> vault = openCopy(file, keyText, copyFolder, copy);
        auto aliasStore = std::make_shared<VaultAliasDataProvider>();
        auto repository = std::make_shared<AliasRepository>(aliasStore);
        AliasFactoryStores stores;
        stores.ambience = std::make_shared<VaultGlobalAssetDataProvider>();
        stores.location = std::make_shared<VaultLocalAssetDataProvider>();
        stores.sound = std::make_shared<VaultSoundAssetDataProvider>();
        stores.music = std::make_shared<VaultMusicAssetDataProvider>();
        stores.skin = std::make_shared<VaultSkinAssetDataProvider>();
        stores.preset = std::make_shared<VaultPresetDataDataprovider>();
        stores.configuration = std::make_shared<VaultConfigurationDataProvider>();
        stores.universe = std::make_shared<VaultUniverseDataProvider>();
        stores.musicMap = std::make_shared<LocSitMusicMapAssetDataProvider>(
            std::vector<LocSitMusicMapAsset>{}, std::make_shared<LocSitMapAliasStoreLinks>(aliasStore));
        auto factory = std::make_shared<AliasFactory>(stores);
        auto files = std::make_shared<AssetFileManager>(contentFolder);
        auto aliasService = std::make_shared<AliasService>(factory, repository, files, repository);
        auto musicMaps = std::make_shared<LocSitMusicRepository>(std::make_shared<VaultLocSitMusicDataProvider>());
        auto provider =
            std::make_shared<LWHealthCheckDataProvider>(repository, aliasService, factory, musicMaps, contentFolder);
        std::shared_ptr<LWHealthCheckManager> manager = LWHealthCheckFactory::create(provider, false);
        std::shared_ptr<LWDoctor> doctor = LWDoctorFactory::create(provider, false);

        LWAssetIntegrityServiceResult outcome;
        const LWHealthCheckResults results = await(
            manager->check(std::make_shared<const LWHealthCheckInput>(LWIHealthCheckType::databaseIntegrityCheck)));
        outcome.results.push_back(results);
        if (results.anyFailed()) {
            outcome.remedyResults = await(doctor->resolve(results));
        }
        printReport(results, outcome);
        const bool passed = outcome.getResult() == LWIHealthCheckResultState::passed;
        vault->close();
        ServiceLocator::instance().reset();
        return passed ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << aboutTheirFile(error, copy, file) << "\n";
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "healthcheck") {
        if (args.size() == 3) {
            return healthCheck(args[1], args[2], std::nullopt);
        }
        if (args.size() == 5 && args[3] == "--key") {
            return healthCheck(args[1], args[2], args[4]);
        }
        return usage();
    }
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
