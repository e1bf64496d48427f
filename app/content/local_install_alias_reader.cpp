/*
 * Reads .lwalias JSON files into alias models, either for one package or for a single standalone
 * file. Each file is decoded, checked for an alias meta block and handed to AliasDescriptor; for a
 * package, the meta block of its descriptor is lent to that step. `read` takes the package's own
 * files first and matching loose files second, and `collect` keeps one model per production code,
 * so the later file wins. Nothing is kept between calls.
 */
#include "content/local_install_alias_reader.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "catalogue/alias_production_code_parser.h"
#include "content/lw_file_utils.h"
#include "services/json_document.h"
#include "services/lw_exceptions.h"

namespace lw {

namespace fs = std::filesystem;

namespace {

OrderedJson decode(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw LWException("Cannot read .lwalias file (" + file.string() + ")");
    }
    std::ostringstream content;
    content << in.rdbuf();
    try {
        return parseJsonDocument(content.str());
    } catch (const OrderedJson::parse_error& error) {
        throw LWException(std::string(".lwalias file is not valid JSON: ") + error.what() + " (" + file.string() + ")");
    }
}

// The package descriptor's meta block ("meta", else "document"); none without either.
std::optional<AliasDescriptorPackage> packageOf(const fs::path& descriptorFile) {
    std::ifstream in(descriptorFile, std::ios::binary);
    if (!in) {
        throw LWException("Cannot read " + descriptorFile.string());
    }
    std::ostringstream content;
    content << in.rdbuf();
    const OrderedJson json = parseJsonDocument(content.str());
    // The first key that holds an object wins: a "meta" that is text or a list is passed over and
    // "document" is tried next.
    for (const char* key : {"meta", "document"}) {
        if (const auto block = json.find(key); block != json.end() && block->is_object()) {
            return AliasDescriptorPackage::fromMetaBlock(AssetMetaBlock::fromJson(*block));
        }
    }
    return std::nullopt;
}

// Once this returns, `json.at("meta")` is known to exist and to be an object, which `read` relies
// on for loose files.
void requireAliasMeta(const OrderedJson& json, const fs::path& file) {
    const auto meta = json.is_object() ? json.find("meta") : json.end();
    if (!json.is_object() || meta == json.end() || !meta->is_object()) {
        throw LWException(".lwalias file has no meta block (" + file.string() + ")");
    }
    const auto type = meta->find("documentType");
    if (type == meta->end() || !type->is_string() || type->get<std::string>() != "alias") {
        throw LWException(".lwalias meta.documentType must be \"alias\" (" + file.string() + ")");
    }
}

// Compares the codes parsed from the tags, not file names. Given models for codes X and Y, a later
// model for X replaces the first in place, so the order stays X, Y.
void collect(std::vector<LocalInstallAliasModel>& models, LocalInstallAliasModel model) {
    const std::string code = AliasProductionCodeParser::parse(model.tags);
    for (LocalInstallAliasModel& kept : models) {
        if (AliasProductionCodeParser::parse(kept.tags) == code) {
            kept = std::move(model);
            return;
        }
    }
    models.push_back(std::move(model));
}

}  // namespace

std::vector<LocalInstallAliasModel> LocalInstallAliasReader::read(const fs::path& descriptorFile,
                                                                  const std::vector<fs::path>& packageFiles,
                                                                  const std::vector<fs::path>& looseFiles) {
    const std::optional<AliasDescriptorPackage> package = packageOf(descriptorFile);
    // A package without meta block still parses its own descriptors as package members:
    // they fail on their own missing production code, not on the standalone rule.
    const AliasDescriptorPackage lender = package.value_or(AliasDescriptorPackage{});
    std::vector<LocalInstallAliasModel> models;
    for (const fs::path& file : packageFiles) {
        if (!TypeCheck::isLWalias(file)) {
            continue;
        }
        const OrderedJson json = decode(file);
        requireAliasMeta(json, file);
        collect(models, AliasDescriptor::read(json, file.string(), lender));
    }
    for (const fs::path& file : looseFiles) {
        // Decoded and checked before its code can be compared, so a malformed loose file ends the
        // whole read even if it was meant for another package.
        const OrderedJson json = decode(file);
        requireAliasMeta(json, file);
        const OrderedJson& meta = json.at("meta");
        const auto code = meta.find("assetVariantProductionCode");
        if (code == meta.end() || !code->is_string()) {
            continue;
        }
        // Loose files join only on an exact match: with package code "P1", a file naming "P2" is
        // skipped. A package without a code takes no loose files at all.
        if (!package || !package->productionCode || *package->productionCode != code->get<std::string>()) {
            continue;
        }
        collect(models, AliasDescriptor::read(json, file.string(), lender));
    }
    return models;
}

LocalInstallAliasModel LocalInstallAliasReader::readStandalone(const fs::path& file) {
    const OrderedJson json = decode(file);
    requireAliasMeta(json, file);
    return AliasDescriptor::read(json, file.string());
}

std::vector<fs::path> LocalInstallAliasReader::collectLooseLWaliasFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // is_regular_file follows links, so linked files need the separate symlink test to be left
        // out.
        if (entry.is_regular_file() && !entry.is_symlink() && TypeCheck::isLWalias(entry.path())) {
            files.push_back(entry.path());
        }
    }
    // Directory order is unspecified. Sorting makes the outcome repeatable when this list goes to
    // `read`: of two files with the same code, the one with the greater path wins.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace lw
