// The developer tools' data work over a real encrypted database: the alias production code
// audit, the music-map export read back by the music-map reader, and the internal values'
// conversions, date range and disk space override.

#include <gtest/gtest.h>

#include <fstream>

#include "catalogue/loc_sit_music_map_csv.h"
#include "catalogue/loc_sit_music_map_factory.h"
#include "database/vault_startup.h"
#include "devtools/alias_audit.h"
#include "devtools/internal_values.h"
#include "devtools/music_map_export.h"
#include "test_support.h"

namespace lw::test {
namespace {

namespace fs = std::filesystem;

// Opens an encrypted vault with the latest schemas in the test's home folder before each test, so
// the audit and the export run against real storage instead of lists made up in memory.
class DevtoolsVaultTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        VaultConfiguration config;
        config.schemas = VaultStartup::latestSchemaList();
        config.path = home + "/devtools.vault";
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = {5};
        vault = Vault::open(config);
    }

    // Each call is a write transaction of its own. The stored code and the code inside the tags
    // are passed separately, because the audit compares the two and a test has to be able to make
    // them disagree or leave one out.
    void addAlias(std::string stored, std::string name, std::vector<std::string> tags, std::string variant) {
        vault->write([&] {
            AliasSchema alias;
            alias.aliasProductionCode = std::move(stored);
            alias.name = std::move(name);
            alias.tags = std::move(tags);
            alias.assetVariantProductionCode = std::move(variant);
            vault->add(alias);
        });
    }

    static std::vector<std::string> names(const std::vector<AliasSchema>& aliases) {
        std::vector<std::string> found;
        for (const AliasSchema& alias : aliases) found.push_back(alias.name);
        return found;
    }

    std::shared_ptr<Vault> vault;
};

TEST_F(DevtoolsVaultTest, AuditOfAnEmptyDatabaseIsClean) {
    const AliasAuditResult result = AliasAudit::run(*vault);
    EXPECT_TRUE(result.isClean());
    EXPECT_EQ(result.total, 0);
}

TEST_F(DevtoolsVaultTest, AuditSortsEveryKindOfIssueIntoItsSection) {
    addAlias("A", "Harbour", {"aliasProductionCode=A"}, "V-1");
    addAlias("", "Forest", {" AliasProductionCode = A "}, "V-2");  // tag only: mismatch, counts for A
    addAlias("B", "Castle", {"aliasProductionCode=C"}, "V-3");     // stored B, tag C: mismatch, counts for B
    addAlias("D", "Cave", {"aliasProductionCode=D"}, "V-3");       // shares V-3 with Castle
    addAlias("E", "Swamp", {"aliasProductionCode=E"}, "");

    const AliasAuditResult result = AliasAudit::run(*vault);
    EXPECT_FALSE(result.isClean());
    // The total counts records, not issues: five aliases were added, although several of them
    // appear in more than one section.
    EXPECT_EQ(result.total, 5);
    // Forest has no stored code, but its tag supplies one, so it is a mismatch and not a missing
    // code.
    EXPECT_TRUE(result.missing.empty());
    EXPECT_EQ(names(result.mismatches), (std::vector<std::string>{"Forest", "Castle"}));
    ASSERT_EQ(result.duplicatesByAliasProductionCode.size(), 1u);
    // Harbour counts under its stored A, and Forest under the A of its tag because its stored code
    // is empty. Castle stays under its stored B although its tag says C, so neither B nor C forms
    // a group.
    EXPECT_EQ(names(result.duplicatesByAliasProductionCode.at("A")), (std::vector<std::string>{"Harbour", "Forest"}));
    ASSERT_EQ(result.duplicatesByAssetVariantProductionCode.size(), 1u);
    EXPECT_EQ(names(result.duplicatesByAssetVariantProductionCode.at("V-3")),
              (std::vector<std::string>{"Castle", "Cave"}));
    // The tag was written as " AliasProductionCode = A ", so the key is matched without regard to
    // case and the spaces around key and value are dropped.
    EXPECT_EQ(AliasAudit::tagCode(result.mismatches[0]), "A");
}

