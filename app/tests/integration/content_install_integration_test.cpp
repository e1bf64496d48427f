// The download install run over the whole demo universe, with the packages the content
// generator writes: every asset type reaches the content folder and the catalogue, and
// the install state holder goes through its phases.

#include <gtest/gtest.h>

#include <QUrl>

#include <set>

#include "content/file_extractor.h"
#include "content/install_workers.h"
#include "content/lw_file_utils.h"
#include "content_install_fixture.h"
#include "shell/shared_preset_page.h"
#include "uikit/dialogs.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"

namespace lw::test {
namespace {

// Runs real and altered packages through the install service and through the install state holder,
// and judges the result by the stores, the content folder, the log and the phase. Tests that call
// the service directly first save a package's file hash and variant id with the alias service,
// then run the task to its end. Tests of the state holder call makeBloc, add an event and pump
// with settle until the state or the log shows the outcome. Altered packages come from repack,
// whose hash argument becomes the file name in the download folder, so the same string has to be
// saved for it.
class ContentInstallIntegration : public ContentInstallFixture {
protected:
    std::vector<InstallCandidatePtr> allCandidates() {
        std::vector<InstallCandidatePtr> candidates;
        for (const ContentDemoPackage& p : s_packages) {
            candidates.push_back(candidateOf(p));
        }
        return candidates;
    }

    // Unpacks a generated package, lets `edit` change its files, and packs it again under
    // the name `hash`.
    fs::path repack(const ContentDemoPackage& p, const std::string& hash,
                    const std::function<void(const fs::path& folder)>& edit) {
        // The folder is named after the hash, so one package repacked under two hashes gets two
        // separate folders. A second repack under the same hash would unpack over the files of the
        // first.
        const fs::path folder = fs::path(home) / "repack" / hash;
        FileExtractor().extractBlocking(p.zip, folder);
        edit(folder);
        std::vector<ContentZipEntry> entries;
        // The iterator stays on one level and each entry is stored under its bare file name, so
        // the new package is flat. The files are read as binary because engine files travel
        // through here beside the JSON ones.
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream data;
            data << in.rdbuf();
            entries.push_back({entry.path().filename().string(), data.str()});
        }
        // The archive has no extension: its whole name is the hash, the same string that callers
        // hand to saveDownloadedAssetVariantFileHashAndId.
        const fs::path zip = downloads / hash;
        contentWriteZip(zip, entries);
        return zip;
    }

