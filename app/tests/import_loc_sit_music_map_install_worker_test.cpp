/*
 * Checks how an imported private map package is stored, queued and merged into the entry table.
 * The fixture writes a package from a descriptor and CSV files, hands it to install, and the tests
 * then look at what that left behind: recorded map assets, pending entries, copied files and log
 * lines. Imported entries wait in the pending list until finalizeInstall empties it, so tests
 * about table rows call that last. The alias models held by the guard feed install, which is why a
 * test changes them before it imports.
 */
#include "content/import_loc_sit_music_map_install_worker.h"

#include "lw_map_install_test_support.h"

namespace lw::test {
namespace {

const char* kHeader = "locationProductionCode,situation,musicProductionCode,distance\r\n";

class ImportLocSitMusicMapInstallWorkerTest : public LWMapInstallTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, because the guard used on the next line belongs to
        // it.
        LWMapInstallTest::SetUp();
        guard->models = {LocalInstallAliasModel{"PC-NEW", "IMP", {"aliasProductionCode=IMP", "lwmapPriority=4"}, {}}};
    }

    // The CSV in this package is well formed, so a refusal comes from the descriptor or from the
    // guard's alias models, not from the entries.
    std::string importFailure(const std::string& descriptor) {
        auto files = package("bad", descriptor, {{"t.csv", std::string(kHeader) + "L1,relaxed,M1,1\r\n"}});
        return failureOf(imports->install({}, "bad.zip", files.front(), files));
    }
    // Installs a package and unwraps its result. The first path goes in as the file to install,
    // with the whole list beside it, as in importFailure.
    InstallResult import(const std::string& name, const std::string& descriptor,
                         const std::map<std::string, std::string>& files) {
        auto paths = package(name, descriptor, files);
        return done(imports->install({}, name + ".zip", paths.front(), paths));
    }

    // A public map whose alias the rebuild marker can mark.
    void publicMap() {
        done(repository->saveAlias(Alias(AliasModel("PC-PUB", "Public", std::nullopt, {"aliasProductionCode=PUB"}),
                                         std::make_shared<const LocSitMusicMapAsset>(LocSitMusicMapAsset::Fields{
                                             5, std::string("h"), "PC-PUB", "Public", "Public"}))));
    }
    // Reads the marker back through the alias: it is "h" as long as the public map is untouched
    // and "dirty" once a rebuild has marked it.
    std::optional<std::string> publicHash() { return done(repository->getAlias("PUB"))->av()->vornAssetVariantHash(); }
};

TEST_F(ImportLocSitMusicMapInstallWorkerTest, DescriptorsWithoutUsableMetaBlockAreNotInstalled) {
    EXPECT_EQ(importFailure(R"({"other":{}})"),
              "Private lwmap \"map.lwasset\" has no meta block - the zip is not installed");
    EXPECT_EQ(importFailure(R"({"meta":{"variantName":"V"}})"),
              "Private lwmap \"map.lwasset\" has no meta.productionCode - the zip is not installed");
    // The next descriptor is complete, so with the models cleared the missing alias is the one
    // thing left to refuse.
    guard->models.clear();
    EXPECT_EQ(importFailure(R"({"meta":{"productionCode":"PC-NEW"}})"),
              "No .lwalias found for \"map.lwasset\" - the zip is not installed");
    // A refused package leaves no trace: nothing queued for finalizeInstall, no asset recorded and
    // no folder under private.
    EXPECT_TRUE(imports->pending().empty());
    EXPECT_TRUE(mapAssets->recorded().empty());
    EXPECT_FALSE(fs::exists(content + "/private/PC-NEW"));
}

TEST_F(ImportLocSitMusicMapInstallWorkerTest, ADocumentBlockInstallsAndTheCodeNamesAMapWithoutVariantName) {
    // The descriptor has "document" in place of "meta" and no variantName, so the production code
    // also has to serve as variant name, asset name and pending key.
    EXPECT_EQ(import("pkg", R"({"document":{"productionCode":"PC-NEW"}})",
                     {{"t.csv", std::string(kHeader) + "L1,relaxed,M1,1\r\n"}, {"x.lwalias", "{}"}}),
              InstallResult::installed);
    ASSERT_EQ(mapAssets->recorded().size(), 1U);
    const LocSitMusicMapAsset& asset = mapAssets->recorded()[0];
    EXPECT_EQ(asset.vornAssetVariantId(), std::nullopt);
    EXPECT_EQ(asset.vornAssetVariantHash(), std::nullopt);
    EXPECT_EQ(asset.productionCode(), "PC-NEW");
    EXPECT_EQ(asset.variantName(), "PC-NEW");
    EXPECT_EQ(asset.assetName(), "PC-NEW");
    ASSERT_EQ(imports->pending().size(), 1U);
    EXPECT_EQ(imports->pending()[0].first, "PC-NEW");
    // The 4 is the priority from the lwmapPriority tag set in SetUp; the CSV row itself carries a
    // distance and no priority.
    EXPECT_EQ(textsOf(imports->pending()[0].second), (std::vector<std::string>{"L1|relaxed|M1|4|PC-NEW"}));
    EXPECT_TRUE(fs::exists(content + "/private/PC-NEW/t.csv"));
    EXPECT_FALSE(fs::exists(content + "/private/PC-NEW/map.lwasset"));
    ASSERT_EQ(guard->collisionChecks.size(), 1U);
    EXPECT_EQ(guard->collisionChecks[0].second, "PC-NEW");
    EXPECT_EQ(guard->overwritten, 1U);
    EXPECT_TRUE(logged("Private lwmap prepared: PC-NEW (PC:PC-NEW, prio:4, entries:1)"));
}

