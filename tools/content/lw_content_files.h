#pragma once

// The file formats the generator writes besides the engine's: PNG images, content
// package zips and their container order, and the digest that names a package.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace LwContent {

using Bytes = std::vector<std::uint8_t>;

// An RGBA image, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// A PNG file of the image: no ancillary chunks, so the bytes depend on the pixels only.
Bytes encodePng(const Image& image);

// True when file a comes before file b in a package's container order: descriptors
// (".lwasset") first, then by the last dot-separated part of the base name.
bool containerLess(const std::string& a, const std::string& b);

struct ZipEntry {
    std::string name;
    Bytes bytes;
};

// Writes the entries in container order with a fixed time and fixed attributes; throws
// std::runtime_error on failure.
void writePackage(const std::filesystem::path& path, std::vector<ZipEntry> entries);

// Entry names and contents in archive order; throws std::runtime_error on failure.
std::vector<ZipEntry> readPackage(const std::filesystem::path& path);

std::string sha256Hex(const Bytes& bytes);
Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);
Bytes bytesOf(const std::string& text);

}  // namespace LwContent
