#pragma once

// Texts that come from outside (packages, documents, backend answers, file names) are
// hostile until checked. Two concerns meet here:
//
// - Quoting: an error text or a log line that repeats such a text shows a bounded piece
//   of it with its control characters escaped, so a megabyte of brackets or a name with a
//   NUL byte neither floods the screen and the log nor cuts the line short.
// - Names that become paths: identifiers, production codes and content hashes name
//   folders and files below our own folders, so each must be one plain name, and every
//   path built from one must stay inside its folder.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lw {

// How much of an outside text an error text or a log line repeats.
inline constexpr std::size_t kQuotedInputLimit = 300;

// `text` with every control character (and DEL) written as an escape ("\n", "\t", "\r",
// "\0" or "\xNN"), cut after `limit` bytes of the original at a character boundary and
// then followed by "… (N more bytes)".
inline std::string quotedInput(std::string_view text, std::size_t limit = kQuotedInputLimit) {
    std::size_t end = text.size() <= limit ? text.size() : limit;
    // Never split a UTF-8 sequence: back up over continuation bytes.
    while (end < text.size() && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(end + 16);
    for (std::size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    if (end < text.size()) {
        out += "\u2026 (" + std::to_string(text.size() - end) + " more bytes)";
    }
    return out;
}

namespace OutsideNames {

// The 8-4-4-4-12 hexadecimal form of an identifier, in either case.
inline bool isUuid(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') {
                return false;
            }
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// An identifier as content documents carry it: the UUID form, or a private variant's
// UUID with its "-p" ending, which exported private packages keep.
inline bool isDocumentUuid(std::string_view text) {
    if (text.size() == 38 && text.substr(36) == "-p") {
        return isUuid(text.substr(0, 36));
    }
    return isUuid(text);
}

// A content hash as it names a package file: lower-case hexadecimal digits, at most a
// SHA-512 digest long.
inline bool isHexDigest(std::string_view text) {
    if (text.empty() || text.size() > 128) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// A content hash as the backend may write it: hexadecimal digits in either case, at most a
// SHA-512 digest long. Upper-case digits spell the same digest, so the answer is the
// lower-case form that names files; nothing when the text is no digest at all.
inline std::optional<std::string> lowerHexDigest(std::string_view text) {
    if (text.empty() || text.size() > 128) {
        return std::nullopt;
    }
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return std::nullopt;
        }
    }
    return lower;
}

// A production code that names a folder: one plain folder name, not empty, not "." or
// "..", without a path separator or a NUL byte.
inline bool isSingleFolderName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// `root` / `relative` when that path stays inside `root` (judged on the names alone,
// before anything exists): no absolute path, no ".." that climbs out, no NUL byte.
inline std::optional<std::filesystem::path> confinedPath(const std::filesystem::path& root, std::string_view relative) {
    if (relative.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::filesystem::path path(relative);
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) {
        return std::nullopt;
    }
    const std::filesystem::path normal = path.lexically_normal();
    if (!normal.empty() && *normal.begin() == "..") {
        return std::nullopt;
    }
    return relative.empty() ? root : root / path;
}

// Whether `path` names something below `folder`, judged on the names alone: both are
// meant to be resolved already (absolute, links followed), and the folder itself is not
// below it. A trailing separator or a "." changes nothing.
inline bool isBelow(const std::filesystem::path& folder, const std::filesystem::path& path) {
    auto f = folder.begin();
    auto p = path.begin();
    const auto skipEmpty = [](std::filesystem::path::iterator& at, const std::filesystem::path& whole) {
        while (at != whole.end() && (at->empty() || *at == ".")) ++at;
    };
    for (;;) {
        skipEmpty(f, folder);
        skipEmpty(p, path);
        if (f == folder.end()) break;
        if (p == path.end() || *f != *p) return false;
        ++f;
        ++p;
    }
    return p != path.end();
}

}  // namespace OutsideNames

}  // namespace lw