// The search passes over aliases without the tag and stops at the first that has it, so 6 wins
// although a later alias says 9. A tag that is present but not a number also falls back to -99,
// yet without the warning, which is kept for a missing tag.
TEST_F(ImportLocSitMusicMapInstallWorkerTest, PriorityComesFromTheFirstAliasWithTheTag) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> aliasTags;
        std::int64_t priority;
        bool warns;
    };
    const Case cases[] = {
        {"second alias has it", {{"universe=Forest"}, {"lwmapPriority=6"}, {"lwmapPriority=9"}}, 6, false},
        {"no alias has it", {{"universe=Forest"}}, -99, true},
        {"not an integer", {{"lwmapPriority=x"}}, -99, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own variant name, V1 to V3. The log keeps growing through the loop,
        // so with one shared name the warning of the second case would also be found in the third.
        const std::string variant = "V" + std::to_string(++n);
        guard->models.clear();
        for (const auto& tags : c.aliasTags) {
            guard->models.push_back(LocalInstallAliasModel{"PC", "A", tags, {}});
        }
        import(variant, R"({"meta":{"productionCode":"PC-)" + variant + R"(","variantName":")" + variant + R"("}})",
               {{ "t.csv",
                  std::string(kHeader) + "L1,relaxed,M1,1\r\n" }});
        // Earlier cases are still pending because finalizeInstall is not called, so the entry of
        // this case is the last one.
        EXPECT_EQ(imports->pending().back().second.at(0).priority, c.priority);
        EXPECT_EQ(logged("Private lwmap \"" + variant + "\" has no lwmapPriority tag - using fallback priority -99"),
                  c.warns);
    }
}

TEST_F(ImportLocSitMusicMapInstallWorkerTest, WithPrivateAssetsOffTheTableAndPublicMapsStayUntouched) {
    GlobalData::instance().general.setPreferPrivateAssets(false);
    // Gives the public alias the hash "h", so that a rebuild would show as a change of it.
    publicMap();
    done(entries->bulkCreate({LocSitMusicMap{"L1", "relaxed", "PUBLIC", 1.0, {}, {}, {}, {}}}));
    import("pkg", R"({"meta":{"productionCode":"PC-NEW","variantName":"New"}})",
           {{ "t.csv",
              std::string(kHeader) + "L1,relaxed,M1,1\r\n" }});
    // With the preference off, finalizing still empties the pending list, but the table and the
    // public hash stay as they were. The files and the recorded asset remain stored.
    done(imports->finalizeInstall());

    EXPECT_EQ(table(), (std::vector<std::string>{"L1|relaxed|PUBLIC|null|null"}));
    EXPECT_EQ(publicHash(), "h");
    EXPECT_TRUE(fs::exists(content + "/private/PC-NEW/t.csv"));
    EXPECT_EQ(mapAssets->recorded().size(), 1U);
    EXPECT_TRUE(imports->pending().empty());
    EXPECT_TRUE(logged("Prefer Private Assets is off - private lwmap(s) stored but their entries are ignored"));
}

TEST_F(ImportLocSitMusicMapInstallWorkerTest, AReimportReplacesItsFilesAndRewritesTheKeysOfAllPrivateMaps) {
    publicMap();
    // The map imported earlier, and another private map.
    installedPrivateMap("IMP", "PC-NEW", "New", {"lwmapPriority=4"},
                        {{"old.csv", std::string(kHeader) + "L1,relaxed,OLD,1\r\n"}});
    // This map is not part of the import, yet its entry for L2 has to replace the public one as
    // well, because the rebuild covers all private maps.
    installedPrivateMap("OTHER", "PC-OTHER", "Other", {"lwmapPriority=1"},
                        {{"t.csv", std::string(kHeader) + "L2,relaxed,MO,1\r\n"}});
    // Three public rows: L1 is also claimed by the imported map, L2 by the other private map, and
    // L3 by neither, so just L3 may survive.
    done(entries->bulkCreate({LocSitMusicMap{"L1", "relaxed", "PUB1", 1.0, {}, {}, {}, {}},
                              LocSitMusicMap{"L2", "relaxed", "PUB2", 1.0, {}, {}, {}, {}},
                              LocSitMusicMap{"L3", "relaxed", "PUB3", 1.0, {}, {}, {}, {}}}));

    import("pkg", R"({"meta":{"productionCode":"PC-NEW","variantName":"New"}})",
           {{ "new.csv",
              std::string(kHeader) + "L1,relaxed,NEW,1\r\nL1,relaxed,NEW2,2\r\n" }});
    done(imports->finalizeInstall());

    EXPECT_FALSE(fs::exists(content + "/private/PC-NEW/old.csv"));
    EXPECT_TRUE(fs::exists(content + "/private/PC-NEW/new.csv"));
    // Both new rows for L1 stay, since a key is cleared of its public rows and may then hold
    // several private ones.
    EXPECT_EQ(table(), (std::vector<std::string>{"L3|relaxed|PUB3|null|null", "L2|relaxed|MO|null|null",
                                                 "L1|relaxed|NEW|null|null", "L1|relaxed|NEW2|null|null"}))
        << "the public entries of the private keys left; the new package's entries, not the old file's";
    EXPECT_EQ(publicHash(), "dirty");
    EXPECT_TRUE(imports->pending().empty());
}

}  // namespace
}  // namespace lw::test
