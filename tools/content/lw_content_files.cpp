/*
 * Turns images and lists of named byte blocks into files whose bytes follow from their content,
 * and reads files back. encodePng() builds a PNG in memory, with appendChunk() framing its parts.
 * writePackage() sorts its entries with containerLess(), which compares the keys from sortKeyOf(),
 * and hands them to libzip; readPackage() loads an archive into the same ZipEntry form. The
 * functions share no changing state and report failures as exceptions.
 */
#include "content/lw_content_files.h"

#include <openssl/evp.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "services/ascii_text.h"

namespace LwContent {

namespace {

// Works from the top byte down, as PNG stores its numbers: 1280 is 0x500 and becomes 00 00 05 00.
void appendBigEndian(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length counts the data alone, while the CRC covers the type and the data, which is why the
// two are joined in one buffer first. type must point to at least four characters.
void appendChunk(Bytes& out, const char* type, const Bytes& data) {
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    appendBigEndian(out, static_cast<std::uint32_t>(crc32(0L, typed.data(), static_cast<uInt>(typed.size()))));
}

struct SortKey {
    bool descriptor;
    std::string part;
};

// Splits the file name twice from the right: "music/Forest.Day.LwAsset" gives descriptor true,
// since the extension is lowercased, and the part "Day" from the base "Forest.Day". Folders don't
// count here. Without a dot in the base, the whole base is the part.
SortKey sortKeyOf(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    const size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(lw::asciiToLower(c)); });
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const size_t lastDot = base.rfind('.');
    return {extension == ".lwasset", lastDot == std::string::npos ? base : base.substr(lastDot + 1)};
}

// Every entry gets the same time (2026-01-01 00:00, DOS time has no zone) so the
// archive's bytes depend only on its content.
constexpr time_t kEntryTime = 1767225600;

}  // namespace

// Rejects empty images and pixel buffers of the wrong length, since the row copies below index
// rgba without further checks.
Bytes encodePng(const Image& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
        throw std::runtime_error("image size does not match its pixels");
    }
    Bytes raw;
    // A row takes one filter byte plus four bytes per pixel, so an image 2 wide and 3 high needs 3
    // * 9 = 27 bytes.
    raw.reserve(static_cast<size_t>(image.height) * (static_cast<size_t>(image.width) * 4 + 1));
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);  // filter type None
        const auto row = image.rgba.begin() + static_cast<std::ptrdiff_t>(y) * image.width * 4;
        raw.insert(raw.end(), row, row + image.width * 4);
    }
    // compressBound() gives the worst case; compress2() then replaces packedSize with the real
    // length, to which the buffer is cut.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
        throw std::runtime_error("cannot compress image");
    }
    packed.resize(packedSize);

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    appendBigEndian(header, static_cast<std::uint32_t>(image.width));
    appendBigEndian(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter set, no interlace
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});
    return png;
}

// The full path decides last, so two different names never tie and the order doesn't depend on how
// the caller listed them.
bool containerLess(const std::string& a, const std::string& b) {
    const SortKey ka = sortKeyOf(a);
    const SortKey kb = sortKeyOf(b);
    if (ka.descriptor != kb.descriptor) return ka.descriptor;
    if (ka.part != kb.part) return ka.part < kb.part;
    return a < b;
}

void writePackage(const std::filesystem::path& path, std::vector<ZipEntry> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ZipEntry& a, const ZipEntry& b) { return containerLess(a.name, b.name); });
    std::error_code ignored;
    // ZIP_EXCL refuses an existing file, so an earlier package has to go first. A failed removal
    // needs no report here because zip_open() then fails.
    std::filesystem::remove(path, ignored);
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!archive) throw std::runtime_error("cannot create " + path.string());
    // The message is built before zip_discard(), which frees the archive that zip_strerror() reads
    // from.
    const auto fail = [&](const std::string& what) {
        const std::string message = what + " in " + path.string() + ": " + zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error(message);
    };
    for (const ZipEntry& entry : entries) {
        // The last argument, 0, leaves the buffer in the ownership of entries. The source points
        // straight into it, so the loop must go by reference.
        zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        if (!source) fail("cannot add " + entry.name);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        // libzip takes over the source when the add succeeds; after a failure, such as a duplicate
        // name, it is still ours to free.
        if (index < 0) {
            zip_source_free(source);
            fail("cannot add " + entry.name);
        }
        const auto i = static_cast<zip_uint64_t>(index);
        // Vorbis banks and PNGs are packed already; deflating them only costs time.
        const std::string extension = std::filesystem::path(entry.name).extension().string();
        const bool packed = extension == ".vyxb" || extension == ".png";
        if (zip_set_file_compression(archive, i, packed ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9) != 0 ||
            zip_file_set_mtime(archive, i, kEntryTime, 0) != 0 ||
            zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0) {
            fail("cannot set the attributes of " + entry.name);
        }
    }
    // The buffers stay alive until here: libzip reads them only when it closes.
    if (zip_close(archive) != 0) fail("cannot write");
}

std::vector<ZipEntry> readPackage(const std::filesystem::path& path) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) throw std::runtime_error("cannot open " + path.string());
    std::vector<ZipEntry> entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
            zip_close(archive);
            throw std::runtime_error("cannot list " + path.string());
        }
        ZipEntry entry;
        entry.name = stat.name;
        // stat.size is the unpacked size, and a shorter read counts as a failure.
        entry.bytes.resize(stat.size);
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        const bool ok = file && zip_fread(file, entry.bytes.data(), stat.size) == static_cast<zip_int64_t>(stat.size);
        if (file) zip_fclose(file);
        if (!ok) {
            zip_close(archive);
            throw std::runtime_error("cannot read " + entry.name + " in " + path.string());
        }
        entries.push_back(std::move(entry));
    }
    zip_close(archive);
    return entries;
}

std::string sha256Hex(const Bytes& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("cannot compute a digest");
    }
    std::string text;
    char pair[3];
    // The 32 digest bytes become 64 lowercase characters; %02x keeps the leading zero, so 10 gives
    // "0a".
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
        text += pair;
    }
    return text;
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing first flushes the buffered bytes, so fail() also sees an error that shows up only
    // then, such as a full disk.
    out.close();
    if (out.fail()) throw std::runtime_error("cannot write " + path.string());
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace LwContent
