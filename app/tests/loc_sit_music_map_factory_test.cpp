/*
 * Drives the factory that turns parsed CSV rows into music map entries, with alias ids answered by
 * a fake resolver that suspends before it replies. The fixture's read() and failure() parse a
 * table, start createFromCsv, move the clock on and take the entries or the error from the
 * finished task. Rows that are too short show up as contract messages and unresolved ones as log
 * warnings, while a faulty cell ends the whole table with an exception. The last two tests read
 * real files through readTableFile and pump the event loop instead of moving the clock.
 */
#include "catalogue/loc_sit_music_map_factory.h"

#include <gtest/gtest.h>

#include <QFile>

#include <map>
#include <stdexcept>

#include "services/lw_exceptions.h"
#include "test_support.h"

namespace lw::test {
namespace {

// Backend alias ids to codes; answers after a wait on the loop, like a lookup would.
class FakeAliasResolver : public IAliasProductionCodeResolver {
public:
    explicit FakeAliasResolver(std::map<std::int64_t, std::string> codes) : m_codes(std::move(codes)) {}

    Task<std::optional<std::string>> resolveAliasProductionCode(std::int64_t backendAliasId) override {
        // Recorded before the wait and for unknown ids too, so the list holds the requests in the
        // order they were made. An id that appears twice means the factory asked again for
        // something it already knew.
        lookups.push_back(backendAliasId);
        // Makes the factory cope with an answer that comes later; with an immediate reply its
        // tasks could finish without ever suspending.
        co_await delay(std::chrono::milliseconds(1));
        auto found = m_codes.find(backendAliasId);
        // An unknown id is an empty optional, not an error. The code is wrapped explicitly because
        // nullopt and a string have no common type for the conditional.
        co_return found == m_codes.end() ? std::nullopt : std::optional<std::string>(found->second);
    }

    std::vector<std::int64_t> lookups;

private:
    std::map<std::int64_t, std::string> m_codes;
};

// One entry as text: "<location>|<situation>|<music>|<distance>|<location name>|<music name>|<prio>|<variant>".
std::string mapEntryText(const LocSitMusicMap& e) {
    // Keeps an absent value apart from an empty one: absent prints "null", empty prints nothing
    // between the bars.
    auto orNull = [](const std::optional<std::string>& v) { return v ? *v : std::string("null"); };
    return e.locationAliasProductionCode + "|" + e.situation + "|" + e.musicAliasProductionCode + "|" +
           LWMapCsv::cellText(CsvCell(e.distance)) + "|" + orNull(e.locationAliasName) + "|" +
           orNull(e.musicAliasName) + "|" + (e.priority ? std::to_string(*e.priority) : "null") + "|" +
           orNull(e.variantName);
}

class LocSitMusicMapFactoryTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        // Contract messages are gathered in the order they arrive, so a test can compare the whole
        // list, including an empty one.
        Contracts::setFailureCallback([this](const std::string& message) { contractFailures.push_back(message); });
    }

    // Reads `csv` as variant "Alpha" of priority 5, resolving ids with `resolver`.
    std::vector<std::string> read(const std::string& csv, std::shared_ptr<FakeAliasResolver> resolver) {
        // The resolver is shared, so the caller keeps its own pointer and can read the lookups
        // once the table is done.
        Task<std::vector<LocSitMusicMap>> task = factory.createFromCsv(
            LWMapCsv::parseBytes(QByteArray::fromStdString(csv)), 5, "Alpha", resolverOf(std::move(resolver)));
        // Lets the waits of the fake resolver run out. Ten seconds is ample: even 60 lookups one
        // after another need only 60 ms.
        time.advance(std::chrono::seconds(10));
        // Not an ASSERT, because those macros return without a value and so cannot be used in a
        // function that returns one.
        EXPECT_TRUE(task.isDone());
        std::vector<std::string> texts;
        // An error inside the task comes out of result(), so this helper suits tables that are
        // expected to be read; the others go through failure().
        for (const LocSitMusicMap& entry : task.result()) {
            texts.push_back(mapEntryText(entry));
        }
        return texts;
    }

