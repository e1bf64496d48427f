// The private import over the generated demo universe: every package lands as private
// content with its aliases linked, and the guard keeps public content from being broken.

#include <gtest/gtest.h>

#include "content/db_integrity_checks.h"
#include "content/file_extractor.h"
#include "content/lw_file_utils.h"
#include "content/private_import.h"
#include "content_install_fixture.h"
#include "services/json_document.h"

namespace lw::test {
namespace {

// Runs the private import against real packages in a folder under home and compares its report
// with what the asset stores, the alias repository and the content folder hold afterwards. A test
// first fills privateFolder, with whole packages or with repacked and edited ones, in some cases
// after installing the same content publicly through the bloc. It then calls runImport, which
// hands deps and that folder to importPrivateFolder and returns the report. The public install has
// to come before the import, since the tests that use it are about private content meeting what is
// already there.
class PrivateImportIntegration : public ContentInstallFixture {
protected:
    void SetUp() override {
        // The base fixture is set up first, because the private folder is then placed below its
        // home.
        ContentInstallFixture::SetUp();
        privateFolder = fs::path(home) / "private_install";
        fs::create_directories(privateFolder);
    }

    // Copies the zip under its own file name, into the private folder itself when subFolder is
    // empty. An existing file of that name is overwritten, so calling this after repackWithout for
    // the same package would undo the repacking.
    void dropIntoPrivateFolder(const ContentDemoPackage& p, const std::string& subFolder = {}) {
        const fs::path target = subFolder.empty() ? privateFolder : privateFolder / subFolder;
        fs::create_directories(target);
        fs::copy_file(p.zip, target / p.zip.filename(), fs::copy_options::overwrite_existing);
    }

    // The package packed again without the files `drop` selects, after `edit` changed the
    // unpacked folder.
    fs::path repackWithout(const ContentDemoPackage& p, const std::function<bool(const fs::path&)>& drop,
                           const std::function<void(const fs::path&)>& edit = {}) {
        // Unpacked beside the private folder, not in it, so that the import's scan does not meet
        // the loose files as well as the new zip.
        const fs::path folder = fs::path(home) / "repack" / p.asset;
        FileExtractor().extractBlocking(p.zip, folder);
        // The edit runs before the files are listed, so files it adds or changes reach the new
        // zip. The default edit is an empty std::function, and calling that would throw, hence the
        // check.
        if (edit) {
            edit(folder);
        }
        std::vector<ContentZipEntry> entries;
        for (const fs::path& file : containerFiles(folder)) {
            if (drop(file)) {
                continue;
            }
            std::ifstream in(file, std::ios::binary);
            std::stringstream data;
            data << in.rdbuf();
            // Entries carry the bare file name: a file from a sub folder of the package would land
            // at the top of the new zip.
            entries.push_back({file.filename().string(), data.str()});
        }
        // The new zip keeps the original's file name, which lets tests compare a failed path with
        // p.zip.filename().
        const fs::path zip = privateFolder / p.zip.filename();
        contentWriteZip(zip, entries);
        return zip;
    }

    // Without a progress vector the callback stays empty and the import gets no listener.
    PrivateImportReport runImport(std::vector<PrivateImportProgress>* progress = nullptr) {
        PrivateImportProgressCallback callback;
        if (progress != nullptr) {
            // The pointer is captured by value and the vector belongs to the caller, so the vector
            // has to outlive the import.
            callback = [progress](const PrivateImportProgress& p) { progress->push_back(p); };
        }
        return done(importPrivateFolder(deps, privateFolder, callback));
    }

    // Every file of the pass imported and the pass finished, or each failure named.
    static void expectNothingFailed(const PrivateImportReport& report) {
        // ADD_FAILURE does not stop the test, so each failed file is listed with its error, and
        // the finish error is checked after them.
        for (const auto& [path, error] : report.failed) {
            ADD_FAILURE() << path << ": " << error;
        }
        EXPECT_FALSE(report.finishError.has_value()) << report.finishError.value_or("");
    }