    static void editJson(const fs::path& file, const std::function<void(OrderedJson&)>& edit) {
        OrderedJson json;
        {
            // The inner block closes the input before the same file is opened for writing below.
            std::ifstream in(file);
            json = OrderedJson::parse(in);
        }
        edit(json);
        // The stream is a temporary, closed at the end of this statement, so the text is fully on
        // disk before repack reads the folder again.
        std::ofstream(file, std::ios::trunc) << json.dump(2);
    }
};

TEST_F(ContentInstallIntegration, WholeDemoUniverseInstallsIntoTheContentFolderWithItsRecords) {
    makeBloc();
    const std::vector<InstallCandidatePtr> candidates = allCandidates();
    // With true the run starts at once; the retry test passes false and has to send
    // StartInstallationEvent after the confirmation phase.
    bloc->add(AddInstallCandidatesEvent(candidates, true));
    ASSERT_TRUE(settle([&] { return bloc->state()->phase() == InstallPhase::completed; }));

    // Completed tasks stay in the state until FinishInstallationEvent, which is why each one can
    // still be checked here.
    for (const auto& [candidate, task] : bloc->state()->tasks) {
        EXPECT_TRUE(std::holds_alternative<InstallCompleted>(task)) << candidate->filePath;
        EXPECT_EQ(candidate->result, InstallResult::installed) << candidate->filePath;
        EXPECT_TRUE(candidate->installedAlias.has_value()) << candidate->filePath;
    }

    // Every playable variant sits in content/<uuid> with its engine files and without its
    // descriptors, and its record carries the backend identity of the download.
    std::map<std::string, std::shared_ptr<const AssetVariant>> installed;
    // The variants of five stores go into one map under their common base, keyed by asset name, so
    // a single loop below can compare them with the packages. The name is read without a check, so
    // each record must have one.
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
    for (const ContentDemoPackage& p : s_packages) {
        // Packages of other kinds have no entry in the map. Presets, universes and configurations
        // are looked up in their own stores further down.
        if (p.kind != "Location" && p.kind != "Global" && p.kind != "Music" && p.kind != "Sound" && p.kind != "Skin") {
            continue;
        }
        // This has to stop the test before the next line: operator[] on a missing name would
        // insert a null pointer, which is then dereferenced.
        ASSERT_TRUE(installed.count(p.asset)) << p.asset;
        const AssetVariant& variant = *installed[p.asset];
        EXPECT_EQ(variant.vornAssetVariantId(), p.assetVariantId) << p.asset;
        EXPECT_EQ(variant.vornAssetVariantHash(), p.hash) << p.asset;
        EXPECT_EQ(variant.vornAssetVariantProductionCode(), p.productionCode) << p.asset;
        const fs::path folder = content / variant.uuid()->text();
        ASSERT_TRUE(fs::is_directory(folder)) << p.asset;
        for (const std::string& file : contentTreeOf(folder)) {
            // The search is for a part of the path, so ".lwa" catches a descriptor ending in
            // .lwasset as well as any other name that carries these letters after a dot.
            EXPECT_EQ(file.find(".lwa"), std::string::npos) << p.asset << ": " << file;
        }
        // Skins are held to the record, the folder and the absence of descriptors, but not to the
        // pair of engine files that the other four kinds must have.
        if (p.kind != "Skin") {
            EXPECT_TRUE(fs::exists(folder / (p.asset + ".vyxmodel"))) << p.asset;
            EXPECT_TRUE(fs::exists(folder / (p.asset + ".vyxb"))) << p.asset;
        }
    }

    const std::vector<PresetData> presets = done(deps.presetStore->getAllPresets());
    ASSERT_EQ(presets.size(), 2u);
    for (const PresetData& preset : presets) {
        const std::vector<std::string> tags = preset.tags().asKeyValueList();
        // Counting instead of searching makes a tag that was added twice fail as well as one that
        // is missing.
        EXPECT_EQ(std::count(tags.begin(), tags.end(), "category=Factory"), 1);
        EXPECT_TRUE(preset.vornAssetVariantId().has_value());
    }
    const std::vector<Universe> universes = done(deps.universeStore->listAll());
    ASSERT_EQ(universes.size(), 1u);
    EXPECT_EQ(universes[0].tag(), "Demo");
    EXPECT_TRUE(fs::is_directory(content / universes[0].id().text()));
    const std::vector<ConfigurationAsset> configurations = done(deps.configurationStore->readAll());
    ASSERT_EQ(configurations.size(), 1u);
    EXPECT_EQ(configurations[0].vornAssetVariantProductionCode(), "DCFG01-A1");
    EXPECT_FALSE(done(deps.mapEntryStore->getAll()).empty());
    // Every package counts here, also the kinds that the loop above passes over: one alias for
    // each.
    EXPECT_EQ(done(repository->getAllAliases()).size(), s_packages.size());
    // The extraction folder must be empty after the run, so whatever was unpacked has been moved
    // on or removed.
    EXPECT_EQ(contentTreeOf(deps.extractionRoot), std::vector<std::string>{});

    // An empty task list alone does not give idle: empty and confirmed is completed, empty and
    // unconfirmed is idle. The finish event therefore has to clear the tasks and the confirmation
    // together.
    bloc->add(FinishInstallationEvent());
    ASSERT_TRUE(settle([&] { return bloc->state()->phase() == InstallPhase::idle; }));
    EXPECT_TRUE(bloc->state()->tasks.empty());
    EXPECT_TRUE(aliasService->importedOwnedAliasModels().empty());
}

TEST_F(ContentInstallIntegration, NewVariantOfAnInstalledMusicReplacesTheStaleOne) {
    const ContentDemoPackage& music = package("demo_mus_sailing_home");
    InstallCandidatePtr first = candidateOf(music);
    done(aliasService->saveDownloadedAssetVariantFileHashAndId(music.hash, music.assetVariantId));
    ASSERT_EQ(done(service->extractAndMovingWorker(*first)), InstallResult::installed);
    const std::vector<MusicAsset> before = done(deps.musicStore->getAllMusicAssets());
    ASSERT_EQ(before.size(), 1u);
    const std::string oldUuid = before[0].id().text();

    const std::string newUuid = "0a0b0c0d-0000-4000-8000-000000000001";
    auto second = std::make_shared<DownloadedInstallCandidate>();
    second->filePath = repack(music, "newhash", [&](const fs::path& folder) {
        // The music id is the one field changed inside the package; the asset name and the engine
        // files stay as they were. The old record thus has to be found by something other than its
        // UUID.
        editJson(folder / (music.asset + ".lwasset"), [&](OrderedJson& json) { json["music"]["id"] = newUuid; });
    });
    // The variant id differs too, by 1000, so the second package counts as another variant and not
    // as the same download repeated.
    done(aliasService->saveDownloadedAssetVariantFileHashAndId("newhash", music.assetVariantId + 1000));
    ASSERT_EQ(done(service->extractAndMovingWorker(*second)), InstallResult::installed);

    const std::vector<MusicAsset> after = done(deps.musicStore->getAllMusicAssets());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id().text(), newUuid);
    // The record count alone would not show a folder left behind, so the old UUID's folder is
    // checked as well.
    EXPECT_FALSE(fs::exists(content / oldUuid));
    EXPECT_TRUE(fs::exists(content / newUuid / (music.asset + ".vyxb")));
    // The expected text stops after the old variant id, and the new UUID is looked for separately,
    // so the wording between the two is not fixed by this test.
    EXPECT_TRUE(
        logged("Replacing stale music variant before install: old { AVId:" + std::to_string(music.assetVariantId)));
    EXPECT_TRUE(logged(" -> new uuid " + newUuid));

