// The update plan over backend answers: asset variants (with their sizes and hashes) and
// download links, read by their own readers and planned as a content update would plan
// them. Besides the sanitizers (a size sum that wraps is a UBSan finding), a finding is a
// plan whose sizes are negative, or a package that would be stored outside the download
// folder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backend/vorn_asset_metadata_service.h"
#include "backend/vorn_records.h"
#include "fuzz_app.h"
#include "services/json_document.h"
#include "services/outside_input.h"
#include "update/update_plan.h"

namespace fs = std::filesystem;

namespace {

// Where packages would be stored: the download service names each after its hash.
void expectInsideDownloads(const std::string& hash) {
    const fs::path downloads = "/downloads";
    if (!lw::OutsideNames::isHexDigest(hash)) std::abort();
    const std::optional<fs::path> path = lw::OutsideNames::confinedPath(downloads, hash);
    if (!path || path->parent_path() != downloads) std::abort();
}

}  // namespace

// {"variants": [asset variant records], "links": [download link records]}; each variant
// is owned through one alias of its own.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lw_fuzz::initAppOnce();
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const lw::OrderedJson document = lw::parseJsonDocument(text);
        auto variants = std::make_shared<lw::VornAssetVariantTable>();
        auto aliases = std::make_shared<lw::VornAliasTable>();
        std::vector<lw::AliasModel> owned;
        std::int64_t aliasId = 0;
        for (const lw::OrderedJson& json : document.at("variants")) {
            const lw::VornAssetVariantReceived received = lw::VornAssetVariantReceived::fromJson(json);
            if (received.size < 0) std::abort();
            auto variant = std::make_shared<lw::VornAssetVariant>(received, "");
            (*variants)[received.id] = variant;
            lw::AliasModel::Named named;
            named.vornAliasId = ++aliasId;
            named.vornAssetVariantId = received.id;
            const lw::AliasModel model(received.productionCode, "Fuzz " + std::to_string(aliasId), std::nullopt,
                                       {"aliasProductionCode=FZ" + std::to_string(aliasId)}, named);
            auto alias = std::make_shared<lw::VornAlias>(model);
            alias->setAssetVariant(variant);
            (*aliases)[aliasId] = alias;
            owned.push_back(model);
        }
        std::vector<lw::AssetVariantDownloadLink> links;
        for (const lw::OrderedJson& json : document.at("links")) {
            // A link's hash may be any text here: the planning refuses the links whose hash is
            // no digest, one by one.
            links.push_back(lw::AssetVariantDownloadLink::fromJson(json));
        }
        lw::UpdatePlanner planner(std::make_shared<lw::VornAssetQuery>(variants, aliases), false);
        const lw::AssetSyncPlanResult result = planner.plan(std::move(owned), links, {});
        if (result.plan.totalSize < 0) std::abort();
        if (lw::requiredDiskMegabytes(result.plan.totalSize) < 0) std::abort();
        for (const lw::DownloadCandidatePtr& candidate : result.plan.candidates) {
            expectInsideDownloads(candidate->contentHash());
        }
    } catch (const std::exception&) {
        // Refused: the reader's own error names what is wrong.
    }
    return 0;
}
