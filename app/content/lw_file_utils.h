#pragma once

// Small file helpers of content installation: type checks by the last extension (exact,
// case-sensitive), the plain files of a folder, and the order of a content package's files.

#include <filesystem>
#include <vector>

namespace lw {

namespace TypeCheck {
bool isLWalias(const std::filesystem::path& file);
bool isLWaliases(const std::filesystem::path& file);
bool isLWasset(const std::filesystem::path& file);
bool isCSV(const std::filesystem::path& file);
bool isLWpreset(const std::filesystem::path& file);
bool isLWconfig(const std::filesystem::path& file);
bool isLWuniverse(const std::filesystem::path& file);
}  // namespace TypeCheck

namespace DirectoryExtension {
// The plain files directly inside the folder; sub-folders and links are left out.
std::vector<std::filesystem::path> getSubFiles(const std::filesystem::path& folder);
}  // namespace DirectoryExtension

// Container order: the descriptor (.lwasset, extension compared in lower case) before
// every other file; otherwise by the last dot-separated part of the base name, by
// character code. Negative, zero or positive like a three-way comparison.
int lwcontainerSubFolderSorter(const std::filesystem::path& a, const std::filesystem::path& b);

// The plain files of the folder in container order.
std::vector<std::filesystem::path> containerFiles(const std::filesystem::path& folder);

}  // namespace lw