    // The same UUID again replaces its folder and record and finds nothing stale.
    ASSERT_EQ(done(service->extractAndMovingWorker(*second)), InstallResult::installed);
    EXPECT_EQ(done(deps.musicStore->getAllMusicAssets()).size(), 1u);
}

TEST_F(ContentInstallIntegration, LegacyPresetReferencesAreUpgradedWithTheirStatistics) {
    const ContentDemoPackage& preset = package("demo_preset_demo_adventure");
    const ContentDemoPackage& harbour = package("demo_loc_harbour");
    // Three legacy ids; only the first is the id of an alias the run downloaded.
    done(aliasService->saveDownloadedOwnedAliasModels({aliasModelOf(harbour, 501)}));
    auto candidate = std::make_shared<DownloadedInstallCandidate>();
    candidate->filePath = repack(preset, "legacyhash", [&](const fs::path& folder) {
        editJson(folder / (preset.asset + ".lwpreset"), [](OrderedJson& json) {
            OrderedJson& locals = json["preset"]["locals"];
            // With the production code erased, the numeric id is the one reference left. 501 leads
            // to harbour, while 502 and the sound's 503 lead to no saved alias, which gives the
            // total of 3 with 1 resolved and 2 dropped expected in the log.
            locals[0].erase("aliasProductionCode");
            locals[0]["id"] = 501;
            locals[1].erase("aliasProductionCode");
            locals[1]["id"] = 502;
            json["preset"]["sounds"][0].erase("aliasProductionCode");
            json["preset"]["sounds"][0]["id"] = 503;
        });
    });
    candidate->aliasModel = aliasModelOf(preset);
    // This second save must leave the harbour alias from the first one in place, or 501 could no
    // longer be resolved.
    done(aliasService->saveDownloadedOwnedAliasModels({*candidate->aliasModel}));
    done(aliasService->saveDownloadedAssetVariantFileHashAndId("legacyhash", preset.assetVariantId));

    ASSERT_EQ(done(service->extractAndMovingWorker(*candidate)), InstallResult::installed);
    EXPECT_TRUE(
        logged("PresetJsonUpgrader: translated legacy alias references - "
               "PresetJsonUpgradeStats(total: 3, resolved: 1, dropped: 2)"));
    const std::vector<PresetData> presets = done(deps.presetStore->getAllPresets());
    ASSERT_EQ(presets.size(), 1u);
    ASSERT_FALSE(presets[0].locals().empty());
    // The reference that resolves was first in the list, so it is still at index 0 after the
    // others are dropped, now with a production code in place of the id.
    EXPECT_EQ(presets[0].locals()[0].aliasProductionCode(), harbour.productionCode);
}