    // Takes the package through the bloc as a normal install: candidates are added, the phase
    // reaches completed, and FinishInstallationEvent brings it back to idle. Waiting for idle
    // keeps the public install from overlapping with the private import that follows. An ASSERT
    // that fails here leaves this helper but not the calling test, which is why several callers
    // check the stored public asset again.
    void installPublicly(const ContentDemoPackage& p) {
        makeBloc();
        bloc->add(AddInstallCandidatesEvent({candidateOf(p)}, true));
        ASSERT_TRUE(settle([&] { return bloc->state()->phase() == InstallPhase::completed; }));
        bloc->add(FinishInstallationEvent());
        ASSERT_TRUE(settle([&] { return bloc->state()->phase() == InstallPhase::idle; }));
    }

    fs::path privateFolder;
};

TEST_F(PrivateImportIntegration, DemoUniverseDroppedIntoThePrivateFolderInstallsEveryPackage) {
    for (const ContentDemoPackage& p : s_packages) {
        dropIntoPrivateFolder(p);
    }
    std::vector<PrivateImportProgress> progress;
    const PrivateImportReport report = runImport(&progress);

    expectNothingFailed(report);
    EXPECT_EQ(report.total, s_packages.size());
    EXPECT_EQ(report.imported.size(), s_packages.size());
    ASSERT_FALSE(progress.empty());
    // The last progress report has to say that all is done: finished and total both equal the
    // number of packages dropped.
    EXPECT_EQ(progress.back().finished, s_packages.size());
    EXPECT_EQ(progress.back().total, s_packages.size());

    // Playable kinds: private id "<id>-p", no backend identity, files in private/<id>-p.
    std::map<std::string, std::shared_ptr<const AssetVariant>> installed;
    // The five stores are gathered into one map keyed by asset name, so that each package can be
    // looked up below without knowing which store took it.
    for (const GlobalAsset& a : done(deps.globalStore->getAllGlobalAssets())) {
        installed[*a.assetName()] = std::make_shared<GlobalAsset>(a);
    }
    for (const LocalAsset& a : done(deps.localStore->getAllLocalAssets())) {
        installed[*a.assetName()] = std::make_shared<LocalAsset>(a);
    }
    for (const MusicAsset& a : done(deps.musicStore->getAllMusicAssets())) {
        installed[*a.assetName()] = std::make_shared<MusicAsset>(a);
    }
    for (const SoundAsset& a : done(deps.soundStore->getAllSoundAssets())) {
        installed[*a.assetName()] = std::make_shared<SoundAsset>(a);
    }
    for (const SkinAsset& a : done(deps.skinStore->getAllSkinAssets())) {
        installed[*a.assetName()] = std::make_shared<SkinAsset>(a);
    }
    std::size_t playable = 0;
    std::set<std::string> expectedAliases;
    for (const ContentDemoPackage& p : s_packages) {
        // Universe and LWConfig packages bring no alias. Codes of all other kinds are noted here,
        // before the check for playable kinds skips some of them, so that the aliases of the
        // skipped kinds are still expected.
        if (p.kind != "Universe" && p.kind != "LWConfig") {
            expectedAliases.insert(p.productionCode);
        }
        if (p.kind != "Location" && p.kind != "Global" && p.kind != "Music" && p.kind != "Sound" && p.kind != "Skin") {
            continue;
        }
        ++playable;
        // The count has to be asserted before the lookup: operator[] would add a null pointer for
        // a missing name, and the next line would dereference it.
        ASSERT_TRUE(installed.count(p.asset)) << p.asset;
        const AssetVariant& variant = *installed[p.asset];
        const std::string id = variant.uuid()->text();
        // Compares the last two characters: for "abc-p" the size is 5, substr(3) gives "-p". An id
        // of two characters or fewer is compared whole, which keeps size() - 2 from wrapping
        // around.
        EXPECT_EQ(id.size() > 2 ? id.substr(id.size() - 2) : id, "-p") << p.asset;
        EXPECT_FALSE(variant.vornAssetVariantId().has_value()) << p.asset;
        EXPECT_EQ(variant.vornAssetVariantProductionCode(), p.productionCode) << p.asset;
        const fs::path folder = content / "private" / id;
        ASSERT_TRUE(fs::is_directory(folder)) << p.asset;
        // The files must be in private/<id> and not also directly under content, where public
        // variants have their folders.
        EXPECT_FALSE(fs::exists(content / id)) << p.asset;
        if (p.kind != "Skin") {
            EXPECT_TRUE(fs::exists(folder / (p.asset + ".vyxmodel"))) << p.asset;
        }
        // The substring ".lwa" matches both ".lwasset" and ".lwalias", so this one check shows
        // that neither descriptor was copied along with the asset's files.
        for (const std::string& file : contentTreeOf(folder)) {
            EXPECT_EQ(file.find(".lwa"), std::string::npos) << p.asset << ": " << file;
        }
    }
    // Each playable package was found by name above, so equal counts mean that the stores hold no
    // asset beyond the packages.
    EXPECT_EQ(installed.size(), playable);

    const std::vector<PresetData> presets = done(deps.presetStore->getAllPresets());
    ASSERT_EQ(presets.size(), 2u);
    for (const PresetData& preset : presets) {
        // Factory presets of the universe they came with: they show under it.
        EXPECT_EQ(preset.tags().asKeyValueList(), (std::vector<std::string>{"category=Factory", "universe=Demo"}));
        EXPECT_TRUE(preset.vornAssetVariantProductionCode().has_value());
    }
    const std::vector<Universe> universes = done(deps.universeStore->listAll());
    ASSERT_EQ(universes.size(), 1u);
    EXPECT_EQ(universes[0].tag(), "Demo");
    EXPECT_EQ(done(deps.configurationStore->readAll()).size(), 1u);
    EXPECT_FALSE(done(deps.mapEntryStore->getAll()).empty());

    // Every alias the packages bring is linked and private.
    std::set<std::string> linked;
    for (const Alias& alias : done(repository->getAllAliases())) {
        EXPECT_TRUE(alias.model().aliasIsPrivate()) << alias.toString();
        EXPECT_TRUE(alias.av() != nullptr) << alias.toString();
        linked.insert(alias.model().aliasProductionCode());
    }
    // Comparing whole sets catches both directions: an alias that was not created and an alias
    // that no package brought.
    EXPECT_EQ(linked, expectedAliases);
    EXPECT_EQ(report.installedAliasModels.size(), expectedAliases.size());
    EXPECT_TRUE(aliasService->importedOwnedAliasModels().empty());
}

// What a kill late in an import leaves: every package stored, the music maps merged, but
// only some aliases linked, and the import's journal in the folder. The health check sees
// the variants that lost their aliases; the next start imports the journal's files again
// and the catalogue is whole.
TEST_F(PrivateImportIntegration, AnImportCutOffBeforeItsAliasesIsSeenAndFinishedFromItsJournal) {
    for (const ContentDemoPackage& p : s_packages) {
        dropIntoPrivateFolder(p);
    }
    // A complete import runs first and the interruption is then staged by hand: some aliases are
    // deleted again and a journal is written as if the import had not ended.
    ASSERT_TRUE(runImport().succeeded());
    const std::vector<Alias> complete = done(repository->getAllAliases());
    std::vector<std::string> cutOff;
    for (const Alias& alias : complete) {
        // Takes up to 13 aliases, and just those that link a variant: the health check below
        // counts variants without an alias, so deleting an alias that links none would make the
        // two counts differ.
        if (alias.av() != nullptr && cutOff.size() < 13) cutOff.push_back(alias.model().aliasProductionCode());
    }
    done(repository->bulkDelete(cutOff));
    PrivateImportJournal journal;
    for (const ContentDemoPackage& p : s_packages) {
        journal.candidates.push_back(privateFolder / p.zip.filename());
    }
    // This file was never in the folder. A journal may name a file that has gone since, and
    // finishing the import must pass over it: the report below counts s_packages.size() imports,
    // one fewer than the journal's entries.
    journal.candidates.push_back(privateFolder / "removed-since.zip");
    done(PrivateImportJournal::write(PrivateImportJournal::fileIn(privateFolder), journal));

    auto provider =
        std::make_shared<LWHealthCheckDataProvider>(repository, aliasService, deps.aliasFactory, nullptr, content);
    auto linking = std::make_shared<LWDBIntegrityCheckAliasAssetVariant>(provider);
    const auto input = std::make_shared<const LWHealthCheckInput>(LWIHealthCheckType::databaseIntegrityCheck);
    // The repository was changed directly just now, so the helper's alias cache is emptied before
    // the check. The same is done before the second check, after the import has put the aliases
    // back.
    HealthCheckHelper::clearAliasCache();
    const LWHealthCheckResultPtr found = done(linking->check(input));
    std::size_t missing = 0;
    for (const LWHealthProblemPtr& problem : found->problems()) {
        EXPECT_EQ(problem->id(), LWHealthProblemId::assetVariantNotLinked);
        // Private content cannot be fetched again: reported, never deleted by a remedy.
        EXPECT_FALSE(problem->fixProblem());
        const auto* variants = dynamic_cast<const LWDiagnosticDataAssetVariantList*>(problem->diagnosticData().get());
        ASSERT_NE(variants, nullptr);
        // A problem carries a list of variants, so the sizes are added up. The total then does not
        // depend on how the variants are spread over problems.
        missing += variants->data().size();
    }
    EXPECT_EQ(found->state(), LWIHealthCheckResultState::failed);
    EXPECT_EQ(missing, cutOff.size());

    // The optional tells whether there was an import to finish. It has a value here because of the
    // journal, and none in the last call of this test, when the journal is gone.
    const std::optional<PrivateImportReport> again = done(finishInterruptedPrivateImport(deps, privateFolder));
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->succeeded()) << again->finishError.value_or("");
    EXPECT_EQ(again->imported.size(), s_packages.size());
    // Compared with the number of aliases before the cut: the deleted ones are back, and importing
    // the packages a second time added no extra ones.
    EXPECT_EQ(done(repository->getAllAliases()).size(), complete.size());
    EXPECT_FALSE(fs::exists(PrivateImportJournal::fileIn(privateFolder)));
    HealthCheckHelper::clearAliasCache();
    EXPECT_EQ(done(linking->check(input))->state(), LWIHealthCheckResultState::passed);

