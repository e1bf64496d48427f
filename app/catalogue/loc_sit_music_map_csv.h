#pragma once

// The table format of music maps, read by our own small reader.
//
// A table is strict UTF-8 with any mix of CRLF, LF and CR line ends (all become CRLF
// before parsing). Cells are separated by ",", rows by CRLF. A cell that begins with a
// double quote runs to the closing quote; separators and line ends inside it are text and
// two quotes stand for one. Quoting is lenient: text after a closing quote joins the cell,
// a quote that never closes takes the rest of the table, and a quote inside an unquoted
// cell is an ordinary character. An unquoted cell that reads as a number (decimal or
// "0x" hexadecimal integer, decimal with a point and optional exponent, "NaN",
// "Infinity", each with an optional sign and white space around) is that number; every
// other cell, and every quoted cell, is text. A last line without content gives no row;
// any other empty line gives a row of one empty cell.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QByteArray>

namespace lw {

using CsvCell = std::variant<std::string, std::int64_t, double>;
using CsvRow = std::vector<CsvCell>;

namespace LWMapCsv {

// The UTF-8 text of `bytes`; an invalid sequence fails with a FormatException
// "Invalid UTF-8 sequence in line <n>" (lines counted from 1, any line end counts).
std::string decodeStrictUtf8(const QByteArray& bytes);

// The rows of an already decoded table.
std::vector<CsvRow> parse(std::string_view text);

// decodeStrictUtf8 and parse.
std::vector<CsvRow> parseBytes(const QByteArray& bytes);

// The number an unquoted cell reads as, or none when it stays text.
std::optional<CsvCell> numberOf(std::string_view cell);

// A cell as text: text as it is, an integer in decimal, a real in its shortest form with
// at least one decimal ("1.0", "1.5", "NaN", "Infinity", "-Infinity").
std::string cellText(const CsvCell& cell);

}  // namespace LWMapCsv

}  // namespace lw