TEST_F(ContentInstallIntegration, PackageWhoseCopyFailsLeavesNeitherFolderNorRecord) {
    const ContentDemoPackage& rain = package("demo_amb_rain_on_the_roof");
    const fs::path folder = fs::path(home) / "unpacked";
    FileExtractor().extractBlocking(rain.zip, folder);
    std::vector<fs::path> files = containerFiles(folder);
    // This file is listed but never created. It comes last, so a copy that follows the list has
    // already written the real files when it reaches the missing one, and there is something to
    // take back.
    files.push_back(folder / "vanished.ogg");
    done(aliasService->saveDownloadedAssetVariantFileHashAndId("rainhash", rain.assetVariantId));
    // The health checks are replaced by ones that pass, which leaves the missing file as the
    // reason for the failure.
    auto worker = makeGlobalInstallWorker(
        {aliasService, deps.assetFileManager, std::make_shared<PassingHealthChecks>()}, deps.globalStore);
    Task<InstallResult> install = worker->install({}, "rainhash", files.front(), files);
    // A task that ended with an exception is done as well. Waiting first and asking for the result
    // afterwards lets the exception come out inside EXPECT_THROW.
    ASSERT_TRUE(settle([&] { return install.isDone(); }));
    EXPECT_THROW(install.result(), std::exception);
    EXPECT_TRUE(done(deps.globalStore->getAllGlobalAssets()).empty());
    EXPECT_EQ(contentTreeOf(content), std::vector<std::string>{});
}

// Replaces the real service where the handling of the queue is under test: nothing is unpacked,
// each attempt is noted by file name, and the names in `failing` throw. The two counters show how
// often the state holder closed a run, with or without failures.
class ScriptedInstallService : public IContentInstallService {
public:
    Task<InstallResult> extractAndMovingWorker(DownloadedInstallCandidate candidate) override {
        // The attempt is noted before the throw, so failed packages appear in the list too and a
        // retry can be checked by name.
        installed.push_back(candidate.filePath.filename().string());
        if (failing.count(candidate.filePath.filename().string())) {
            // The co_return below makes this function a coroutine, so the exception is carried by
            // the task to whoever awaits it and ends up as the InstallFailed of that candidate.
            throw std::runtime_error("broken package " + candidate.filePath.filename().string());
        }
        co_return InstallResult::installed;
    }
    Task<InstallResult> movingWorker(DownloadedInstallCandidate, fs::path) override {
        co_return InstallResult::installed;
    }
    Task<void> reset() override {
        ++resets;
        co_return;
    }
    Task<void> finalizeMapInstall() override {
        ++finalizations;
        co_return;
    }
    Task<InstallResult> installStandaloneAlias(fs::path) override { co_return InstallResult::unknown; }
    Task<void> installUserPresetFromDocument(fs::path) override { co_return; }

    std::set<std::string> failing;
    std::vector<std::string> installed;
    int resets = 0;
    int finalizations = 0;
};

