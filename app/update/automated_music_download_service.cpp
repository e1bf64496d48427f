/*
 * Works out which music packages the user's locations need, adds the missing ones to an update
 * plan and spares the needed ones from its deletions. Both plan operations start from
 * musicCodesOfAvailableLocations, which computes the locations present once the plan has run and
 * looks up their music in the mapping table. createCombinedMusicPlan hands those codes to
 * createPlanFromAliasPC, which turns them into download candidates, and appends these to the main
 * plan. getAssetsToDeleteFiltered uses the same codes to thin out the deletion list. The query
 * function has to yield a catalogue before a plan with candidates is handled.
 */
#include "update/automated_music_download_service.h"

#include <algorithm>
#include <set>

#include "catalogue/alias_views.h"
#include "services/logger.h"
#include "services/lw_exceptions.h"
#include "services/outside_input.h"
#include "update/update_plan.h"

namespace lw {

namespace {

void automatedMusicDownloadServiceInfo(const std::string& text) {
    Logger::instance().info(LogModule::automatedMusicDownload, text);
}

// An alias without an asset variant matches no type, so callers need no null check of their own.
bool isOfType(const Alias& alias, AssetVariantType type) {
    return alias.av() != nullptr && alias.av()->getAssetVariantType() == type;
}

// Takes the lines by value because it reorders them. Duplicates collapse into one, and each line
// brings its own leading newline, so an empty list adds nothing to the log text.
std::string indentedSorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    std::string text;
    for (const std::string& line : lines) text += "\n   " + line;
    return text;
}

}  // namespace

AutomatedMusicDownloadService::AutomatedMusicDownloadService(Dependencies dependencies)
    : m_deps(std::move(dependencies)) {}

// A host without a scheme gets https, while one that already names http or https keeps it.
// Trailing slashes are stripped so that exactly one separates host and hash: "host//" and "ab12"
// end in "host/ab12".
std::string AutomatedMusicDownloadService::referencedMusicLink(const std::string& assetHost, const std::string& hash) {
    std::string host = assetHost;
    if (host.rfind("https://", 0) != 0 && host.rfind("http://", 0) != 0) host = "https://" + host;
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host + "/" + hash;
}

// The locations that count are the installed ones plus those to install, minus those to delete.
// With A and B installed, C to install and B to delete, the music of A and C is returned. The
// codes come in table order, each once.
Task<std::vector<std::string>> AutomatedMusicDownloadService::musicCodesOfAvailableLocations(const AssetSyncPlan& plan,
                                                                                             bool logMusicAssets) {
    const std::shared_ptr<const VornAssetQuery> query = m_deps.query();
    std::set<std::string> toInstall;
    std::vector<std::string> installLines;
    for (const DownloadCandidatePtr& candidate : plan.candidates) {
        const std::optional<std::int64_t> aliasId = candidate->aliasModel().vornAliasId();
        if (!aliasId) {
            // A missing id ends the whole computation, because without it the candidate's type
            // cannot be looked up and the set of locations would be incomplete.
            throw LWException("Download candidate without backend alias id: " + candidate->aliasModel().name());
        }
        if (query->getAssetTypeByAliasId(*aliasId) != AssetVariantType::local) continue;
        toInstall.insert(candidate->aliasModel().aliasProductionCode());
        installLines.push_back("APC:" + candidate->aliasModel().aliasProductionCode() + ", Name:" +
                               candidate->aliasModel().name() + ", PC:" + candidate->downloadLink().productionCode);
    }
    // Sorted here rather than through indentedSorted, which would drop equal lines and leave the
    // listing shorter than the logged count.
    std::sort(installLines.begin(), installLines.end());
    std::string installText;
    for (const std::string& line : installLines) installText += "\n   " + line;
    automatedMusicDownloadServiceInfo("Local alias to install count: " + std::to_string(installLines.size()) +
                                      installText);

    std::set<std::string> toDelete;
    for (const Alias& alias : plan.toDelete) {
        const std::string& code = alias.model().aliasProductionCode();
        if (isOfType(alias, AssetVariantType::local) && !code.empty()) toDelete.insert(code);
    }
    std::set<std::string> available;
    // Awaited into a local first: g++ 12 is unreliable with a co_await in a range-for head.
    const std::vector<LocalAlias> locations = co_await m_deps.aliases->getAllLocalAliases();
    for (const LocalAlias& alias : locations) {
        // Empty codes are left out, otherwise a table row with an empty location code would match
        // any alias that has none.
        if (!alias.model().aliasProductionCode().empty()) available.insert(alias.model().aliasProductionCode());
    }
    available.insert(toInstall.begin(), toInstall.end());
    // Deletions are taken out after the installs went in, so a code that appears in both sets
    // counts as gone.
    for (const std::string& code : toDelete) available.erase(code);

    std::vector<std::string> codes;
    std::set<std::string> seen;
    std::vector<std::string> musicLines;
    const std::vector<LocSitMusicMap> table = co_await m_deps.musicTable->getAllMusicMappings();
    for (const LocSitMusicMap& entry : table) {
        if (available.count(entry.locationAliasProductionCode) == 0) continue;
        // The second member of insert's result is true only the first time a code is seen. Music
        // shared by two locations is therefore returned once.
        if (seen.insert(entry.musicAliasProductionCode).second) codes.push_back(entry.musicAliasProductionCode);
        if (logMusicAssets) {
            musicLines.push_back("MusicAliasPC:" + entry.musicAliasProductionCode +
                                 ", Name:" + entry.musicAliasName.value_or(""));
        }
    }
    if (logMusicAssets) {
        // Duplicates have to go before the count is logged, since indentedSorted removes them only
        // from its own copy. A line holds code and name, so one code listed under two names counts
        // as two.
        std::vector<std::string> unique = musicLines;
        std::sort(unique.begin(), unique.end());
        unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
        automatedMusicDownloadServiceInfo("Found unique musicPCs counts: " + std::to_string(unique.size()) +
                                          indentedSorted(unique));
    }
    co_return codes;
}