// The stored code is the table's key, so only one record can lack it.
TEST_F(DevtoolsVaultTest, AliasWithoutAnyCodeIsMissingAndATagWithTwoEqualsSignsDoesNotCount) {
    // The tag splits into three parts at its equals signs, so it gives no code. With the stored
    // code empty as well, the alias is missing a code; it is not reported as a mismatch too.
    addAlias("", "Nameless", {"aliasProductionCode=X=Y"}, "V-4");
    addAlias("A", "Harbour", {"aliasProductionCode=A"}, "V-1");
    const AliasAuditResult result = AliasAudit::run(*vault);
    EXPECT_EQ(names(result.missing), (std::vector<std::string>{"Nameless"}));
    EXPECT_TRUE(result.mismatches.empty());
    EXPECT_FALSE(result.isClean());
}

TEST_F(DevtoolsVaultTest, SharedAssetVariantAloneMakesTheAuditUnclean) {
    addAlias("A", "One", {"aliasProductionCode=A"}, "V");
    addAlias("B", "Two", {"aliasProductionCode=B"}, "V");
    const AliasAuditResult result = AliasAudit::run(*vault);
    // Both aliases have their own matching codes, which leaves the shared variant V as the one
    // reason for the verdict below.
    EXPECT_TRUE(result.missing.empty() && result.mismatches.empty() && result.duplicatesByAliasProductionCode.empty());
    EXPECT_FALSE(result.isClean());
}

// The duplicate groups come in the order the records were read, the group of a code where its
// first record stood, not sorted by code.
TEST(AliasAuditGroups, DuplicatesKeepTheOrderOfTheRecords) {
    // The tag repeats the stored code, so these records produce duplicates and no mismatches.
    const auto record = [](std::string code, std::string name, std::string variant) {
        AliasSchema alias;
        alias.aliasProductionCode = code;
        alias.name = std::move(name);
        alias.tags = {"aliasProductionCode=" + code};
        alias.assetVariantProductionCode = std::move(variant);
        return alias;
    };
    // audit() takes the records directly. That allows the stored code Z to occur twice, which the
    // vault's table, keyed by that code, could not hold.
    const AliasAuditResult result =
        AliasAudit::audit({record("Z", "Zenith", "V-9"), record("M", "Moor", "V-1"), record("A", "Abbey", "V-9"),
                           record("Z", "Zoo", "V-1"), record("A", "Attic", "V-5"), record("M", "Mill", "")});
    std::vector<std::string> codes;
    for (const auto& [code, group] : result.duplicatesByAliasProductionCode) codes.push_back(code);
    // Z, M and A first occur at records 0, 1 and 2; sorting by code would give A, M, Z instead.
    EXPECT_EQ(codes, (std::vector<std::string>{"Z", "M", "A"}));
    std::vector<std::string> zNames;
    for (const AliasSchema& alias : result.duplicatesByAliasProductionCode.at("Z")) zNames.push_back(alias.name);
    EXPECT_EQ(zNames, (std::vector<std::string>{"Zenith", "Zoo"}));
    codes.clear();
    for (const auto& [code, group] : result.duplicatesByAssetVariantProductionCode) codes.push_back(code);
    // V-9 first occurs at record 0 and V-1 at record 1, and each has two records. V-5 occurs once
    // and Mill has no variant, so neither makes a group.
    EXPECT_EQ(codes, (std::vector<std::string>{"V-9", "V-1"}));
}

TEST(MusicMapExportText, HeaderQuotesAndDistances) {
    // Without records the export still has its header line, ending in a line break.
    EXPECT_EQ(MusicMapExport::csvText({}),
              "locationAliasProductionCode,situation,musicAliasProductionCode,distance,locationAliasName,"
              "musicAliasName\n");
    const std::string text = MusicMapExport::csvText(
        {LocSitMusicMapSchema{"L1", "relaxed", "M1", 1.0, std::nullopt, std::nullopt},
         LocSitMusicMapSchema{"L2", "combat", "M2", 0.5, std::string("Harbour"), std::string("Sea")}});
    // A whole distance keeps its decimal, 1.0, and absent names become empty quoted cells, so each
    // line has six cells. The line break at the start of the searched text ties the match to the
    // beginning of a line.
    EXPECT_NE(text.find("\n\"L1\",\"relaxed\",\"M1\",1.0,\"\",\"\"\n"), std::string::npos);
    EXPECT_NE(text.find("\n\"L2\",\"combat\",\"M2\",0.5,\"Harbour\",\"Sea\"\n"), std::string::npos);
}

