#pragma once

// Reads the alias descriptors (".lwalias") that belong to an imported package: those inside
// the package and the loose ones of the private install folder that name the package's
// production code. Descriptors with the same alias production code collapse to the later
// one, kept at the earlier one's place.

#include <filesystem>
#include <vector>

#include "catalogue/alias_descriptor.h"

namespace lw {

namespace LocalInstallAliasReader {

std::vector<LocalInstallAliasModel> read(const std::filesystem::path& descriptorFile,
                                         const std::vector<std::filesystem::path>& packageFiles,
                                         const std::vector<std::filesystem::path>& looseFiles);

// A descriptor on its own must name its asset variant's production code.
LocalInstallAliasModel readStandalone(const std::filesystem::path& file);

// Every plain file ending exactly in ".lwalias" at any depth below `folder`, sorted by path
// so that the result does not depend on the file system's listing order; none for a
// missing folder.
std::vector<std::filesystem::path> collectLooseLWaliasFiles(const std::filesystem::path& folder);

}  // namespace LocalInstallAliasReader

}  // namespace lw