    // Nothing left to finish at the start after.
    EXPECT_FALSE(done(finishInterruptedPrivateImport(deps, privateFolder)).has_value());
}

// The same sound is installed publicly and then imported privately. The private copy must take its
// place completely: one sound in the store, the public folder gone, and the alias of that code
// private and linked to the new variant.
TEST_F(PrivateImportIntegration, PackageAlreadyInstalledPubliclyIsReplacedWithTheGuardsLine) {
    const ContentDemoPackage& sword = package("demo_sfx_sword_clash");
    installPublicly(sword);
    const std::vector<SoundAsset> publicSounds = done(deps.soundStore->getAllSoundAssets());
    ASSERT_EQ(publicSounds.size(), 1u);
    // Makes sure that the public sound has a backend id, as the later check that the private one
    // has none would otherwise prove nothing.
    ASSERT_TRUE(publicSounds[0].vornAssetVariantId().has_value());
    const std::string name = sword.alias.at("name").get<std::string>();

    // Placed in a sub folder, which also shows that the import looks below the top of the private
    // folder.
    dropIntoPrivateFolder(sword, "sub");
    const PrivateImportReport report = runImport();
    EXPECT_TRUE(report.succeeded());

    EXPECT_TRUE(logged("Private install overwrites alias: " + name + " (code: " + sword.productionCode + ")"));
    const std::vector<SoundAsset> sounds = done(deps.soundStore->getAllSoundAssets());
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_FALSE(sounds[0].vornAssetVariantId().has_value());
    // The private id is derived from the public one: a variant stored as "<id>" comes back as
    // "<id>-p".
    EXPECT_EQ(sounds[0].id().text(), publicSounds[0].id().text() + "-p");
    EXPECT_FALSE(fs::exists(content / publicSounds[0].id().text()));
    const std::optional<Alias> alias = done(repository->getAlias(sword.productionCode));
    ASSERT_TRUE(alias.has_value());
    EXPECT_TRUE(alias->model().aliasIsPrivate());
    ASSERT_TRUE(alias->av() != nullptr);
    EXPECT_EQ(alias->av()->uuid()->text(), sounds[0].id().text());
}

// A skin descriptor may carry a backend id of its own: such a skin is stored as public
// content under its id, where the installed public alias of the same code links. Replacing
// that alias must not take the skin just stored with it, nor leave later aliases unlinked.
TEST_F(PrivateImportIntegration, SkinWithItsOwnBackendIdKeepsWhatTheImportStoredAndLinksEveryAlias) {
    const ContentDemoPackage& night = package("demo_skin_night");
    const ContentDemoPackage& sword = package("demo_sfx_sword_clash");
    installPublicly(night);
    const std::vector<SkinAsset> publicSkins = done(deps.skinStore->getAllSkinAssets());
    ASSERT_EQ(publicSkins.size(), 1u);
    const std::string skinId = publicSkins[0].id().text();
    ASSERT_TRUE(fs::is_directory(content / skinId));

    // Nothing is dropped from the package. The edit gives the skin descriptor the backend id under
    // which the public skin is already installed.
    repackWithout(
        night, [](const fs::path&) { return false; },
        [&](const fs::path& folder) {
            for (const fs::path& file : containerFiles(folder)) {
                if (file.extension() != ".lwasset") {
                    continue;
                }
                // The descriptor is read completely before the same file is truncated. The
                // temporary stream closes at the end of its statement, so the new text is on disk
                // when the files are packed.
                OrderedJson descriptor = readJsonDocumentFile(file);
                descriptor["skin"]["vornAssetVariantId"] = night.assetVariantId;
                std::ofstream(file, std::ios::binary | std::ios::trunc) << descriptor.dump();
            }
        });
    // A second package in the same import shows that replacing the skin's public alias does not
    // keep another alias from being linked.
    dropIntoPrivateFolder(sword);
    const PrivateImportReport report = runImport();
    expectNothingFailed(report);

    const std::vector<SkinAsset> skins = done(deps.skinStore->getAllSkinAssets());
    ASSERT_EQ(skins.size(), 1u);
    // The id has no "-p" added: with its own backend id the skin stays under the public id and
    // folder, although its alias becomes private.
    EXPECT_EQ(skins[0].id().text(), skinId);
    EXPECT_EQ(skins[0].vornAssetVariantId(), night.assetVariantId);
    EXPECT_TRUE(fs::is_directory(content / skinId));
    const std::optional<Alias> skinAlias = done(repository->getAlias(night.productionCode));
    ASSERT_TRUE(skinAlias.has_value());
    EXPECT_TRUE(skinAlias->model().aliasIsPrivate());
    ASSERT_TRUE(skinAlias->av() != nullptr);
    EXPECT_EQ(skinAlias->av()->uuid()->text(), skinId);
    const std::optional<Alias> soundAlias = done(repository->getAlias(sword.productionCode));
    ASSERT_TRUE(soundAlias.has_value());
    EXPECT_TRUE(soundAlias->av() != nullptr);
    EXPECT_EQ(report.installedAliasModels.size(), 2u);
}

TEST_F(PrivateImportIntegration, PrivatePackageWithoutAliasDescriptorFailsAndTheOthersGoOn) {
    const ContentDemoPackage& knock = package("demo_sfx_door_knock");
    const ContentDemoPackage& thunder = package("demo_sfx_thunderclap");
    // Leaves the asset descriptor in and takes out each .lwalias, so the package can be read but
    // has no alias to install.
    repackWithout(knock, [](const fs::path& file) { return file.extension() == ".lwalias"; });
    dropIntoPrivateFolder(thunder);

    const PrivateImportReport report = runImport();
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0].first.filename(), knock.zip.filename());
    EXPECT_NE(report.failed[0].second.find("No .lwalias found for \"" + knock.asset +
                                           ".lwasset\" - the zip is not installed"),
              std::string::npos)
        << report.failed[0].second;
    EXPECT_EQ(report.imported.size(), 1u);
    const std::vector<SoundAsset> sounds = done(deps.soundStore->getAllSoundAssets());
    // The refused package must leave nothing in the store: the one sound there is the other
    // package's.
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(*sounds[0].assetName(), thunder.asset);
}

