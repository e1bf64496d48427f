// Measures content installation and prints wall time and peak memory (getrusage):
//   extract   unpacks packages of 50 and 200 MB of incompressible data, each in a child
//             process, so the peak memory of one size is not hidden by another's; the
//             extractor's memory must not grow with the package
//   universe  installs the whole demo universe (written by the content generator) through
//             the install state holder on a fresh database
// Usage: lw_content_install_measure [extract|universe|all] [work folder]

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "catalogue/loc_sit_music_map_data_provider.h"
#include "content/content_install_service_factory.h"
#include "content/file_extractor.h"
#include "content/install_bloc.h"
#include "database/vault_startup.h"
#include "presets/universe_service.h"
#include "runtime/dispatcher.h"
#include "services/logger.h"
#include "services/service_locator.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Entries of pseudo-random bytes, produced while compressing.
void writeRandomPackage(const fs::path& path, std::uint64_t totalBytes) {
    // State of one archive entry, handed to the callback as its user pointer. done counts the
    // bytes delivered since the last open and stays at or below size.
    struct Random {
        std::uint64_t size = 0;
        std::uint64_t done = 0;
        std::mt19937_64 generator{42};
    };
    // Implements libzip's source protocol, so that an entry's bytes are made in libzip's own
    // buffer as it asks for them and no package is ever held in memory. It captures nothing, which
    // lets it convert to the plain function pointer libzip takes.
    static auto callback = [](void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) -> zip_int64_t {
        auto* random = static_cast<Random*>(state);
        switch (command) {
            case ZIP_SOURCE_OPEN: random->done = 0; return 0;
            case ZIP_SOURCE_READ: {
                // Rounds down to whole 8 byte words, because the generator yields 64 bits at a
                // time. With 12 bytes left, n is 8; with 4 left it is 0, which libzip reads as the
                // end. Sizes must therefore be multiples of 8, as 50 MB / 4 = 13,107,200 is.
                const zip_uint64_t n = std::min<zip_uint64_t>(length, random->size - random->done) & ~7ull;
                auto* words = static_cast<std::uint64_t*>(data);
                for (zip_uint64_t i = 0; i < n / 8; ++i) words[i] = random->generator();
                random->done += n;
                return static_cast<zip_int64_t>(n);
            }
            case ZIP_SOURCE_CLOSE: return 0;
            case ZIP_SOURCE_STAT: {
                auto* stat = static_cast<zip_stat_t*>(data);
                zip_stat_init(stat);
                stat->size = random->size;
                // libzip heeds only the fields flagged in valid, so the size counts only once this
                // bit is set.
                stat->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
            // Nothing to release: the state belongs to the sources vector in the enclosing
            // function.
            case ZIP_SOURCE_FREE: return 0;
            case ZIP_SOURCE_SUPPORTS:
                // The list of commands ends with -1. Seeking is not offered, so libzip reads the
                // source from front to back.
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            default: return -1;
        }
    };
    constexpr int kEntries = 4;
    // Sized once and not grown afterwards, because the archive keeps pointers to the elements
    // until zip_close has read them.
    std::vector<Random> sources(kEntries);
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (int i = 0; i < kEntries; ++i) {
        sources[i].size = totalBytes / kEntries;
        // A different seed for each entry, 1 to 4, replaces the default 42, so the entries differ
        // from each other but repeat from run to run.
        sources[i].generator.seed(static_cast<std::uint64_t>(i) + 1);
        zip_source_t* source = zip_source_function(archive, +callback, &sources[i]);
        const std::string name = i == 0 ? "big.lwasset" : "bank" + std::to_string(i) + ".vyxb";
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
        // Stored without compression, since random bytes would not shrink. The package stays about
        // as large as its nominal size, and extraction does no inflating.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // The entries are generated and written here, not when they were added, so this is where the
    // callback runs and where a full disk would show.
    if (zip_close(archive) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Runs `work` in a child process; prints its wall time and peak resident memory.
template <class Work>
void measureInChild(const char* label, Work work) {
    // Taken before the fork, so the time includes creating the child and waiting for its end.
    const auto started = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        work();
        // Leaves without destructors, exit handlers or flushing stdio. Otherwise the child could
        // print the parent's buffered output a second time and remove the temporary folder that
        // the parent still uses.
        std::_Exit(0);
    }
    int status = 0;
    rusage usage{};
    // Returns the usage of this child alone, whereas RUSAGE_CHILDREN would give the largest peak
    // among all children waited for so far.
    wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // Linux reports ru_maxrss in kilobytes, so 51200 prints as 50.0 MB. An exception that escapes
    // the work ends the child by a signal and shows as FAILED.
    std::printf("%-32s %8.3f s   peak RSS %7.1f MB   %s\n", label, seconds, usage.ru_maxrss / 1024.0,
                WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "ok" : "FAILED");
}

void measureExtraction(const fs::path& work) {
    // An empty child shows the time and memory that the fork itself costs, to be set against the
    // extraction figures.
    measureInChild("baseline (process, no work)", [] {});
    for (const std::uint64_t megabytes : {50ull, 200ull}) {
        const fs::path zip = work / ("package_" + std::to_string(megabytes) + ".zip");
        // Written by the parent before the child starts, so producing the package is not in the
        // measurement. The shift turns megabytes into bytes: 50 << 20 is 52,428,800.
        writeRandomPackage(zip, megabytes << 20);
        const fs::path target = work / ("out_" + std::to_string(megabytes));
        const std::string label = "extract " + std::to_string(megabytes) + " MB package";
        measureInChild(label.c_str(), [&] { lw::FileExtractor().extractBlocking(zip, target); });
        fs::remove_all(target);
        fs::remove(zip);
    }
}

// Serves both Qt's event queue and the dispatcher in turn until done() holds or five minutes have
// passed. The condition is asked once more at the end, so work that finishes just at the limit
// still counts as success.
template <class Done>
bool pump(Done done) {
    const auto limit = Clock::now() + std::chrono::minutes(5);
    while (!done() && Clock::now() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        lw::Dispatcher::instance().runPending();
    }
    return done();
}

// Wires up the stores and services by hand, turns each package of the catalogue into a candidate
// that looks already downloaded, hands them to the bloc in one event and pumps until it reports
// completion. A failure ends the whole process with status 1.
void installUniverse(const fs::path& work, const fs::path& universe) {
    using namespace lw;
    std::ifstream in(universe / "catalogue.json");
    const OrderedJson catalogue = OrderedJson::parse(in);
    VaultConfiguration config;
    config.schemas = VaultStartup::latestSchemaList();
    config.path = (work / "bench.vault").string();
    config.schemaVersion = VaultStartup::latestValidSchemaVersion;
    config.encryptionKey = {1, 2, 3};
    auto vault = Vault::open(config);
    // Registered before the stores are built, as none of them is given the vault directly.
    ServiceLocator::instance().registerSingleton<Vault>(vault);
    auto aliasStore = std::make_shared<VaultAliasDataProvider>();
    auto repository = std::make_shared<AliasRepository>(aliasStore);
    ContentInstallDependencies deps;
    deps.globalStore = std::make_shared<VaultGlobalAssetDataProvider>();
    deps.localStore = std::make_shared<VaultLocalAssetDataProvider>();
    deps.soundStore = std::make_shared<VaultSoundAssetDataProvider>();
    deps.musicStore = std::make_shared<VaultMusicAssetDataProvider>();
    deps.skinStore = std::make_shared<VaultSkinAssetDataProvider>();
    deps.presetStore = std::make_shared<VaultPresetDataDataprovider>();
    deps.configurationStore = std::make_shared<VaultConfigurationDataProvider>();
    deps.universeStore = std::make_shared<VaultUniverseDataProvider>();
    deps.mapAssetStore = std::make_shared<LocSitMusicMapAssetDataProvider>(
        std::vector<LocSitMusicMapAsset>{}, std::make_shared<LocSitMapAliasStoreLinks>(aliasStore));
    deps.mapEntryStore = std::make_shared<VaultLocSitMusicDataProvider>();
    // Takes the stores as they are at this point, so the assignments to deps above must come
    // first.
    AliasFactoryStores stores{deps.globalStore,        deps.localStore,    deps.soundStore,
                              deps.musicStore,         deps.skinStore,     deps.presetStore,
                              deps.configurationStore, deps.mapAssetStore, deps.universeStore};
    deps.assetFileManager = std::make_shared<AssetFileManager>(work / "content");
    auto aliasService = std::make_shared<AliasService>(std::make_shared<AliasFactory>(stores), repository,
                                                       deps.assetFileManager, repository);
    deps.aliasService = aliasService;
    deps.aliasRepository = repository;
    deps.extractionRoot = work / "lw_temp";
    // Called only once deps is complete, including the alias service and repository, which
    // themselves need the stores and file manager.
    auto service = ContentInstallServiceFactory::createDownloadContentInstallService(deps);
    auto universes = std::make_shared<UniverseService>(deps.presetStore, deps.universeStore,
                                                       std::make_shared<UniverseRepository>(deps.universeStore));
    auto bloc =
        std::make_shared<InstallBloc>(aliasService, service, service, universes,
                                      std::make_shared<UserPresetFileManager>(work / "presets"), work / "shared");
    std::vector<InstallCandidatePtr> candidates;
    fs::create_directories(work / "download");
    for (const OrderedJson& p : catalogue.at("packages")) {
        auto candidate = std::make_shared<DownloadedInstallCandidate>();
        candidate->filePath = work / "download" / p.at("hash").get<std::string>();
        // Each package is copied under its hash, leaving the generated universe untouched.
        // copy_file throws if the target exists, so hashes must be unique and the download folder
        // must not hold them yet.
        fs::copy_file(universe / p.at("file").get<std::string>(), candidate->filePath);
        // Only the first alias of a package is used; a package with an empty alias list makes
        // at(0) throw.
        const OrderedJson& alias = p.at("aliases").at(0);
        AliasModel::Named named;
        named.vornAssetVariantId = p.at("assetVariantId").get<std::int64_t>();
        named.assetTypeAsString = p.at("assetType").get<std::string>();
        candidate->aliasModel =
            AliasModel(p.at("productionCode").get<std::string>(), alias.at("name").get<std::string>(), std::nullopt,
                       alias.at("tags").get<std::vector<std::string>>(), named);
        candidate->downloadLink =
            AssetVariantDownloadLink{named.vornAssetVariantId.value(), p.at("productionCode").get<std::string>(), "",
                                     p.at("hash").get<std::string>()};
        candidates.push_back(candidate);
    }
    bloc->add(AddInstallCandidatesEvent(candidates, true));
    // The completed phase alone is not taken as success: the tasks are counted below, and each
    // candidate must have ended as InstallCompleted.
    const bool ok = pump([&] { return bloc->state()->phase() == InstallPhase::completed; });
    std::size_t completed = 0;
    for (const auto& [candidate, task] : bloc->state()->tasks) {
        completed += std::holds_alternative<InstallCompleted>(task) ? 1 : 0;
    }
    std::printf("  %zu of %zu packages installed\n", completed, candidates.size());
    std::fflush(stdout);
    if (!ok || completed != candidates.size()) {
        std::fprintf(stderr, "install failed\n");
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "all";
    QTemporaryDir temporary;
    // A folder named on the command line is kept, while the temporary one is removed when main
    // returns.
    const fs::path work = argc > 2 ? fs::path(argv[2]) : fs::path(temporary.path().toStdString());
    fs::create_directories(work);
    if (mode == "extract" || mode == "all") {
        // Runs before the universe part, so its forks happen before that part starts the event
        // loop work and worker pool in this process.
        measureExtraction(work);
    }
    if (mode == "universe" || mode == "all") {
        const fs::path universe = work / "universe";
        // A generator that cannot be started or crashes gives a negative result, so the comparison
        // with 0 catches that as well as a failing exit code.
        if (QProcess::execute(LW_CONTENT_GENERATOR, {"--no-check", QString::fromStdString(universe.string())}) != 0) {
            std::fprintf(stderr, "content generator failed\n");
            return 1;
        }
        // In this process: the event loop and the worker pool do not survive a fork.
        const auto started = Clock::now();
        installUniverse(work / "install", universe);
        rusage usage{};
        // The peak covers the process since its start, so in mode "all" it also includes writing
        // the packages for the extraction part.
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%-32s %8.3f s   peak RSS %7.1f MB\n", "install demo universe",
                    std::chrono::duration<double>(Clock::now() - started).count(), usage.ru_maxrss / 1024.0);
    }
    return 0;
}
