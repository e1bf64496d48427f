// The private import's discovery, its holder's phases with a scripted install service, and
// the reading of a package's alias descriptors.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "content/asset_rows.h"
#include "content/local_install_alias_reader.h"
#include "content/local_install_bloc.h"
#include "content/local_service.h"
#include "services/lw_exceptions.h"
#include "test_support.h"

namespace lw::test {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text) {
    // Opening a stream does not create missing directories. An existing file is overwritten, which
    // the loop over faulty descriptors at the end relies on, and the temporary stream closes with
    // its statement, so the text is written before this returns.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class PrivateImportTest : public AppTest {
protected:
    // The folder is named here but not created, because the discovery test starts from its
    // absence.
    void SetUp() override {
        AppTest::SetUp();
        folder = fs::path(home) / "private_install";
    }

    template <class T>
    T done(Task<T> task) {
        // The flush is part of the condition, so it is repeated on each check and not done just
        // once before the wait.
        EXPECT_TRUE(pumpUntil([&] {
            time.flush();
            return task.isDone();
        }));
        return task.result();
    }

    // Paths are made relative to the import folder, so expected lists do not depend on the home
    // directory.
    std::vector<std::string> namesOf(const std::vector<LocalCandidatePtr>& candidates) {
        std::vector<std::string> names;
        for (const auto& c : candidates) {
            names.push_back(fs::relative(c->path, folder).string());
        }
        return names;
    }

    fs::path folder;
};

TEST_F(PrivateImportTest, DiscoveryListsZipsThenExactDescriptorsAtAnyDepth) {
    LocalService service(std::make_shared<LocalInstallFileManager>(folder));
    // The first pass runs before the folder exists: it finds nothing, reports no error and leaves
    // the folder created.
    EXPECT_TRUE(done(service.collectPrivateInstallCandidates()).empty());
    EXPECT_TRUE(fs::is_directory(folder));

    // The zip ending is matched without regard to case, so a.ZIP is found, but the descriptor
    // ending must be lower case, so y.LWALIAS is not. The hidden zip and the text file are left
    // out as well.
    for (const char* name : {"b.zip", "a.ZIP", "x.lwalias", ".hidden.zip", "y.LWALIAS", "notes.txt", "sub/c.zip",
                             "sub/deeper/z.lwalias"}) {
        writeFile(folder / name, "x");
    }
    // A directory does not become a candidate by having a zip ending.
    fs::create_directories(folder / "folder.zip");
    // The three zips come before the two descriptors, and paths are in order within each group.
    EXPECT_EQ(namesOf(done(service.collectPrivateInstallCandidates())),
              (std::vector<std::string>{"a.ZIP", "b.zip", "sub/c.zip", "sub/deeper/z.lwalias", "x.lwalias"}));
}

// Stands in for the install service and notes the name of what it is given, in call order. A file
// named in failing throws after it was noted, so the list shows attempts and not successes.
class ScriptedImportService : public IContentInstallService {
public:
    Task<InstallResult> extractAndMovingWorker(DownloadedInstallCandidate candidate) override {
        imported.push_back(candidate.filePath.filename().string());
        if (failing.count(candidate.filePath.filename().string())) {
            throw LWException("broken " + candidate.filePath.filename().string());
        }
        co_return InstallResult::installed;
    }
    Task<InstallResult> movingWorker(DownloadedInstallCandidate, fs::path folder) override {
        // The trailing slash tells an unpacked folder from a file in the recorded list.
        imported.push_back(folder.filename().string() + "/");
        co_return InstallResult::installed;
    }
    Task<void> reset() override { co_return; }
    Task<void> finalizeMapInstall() override {
        // Counts the finalizing calls, so a test can tell that a pass ends with one even if some
        // of its candidates failed.
        ++finalizations;
        co_return;
    }
    Task<InstallResult> installStandaloneAlias(fs::path file) override {
        imported.push_back(file.filename().string());
        co_return InstallResult::installed;
    }
    Task<void> installUserPresetFromDocument(fs::path) override { co_return; }

