/*
 * Turns the bytes of a music-map table into rows of typed cells. The bytes are first decoded as
 * strict UTF-8, then line ends are normalised and a single forward scan splits the text into
 * cells. Quoted cells stay text, while unquoted ones go through numberOf, which tries the special
 * words, hexadecimal, decimal integer and real in that order. A cell that fits none of these is no
 * error but keeps its text, blanks included. cellText goes the other way for callers that need
 * text from a typed cell.
 */
#include "catalogue/loc_sit_music_map_csv.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <limits>

#include "services/lw_exceptions.h"
#include "services/util.h"

namespace lw {

namespace {

bool locSitMusicMapCsvIsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view locSitMusicMapCsvTrimmed(std::string_view text) {
    while (!text.empty() && locSitMusicMapCsvIsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && locSitMusicMapCsvIsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool locSitMusicMapCsvIsDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
    if (locSitMusicMapCsvIsDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// An integer whose magnitude is too large for 64 bits is no integer: the cell stays text,
// so a long code keeps every digit it was written with.
std::optional<std::int64_t> signedValue(bool negative, unsigned __int128 magnitude) {
    // The negative range reaches one further than the positive: 9223372036854775808 is refused,
    // but with a minus sign it is the smallest 64-bit value. Negating in unsigned arithmetic
    // avoids the overflow that negating this value as a signed one would cause.
    constexpr unsigned __int128 limit = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
    if (!negative && magnitude > limit) {
        return std::nullopt;
    }
    if (negative && magnitude > limit + 1) {
        return std::nullopt;
    }
    return negative ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(magnitude))
                    : static_cast<std::int64_t>(magnitude);
}

// Takes digits without sign or prefix. One foreign character makes the whole cell no integer, so
// "12a" is not read as 12.
std::optional<std::int64_t> integerOf(bool negative, std::string_view digits, int base) {
    if (digits.empty()) {
        return std::nullopt;
    }
    unsigned __int128 magnitude = 0;
    for (char c : digits) {
        const int digit = base == 16 ? hexDigit(c) : (locSitMusicMapCsvIsDigit(c) ? c - '0' : -1);
        if (digit < 0) {
            return std::nullopt;
        }
        magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        // Checked after each digit so that a cell of any length cannot overflow the 128-bit sum.
        // The exact signed limit is left to signedValue.
        if (magnitude > (static_cast<unsigned __int128>(1) << 64)) {
            return std::nullopt;
        }
    }
    return signedValue(negative, magnitude);
}

// digits* "." digits* with at least one digit, then an optional exponent.
bool isDecimalWithPoint(std::string_view text) {
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < text.size() && locSitMusicMapCsvIsDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i == text.size() || text[i] != '.') {
        return false;
    }
    ++i;
    while (i < text.size() && locSitMusicMapCsvIsDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (digits == 0) {
        return false;
    }
    if (i == text.size()) {
        return true;
    }
    if (text[i] != 'e' && text[i] != 'E') {
        return false;
    }
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    if (i == text.size()) {
        return false;
    }
    while (i < text.size() && locSitMusicMapCsvIsDigit(text[i])) {
        ++i;
    }
    return i == text.size();
}

// Called only after the whole table failed to decode, to find the line for the message. Lines can
// be decoded one by one because the bytes of CR and LF never occur inside a multi-byte UTF-8
// sequence. For "a", CRLF, "b", LF and a broken byte the result is 3.
std::size_t invalidUtf8Line(const QByteArray& bytes) {
    std::size_t line = 1;
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    while (start <= size) {
        qsizetype end = start;
        while (end < size && bytes[end] != '\n' && bytes[end] != '\r') {
            ++end;
        }
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString ignored = decoder.decode(QByteArrayView(bytes).sliced(start, end - start));
        if (decoder.hasError()) {
            return line;
        }
        // CRLF counts as one line end; without this step the LF would open an extra line and shift
        // the number.
        if (end < size && bytes[end] == '\r' && end + 1 < size && bytes[end + 1] == '\n') {
            ++end;
        }
        start = end + 1;
        ++line;
    }
    return line;
}

}  // namespace

std::string LWMapCsv::decodeStrictUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end of the bytes an error; otherwise the decoder
    // would wait for its remaining bytes. The conversion to QString does the actual decoding, so
    // hasError has a meaning only after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw FormatException("Invalid UTF-8 sequence in line " + std::to_string(invalidUtf8Line(bytes)));
    }
    return text.toStdString();
}

std::optional<CsvCell> LWMapCsv::numberOf(std::string_view cell) {
    std::string_view text = locSitMusicMapCsvTrimmed(cell);
    if (text.empty()) {
        return std::nullopt;
    }
    bool negative = false;
    // The sign is taken off once for every form below and applied to the result. A second sign, as
    // in "+-5", matches no form and leaves the cell text.
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text == "NaN") {
        return CsvCell(std::numeric_limits<double>::quiet_NaN());
    }
    if (text == "Infinity") {
        return CsvCell(negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
    }
    // The prefix decides the form: "0x1F" gives 31, and "0x" without valid digits is text at once,
    // with no attempt at decimal.
    if (text.starts_with("0x")) {
        if (auto value = integerOf(negative, text.substr(2), 16)) {
            return CsvCell(*value);
        }
        return std::nullopt;
    }
    if (auto value = integerOf(negative, text, 10)) {
        return CsvCell(*value);
    }
    if (!isDecimalWithPoint(text)) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Beyond the range of a real: a negative exponent gives zero, any other infinity.
        const std::size_t exponent = text.find_first_of("eE");
        // The parser reports overflow and underflow with the same error, so the exponent's sign
        // tells them apart: "1.0e-400" becomes 0.0 and "1.0e400" infinity.
        const bool tiny = exponent != std::string_view::npos && exponent + 1 < text.size() && text[exponent + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return CsvCell(negative ? -value : value);
}

std::string LWMapCsv::cellText(const CsvCell& cell) {
    if (const auto* text = std::get_if<std::string>(&cell)) {
        return *text;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&cell)) {
        return std::to_string(*integer);
    }
    const double real = std::get<double>(cell);
    if (std::isnan(real)) {
        return "NaN";
    }
    if (std::isinf(real)) {
        return real < 0 ? "-Infinity" : "Infinity";
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, real);
    std::string text(buffer, result.ptr);
    // The shortest form of 2.0 is "2", which would look like an integer, so it becomes "2.0". A
    // form with an exponent, such as "1e+22", is left alone.
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::vector<CsvRow> LWMapCsv::parse(std::string_view source) {
    const std::string text = Util::toWindowsLineEnds(source);
    const std::size_t size = text.size();
    std::vector<CsvRow> rows;
    std::size_t i = 0;
    // After the line-end normalisation every CR starts a CRLF row end.
    while (i < size) {
        CsvRow row;
        while (true) {
            // Only a quote as the very first character opens a quoted cell. It is stored as text
            // without trying numberOf, so a quoted 12 stays the text "12".
            if (i < size && text[i] == '"') {
                std::string cell;
                ++i;
                while (i < size) {
                    if (text[i] == '"') {
                        if (i + 1 < size && text[i + 1] == '"') {
                            cell += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    cell += text[i++];
                }
                // Whatever follows the closing quote up to the next separator is appended, so
                // "ab"c gives abc.
                while (i < size && text[i] != ',' && text[i] != '\r') {
                    cell += text[i++];
                }
                row.emplace_back(std::move(cell));
            } else {
                const std::size_t start = i;
                while (i < size && text[i] != ',' && text[i] != '\r') {
                    ++i;
                }
                const std::string_view raw(text.data() + start, i - start);
                if (std::optional<CsvCell> number = numberOf(raw)) {
                    row.push_back(*number);
                } else {
                    row.emplace_back(std::string(raw));
                }
            }
            // Going round again after a comma, even at the end of the text, gives "a," a second,
            // empty cell.
            if (i < size && text[i] == ',') {
                ++i;
                continue;
            }
            break;
        }
        rows.push_back(std::move(row));
        // Steps over CR and LF together. After the last row i may pass the end, which the outer
        // loop's comparison takes as finished.
        i += 2;
    }
    return rows;
}

std::vector<CsvRow> LWMapCsv::parseBytes(const QByteArray& bytes) { return parse(decodeStrictUtf8(bytes)); }

}  // namespace lw