    // The error that ends the reading of `csv`, as "<kind>: <text>".
    std::string failure(const std::string& csv) {
        Task<std::vector<LocSitMusicMap>> task =
            factory.createFromCsv(LWMapCsv::parseBytes(QByteArray::fromStdString(csv)), 5, "Alpha", resolverOf(noIds));
        time.advance(std::chrono::seconds(10));
        EXPECT_TRUE(task.isDone());
        try {
            // The error is kept in the task until this call, which is why the try block covers
            // nothing else. Invalid UTF-8 would be thrown by parseBytes further up and leave this
            // helper as an exception.
            task.result();
        } catch (const FormatException& error) {
            return "format: " + error.message();
        } catch (const std::out_of_range& error) {
            return std::string("index: ") + error.what();
        }
        // Matches no expected text, as those start with "format: " or "index: ", so a table that
        // is read by mistake fails the comparison.
        return "read";
    }

    std::vector<std::string> warnings() const {
        std::vector<std::string> found;
        for (const std::string& line : logLines()) {
            const auto at = line.find("[Installer] LWMap row skipped");
            if (at != std::string::npos) {
                // Drops whatever the logger puts before the message and the 12 characters of
                // "[Installer] ", so that the result starts at "LWMap row skipped".
                found.push_back(line.substr(at + 12));
            }
        }
        return found;
    }

    LocSitMusicMapFactory factory;
    std::shared_ptr<FakeAliasResolver> noIds =
        std::make_shared<FakeAliasResolver>(std::map<std::int64_t, std::string>{});
    std::vector<std::string> contractFailures;
};

// One table with its visible effects: the entries as mapEntryText writes them, the ids asked for
// in order, and the contract messages. Empty lists are compared as well, so a needless lookup or
// an unexpected message fails the case.
struct TableCase {
    const char* name;
    std::string csv;
    std::map<std::int64_t, std::string> ids;
    std::vector<std::string> entries;
    std::vector<std::int64_t> lookups;
    std::vector<std::string> contractFailures;
};

// Expected both for a blank line, which the parser gives as one empty cell, and for a row of three
// cells.
const char* const kTooFew = "At least one line contains too few columns. VariantName: Alpha";