TEST_F(ContentInstallIntegration, FailedPackagesCanBeRetriedOrSkipped) {
    auto scripted = std::make_shared<ScriptedInstallService>();
    makeBloc(scripted);
    const ContentDemoPackage& a = package("demo_sfx_sword_clash");
    const ContentDemoPackage& b = package("demo_sfx_door_knock");
    const ContentDemoPackage& c = package("demo_sfx_thunderclap");
    // The first and the last package fail, so the run has to go on after a failure to reach the
    // second and the third.
    scripted->failing = {a.hash, c.hash};
    const std::vector<InstallCandidatePtr> candidates = {candidateOf(a), candidateOf(b), candidateOf(c)};

    bloc->add(AddInstallCandidatesEvent(candidates, false));
    ASSERT_TRUE(settle([&] { return bloc->state()->phase() == InstallPhase::confirmation; }));
    // Until the confirmation the service must not have been asked for a single package.
    EXPECT_TRUE(scripted->installed.empty());

    bloc->add(StartInstallationEvent());
    ASSERT_TRUE(settle([&] { return bloc->state()->phase() == InstallPhase::failed; }));
    EXPECT_TRUE(bloc->state()->isConfirmed);
    const InstallTasks& tasks = bloc->state()->tasks;
    ASSERT_EQ(tasks.size(), 3u);
    ASSERT_TRUE(std::holds_alternative<InstallFailed>(tasks[0].second));
    EXPECT_EQ(std::get<InstallFailed>(tasks[0].second).error.text(), "broken package " + a.hash);
    EXPECT_TRUE(std::holds_alternative<InstallCompleted>(tasks[1].second));
    EXPECT_TRUE(std::holds_alternative<InstallFailed>(tasks[2].second));
    // A run with two failures still gets one finalization and one reset, not one for each package.
    EXPECT_EQ(scripted->finalizations, 1);
    EXPECT_EQ(scripted->resets, 1);

    scripted->failing = {c.hash};
    scripted->installed.clear();
    bloc->add(RetryInstallationsEvent());
    // The phase is failed already before the retry, so waiting for it would return at once. The
    // second finalization is what shows that the retry has ended.
    ASSERT_TRUE(settle([&] { return scripted->finalizations == 2; }));
    // The package that was completed is not installed again: the retry takes the two failed ones,
    // in their first order. One of them still fails, so the phase stays failed.
    EXPECT_EQ(scripted->installed, (std::vector<std::string>{a.hash, c.hash}));
    EXPECT_EQ(bloc->state()->phase(), InstallPhase::failed);

    bloc->add(SkipInstallationsEvent());
    // Skipping removes the failed task instead of marking it: three tasks become two, both
    // completed, and the phase follows from what remains.
    ASSERT_TRUE(settle([&] { return bloc->state()->tasks.size() == 2; }));
    EXPECT_EQ(bloc->state()->phase(), InstallPhase::completed);
}

TEST_F(ContentInstallIntegration, PhaseFollowsTheTasksAndTheConfirmation) {
    auto candidate = std::make_shared<DownloadedInstallCandidate>();
    struct Case {
        const char* name;
        InstallTasks tasks;
        bool confirmed;
        InstallPhase phase;
    };
    // The phase is worked out from the tasks and the confirmed flag alone, so states are built
    // here directly, without a run. For an empty list the flag decides between idle and completed;
    // for a queued task without it the phase is confirmation.
    const std::vector<Case> cases = {
        {"empty unconfirmed", {}, false, InstallPhase::idle},
        {"empty confirmed", {}, true, InstallPhase::completed},
        {"queued unconfirmed", {{candidate, InstallQueued{}}}, false, InstallPhase::confirmation},
        {"started", {{candidate, InstallStarted{}}}, true, InstallPhase::progress},
        {"failed", {{candidate, InstallFailed{Error("x")}}}, true, InstallPhase::failed},
        {"completed", {{candidate, InstallCompleted{}}}, true, InstallPhase::completed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InstallState(c.tasks, c.confirmed).phase(), c.phase) << c.name;
    }
}

TEST_F(ContentInstallIntegration, EmptyRunWithStartIsCompletedAtOnce) {
    makeBloc();
    bloc->add(AddInstallCandidatesEvent({}, true));
    // The log line is awaited and not the phase, because it proves that the start was handled and
    // found an empty list.
    ASSERT_TRUE(settle([&] { return logged("_onStartInstallation Nothing found to install"); }));
    EXPECT_EQ(bloc->state()->phase(), InstallPhase::completed);
}

TEST_F(ContentInstallIntegration, UserPresetFolderInstallsOnlyPresetDocuments) {
    makeBloc();
    fs::create_directories(userPresets->rootDirectory() / "sub");
    ASSERT_FALSE(s_userPresets.empty());
    fs::copy_file(s_userPresets[0], userPresets->rootDirectory() / s_userPresets[0].filename());
    // Both further copies hold the same text as the first, so nothing but name and place sets them
    // apart: one has another extension, the other lies a folder deeper.
    fs::copy_file(s_userPresets[0], userPresets->rootDirectory() / "other.json");
    fs::copy_file(s_userPresets[0], userPresets->rootDirectory() / "sub" / "inner.lwpreset");
    bloc->add(UserPresetInstallationEvent());
    ASSERT_TRUE(settle([&] { return !done(deps.presetStore->getAllPresets()).empty(); }));
    EXPECT_EQ(done(deps.presetStore->getAllPresets()).size(), 1u);
}