    std::set<std::string> failing;
    std::vector<std::string> imported;
    int finalizations = 0;
};

// Hands out one linked alias per pass.
class CountingAliasService : public AliasService {
public:
    // The base gets null for its four arguments, because the override below uses none of them.
    CountingAliasService() : AliasService(nullptr, nullptr, nullptr, nullptr) {}
    Task<std::vector<Alias>> linkAndLoadAllImportedAliasModels() override {
        ++passes;
        // The codes follow the pass number, PC1 and A1, then PC2 and A2, so aliases from two
        // passes cannot be taken for the same one.
        co_return std::vector<Alias>{Alias(AliasModel("PC" + std::to_string(passes), "Pass", std::nullopt,
                                                      {"aliasProductionCode=A" + std::to_string(passes)}),
                                           nullptr)};
    }
    int passes = 0;
};

// A variant whose type is the one thing that varies; id and production code are the same for all
// instances.
class ImportedVariant : public AssetVariant {
public:
    explicit ImportedVariant(AssetVariantType type) : m_type(type) {}
    std::optional<UuidValue> uuid() const override { return UuidValue("abcabcab-0000-4000-8000-000000000009"); }
    std::optional<std::int64_t> vornAssetVariantId() const override { return std::nullopt; }
    std::optional<std::string> vornAssetVariantHash() const override { return std::nullopt; }
    std::optional<std::string> vornAssetVariantProductionCode() const override { return "MUS-DRUMS-V"; }
    AssetVariantType getAssetVariantType() const override { return m_type; }

private:
    AssetVariantType m_type;
};

// An imported alias is linked to its variant, but its own model names no kind: the summary
// of the run takes the kind from the variant, as its catalogue entry shows it.
class LinkingAliasService : public AliasService {
public:
    LinkingAliasService() : AliasService(nullptr, nullptr, nullptr, nullptr) {}
    Task<std::vector<Alias>> linkAndLoadAllImportedAliasModels() override {
        std::vector<Alias> linked;
        // Both aliases are built from the same model and differ just in the variant's type, so a
        // difference in the resulting kind must come from the variant.
        for (const AssetVariantType type : {AssetVariantType::music, AssetVariantType::unknown}) {
            linked.emplace_back(
                AliasModel::fromLocalInstall(LocalInstallAliasModel{"MUS-DRUMS-V", "Orc Drums", {}, std::nullopt}),
                std::make_shared<ImportedVariant>(type));
        }
        co_return linked;
    }
};

TEST_F(PrivateImportTest, TheInstalledAliasesCarryTheKindOfTheirVariant) {
    auto service = std::make_shared<ScriptedImportService>();
    LocalInstallBloc bloc(std::make_shared<LinkingAliasService>(), service);
    writeFile(folder / "drums.zip", "x");
    // The wait is set up before the event is added, so the end of the pass cannot slip by
    // unnoticed.
    Task<LocalImportPassEnd> pass = bloc.passEnded().firstWhere([](const LocalImportPassEnd&) { return true; });
    bloc.add(
        LocalStartInstallationEvent({std::make_shared<const LocalCandidate>(LocalCandidate{folder / "drums.zip"})}));
    EXPECT_FALSE(done(std::move(pass)).error.has_value());
    const LocalInstallStatePtr state = bloc.state();
    const std::vector<AliasModel>& models = state->installedAliasModels;
    // Asserted, not expected, because the lines below index into the list.
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].assetTypeAsString(), std::optional<std::string>("Music"));
    const std::vector<AliasTextLine> lines = AliasItemTextListBuilder().getTextList(models[0]);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, "Music");
    // An unknown type leaves the kind empty instead of giving it a placeholder name.
    EXPECT_EQ(models[1].assetTypeAsString(), std::nullopt) << "no kind to name";
    bloc.close();
}

