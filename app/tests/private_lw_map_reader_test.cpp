/*
 * Runs the private map reader over maps installed on disk and compares the entries it returns,
 * flattened to one text line each, along with its log messages. The maps differ in their files,
 * tags and codes, which shows how aliases of one map are merged and which maps are passed over.
 * Both tests end by checking that the temporary folder is empty.
 */
#include "content/private_lw_map_reader.h"

#include "lw_map_install_test_support.h"

namespace lw::test {
namespace {

const char* kPrivateLwMapReaderHeader = "locationProductionCode,situation,musicProductionCode,distance\r\n";

using PrivateLWMapReaderTest = LWMapInstallTest;

TEST_F(PrivateLWMapReaderTest, ReadsEveryPrivateMapOnceWithTheHighestPriorityOfItsAliases) {
    installedPrivateMap("P1", "PC-A", "Alpha", {"lwmapPriority=2"},
                        {{"b.csv", std::string(kPrivateLwMapReaderHeader) + "L2,relaxed,M2,1\r\n"},
                         {"sub/a.csv", std::string(kPrivateLwMapReaderHeader) + "L1,relaxed,M1,1\r\n"},
                         {"readme.txt", "x"}});
    // Shares its code with the map above and brings no files of its own. The entries are still
    // read once, with the higher priority, 7 instead of 2.
    installedPrivateMap("P2", "PC-A", "Alpha", {"lwmapPriority=7"}, {});
    installedPrivateMap("P3", "PC-B", "Beta", {},
                        {{"t.csv", std::string(kPrivateLwMapReaderHeader) + "L3,combat,M3,1\r\n"}});
    // A public map and an excluded private map are not read.
    done(repository->saveAlias(Alias(AliasModel("PC-PUB", "Public", std::nullopt, {"aliasProductionCode=PUB"}),
                                     std::make_shared<const LocSitMusicMapAsset>(LocSitMusicMapAsset::Fields{
                                         5, std::string("h"), "PC-PUB", "Public", "Public"}))));
    installedPrivateMap("P4", "PC-X", "Excluded", {},
                        {{"t.csv", std::string(kPrivateLwMapReaderHeader) + "L4,combat,M4,1\r\n"}});

    // Without a priority tag an entry gets -99, as Beta does. The distance column is not part of
    // the compared text.
    EXPECT_EQ(textsOf(done(reader->readAllPrivateEntries({"PC-X"}))),
              (std::vector<std::string>{"L2|relaxed|M2|7|Alpha", "L1|relaxed|M1|7|Alpha", "L3|combat|M3|-99|Beta"}));
    EXPECT_TRUE(logged("Read private lwmap \"Alpha\" (prio:7, entries:2) from disk"));
    EXPECT_TRUE(fs::is_empty(home + "/tmp")) << "the temporary copies are gone";
}

TEST_F(PrivateLWMapReaderTest, AMissingOrEmptyFolderWarnsAndABrokenMapIsReportedAndSkipped) {
    installedPrivateMap("NOFOLDER", "PC-NONE", "None", {}, {});
    installedPrivateMap("NOCSV", "PC-EMPTY", "Empty", {}, {{"notes.txt", "x"}});
    // The byte 0xfe cannot occur in valid UTF-8, so reading this map fails while the good one
    // after it is still read.
    installedPrivateMap("BROKEN", "PC-BAD", "Bad", {},
                        {{"t.csv", std::string(kPrivateLwMapReaderHeader) + "L1,\xfe,M1,1\r\n"}});
    installedPrivateMap("GOOD", "PC-GOOD", "Good", {},
                        {{"t.csv", std::string(kPrivateLwMapReaderHeader) + "L1,relaxed,M1,1\r\n"}});

    EXPECT_EQ(textsOf(done(reader->readAllPrivateEntries())), (std::vector<std::string>{"L1|relaxed|M1|-99|Good"}));
    EXPECT_TRUE(logged("Private lwmap \"None\" has no stored csv directory: " + content + "/private/PC-NONE"));
    EXPECT_TRUE(logged("Private lwmap \"Empty\" has no stored csv files: " + content + "/private/PC-EMPTY"));
    EXPECT_TRUE(logged("Could not read private lwmap \"Bad\""));
    EXPECT_TRUE(fs::is_empty(home + "/tmp")) << "the failed read's copy is gone too";
}

}  // namespace
}  // namespace lw::test
