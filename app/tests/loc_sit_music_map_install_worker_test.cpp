/*
 * Installs downloaded music map packages and follows their entries from the CSV tables inside them
 * to the music map table. The helper downloaded() saves the alias and the file record and builds
 * the package; an install then keeps the entries pending and records an asset, and
 * finalizeInstall() is the step that writes the table. The order matters, because an install finds
 * its variant id through the file record and its alias through that id. The tests also cover the
 * outcome of the health check, broken packages and packages without entries.
 */
#include "content/loc_sit_music_map_install_worker.h"

#include "lw_map_install_test_support.h"

namespace lw::test {
namespace {

// Ends with a line end, so rows can be appended directly. The tests wrap it in a std::string
// first, since two character pointers cannot be added.
const char* kLocSitMusicMapInstallWorkerHeader = "locationProductionCode,situation,musicProductionCode,distance\r\n";

class LocSitMusicMapInstallWorkerTest : public LWMapInstallTest {
protected:
    // A downloaded package of variant `variantId` whose alias has `tags`; answers the
    // candidate and the package files.
    std::pair<DownloadedInstallCandidate, std::vector<fs::path>> downloaded(
        const std::string& file, std::int64_t variantId, const std::string& variantName, std::vector<std::string> tags,
        const std::map<std::string, std::string>& tables) {
        AliasModel::Named named;
        // This id links the two records saved below: the file name leads to the id, and the id to
        // the alias with its tags. If either record is missing, the install ends with an error, as
        // PackageErrorsEndTheInstall shows.
        named.vornAssetVariantId = variantId;
        AliasModel model("PC-" + variantName, variantName, std::nullopt, std::move(tags), named);
        done(aliasService->saveDownloadedOwnedAliasModels({model}));
        done(aliasService->saveDownloadedAssetVariantFileHashAndId(file, variantId));
        DownloadedInstallCandidate candidate;
        candidate.aliasModel = model;
        // The name is spliced between raw string pieces without escaping, so it must not contain
        // quotes or backslashes. For "Alpha" the text is
        // {"meta":{"productionCode":"PC-Alpha","variantName":"Alpha"}}.
        return {candidate, package(file,
                                   R"({"meta":{"productionCode":"PC-)" + variantName + R"(","variantName":")" +
                                       variantName + R"("}})",
                                   tables)};
    }

    InstallResult install(const std::string& file, std::pair<DownloadedInstallCandidate, std::vector<fs::path>> pkg) {
        // Meant for installs that end with a result; those that end with an exception go through
        // failureOf instead. The list of package files must not be empty, because its first one is
        // passed separately.
        return done(downloads->install(pkg.first, file, pkg.second.front(), pkg.second));
    }
};

TEST_F(LocSitMusicMapInstallWorkerTest, EntriesOfEveryTableWaitUnderThePackageWithTheAliasPriority) {
    auto pkg = downloaded(
        "pkg-a.zip", 500, "Alpha", {"aliasProductionCode=MAPA", "lwmapPriority=5"},
        {{"one.csv", std::string(kLocSitMusicMapInstallWorkerHeader) + "L1,relaxed,M1,1\r\nL1,combat,M2,2\r\n"},
         {"two.csv", std::string(kLocSitMusicMapInstallWorkerHeader) + "L2,relaxed,M3,1\n"},
         {"notes.txt", "not a table"}});
    EXPECT_EQ(install("pkg-a.zip", pkg), InstallResult::installed);

    ASSERT_EQ(downloads->pending().size(), 1U);
    EXPECT_EQ(downloads->pending()[0].first, "pkg-a.zip");
    // The entries of both tables are joined in the order of the files and their rows, and
    // notes.txt adds none. The 5 comes from the tag lwmapPriority=5, not from the CSV.
    EXPECT_EQ(textsOf(downloads->pending()[0].second),
              (std::vector<std::string>{"L1|relaxed|M1|5|Alpha", "L1|combat|M2|5|Alpha", "L2|relaxed|M3|5|Alpha"}));
    ASSERT_EQ(mapAssets->recorded().size(), 1U);
    const LocSitMusicMapAsset& asset = mapAssets->recorded()[0];
    EXPECT_EQ(asset.vornAssetVariantId(), 500);
    EXPECT_EQ(asset.vornAssetVariantHash(), "pkg-a.zip");
    EXPECT_EQ(asset.productionCode(), "PC-Alpha");
    EXPECT_EQ(asset.variantName(), "Alpha");
    EXPECT_EQ(asset.assetName(), "Alpha");
    // The order is part of the check: integrity comes before the pre-installation check.
    EXPECT_EQ(healthChecks->checkTypes,
              (std::vector<LWIHealthCheckType>{LWIHealthCheckType::assetIntegrityCheck,
                                               LWIHealthCheckType::assetPreInstallationCheck}));
    // The count covers the whole package, 2 rows of one.csv and 1 of two.csv, while the path is
    // that of the first table.
    EXPECT_TRUE(logged("Read lwmap. " + (home + "/unpacked/pkg-a.zip/one.csv") + ", Entries: 3"));
    EXPECT_TRUE(table().empty()) << "nothing reaches the table before finalize";
    EXPECT_TRUE(contractFailures.empty());
}