TEST_F(PrivateImportTest, HolderRetriesOnlyFailedCandidatesAndCollectsAliasesUntilFinish) {
    auto service = std::make_shared<ScriptedImportService>();
    auto aliases = std::make_shared<CountingAliasService>();
    LocalInstallBloc bloc(aliases, service);
    writeFile(folder / "a.zip", "x");
    writeFile(folder / "b.zip", "x");
    writeFile(folder / "s.lwalias", "x");
    fs::create_directories(folder / "unpacked");
    std::vector<LocalCandidatePtr> candidates;
    // One candidate for each path through the holder: a zip that installs, a zip that fails, a
    // single descriptor, an unpacked folder and a path that does not exist.
    for (const char* name : {"a.zip", "b.zip", "s.lwalias", "unpacked", "missing.zip"}) {
        candidates.push_back(std::make_shared<const LocalCandidate>(LocalCandidate{folder / name}));
    }
    service->failing = {"b.zip"};

    Task<LocalImportPassEnd> first = bloc.passEnded().firstWhere([](const LocalImportPassEnd&) { return true; });
    bloc.add(LocalStartInstallationEvent(candidates));
    // Failed candidates do not make the pass itself fail. Its error stays empty, and the failures
    // are found in the phase and in the single tasks.
    EXPECT_FALSE(done(std::move(first)).error.has_value());
    EXPECT_EQ(bloc.state()->phase(), InstallPhase::failed);
    // The missing zip is absent here: it is turned down before the service is called.
    EXPECT_EQ(service->imported, (std::vector<std::string>{"a.zip", "b.zip", "s.lwalias", "unpacked/"}));
    // Tasks keep the order of the candidates, so index 4 is missing.zip.
    const auto* missing = std::get_if<LocalInstallFailed>(&bloc.state()->localTasks[4].second);
    ASSERT_NE(missing, nullptr);
    EXPECT_NE(missing->error.toString().find("Path does not exist: " + (folder / "missing.zip").string()),
              std::string::npos);
    // Aliases are collected although two of the five candidates failed.
    EXPECT_EQ(bloc.state()->installedAliasModels.size(), 1u);

    service->failing.clear();
    // The first wait ended with the first pass, so the second pass needs one of its own.
    Task<LocalImportPassEnd> second = bloc.passEnded().firstWhere([](const LocalImportPassEnd&) { return true; });
    bloc.add(LocalRetryInstallationsEvent());
    done(std::move(second));
    // The retry adds b.zip and repeats none of the three that succeeded. The missing path fails
    // again without reaching the service.
    EXPECT_EQ(service->imported, (std::vector<std::string>{"a.zip", "b.zip", "s.lwalias", "unpacked/", "b.zip"}));
    EXPECT_EQ(service->finalizations, 2);
    // The retry's alias joins the one from the first pass instead of replacing it.
    EXPECT_EQ(bloc.state()->installedAliasModels.size(), 2u);
    EXPECT_EQ(bloc.state()->phase(), InstallPhase::failed);  // the missing path still fails

    // Skipping removes the failed task, taking the five down to four. With successes alone left,
    // the phase becomes completed.
    bloc.add(LocalSkipInstallationsEvent());
    ASSERT_TRUE(pumpUntil([&] { return bloc.state()->localTasks.size() == 4; }));
    EXPECT_EQ(bloc.state()->phase(), InstallPhase::completed);

    // Finishing is what clears the tasks and the collected aliases and returns the holder to idle.
    bloc.add(LocalFinishInstallationEvent());
    ASSERT_TRUE(pumpUntil([&] { return bloc.state()->localTasks.empty(); }));
    EXPECT_EQ(bloc.state()->phase(), InstallPhase::idle);
    EXPECT_TRUE(bloc.state()->installedAliasModels.empty());
    bloc.close();
}

