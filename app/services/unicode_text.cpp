/*
 * Changes case and trims UTF-8 text by Unicode rules. Case mapping takes a round trip through
 * QString, while trimming works on the bytes themselves: it decodes one sequence at a time from
 * each end and stops at the first that is not blank. The trimmed result is therefore a slice of
 * the input.
 */
#include "services/unicode_text.h"

#include <QChar>
#include <QString>

#include <optional>

namespace lw {

namespace {

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string toUtf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

// The code point of the well-formed sequence text[begin, end), or none.
std::optional<char32_t> decode(std::string_view text, std::size_t begin, std::size_t end) {
    const auto lead = static_cast<unsigned char>(text[begin]);
    const std::size_t length = end - begin;
    std::size_t expected = 0;
    char32_t value = 0;
    if (lead < 0x80u) {
        expected = 1;
        value = lead;
    } else if ((lead & 0xE0u) == 0xC0u) {
        expected = 2;
        value = lead & 0x1Fu;
    } else if ((lead & 0xF0u) == 0xE0u) {
        expected = 3;
        value = lead & 0x0Fu;
    } else if ((lead & 0xF8u) == 0xF0u) {
        expected = 4;
        value = lead & 0x07u;
    } else {
        return std::nullopt;
    }
    // A cut-off or overlong run, such as E2 80 without its third byte, has no code point, so
    // trimming stops there and keeps it.
    if (length != expected) return std::nullopt;
    for (std::size_t i = begin + 1; i < end; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!isContinuation(byte)) return std::nullopt;
        // Each continuation byte adds six bits: E3 80 80 goes 0x3, 0xC0, 0x3000, the ideographic
        // space.
        value = (value << 6) | (byte & 0x3Fu);
    }
    return value;
}

bool isBlank(std::optional<char32_t> codePoint) {
    // QChar::isSpace does not count U+FEFF, so the byte-order mark is tested by itself.
    return codePoint && (*codePoint == 0xFEFF || QChar::isSpace(*codePoint));
}

}  // namespace

std::string unicodeLowerCased(std::string_view text) { return toUtf8(fromUtf8(text).toLower()); }

std::string unicodeCapitalised(std::string_view text) {
    const QString whole = fromUtf8(text);
    if (whole.isEmpty()) return {};
    // The first character may take two code units.
    const qsizetype first = whole.size() > 1 && whole[0].isHighSurrogate() && whole[1].isLowSurrogate() ? 2 : 1;
    // Upper case may be longer than its source: "ßA" gives "SSa".
    return toUtf8(whole.left(first).toUpper() + whole.mid(first).toLower());
}

std::string unicodeTrimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin + 1;
        // A lead byte takes its continuation bytes along; an ASCII byte or a stray continuation
        // byte stands alone.
        if (static_cast<unsigned char>(text[begin]) >= 0xC0u) {
            while (next < text.size() && isContinuation(static_cast<unsigned char>(text[next]))) ++next;
        }
        if (!isBlank(decode(text, begin, next))) break;
        begin = next;
    }
    std::size_t end = text.size();
    // For an all-blank text begin has reached the end already, so this loop is skipped and the
    // result is empty.
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && isContinuation(static_cast<unsigned char>(text[start]))) --start;
        if (!isBlank(decode(text, start, end))) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace lw