TEST_F(PrivateImportIntegration, PrivateMusicMapMayNotTakeAPublicAssetsProductionCode) {
    const ContentDemoPackage& sword = package("demo_sfx_sword_clash");
    installPublicly(sword);
    const ContentDemoPackage& map = package("demo_map_demo_music_map");
    repackWithout(
        map, [](const fs::path&) { return false; },
        [&](const fs::path& folder) {
            const fs::path descriptor = folder / (map.asset + ".lwasset");
            OrderedJson json;
            {
                std::ifstream in(descriptor);
                json = OrderedJson::parse(in);
            }
            // Only the asset's code is changed to that of the public sound; the map's alias
            // descriptor stays as it was. The import would therefore reuse a public asset's code
            // without taking over its alias, which the guard refuses.
            json["meta"]["productionCode"] = sword.productionCode;
            std::ofstream(descriptor, std::ios::trunc) << json.dump(2);
        });

    const PrivateImportReport report = runImport();
    ASSERT_EQ(report.failed.size(), 1u);
    const std::string name = sword.alias.at("name").get<std::string>();
    EXPECT_NE(report.failed[0].second.find(
                  "Private install reuses the asset production code of the public asset \"" + name +
                  "\" (PC:" + sword.productionCode + ") without overwriting its alias \"" + sword.productionCode +
                  "\" - give the private .lwasset its own productionCode, or take over the alias production code"),
              std::string::npos)
        << report.failed[0].second;
    // Nothing was deleted: the public sound keeps its alias.
    EXPECT_TRUE(done(repository->getAlias(sword.productionCode)).has_value());
}