TEST_F(LocSitMusicMapFactoryTest, TablesGiveTheirEntries) {
    // In the case of ids resolved once, the rows 10/20, 10/20, 10/21 and 11/20 ask for 10, 20, 21,
    // 11: location before music, and nothing twice. In the case where a code beats the id, row one
    // asks only for 20. Row two asks for 10 and is dropped because its quoted "20" is text. Row
    // three is dropped because 1.5 is a real, and it adds no lookup.
    const TableCase cases[] = {
        {"code columns only, four cells a row, no lookup",
         "locationProductionCode,situation,musicProductionCode,distance\r\nLOC-1,relaxed,MUS-1,1\r\n"
         "LOC-1,relaxed,MUS-2,1.5\r\n",
         {},
         {"LOC-1|relaxed|MUS-1|1.0|null|null|5|Alpha", "LOC-1|relaxed|MUS-2|1.5|null|null|5|Alpha"},
         {},
         {}},
        {"CRLF, CR and LF mixed, columns in any order",
         "distance,musicAliasProductionCode,situation,locationAliasProductionCode\r0.25,M1,combat,L1\n"
         "2,M2,mystical,L2\r\n3,M3,relaxed,L3",
         {},
         {"L1|combat|M1|0.25|null|null|5|Alpha", "L2|mystical|M2|2.0|null|null|5|Alpha",
          "L3|relaxed|M3|3.0|null|null|5|Alpha"},
         {},
         {}},
        {"unquoted numbers as codes: 007 gives 7, 0x10 gives 16; quoted ones stay as written",
         "locationProductionCode,situation,musicProductionCode,distance\n007,relaxed,0x10,1\n\"007\",relaxed,\"0x10\","
         "1\n",
         {},
         {"7|relaxed|16|1.0|null|null|5|Alpha", "007|relaxed|0x10|1.0|null|null|5|Alpha"},
         {},
         {}},
        {"distances: integers, reals, hexadecimal and white space",
         "locationProductionCode,situation,musicProductionCode,distance\nL,s,M,0x2\nL,s,M, 3 \nL,s,M,-1.5e1\n",
         {},
         {"L|s|M|2.0|null|null|5|Alpha", "L|s|M|3.0|null|null|5|Alpha", "L|s|M|-15.0|null|null|5|Alpha"},
         {},
         {}},
        {"the first code column wins, an empty one falls through, codes and names are trimmed",
         "locationAliasProductionCode,locationProductionCode,situation,musicAliasProductionCode,musicProductionCode,"
         "distance,locationAliasName,musicAliasName\n LOC-1 ,LOC-X,relaxed,MUS-1,MUS-X,1, Inn ,  \n"
         ",LOC-2,combat,  ,MUS-2,1,,\" Storm \"\n",
         {},
         {"LOC-1|relaxed|MUS-1|1.0|Inn|null|5|Alpha", "LOC-2|combat|MUS-2|1.0|null|Storm|5|Alpha"},
         {},
         {}},
        {"the situation is used unchanged, also empty",
         "locationProductionCode,situation,musicProductionCode,distance\nL,\" relaxed \",M,1\nL,,M,1\n",
         {},
         {"L| relaxed |M|1.0|null|null|5|Alpha", "L||M|1.0|null|null|5|Alpha"},
         {},
         {}},
        {"a blank line in the middle is skipped and reported",
         "locationProductionCode,situation,musicProductionCode,distance\r\nL1,relaxed,M1,1\r\n\r\nL2,relaxed,M2,1\r\n",
         {},
         {"L1|relaxed|M1|1.0|null|null|5|Alpha", "L2|relaxed|M2|1.0|null|null|5|Alpha"},
         {},
         {kTooFew}},
        {"a row of three cells is skipped and reported",
         "locationProductionCode,situation,musicProductionCode,distance\nL1,relaxed,M1\nL2,relaxed,M2,1\n",
         {},
         {"L2|relaxed|M2|1.0|null|null|5|Alpha"},
         {},
         {kTooFew}},
        {"id columns resolved once per id; an unknown id skips its rows",
         "locationAliasId,situation,musicAliasId,distance\n10,relaxed,20,1\n10,combat,20,2\n10,relaxed,21,3\n"
         "11,relaxed,20,4\n",
         {{10, "LOC-10"}, {11, "LOC-11"}, {20, "MUS-20"}},
         {"LOC-10|relaxed|MUS-20|1.0|null|null|5|Alpha", "LOC-10|combat|MUS-20|2.0|null|null|5|Alpha",
          "LOC-11|relaxed|MUS-20|4.0|null|null|5|Alpha"},
         {10, 20, 21, 11},
         {}},
        {"a code beats the id; only an integer id is looked up",
         "locationAliasProductionCode,locationAliasId,situation,musicAliasId,distance\nLOC-1,10,relaxed,20,1\n"
         ",10,relaxed,\"20\",1\n,1.5,relaxed,20,1\n",
         {{10, "LOC-10"}, {20, "MUS-20"}},
         {"LOC-1|relaxed|MUS-20|1.0|null|null|5|Alpha"},
         {20, 10},
         {}},
        {"a header without data rows gives nothing and is reported",
         "locationProductionCode,situation,musicProductionCode,distance\n",
         {},
         {},
         {},
         {"LWMap file contains no parseable entries. VariantName: Alpha"}},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so messages of the previous table would otherwise count for
        // this one.
        contractFailures.clear();
        auto resolver = std::make_shared<FakeAliasResolver>(c.ids);
        // Has to come before the next two checks, since reading the table is what fills the
        // lookups and the contract messages.
        EXPECT_EQ(read(c.csv, resolver), c.entries);
        EXPECT_EQ(resolver->lookups, c.lookups);
        EXPECT_EQ(contractFailures, c.contractFailures);
    }
}