TEST_F(ContentInstallIntegration, SharedPresetFromAFileUriGetsANewIdentity) {
    makeBloc();
    ASSERT_FALSE(s_userPresets.empty());
    // The space in the folder name is deliberate: it becomes %20 in the URI, which the
    // installation has to decode to find the file. The assertion on the URI makes sure that this
    // case is really met.
    const fs::path incoming = fs::path(home) / "my shared" / "p.preset";
    fs::create_directories(incoming.parent_path());
    OrderedJson document;
    {
        std::ifstream in(s_userPresets[0]);
        document = OrderedJson::parse(in);
    }
    // Without tags the preset does not tell its universe, and the status then reports "Unknown".
    document["preset"].erase("tags");
    std::ofstream(incoming) << document.dump();
    const std::string uri = QUrl::fromLocalFile(QString::fromStdString(incoming.string())).toEncoded().toStdString();
    ASSERT_NE(uri.find("%20"), std::string::npos);

    bloc->add(SharedPresetInstallationEvent(uri, "Shared One"));
    // Waiting for either outcome ends the wait on a failure too, and the flags below then say
    // which of the two it was.
    ASSERT_TRUE(settle([&] { return bloc->state()->localInstall.completed || bloc->state()->localInstall.failed; }));
    const LocalInstallStatus& status = bloc->state()->localInstall;
    EXPECT_TRUE(status.completed);
    EXPECT_FALSE(status.failed);
    EXPECT_EQ(status.name, "Shared One");
    EXPECT_EQ(status.universe, "Unknown");
    // The id in the status ties the two results together: it names the file in the preset folder
    // and is the id of the stored record.
    EXPECT_TRUE(fs::exists(userPresets->rootDirectory() / (status.presetId + ".lwpreset")));
    const std::vector<PresetData> presets = done(deps.presetStore->getAllPresets());
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0].id().text(), status.presetId);
    EXPECT_EQ(contentTreeOf(fs::path(home) / "cache" / "shared"), std::vector<std::string>{});
}

TEST_F(ContentInstallIntegration, BrokenSharedPresetLeavesNothingInThePresetFolder) {
    makeBloc();
    ASSERT_FALSE(s_userPresets.empty());
    OrderedJson wrongKind;
    {
        std::ifstream in(s_userPresets[0]);
        wrongKind = OrderedJson::parse(in);
    }
    // The rest of the document stays a valid preset, so it parses and has its preset block, and
    // fails when the field itself is read. The three documents thus break at three different
    // depths.
    wrongKind["preset"]["locals"] = "not a list";
    const std::vector<std::pair<std::string, std::string>> documents = {
        {"not json", "{\"preset\": {"},
        {"no preset block", R"({"meta": {}})"},
        {"locals of the wrong kind", wrongKind.dump()},
    };
    for (const auto& [name, text] : documents) {
        const fs::path incoming = fs::path(home) / "incoming" / (name + ".lwpreset");
        fs::create_directories(incoming.parent_path());
        std::ofstream(incoming, std::ios::binary | std::ios::trunc) << text;
        bloc->add(SharedPresetInstallationEvent(incoming.string(), name));
        // The state still says failed from the document before, so the name is compared as well to
        // tell the new result from the old. It is copied into the capture because a lambda cannot
        // capture a structured binding before C++20.
        ASSERT_TRUE(settle([&, n = name] {
            return bloc->state()->localInstall.name == n && bloc->state()->localInstall.failed;
        })) << name;
        EXPECT_EQ(contentTreeOf(userPresets->rootDirectory()), std::vector<std::string>{}) << name;
        EXPECT_EQ(contentTreeOf(fs::path(home) / "cache" / "shared"), std::vector<std::string>{}) << name;
    }
    EXPECT_TRUE(done(deps.presetStore->getAllPresets()).empty());
}

