/*
 * Turns alias descriptor JSON into a LocalInstallAliasModel and rejects descriptors that lack what
 * an alias needs. readFile loads and parses the text, then hands the document to read, which
 * checks the document type, settles the production code and name, and then checks the tags. When a
 * package is given, its values fill gaps the descriptor leaves, so fromMetaBlock has to run before
 * the package's descriptors are read. Rejections go through one helper that appends the file path
 * to the message.
 */
#include "catalogue/alias_descriptor.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "catalogue/alias_production_code_parser.h"
#include "services/ascii_text.h"
#include "services/json_document.h"
#include "services/lw_exceptions.h"

namespace lw {

namespace {

[[noreturn]] void reject(const std::string& message, const std::string& filePath) {
    throw LWException(message + " (" + filePath + ")");
}

}  // namespace

OrderedJson LocalInstallAliasModel::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["assetVariantProductionCode"] = assetVariantProductionCode;
    json["name"] = name;
    json["tags"] = tags;
    // An absent comment is written as null, so the key is present either way.
    json["comment"] = comment ? OrderedJson(*comment) : OrderedJson();
    return json;
}

AliasDescriptorPackage AliasDescriptorPackage::fromMetaBlock(const AssetMetaBlock& meta) {
    return AliasDescriptorPackage{meta.productionCode(), meta.variantName(), meta.assetName(),
                                  meta.assetType() == AssetType::meta};
}

bool AliasDescriptor::isDescriptorFileName(const std::string& fileName) {
    static const std::string extension = ".lwalias";
    // The size test comes first because the subtraction is unsigned and would wrap for a shorter
    // name. "a.lwalias" has 9 characters, so the last 8 are compared from position 1; the bare
    // name ".lwalias" also matches.
    return fileName.size() >= extension.size() &&
           fileName.compare(fileName.size() - extension.size(), extension.size(), extension) == 0;
}

LocalInstallAliasModel AliasDescriptor::read(const OrderedJson& json, const std::string& filePath,
                                             const std::optional<AliasDescriptorPackage>& package) {
    const OrderedJson* meta = json.is_object() ? detail::findField(json, "meta") : nullptr;
    if (meta == nullptr || !meta->is_object()) {
        reject(".lwalias file has no meta block", filePath);
    }
    const OrderedJson* documentType = detail::findField(*meta, "documentType");
    if (documentType == nullptr || !documentType->is_string() || documentType->get<std::string>() != "alias") {
        reject(".lwalias meta.documentType must be \"alias\"", filePath);
    }

    std::optional<std::string> productionCode =
        getJsonOptionalField<std::string>(*meta, "assetVariantProductionCode", "meta");
    if (!package) {
        if (!productionCode || asciiTrimmed(*productionCode).empty()) {
            reject("A standalone .lwalias needs meta.assetVariantProductionCode", filePath);
        }
    } else {
        // The package's code stands in when the descriptor gives none. A code present but empty is
        // not replaced, and is rejected below.
        if (!productionCode) {
            productionCode = package->productionCode;
        }
        if (!productionCode || productionCode->empty()) {
            reject(".lwalias needs meta.assetVariantProductionCode (or the .lwasset a meta.productionCode)", filePath);
        }
    }

    LocalInstallAliasModel model;
    model.assetVariantProductionCode = *productionCode;
    std::optional<std::string> name = getJsonOptionalField<std::string>(*meta, "name", "meta");
    // The name falls back from the descriptor to the package's variant name, then its asset name,
    // and last to the production code, so model.name is set even without a package.
    if (!name && package) {
        name = package->variantName ? package->variantName : package->assetName;
    }
    model.name = name.value_or(model.assetVariantProductionCode);

    if (const OrderedJson* tags = detail::findField(*meta, "tags"); tags != nullptr && !tags->is_null()) {
        for (const OrderedJson& tag : getJsonListField(*meta, "tags", "meta")) {
            model.tags.push_back(detail::convertField<std::string>(tag, "tags", "meta"));
        }
    }
    if (AliasProductionCodeParser::parse(model.tags).empty()) {
        reject("Alias \"" + model.name + "\" needs an aliasProductionCode=<code> tag", filePath);
    }
    if (package && package->isMetaAsset) {
        // A metaType tag with any value suppresses the default. Tags are trimmed for this test,
        // but the model keeps them as written.
        const bool hasMetaType = std::any_of(model.tags.begin(), model.tags.end(), [](const std::string& tag) {
            return asciiTrimmed(tag).rfind("metaType=", 0) == 0;
        });
        if (!hasMetaType) {
            model.tags.emplace_back("metaType=lwmap");
        }
    }

    if (auto comment = getJsonOptionalField<std::string>(*meta, "comment", "meta")) {
        // A comment of nothing but white space counts as no comment.
        if (std::string text = asciiTrimmed(*comment); !text.empty()) {
            model.comment = std::move(text);
        }
    }
    return model;
}

LocalInstallAliasModel AliasDescriptor::readFile(const std::string& filePath,
                                                 const std::optional<AliasDescriptorPackage>& package) {
    std::ifstream in(filePath, std::ios::binary);
    if (!in) {
        reject("Cannot read .lwalias file", filePath);
    }
    std::ostringstream content;
    content << in.rdbuf();
    OrderedJson json;
    try {
        json = parseJsonDocument(content.str());
    } catch (const OrderedJson::parse_error& error) {
        reject(std::string(".lwalias file is not valid JSON: ") + error.what(), filePath);
    }
    // This call stays outside the try block, so rejections raised by read pass through unchanged
    // instead of being reported as invalid JSON.
    return read(json, filePath, package);
}

}  // namespace lw