TEST(MusicMapExportText, FileNameCarriesTheLocalTimeWithLeadingZeros) {
    // Month 3, day 7 and 09:05:02 are padded to two digits, which makes the names sort by time.
    // The part below a second, the last argument, does not appear in the name.
    EXPECT_EQ(MusicMapExport::fileName(localWallTime(2026, 3, 7, 9, 5, 2, 400000)),
              "lwmap_export_2026-03-07_09-05-02.csv");
}

// The file goes back through the music-map reader with every value intact, names with
// commas and double quotes included.
TEST_F(DevtoolsVaultTest, ExportedFileIsReadBackByTheMusicMapReader) {
    vault->write([&] {
        vault->add(LocSitMusicMapSchema{"LOC-1", "relaxed", "MUS-1", 0.25, std::string("Harbour, \"North\" pier"),
                                        std::string("Sea \"shanty\"")});
        vault->add(LocSitMusicMapSchema{"LOC-2", "combat", "MUS-2", 2.0, std::nullopt, std::nullopt});
    });
    const fs::path folder = fs::path(home) / "Downloads";
    fs::create_directories(folder);
    const WallTime now = localWallTime(2028, 1, 2, 3, 4, 5, 0);
    // A file already stands under the name the export is about to use. The row count after reading
    // back shows that the export replaced it and did not append to it.
    std::ofstream(folder / MusicMapExport::fileName(now)) << "an older export of the same second";
    const fs::path path = MusicMapExport::write(*vault, folder, now);
    EXPECT_EQ(path, folder / "lwmap_export_2028-01-02_03-04-05.csv");

    const std::string temporary = home + "/tmp/read.csv";
    Task<std::vector<CsvRow>> read = LocSitMusicMapFactory::readTableFile(path, temporary);
    ASSERT_TRUE(pumpUntil([&] { return read.isDone(); }));
    std::vector<CsvRow> rows = read.result();
    // The header and two records; the header is returned as a row like the others.
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(rows[1].size(), 6u);
    EXPECT_EQ(LWMapCsv::cellText(rows[1][4]), "Harbour, \"North\" pier");
    EXPECT_EQ(LWMapCsv::cellText(rows[1][5]), "Sea \"shanty\"");
    // The distance is written without quotes and comes back as a number, whereas the names are
    // read through cellText().
    EXPECT_EQ(std::get<double>(rows[1][3]), 0.25);

    LocSitMusicMapFactory factory;
    Task<std::vector<LocSitMusicMap>> entries = factory.createFromCsv(
        rows, 1, "export", [](std::int64_t) -> Task<std::optional<std::string>> { co_return std::nullopt; });
    ASSERT_TRUE(pumpUntil([&] { return entries.isDone(); }));
    const std::vector<LocSitMusicMap> maps = entries.result();
    // The factory is given all three rows and makes two entries: the header does not become one.
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0].locationAliasProductionCode, "LOC-1");
    EXPECT_EQ(maps[0].situation, "relaxed");
    EXPECT_EQ(maps[0].musicAliasProductionCode, "MUS-1");
    EXPECT_EQ(maps[0].distance, 0.25);
    EXPECT_EQ(maps[0].locationAliasName, std::optional<std::string>("Harbour, \"North\" pier"));
    EXPECT_EQ(maps[1].distance, 2.0);
}