TEST_F(LocSitMusicMapInstallWorkerTest, ACandidateAliasWithoutPriorityTagFailsAndRecordsNothing) {
    auto pkg = downloaded("pkg-a.zip", 500, "Alpha", {"aliasProductionCode=MAPA"},
                          {{"one.csv", std::string(kLocSitMusicMapInstallWorkerHeader) + "L1,relaxed,M1,1\r\n"}});
    // A missing tag is a failed result, not an exception, and it is found before a health check is
    // asked for, as the empty list of checked packages shows.
    EXPECT_EQ(install("pkg-a.zip", pkg), InstallResult::failed);
    EXPECT_TRUE(downloads->pending().empty());
    EXPECT_TRUE(mapAssets->recorded().empty());
    EXPECT_TRUE(healthChecks->checkedPackages.empty());
    EXPECT_TRUE(logged("LWMap not installed. No tag lwmapPriority found. Data:"));
}

TEST_F(LocSitMusicMapInstallWorkerTest, OnlyAPassedHealthCheckRecordsTheMap) {
    struct Case {
        LWIHealthCheckResultState state;
        InstallResult result;
        bool saysInstalledButNotRecorded;
    };
    // The two warning states report the package as installed although neither its entries nor its
    // asset are kept; the other states pass their own result on. The plain passed state is left to
    // the first test.
    const Case cases[] = {
        {LWIHealthCheckResultState::passedWithWarning, InstallResult::installed, true},
        {LWIHealthCheckResultState::exceptionOccuredButCheckPassed, InstallResult::installed, true},
        {LWIHealthCheckResultState::failed, InstallResult::failed, false},
        {LWIHealthCheckResultState::exceptionOccuredAndCheckFailed, InstallResult::internalError, false},
        {LWIHealthCheckResultState::unknown, InstallResult::unknown, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // The increment takes effect here, so the first case uses pkg-1.zip, id 601 and Map1,
        // while its trace says 0. A separate name per case keeps the log checks from matching a
        // line of an earlier one.
        const std::string file = "pkg-" + std::to_string(++n) + ".zip";
        healthChecks->state = c.state;
        auto pkg = downloaded(file, 600 + n, "Map" + std::to_string(n), {"lwmapPriority=2"},
                              {{"one.csv", std::string(kLocSitMusicMapInstallWorkerHeader) + "L1,relaxed,M1,1\r\n"}});
        EXPECT_EQ(install(file, pkg), c.result);
        EXPECT_TRUE(downloads->pending().empty());
        EXPECT_TRUE(mapAssets->recorded().empty());
        EXPECT_TRUE(logged("Could not install lwmap with fileName \"" + file + "\" because of failed health checks!"));
        // Compared with the flag instead of merely expected, so the line must also be absent where
        // the install failed.
        EXPECT_EQ(logged("LWMap \"" + file +
                         "\" is reported installed after a health check warning, but its asset was not recorded "
                         "and its 1 entries will not reach the music-map table"),
                  c.saysInstalledButNotRecorded);
    }
    // None of the installs above left anything pending, so finalizing has nothing to write.
    done(downloads->finalizeInstall());
    EXPECT_TRUE(table().empty());
}

TEST_F(LocSitMusicMapInstallWorkerTest, PackageErrorsEndTheInstall) {
    // No file record for the package.
    auto unknownFile = package("unknown.zip", R"({"meta":{"variantName":"X"}})", {});
    EXPECT_EQ(failureOf(downloads->install({}, "unknown.zip", unknownFile.front(), unknownFile)),
              "File hash and ID not found for unknown.zip");

    // A file record whose variant no downloaded alias names.
    done(aliasService->saveDownloadedAssetVariantFileHashAndId("orphan.zip", 77));
    auto orphan = package("orphan.zip", R"({"meta":{"variantName":"X"}})",
                          {{"one.csv", std::string(kLocSitMusicMapInstallWorkerHeader) + "L1,relaxed,M1,1\r\n"}});
    EXPECT_EQ(failureOf(downloads->install({}, "orphan.zip", orphan.front(), orphan)), "AVId '77' not found");

    // A table that cannot be read.
    auto broken = downloaded(
        "broken.zip", 78, "Broken", {"lwmapPriority=1"},
        {{"one.csv", std::string(kLocSitMusicMapInstallWorkerHeader) + "L1,relaxed,M1,1\r\nL2,\xff,M1,1\r\n"}});
    EXPECT_EQ(failureOf(downloads->install(broken.first, "broken.zip", broken.second.front(), broken.second)),
              "FormatException: Invalid UTF-8 sequence in line 3 of " + home + "/unpacked/broken.zip/one.csv");
    EXPECT_TRUE(downloads->pending().empty());
    EXPECT_TRUE(mapAssets->recorded().empty());
}

TEST_F(LocSitMusicMapInstallWorkerTest, PackagesWithoutTablesOrEntriesAreReportedAndStillInstalled) {
    auto noTable = downloaded("none.zip", 90, "Empty", {"lwmapPriority=1"}, {});
    EXPECT_EQ(install("none.zip", noTable), InstallResult::installed);
    auto headerOnly =
        downloaded("header.zip", 91, "Header", {"lwmapPriority=1"}, {{"one.csv", kLocSitMusicMapInstallWorkerHeader}});
    EXPECT_EQ(install("header.zip", headerOnly), InstallResult::installed);
    // Five is the total over both installs. Only one message is compared word for word below, so
    // the whole list is printed when the count is off.
    EXPECT_EQ(contractFailures.size(), 5U) << ::testing::PrintToString(contractFailures);
    EXPECT_NE(std::find(contractFailures.begin(), contractFailures.end(),
                        "Zero items in lwmap file are not allowed. AVId:90, VariantName:Empty"),
              contractFailures.end());
}

TEST_F(LocSitMusicMapInstallWorkerTest, FinalizeReplacesTheTableWithTheRunsMapsAndThePrivateMaps) {
    // An entry from before, present only to show that finalizing replaces the table instead of
    // adding to it.
    done(entries->bulkCreate({LocSitMusicMap{"OLD", "relaxed", "M0", 1.0, {}, {}, {}, {}}}));
    // A private map already installed: alias, asset and its table in the private folder.
    fs::create_directories(content + "/private/PC-PRIV");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before finalizing reads it. The folder bears the production code of the alias saved next.
    std::ofstream(content + "/private/PC-PRIV/t.csv") << kLocSitMusicMapInstallWorkerHeader << "L1,relaxed,MP,1\r\n";
    done(repository->saveAlias(
        Alias(AliasModel("PC-PRIV", "Private", std::nullopt, {"aliasProductionCode=PRIV", "lwmapPriority=1"}),
              std::make_shared<const LocSitMusicMapAsset>(
                  LocSitMusicMapAsset::Fields{std::nullopt, std::nullopt, "PC-PRIV", "Mine", "Mine"}))));

    install("a.zip", downloaded("a.zip", 1, "Alpha", {"lwmapPriority=3"},
                                {{"t.csv", std::string(kLocSitMusicMapInstallWorkerHeader) +
                                               "L1,relaxed,MA,1\r\nL2,relaxed,MA2,1\r\n"}}));
    install("b.zip", downloaded("b.zip", 2, "Beta", {"lwmapPriority=5"},
                                {{"t.csv", std::string(kLocSitMusicMapInstallWorkerHeader) + "L2,relaxed,MB,1\r\n"}}));
    done(downloads->finalizeInstall());

    // For L1 and relaxed, MP has priority 1 and MA priority 3, yet the private map wins. For L2
    // and relaxed no private entry exists, so MB with priority 5 beats MA2 with 3. The written
    // rows show null for the priority and the variant name.
    EXPECT_EQ(table(), (std::vector<std::string>{"L1|relaxed|MP|null|null", "L2|relaxed|MB|null|null"}))
        << "the private map wins its key, priority 5 the other; the old table is gone";
    EXPECT_TRUE(downloads->pending().empty());

    // Added to the two rows already there, which makes the 3 expected below. A rebuild of the
    // table would have dropped KEEP.
    done(entries->bulkCreate({LocSitMusicMap{"KEEP", "relaxed", "M0", 1.0, {}, {}, {}, {}}}));
    done(downloads->finalizeInstall());
    EXPECT_EQ(table().size(), 3U) << "nothing pending: the table stays";
}

}  // namespace
}  // namespace lw::test