TEST_F(PrivateImportTest, PackageAliasesCollapseByCodeAndLooseOnesMustNameThePackage) {
    const fs::path package = fs::path(home) / "pkg";
    // The package's own descriptor supplies the production code PC-1 that loose files must match,
    // and the variant name V that serves as a fallback name.
    writeFile(package / "s.lwasset",
              R"({"meta":{"documentType":"asset","assetType":"meta","productionCode":"PC-1","variantName":"V"}})");
    writeFile(package / "one.lwalias",
              R"({"meta":{"documentType":"alias","name":"First","tags":["aliasProductionCode=S1"]}})");
    // This one has no name, and its metaType tag begins with a space; both matter to the results
    // below.
    writeFile(package / "two.lwalias",
              R"({"meta":{"documentType":"alias","tags":["aliasProductionCode=S2"," metaType=universe"]}})");
    // Uses the same alias code as the first file and comes after it in the list passed to the
    // reader.
    writeFile(package / "three.lwalias",
              R"({"meta":{"documentType":"alias","name":"Again","tags":["aliasProductionCode=S1"]}})");
    writeFile(
        folder / "mine.lwalias",
        R"({"meta":{"documentType":"alias","assetVariantProductionCode":"PC-1","tags":["aliasProductionCode=S3"]}})");
    // The package is PC-1, so this file, which names PC-2, and the next one, which names no
    // package, must not appear in the result.
    writeFile(
        folder / "other.lwalias",
        R"({"meta":{"documentType":"alias","assetVariantProductionCode":"PC-2","tags":["aliasProductionCode=S4"]}})");
    writeFile(folder / "nocode.lwalias", R"({"meta":{"documentType":"alias","tags":["aliasProductionCode=S5"]}})");

    const std::vector<LocalInstallAliasModel> models = LocalInstallAliasReader::read(
        package / "s.lwasset",
        {package / "s.lwasset", package / "one.lwalias", package / "two.lwalias", package / "three.lwalias"},
        LocalInstallAliasReader::collectLooseLWaliasFiles(folder));
    ASSERT_EQ(models.size(), 3u);
    // For a repeated code the later file wins but takes the earlier one's position: "Again"
    // replaces "First" and still comes first.
    EXPECT_EQ(models[0].name, "Again");
    EXPECT_EQ(models[0].assetVariantProductionCode, "PC-1");
    // A metaType tag is added at the end where the file has none.
    EXPECT_EQ(models[0].tags, (std::vector<std::string>{"aliasProductionCode=S1", "metaType=lwmap"}));
    EXPECT_EQ(models[1].name, "V");
    // The tag with the leading space counts as a metaType already given, so none is added, and its
    // text is kept as written.
    EXPECT_EQ(models[1].tags, (std::vector<std::string>{"aliasProductionCode=S2", " metaType=universe"}));
    EXPECT_EQ(models[2].tags, (std::vector<std::string>{"aliasProductionCode=S3", "metaType=lwmap"}));

    struct Case {
        const char* json;
        const char* text;
    };
    // The expected texts stop at the opening bracket, because the file's path and the closing
    // bracket are appended in the comparison. In the third case a code made of spaces counts as
    // missing; in the fourth the alias name is part of the message.
    const std::vector<Case> standalone = {
        {R"({"alias":{}})", ".lwalias file has no meta block ("},
        {R"({"meta":{"documentType":"asset"}})", ".lwalias meta.documentType must be \"alias\" ("},
        {R"({"meta":{"documentType":"alias","assetVariantProductionCode":"  ","tags":["aliasProductionCode=X"]}})",
         "A standalone .lwalias needs meta.assetVariantProductionCode ("},
        {R"({"meta":{"documentType":"alias","assetVariantProductionCode":"P","name":"N","tags":[]}})",
         "Alias \"N\" needs an aliasProductionCode=<code> tag ("},
    };
    for (const Case& c : standalone) {
        const fs::path file = fs::path(home) / "standalone.lwalias";
        writeFile(file, c.json);
        try {
            LocalInstallAliasReader::readStandalone(file);
            // Records the failure and lets the loop go on, so the remaining cases are still
            // checked.
            ADD_FAILURE() << c.json;
        } catch (const LWException& error) {
            EXPECT_EQ(error.message(), c.text + file.string() + ")") << c.json;
        }
    }
}

}  // namespace
}  // namespace lw::test