TEST_F(LocSitMusicMapFactoryTest, AnUnresolvedRowIsSkippedWithAWarningThatNamesItsIds) {
    auto resolver = std::make_shared<FakeAliasResolver>(std::map<std::int64_t, std::string>{{10, "LOC-10"}});
    // Both rows fail for different reasons: in the first, 10 resolves but 21 does not; in the
    // second, the quoted "12" is text and so is no id to look up, and the music cell is empty. The
    // warning shows the cells as they stand, including the 10 that did resolve.
    EXPECT_EQ(read("locationAliasId,situation,musicAliasId,distance\n10,relaxed,21,1\n\"12\",relaxed,,1\n", resolver),
              std::vector<std::string>{});
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "LWMap row skipped - no production code column and the alias id cannot be resolved. "
                              "LocationAliasId:10, MusicAliasId:21, VariantName:Alpha",
                              "LWMap row skipped - no production code column and the alias id cannot be resolved. "
                              "LocationAliasId:12, MusicAliasId:, VariantName:Alpha"}));
    EXPECT_EQ(read("locationProductionCode,situation,musicAliasProductionCode,distance\nL,relaxed,,1\n", resolver),
              std::vector<std::string>{});
    // This header has no id columns, which the warning shows as null. An id column with an empty
    // cell gives an empty text instead, as in the second warning above. The location code L does
    // not save the row, because the music code is missing.
    EXPECT_EQ(warnings().back(),
              "LWMap row skipped - no production code column and the alias id cannot be resolved. "
              "LocationAliasId:null, MusicAliasId:null, VariantName:Alpha");
}

TEST_F(LocSitMusicMapFactoryTest, TheSameIdOnAHundredRowsIsLookedUpOnce) {
    std::string known = "locationAliasId,situation,musicAliasProductionCode,distance\n";
    // Copied while it holds only the header, so both tables start alike and differ only in the
    // location id of their rows.
    std::string unknown = known;
    for (int i = 0; i < 100; ++i) {
        known += "10,relaxed,M" + std::to_string(i) + ",1\n";
        unknown += "99,relaxed,M" + std::to_string(i) + ",1\n";
    }
    auto resolver = std::make_shared<FakeAliasResolver>(std::map<std::int64_t, std::string>{{10, "LOC-10"}});
    EXPECT_EQ(read(known, resolver).size(), 100u);
    EXPECT_EQ(resolver->lookups, std::vector<std::int64_t>{10});

    // Leaves only the requests of the second table in the list.
    resolver->lookups.clear();
    EXPECT_TRUE(read(unknown, resolver).empty());
    // A failed lookup is remembered like a successful one: id 99 is asked for once, although it
    // stands on 100 rows.
    EXPECT_EQ(resolver->lookups, std::vector<std::int64_t>{99});
    // The warning, unlike the lookup, is given per row; the first table adds none, since its id
    // resolves.
    EXPECT_EQ(warnings().size(), 100u);
}

TEST_F(LocSitMusicMapFactoryTest, AThousandRowsLookUpEachDistinctIdOnce) {
    std::map<std::int64_t, std::string> ids;
    std::string csv = "locationAliasId,situation,musicAliasId,distance\n";
    for (int row = 0; row < 1000; ++row) {
        // Locations run from 1000 to 1009 and music from 2000 to 2049. The ranges do not overlap,
        // so there are 10 + 50 = 60 distinct ids, the number of lookups expected below.
        const std::int64_t location = 1000 + row % 10;
        const std::int64_t music = 2000 + row % 50;
        ids[location] = "L" + std::to_string(location);
        ids[music] = "M" + std::to_string(music);
        csv += std::to_string(location) + ",relaxed," + std::to_string(music) + ",1\n";
    }
    auto resolver = std::make_shared<FakeAliasResolver>(ids);
    EXPECT_EQ(read(csv, resolver).size(), 1000u);
    EXPECT_EQ(resolver->lookups.size(), 60u);
}