// A file named as a preset reaches the installation whatever it holds; one the installation
// cannot read ends on the shared preset page's failure dialog, with the reader's reason in
// the log, and leaves no preset, no record and no file behind.
TEST_F(ContentInstallIntegration, ASharedPresetTheInstallationRefusesEndsInTheFailureDialogAndLeavesNothing) {
    makeBloc();
    ASSERT_FALSE(s_userPresets.empty());
    OrderedJson wrongKind;
    {
        std::ifstream in(s_userPresets[0]);
        wrongKind = OrderedJson::parse(in);
    }
    // The page shows this name although the locals are broken, so the question appears and the
    // fault comes to light in the installation.
    wrongKind["preset"]["defaultDisplayName"] = "Odd Locals";
    wrongKind["preset"]["locals"] = "not a list";
    // The extension is in capitals, so the file is recognised only if case does not matter.
    const fs::path incoming = fs::path(home) / "incoming" / "Odd.LWPRESET";
    fs::create_directories(incoming.parent_path());
    std::ofstream(incoming, std::ios::binary) << wrongKind.dump();

    QWidget window;
    window.resize(800, 600);
    window.show();
    SharedPresetPage::Context context;
    context.filePath = QString::fromStdString(incoming.string());
    context.installBloc = bloc;
    context.temporaryFolder = fs::path(home) / "cache" / "shared";
    auto* page = new SharedPresetPage(context, &window);
    page->resize(window.size());
    page->show();
    ASSERT_TRUE(settle([&] { return page->isPrepared(); }));
    EXPECT_EQ(page->view(), SharedPresetPage::View::question);
    EXPECT_EQ(page->shownName(), "Odd Locals");
    // The task is kept and not run to its end here, because the dialog has to be examined while it
    // is open.
    Task<void> install = page->install();
    const auto failureDialog = [&]() -> AttentionDialog* {
        // The top route is looked up at each call, and the casts turn no route, another kind of
        // route or another content into null, so the same lambda serves as the condition to wait
        // for.
        auto* route = dynamic_cast<DialogRoute*>(OverlayNavigator::of(&window).top());
        return route ? dynamic_cast<AttentionDialog*>(route->content()) : nullptr;
    };
    ASSERT_TRUE(settle([&] { return failureDialog() != nullptr; }));
    EXPECT_EQ(failureDialog()->dialogTitle()->text(), "Installation failed");
    EXPECT_EQ(page->view(), SharedPresetPage::View::question);
    EXPECT_TRUE(bloc->state()->localInstall.failed);
    EXPECT_TRUE(logged("Preset-Import failed: "));
    EXPECT_TRUE(logged("Field \"locals\" found inside"));
    EXPECT_TRUE(done(deps.presetStore->getAllPresets()).empty());
    EXPECT_EQ(contentTreeOf(userPresets->rootDirectory()), std::vector<std::string>{});
    while (OverlayNavigator::of(&window).top()) OverlayNavigator::of(&window).pop();
    // The page goes before the folder check, so files it still held there would show if it left
    // them. Deleting it by hand also takes it out of its parent window, which will not delete it
    // again.
    delete page;
    EXPECT_EQ(contentTreeOf(fs::path(home) / "cache" / "shared"), std::vector<std::string>{});
}