// Turns music codes into install candidates. A code is passed over, without failing the others,
// when the catalogue has no variant for it, when its alias is missing or inactive, when its hash
// is no digest, or when the music is already installed or in the main plan.
Task<AssetSyncPlan> AutomatedMusicDownloadService::createPlanFromAliasPC(const std::vector<std::string>& codes,
                                                                         const std::vector<std::string>& mainHashes) {
    automatedMusicDownloadServiceInfo("Creating music plan from " + std::to_string(codes.size()) + " aliasPCs");
    std::set<std::string> installedMusic;
    const std::vector<MusicAlias> music = co_await m_deps.aliases->getAllMusicAliases();
    for (const MusicAlias& alias : music) {
        installedMusic.insert(alias.model().aliasProductionCode());
    }
    const std::set<std::string> hashes(mainHashes.begin(), mainHashes.end());
    const std::shared_ptr<const VornAssetQuery> query = m_deps.query();
    AssetSyncPlan plan;
    std::vector<std::string> alreadyThere;
    for (const std::string& code : codes) {
        const std::shared_ptr<VornAssetVariant> variant = query->getAssetVariantFromAliasPC(code);
        if (!variant) {
            automatedMusicDownloadServiceInfo("AliasPC '" + code + "' has no variant");
            continue;
        }
        std::shared_ptr<VornAlias> vornAlias;
        // A variant can carry several aliases, so the one with the requested code is searched for.
        // They are held weakly: an expired one locks to null and is skipped.
        for (const auto& [id, weak] : variant->aliases) {
            const std::shared_ptr<VornAlias> candidate = weak.lock();
            if (candidate && candidate->aliasProductionCode() == code) {
                vornAlias = candidate;
                break;
            }
        }
        if (!vornAlias || vornAlias->isInactive()) {
            automatedMusicDownloadServiceInfo("AliasPC '" + code + "' is inactive");
            continue;
        }
        // The hash names the package file and the address it is fetched from: a digest in
        // either case is the same digest, any other text refuses this title alone.
        const std::optional<std::string> digest = OutsideNames::lowerHexDigest(variant->hash);
        if (!digest) {
            const std::string text = "Skipped music " + vornAlias->name() + " (APC:" + code +
                                     "): its content hash is not a hexadecimal digest: \"" +
                                     quotedInput(variant->hash) + "\"";
            Logger::instance().warning(LogModule::automatedMusicDownload, text);
            if (m_deps.devLog) m_deps.devLog->updateSync(text);
            continue;
        }
        // Two different tests: the digest finds content the main plan already fetches, even under
        // another code, and the code finds music that is already installed.
        if (hashes.count(*digest) != 0 || installedMusic.count(code) != 0) {
            alreadyThere.push_back(code);
            continue;
        }
        AssetVariantDownloadLink link;
        link.assetVariantId = variant->id;
        link.productionCode = variant->productionCode;
        // The address keeps the catalogue's spelling, the name the asset host knows it by;
        // the package file takes the lower-case form.
        link.link = referencedMusicLink(variant->assetHost, variant->hash);
        link.hash = *digest;
        plan.candidates.push_back(
            std::make_shared<DownloadCandidate>(*vornAlias, link, DownloadReason::install, 0, vornAlias));
        plan.totalSize = addedPackageSize(plan.totalSize, variant->size);
        automatedMusicDownloadServiceInfo("Prepared music download: aliasPC=" + code + ", hash=" + *digest);
    }
    std::sort(alreadyThere.begin(), alreadyThere.end());
    std::string listed;
    for (const std::string& code : alreadyThere) listed += "\n   " + code;
    automatedMusicDownloadServiceInfo("Already downloaded or in main plan : " + listed);
    automatedMusicDownloadServiceInfo("Total music plan: " + std::to_string(plan.candidates.size()) + " items, " +
                                      std::to_string(plan.totalSize) + " bytes");
    co_return plan;
}