TEST_F(PrivateImportIntegration, IdsAndProductionCodesThatWouldLeaveTheContentFolderAreRefused) {
    const ContentDemoPackage& knock = package("demo_sfx_door_knock");
    const ContentDemoPackage& map = package("demo_map_demo_music_map");
    const auto editDescriptor = [](const ContentDemoPackage& p, const std::function<void(OrderedJson&)>& edit) {
        // The edit is captured by value because the caller passes a temporary. The package is
        // captured by reference, which holds as long as the test's own reference to it does.
        return [&p, edit](const fs::path& folder) {
            const fs::path descriptor = folder / (p.asset + ".lwasset");
            OrderedJson json;
            {
                // The inner block closes the input stream before the same file is opened again
                // with trunc.
                std::ifstream in(descriptor);
                json = OrderedJson::parse(in);
            }
            edit(json);
            std::ofstream(descriptor, std::ios::trunc) << json.dump(2);
        };
    };
    // Used as a folder name, this id would climb out: content/private/../../escaped is a folder
    // beside content. The import must refuse it as no UUID.
    repackWithout(
        knock, [](const fs::path&) { return false; },
        editDescriptor(knock, [](OrderedJson& json) { json["sound"]["id"] = "../../escaped"; }));
    // A map's folder is named after its production code, so that code could climb the same way, to
    // mapescaped beside content.
    repackWithout(
        map, [](const fs::path&) { return false; },
        editDescriptor(map, [](OrderedJson& json) { json["meta"]["productionCode"] = "../../mapescaped"; }));

    const PrivateImportReport report = runImport();
    EXPECT_TRUE(report.imported.empty());
    ASSERT_EQ(report.failed.size(), 2u);
    std::vector<std::string> errors;
    for (const auto& failed : report.failed) {
        errors.push_back(failed.second);
    }
    // Sorted by text so that the checks do not depend on which of the two packages was tried
    // first.
    std::sort(errors.begin(), errors.end());
    EXPECT_NE(errors[0].find("cannot be converted to [UUID]"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("is not a single folder name"), std::string::npos) << errors[1];
    // Beside the content folder, and anywhere else the names could climb to.
    for (const fs::path& folder : {content.parent_path(), content, content / "private", fs::path(home)}) {
        EXPECT_FALSE(fs::exists(folder / "escaped")) << folder;
        // Private ids get "-p" added, so an escaped folder could have either name.
        EXPECT_FALSE(fs::exists(folder / "escaped-p")) << folder;
        EXPECT_FALSE(fs::exists(folder / "mapescaped")) << folder;
    }
    EXPECT_TRUE(done(deps.soundStore->getAllSoundAssets()).empty());
}

TEST_F(PrivateImportIntegration, MusicMapImportedFromAFolderLeavesTheFolderAsItWas) {
    const ContentDemoPackage& map = package("demo_map_demo_music_map");
    const fs::path folder = privateFolder / map.asset;
    FileExtractor().extractBlocking(map.zip, folder);
    const std::vector<std::string> before = contentTreeOf(folder);
    // This test drives the install service itself instead of calling importPrivateFolder, so it
    // names the private folder in deps on its own, before the service is created from them.
    deps.privateInstallFolder = std::make_shared<LocalInstallFileManager>(privateFolder);
    const std::shared_ptr<ContentInstallService> imports =
        ContentInstallServiceFactory::createImportContentInstallService(deps);
    // The second pass installs the map over itself. It has to report installed again and still
    // leave the source folder as it was.
    for (int pass = 0; pass < 2; ++pass) {
        DownloadedInstallCandidate candidate;
        candidate.filePath = folder;
        EXPECT_EQ(done(imports->movingWorker(candidate, folder)), InstallResult::installed) << pass;
        EXPECT_EQ(contentTreeOf(folder), before) << pass;
    }
    // The installed folder is looked at after the map install has been finalized, once for both
    // passes.
    done(imports->finalizeMapInstall());
    // The installed map holds the package's files and nothing made from them on the way.
    const fs::path installed = content / "private" / map.productionCode;
    ASSERT_TRUE(fs::exists(installed));
    for (const std::string& name : contentTreeOf(installed)) {
        // Each name must have an extension; a name without one would be something the package did
        // not bring.
        EXPECT_NE(fs::path(name).extension(), "") << name;
    }
}

TEST_F(PrivateImportIntegration, LooseDescriptorOfTheFolderServesThePackageThenIsSkippedAsStandalone) {
    const ContentDemoPackage& knock = package("demo_sfx_door_knock");
    const fs::path folder = fs::path(home) / "repack" / "knock_alias";
    // A folder of its own, apart from the one repackWithout unpacks into, so that the alias
    // descriptor survives for the copy below.
    FileExtractor().extractBlocking(knock.zip, folder);
    repackWithout(knock, [](const fs::path& file) { return file.extension() == ".lwalias"; });
    fs::create_directories(privateFolder / "aliases");
    fs::copy_file(folder / (knock.asset + ".lwalias"), privateFolder / "aliases" / "knock.lwalias");

    const PrivateImportReport report = runImport();
    EXPECT_TRUE(report.succeeded());
    // Two files count as imported: the zip, and the loose descriptor, which is skipped because its
    // alias came in with the zip. Skipping is no failure.
    EXPECT_EQ(report.imported.size(), 2u);
    EXPECT_TRUE(logged("Standalone .lwalias \"" + knock.productionCode + "\" was installed with its zip - skipped ("));
    EXPECT_TRUE(done(repository->getAlias(knock.productionCode)).has_value());
}

// A standalone alias descriptor of a variant installed publicly replaces the public alias of
// its code and keeps that variant, which the new alias links.
TEST_F(PrivateImportIntegration, StandaloneDescriptorReplacingThePublicAliasOfItsVariantKeepsTheVariant) {
    const ContentDemoPackage& knock = package("demo_sfx_door_knock");
    installPublicly(knock);
    const std::vector<SoundAsset> publicSounds = done(deps.soundStore->getAllSoundAssets());
    ASSERT_EQ(publicSounds.size(), 1u);
    const fs::path folder = fs::path(home) / "repack" / "knock_alias";
    FileExtractor().extractBlocking(knock.zip, folder);
    // Just the descriptor goes into the private folder, without the zip, so the alias can link
    // nothing but the variant that is already installed.
    fs::copy_file(folder / (knock.asset + ".lwalias"), privateFolder / "knock.lwalias");

    const PrivateImportReport report = runImport();
    expectNothingFailed(report);
    const std::vector<SoundAsset> sounds = done(deps.soundStore->getAllSoundAssets());
    ASSERT_EQ(sounds.size(), 1u);
    // The id is unchanged, without "-p": the public variant itself was kept and not replaced by a
    // private copy.
    EXPECT_EQ(sounds[0].id().text(), publicSounds[0].id().text());
    EXPECT_TRUE(fs::is_directory(content / sounds[0].id().text()));
    const std::optional<Alias> alias = done(repository->getAlias(knock.productionCode));
    ASSERT_TRUE(alias.has_value());
    ASSERT_TRUE(alias->av() != nullptr);
    EXPECT_EQ(alias->av()->uuid()->text(), sounds[0].id().text());
}

TEST_F(PrivateImportIntegration, StandaloneDescriptorForAnAssetThatIsNotInstalledFails) {
    // A descriptor written by hand: the variant it points to is NOPE-1, which no package here
    // installs, while the alias's own code stands in the tags. The stream is a temporary and
    // closes with the statement, so the file is complete before the import reads it.
    std::ofstream(privateFolder / "lonely.lwalias")
        << R"({"meta":{"documentType":"alias","assetVariantProductionCode":"NOPE-1","name":"Lonely",)"
        << R"("tags":["aliasProductionCode=LONELY"]}})";
    const PrivateImportReport report = runImport();
    ASSERT_EQ(report.failed.size(), 1u);
    // The message has to name the missing asset, the alias and the file, which tells the user what
    // to install first.
    EXPECT_NE(report.failed[0].second.find(
                  "Asset \"NOPE-1\" for alias \"Lonely\" is not installed - install its zip first (lonely.lwalias)"),
              std::string::npos)
        << report.failed[0].second;
}

}  // namespace
}  // namespace lw::test