// Lists and objects nested far beyond anything content holds: read as they came, these
// documents overflowed the stack where their tree was copied or written out. Each is refused
// before it is parsed, with the reason, and nothing of it is installed.
TEST_F(ContentInstallIntegration, DocumentsNestedTooDeepFailWithAClearError) {
    makeBloc();
    std::string deep;
    // The brackets are balanced, so the text is valid JSON with 17000 levels against the limit of
    // 512, and depth is its one fault.
    for (int i = 0; i < 17000; ++i) deep += "[";
    deep += "1";
    for (int i = 0; i < 17000; ++i) deep += "]";
    const std::string nestingText = "lists and objects nest deeper than 512 levels";
    // The document with the member `at` (a path of keys) replaced by the deep list.
    const auto deepen = [&](const fs::path& file, const std::vector<std::string>& at) {
        OrderedJson json;
        {
            std::ifstream in(file);
            json = OrderedJson::parse(in);
        }
        OrderedJson* member = &json;
        // A pointer is moved down the path because a reference cannot be bound anew. For
        // {"preset", "locals"} it ends on the locals value.
        for (const std::string& key : at) member = &(*member)[key];
        *member = "@deep@";
        std::string text = json.dump();
        // The deep list is put in as text after the dump, so this test never builds the deep tree
        // itself. The 8 is the length of the marker with its two quotes: 6 characters and 2.
        text.replace(text.find("\"@deep@\""), 8, deep);
        std::ofstream(file, std::ios::trunc) << text;
    };
    const auto descriptorIn = [](const fs::path& folder) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            // The lambda returns the path by value, so it stays valid after the directory entry is
            // gone.
            if (entry.path().extension() == ".lwasset") return entry.path();
        }
        throw std::runtime_error("no descriptor in " + folder.string());
    };
    const auto install = [&](const ContentDemoPackage& p, const std::string& hash,
                             const std::function<void(const fs::path&)>& edit) {
        auto candidate = std::make_shared<DownloadedInstallCandidate>();
        candidate->filePath = repack(p, hash, edit);
        candidate->aliasModel = aliasModelOf(p);
        done(aliasService->saveDownloadedAssetVariantFileHashAndId(hash, p.assetVariantId));
        // The candidate is passed by value, so the returned task does not depend on the local one,
        // which ends with this call. The package is already written and its hash saved by then.
        return service->extractAndMovingWorker(*candidate);
    };
    const ContentDemoPackage& preset = package("demo_preset_demo_adventure");
    const fs::path userPreset = fs::path(home) / "deep.lwpreset";
    std::ofstream(userPreset) << "{\"preset\": " << deep << "}";

    struct Case {
        const char* name;
        std::function<Task<void>()> run;
    };
    // Each run is a coroutine in a lambda with captures, and these live in the lambda object. The
    // vector keeps those objects alive while done takes each task to its end.
    const std::vector<Case> cases = {
        {"package descriptor",
         [&]() -> Task<void> {
             co_await install(package("demo_sfx_sword_clash"), "deepdescriptor", [&](const fs::path& folder) {
                 // Here the list is the whole descriptor; the two cases that use deepen keep a
                 // readable document around it and nest one member too deep.
                 std::ofstream(descriptorIn(folder), std::ios::trunc) << deep;
             });
         }},
        {"global asset's layers",
         [&]() -> Task<void> {
             co_await install(package("demo_amb_rain_on_the_roof"), "deeplayers", [&](const fs::path& folder) {
                 deepen(descriptorIn(folder), {"global", "layers"});
             });
         }},
        {"downloaded preset",
         [&]() -> Task<void> {
             co_await install(preset, "deeppreset", [&](const fs::path& folder) {
                 deepen(folder / (preset.asset + ".lwpreset"), {"preset", "locals"});
             });
         }},
        {"user preset document", [&]() -> Task<void> { co_await service->installUserPresetFromDocument(userPreset); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The size of the log before the case marks where to search, so a message from an earlier
        // case cannot pass for this one.
        const std::size_t logged = logText().size();
        std::string failure;
        try {
            done(c.run());
        } catch (const std::exception& error) {
            // A refusal may come out as an exception or be written to the log; the check below
            // accepts the reason from either.
            failure = error.what();
        }
        const bool named =
            failure.find(nestingText) != std::string::npos || logText().find(nestingText, logged) != std::string::npos;
        // The message is cut to 300 characters because the error text could carry a large part of
        // the document.
        EXPECT_TRUE(named) << failure.substr(0, 300);
    }
    EXPECT_TRUE(done(deps.presetStore->getAllPresets()).empty());
    EXPECT_TRUE(done(deps.globalStore->getAllGlobalAssets()).empty());

    // The same user preset shared with the program from a file.
    const std::size_t logged = logText().size();
    const std::string uri = QUrl::fromLocalFile(QString::fromStdString(userPreset.string())).toEncoded().toStdString();
    bloc->add(SharedPresetInstallationEvent(uri, "Deep One"));
    ASSERT_TRUE(settle([&] { return bloc->state()->localInstall.completed || bloc->state()->localInstall.failed; }));
    EXPECT_TRUE(bloc->state()->localInstall.failed);
    EXPECT_NE(logText().find(nestingText, logged), std::string::npos);
    EXPECT_TRUE(done(deps.presetStore->getAllPresets()).empty());
}

TEST_F(ContentInstallIntegration, MissingSharedPresetFails) {
    makeBloc();
    // This path is given plainly and not as a file URI, and nothing exists there. The failure
    // still has to carry the name from the event, so that it can be matched to its request.
    bloc->add(SharedPresetInstallationEvent(home + "/nothing.preset", "Gone"));
    ASSERT_TRUE(settle([&] { return bloc->state()->localInstall.failed; }));
    EXPECT_FALSE(bloc->state()->localInstall.completed);
    EXPECT_EQ(bloc->state()->localInstall.name, "Gone");
}

}  // namespace
}  // namespace lw::test