Task<AssetSyncPlan> AutomatedMusicDownloadService::createCombinedMusicPlan(AssetSyncPlan plan) {
    if (m_deps.devLog) m_deps.devLog->updateSync("Find music assets to download ...");
    std::vector<std::string> hashes;
    // The main plan's content hashes let createPlanFromAliasPC leave out music that this plan
    // downloads anyway.
    for (const DownloadCandidatePtr& candidate : plan.candidates) hashes.push_back(candidate->contentHash());
    const std::vector<std::string> codes = co_await musicCodesOfAvailableLocations(plan, true);
    AssetSyncPlan music = co_await createPlanFromAliasPC(codes, hashes);
    automatedMusicDownloadServiceInfo("Music plan created: " + std::to_string(music.candidates.size()) +
                                      " to download");
    if (m_deps.devLog) {
        co_await m_deps.devLog->update("   - to Download : " + std::to_string(music.candidates.size()));
        co_await m_deps.devLog->update("   - to Delete   : " + std::to_string(music.toDelete.size()));
        // This counts all music the locations need, including titles already installed, so it can
        // exceed the download count above.
        co_await m_deps.devLog->update("   - to Install  : " + std::to_string(codes.size()));
    }
    if (music.candidates.empty()) co_return plan;
    // The main plan's candidates stay in front and the music follows. Sizes add up, so 300 and 120
    // bytes give 420, and the deletions are those of the main plan.
    AssetSyncPlan combined;
    combined.candidates = plan.candidates;
    combined.candidates.insert(combined.candidates.end(), music.candidates.begin(), music.candidates.end());
    combined.totalSize = plan.totalSize + music.totalSize;
    combined.toDelete = plan.toDelete;
    co_return combined;
}

// Returns the plan's deletions without the music that a remaining location still needs. Locations
// being deleted no longer count, so music used by such a location alone stays on the list, while
// music shared with a remaining one is spared.
Task<std::vector<Alias>> AutomatedMusicDownloadService::getAssetsToDeleteFiltered(AssetSyncPlan plan) {
    const std::vector<std::string> codes = co_await musicCodesOfAvailableLocations(plan, false);
    const std::set<std::string> referenced(codes.begin(), codes.end());
    std::vector<Alias> kept;
    for (const Alias& alias : plan.toDelete) {
        const std::string& code = alias.model().aliasProductionCode();
        // Only music aliases can be spared. An alias of another type stays on the list even if its
        // code equals a referenced music code.
        if (isOfType(alias, AssetVariantType::music) && !code.empty() && referenced.count(code) != 0) continue;
        kept.push_back(alias);
    }
    co_return kept;
}

}  // namespace lw
