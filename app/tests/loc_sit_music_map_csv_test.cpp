/*
 * Checks the rules of the CSV table format by parsing short byte strings and comparing the cells
 * by kind as well as by value. Parsed rows pass through typedRows, which tags each cell with the
 * variant alternative it holds, so a number left as text shows up as a difference. Invalid UTF-8
 * is checked through the message of the exception instead of through rows. The last test covers
 * cellText alone, on which the tagging of numbers relies.
 */
#include "catalogue/loc_sit_music_map_csv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "services/lw_exceptions.h"

namespace lw::test {
namespace {

// "t:" text, "i:" integer, "r:" real, so a quoted 1.5 and an unquoted one differ.
std::string typed(const CsvCell& cell) {
    if (std::holds_alternative<std::string>(cell)) {
        return "t:" + std::get<std::string>(cell);
    }
    // A cell that is neither text nor a 64-bit integer counts as a real, so the tag tells 1
    // ("i:1") from 1.0 ("r:1.0"). An alternative added to CsvCell would also get "r:" until it has
    // its own branch.
    return (std::holds_alternative<std::int64_t>(cell) ? "i:" : "r:") + LWMapCsv::cellText(cell);
}

std::vector<std::vector<std::string>> typedRows(const std::vector<CsvRow>& rows) {
    std::vector<std::vector<std::string>> result;
    for (const CsvRow& row : rows) {
        std::vector<std::string> cells;
        for (const CsvCell& cell : row) {
            cells.push_back(typed(cell));
        }
        result.push_back(cells);
    }
    return result;
}

struct GrammarCase {
    const char* name;
    std::string bytes;
    // Expected cells in the form of typed(). An empty list means no rows, whereas {{"t:"}} means
    // one row with one empty cell.
    std::vector<std::vector<std::string>> rows;
};

TEST(LWMapCsvGrammar, ReadsCellsRowsAndNumbersAsTheTableFormatSays) {
    // Some cases sit right on a boundary: 0x1F is 31 but 0X1F stays text, 1.5E-1 is a real but 1e5
    // has no point and stays text, and the smallest 64-bit integer still fits. A bare LF inside a
    // closed quoted cell comes back as CRLF.
    const GrammarCase cases[] = {
        {"line ends of every kind, mixed",
         "a,b\r\n1,2\r3,4\n5,6",
         {{"t:a", "t:b"}, {"i:1", "i:2"}, {"i:3", "i:4"}, {"i:5", "i:6"}}},
        {"LF CR pair is two line ends", "a\n\rb", {{"t:a"}, {"t:"}, {"t:b"}}},
        {"quoted numbers stay text, unquoted ones are numbers",
         "\"1.5\",1.5,\"7\",7",
         {{"t:1.5", "r:1.5", "t:7", "i:7"}}},
        {"hexadecimal with 0x and a sign", "0x1F,-0x10,0xff,0X1F,0x", {{"i:31", "i:-16", "i:255", "t:0X1F", "t:0x"}}},
        {"leading zeros give the integer", "007,-007,+5", {{"i:7", "i:-7", "i:5"}}},
        {"white space around a number", " 12 ,\t1.5e3 , -.5 ", {{"i:12", "r:1500.0", "r:-0.5"}}},
        {"reals need a point", "1.,.5,1.5E-1,1e5,1.2.3", {{"r:1.0", "r:0.5", "r:0.15", "t:1e5", "t:1.2.3"}}},
        {"NaN and Infinity", "NaN,Infinity,-Infinity,nan", {{"r:NaN", "r:Infinity", "r:-Infinity", "t:nan"}}},
        {"an integer beyond 64 bits stays text",
         "99999999999999999999,-9223372036854775808",
         {{"t:99999999999999999999", "i:-9223372036854775808"}}},
        {"empty cells are empty text", "a,,b,", {{"t:a", "t:", "t:b", "t:"}}},
        {"a blank line in the middle is one empty cell", "a\r\n\r\nb\r\n", {{"t:a"}, {"t:"}, {"t:b"}}},
        {"the last line without content gives no row", "a\n", {{"t:a"}}},
        {"an empty line before the end still counts", "a\n\n", {{"t:a"}, {"t:"}}},
        {"nothing at all gives no rows", "", {}},
        {"quoted cells keep separators, line ends and doubled quotes", "\"x,y\nz\"\"q\",1", {{"t:x,y\r\nz\"q", "i:1"}}},
        {"text after a closing quote joins the cell", "\"ab\"cd,e", {{"t:abcd", "t:e"}}},
        {"a quote inside an unquoted cell is a character", "e\"f,\"", {{"t:e\"f", "t:"}}},
        {"a quote that never closes takes the rest", "\"abc,d\r\ne", {{"t:abc,d\r\ne"}}},
        {"a quote after white space is no quoting", " \"1\",x", {{"t: \"1\"", "t:x"}}},
        {"UTF-8 text passes", "Caf\xc3\xa9,\xe2\x82\xac", {{"t:Caf\xc3\xa9", "t:\xe2\x82\xac"}}},
    };
    for (const GrammarCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(typedRows(LWMapCsv::parseBytes(QByteArray::fromStdString(c.bytes))), c.rows);
    }
}

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::string message;
};

TEST(LWMapCsvGrammar, InvalidUtf8FailsTheTableNamingTheLine) {
    const Utf8Case cases[] = {
        {"a stray byte in the first line", "a,\xff,b\nc", "Invalid UTF-8 sequence in line 1"},
        {"after CRLF and CR line ends", "a\r\nb\rc,\xc3(", "Invalid UTF-8 sequence in line 3"},
        {"a sequence cut off at the end", "a\nb\xe2\x82", "Invalid UTF-8 sequence in line 2"},
        {"an overlong form", "ok\n\n\xc0\xaf", "Invalid UTF-8 sequence in line 3"},
        {"an encoded surrogate", "\xed\xa0\x80", "Invalid UTF-8 sequence in line 1"},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            LWMapCsv::parseBytes(QByteArray::fromStdString(c.bytes));
            // Reached only when parseBytes returns; without it, a parser that accepted the bytes
            // would pass the case unnoticed.
            ADD_FAILURE() << "the table was read";
        } catch (const FormatException& error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

TEST(LWMapCsvGrammar, CellsTurnIntoTextWithRealsKeepingTheirPoint) {
    // A whole real keeps its ".0", so it stays distinct from an integer, and the special values
    // are written in the spellings that the parser reads as numbers.
    const std::pair<CsvCell, std::string> cases[] = {
        {CsvCell(std::string(" as is ")), " as is "},
        {CsvCell(std::int64_t{7}), "7"},
        {CsvCell(std::int64_t{-12}), "-12"},
        {CsvCell(1.0), "1.0"},
        {CsvCell(1.5), "1.5"},
        {CsvCell(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {CsvCell(-std::numeric_limits<double>::infinity()), "-Infinity"},
    };
    for (const auto& [cell, text] : cases) {
        EXPECT_EQ(LWMapCsv::cellText(cell), text);
    }
}

}  // namespace
}  // namespace lw::test