TEST_F(LocSitMusicMapFactoryTest, FaultyCellsFailTheWholeTable) {
    const std::string header = "locationProductionCode,situation,musicProductionCode,distance\n";
    // The quoted "1.5" fails because it is text, and the good row before it does not rescue the
    // table. In the index case "distance" is the 8th column counted from one, and the data row is
    // row 2 because the header is row 1. Its 5 cells are enough to escape the skipping of short
    // rows, so the missing cell is an error. The tables without a needed column carry a filler "x"
    // to keep four cells a row.
    const std::pair<std::string, std::string> failures[] = {
        {header + "L,relaxed,M,1\nL,relaxed,M,\"1.5\"\n", "format: Value is not a valid number: 1.5"},
        {header + "L,relaxed,M,\n", "format: Value is not a valid number: "},
        {header + "L,relaxed,M,fast\n", "format: Value is not a valid number: fast"},
        {header + "L,5,M,1\n", "format: Situation is not a text: 5. VariantName: Alpha"},
        {"locationProductionCode,situation,musicProductionCode,a,b,c,d,distance\nL,relaxed,M,1,2\n",
         "index: Index out of range: the column \"distance\" is cell 8, row 2 has 5 cells. VariantName: Alpha"},
        {"locationProductionCode,musicProductionCode,distance,x\nL,M,1,2\n",
         "index: Index out of range: the header has no column \"situation\". VariantName: Alpha"},
        {"locationProductionCode,situation,musicProductionCode,x\nL,relaxed,M,2\n",
         "index: Index out of range: the header has no column \"distance\". VariantName: Alpha"},
    };
    for (const auto& [csv, expected] : failures) {
        // These cases have no name, so the table itself marks the one that failed.
        SCOPED_TRACE(csv);
        EXPECT_EQ(failure(csv), expected);
    }
}

TEST_F(LocSitMusicMapFactoryTest, ATableFileIsCopiedWithCrlfLineEndsAndRead) {
    const std::string table = home + "/map.csv";
    const std::string copy = home + "/copy";
    {
        // The inner block closes the file, which flushes the written bytes before the factory
        // opens it.
        QFile file(QString::fromStdString(table));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Mixes a lone CR after the header, an LF inside a quoted cell and an LF at the end; the
        // copy must have CRLF in all three places.
        file.write("locationProductionCode,situation,musicProductionCode,distance\rL,relaxed,\"M\nN\",1\n");
    }
    Task<std::vector<CsvRow>> rows = LocSitMusicMapFactory::readTableFile(table, copy);
    // Reading the file finishes through the event loop, not through the test clock. The ASSERT
    // stops the test before a result is taken from an unfinished task.
    ASSERT_TRUE(pumpUntil([&] { return rows.isDone(); }));
    // The header and one data row: the line end inside the quotes does not start a third row.
    ASSERT_EQ(rows.result().size(), 2u);

    QFile written(QString::fromStdString(copy));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().toStdString(),
              "locationProductionCode,situation,musicProductionCode,distance\r\nL,relaxed,\"M\r\nN\",1\r\n");
}

TEST_F(LocSitMusicMapFactoryTest, ATableFileWithInvalidUtf8NamesFileAndLine) {
    const std::string table = home + "/broken.csv";
    {
        QFile file(QString::fromStdString(table));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("locationProductionCode,situation,musicProductionCode,distance\r\nL,relaxed,M\xe9,1\r\n");
    }
    Task<std::vector<CsvRow>> rows = LocSitMusicMapFactory::readTableFile(table, home + "/copy");
    ASSERT_TRUE(pumpUntil([&] { return rows.isDone(); }));
    try {
        rows.result();
        ADD_FAILURE() << "the table was read";
    } catch (const FormatException& error) {
        // The message of the parser is extended by the path of the table, not by that of the copy.
        EXPECT_EQ(error.message(), "Invalid UTF-8 sequence in line 2 of " + table);
    }
    // A table that cannot be decoded leaves no file at the target path.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(home + "/copy")));
}

}  // namespace
}  // namespace lw::test