TEST(InternalValuesDates, PickerReachesTodayWhateverTheYear) {
    for (int year : {2026, 2027, 2031, 2049}) {
        SCOPED_TRACE(year);
        // The scope makes this clock the one timeSource() answers with, for this round of the
        // loop. The range is therefore tested against a chosen year and not the machine's date.
        VirtualTimeSource clock(localWallTime(year, 6, 15, 12, 0, 0, 0));
        ScopedTimeSource scope(clock);
        const InternalValues::DateRange range = InternalValues::datePickerRange(timeSource().wallNow());
        EXPECT_EQ(range.first, QDate(2000, 1, 1));
        EXPECT_GE(range.last, QDate(year, 6, 15));
        // The last day is the same day ten years on: 15 June 2026 gives 15 June 2036.
        EXPECT_EQ(range.last, QDate(year + 10, 6, 15));
    }
}

TEST(InternalValuesConversion, EditedTextTakesTheStoredType) {
    using V = LWDevDataValue;
    // An empty expected value means that the text is refused. The current value decides the kind
    // the text must read as, so "42" becomes a whole number here because the stored value is one.
    struct Case {
        V current;
        std::string text;
        std::optional<V> expected;
    };
    const Case cases[] = {
        {V(true), "false", V(false)},
        {V(false), "true", V(true)},
        {V(true), "TRUE", std::nullopt},
        {V(std::int64_t{3}), "42", V(std::int64_t{42})},
        {V(std::int64_t{3}), "4.5", std::nullopt},
        {V(1.5), "2.25", V(2.25)},
        {V(1.5), "abc", std::nullopt},
        {V(std::string("a")), "b c", V(std::string("b c"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Refused texts show the limits: "TRUE" is not accepted for a boolean, and "4.5" is not
        // cut down to 4 for a whole number.
        EXPECT_EQ(InternalValues::convertByType(c.current, c.text), c.expected);
    }
    EXPECT_EQ(InternalValues::valueText(V(2.0)), "2.0");
    EXPECT_EQ(InternalValues::valueText(V(std::vector<std::string>{"a", "b"})), "a, b");
}

TEST(InternalValuesOrder, KeysInCharacterCodeOrder) {
    LWDevDataItems items{{"b", LWDevDataValue(true)}, {"B", LWDevDataValue(true)}, {"a", LWDevDataValue(true)}};
    const LWDevDataItems sorted = InternalValues::sortedByKey(items);
    // Character codes put capitals before small letters: B is 66, a is 97 and b is 98. An
    // alphabetical order that ignores case would start with a.
    EXPECT_EQ(sorted[0].first, "B");
    EXPECT_EQ(sorted[1].first, "a");
    EXPECT_EQ(sorted[2].first, "b");
}

TEST(InternalValuesDiskSpace, OverrideLines) {
    // The override is shared by the whole process, so it is cleared before the first check; the
    // last step below leaves it cleared again.
    InternalValues::setFreeDiskSpaceOverride(std::nullopt);
    // Without a system figure there is nothing to compute from, and the system and available lines
    // are left out.
    EXPECT_EQ(InternalValues::freeDiskSpaceLines(std::nullopt), (std::vector<std::string>{"Override: none"}));
    EXPECT_EQ(InternalValues::freeDiskSpaceLines(1200),
              (std::vector<std::string>{"System: 1200 MB", "Override: none", "Available Disk Space: 1200 MB"}));
    // The override takes the place of the measured figure in the available line: 300 MB is shown
    // although the system reports 1200.
    InternalValues::applyFreeDiskSpaceOverrideText("300");
    EXPECT_EQ(InternalValues::freeDiskSpaceLines(1200),
              (std::vector<std::string>{"System: 1200 MB", "Override: 300", "Available Disk Space: 300 MB"}));
    // Text that is not a number removes the 300 set above; it does not keep the old override. The
    // value is set again afterwards so that the empty text also has something to clear.
    InternalValues::applyFreeDiskSpaceOverrideText("abc");
    EXPECT_EQ(InternalValues::freeDiskSpaceOverride(), std::nullopt);
    InternalValues::applyFreeDiskSpaceOverrideText("300");
    InternalValues::applyFreeDiskSpaceOverrideText("");
    EXPECT_EQ(InternalValues::freeDiskSpaceOverride(), std::nullopt);
}

}  // namespace
}  // namespace lw::test
