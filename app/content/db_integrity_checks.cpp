/*
 * Checks the alias database and the content folder against each other and reports what does not
 * fit. Each check is a coroutine that creates a result, loads aliases or variants through the
 * helper or the stores, and adds a problem for what it finds; it changes neither the database nor
 * the files. Simple rules over loaded records sit in plain functions, so the coroutines mostly
 * load and pass on. File findings are collected per asset kind and then traced back to aliases by
 * the variant's uuid. Missing data that a check depends on throws instead of becoming a problem.
 */
#include "content/db_integrity_checks.h"

#include <algorithm>
#include <map>
#include <set>

#include "services/logger.h"
#include "services/lw_exceptions.h"

namespace lw {

namespace fs = std::filesystem;

namespace {

// Data may be null when the note alone describes the finding, as the tag and uniqueness checks do.
// The flag is passed as true only with findings that carry aliases or variants in their data.
LWHealthProblemPtr problem(LWHealthProblemId id, std::shared_ptr<const LWIDiagnosticData> data, std::string note,
                           bool fixProblem) {
    return std::make_shared<LWHealthProblem>(id, std::move(data), std::move(note), fixProblem);
}

bool hasTag(const AliasModel& model, LWAliasTag tag) { return model.tagItemList().containsKey(LWTagQueryInput(tag)); }

// An alias without a kind matches no list, so rules that select by kind pass over it.
bool isOneOf(const std::optional<AssetVariantType>& kind, std::initializer_list<AssetVariantType> kinds) {
    return kind && std::find(kinds.begin(), kinds.end(), *kind) != kinds.end();
}

// A missing uuid becomes an empty text. The result serves as folder name, as key for matching
// variants to aliases, and in messages, so these uses have to keep the same form.
std::string dbIntegrityChecksUuidText(const AssetVariant& variant) {
    return variant.uuid() ? variant.uuid()->text() : std::string();
}

// Counts over the whole process and is not reset between checks; yields() exposes it, so a caller
// interested in one run has to compare two readings.
std::int64_t g_yields = 0;

// Gives the event loop a turn after every kVariantsPerYield variants of a pass.
Task<void> yieldEvery(int visited) {
    // Callers count from 1, so the first turn comes after a full batch: with a batch of 50, the
    // calls with 50 and 100 wait and the ones between return at once.
    if (visited % LWDBIntegrityCheckAssetVariantIntegrity::kVariantsPerYield == 0) {
        ++g_yields;
        co_await delay(std::chrono::milliseconds(0));
    }
}

bool existsChecked(const fs::path& path) {
    std::error_code error;
    // A path that is not there gives false without an error. An error means that the state could
    // not be determined, for example for lack of access, and then throws, so that an unreadable
    // disk is not reported as missing assets.
    const bool exists = fs::exists(path, error);
    if (error) {
        throw LWException("Exists failed", path.string());
    }
    return exists;
}

}  // namespace

// All matches go into one problem, with copies of the records as its data; without a match the
// result is left untouched.
void CheckLibraryAlias::checkEmptyAliasName(const std::vector<AliasModel>& records, LWHealthCheckResult& result) {
    std::vector<AliasModel> found;
    std::copy_if(records.begin(), records.end(), std::back_inserter(found),
                 [](const AliasModel& m) { return m.name().empty(); });
    if (!found.empty()) {
        result.failed(problem(LWHealthProblemId::aliasesWithEmptyName,
                              std::make_shared<LWDiagnosticDataAliasModelList>(std::move(found)),
                              "Found aliases with empty names", false));
    }
}

// The test is on the production code text, not on a numeric id: an alias counts as found when its
// asset variant production code is empty.
void CheckLibraryAlias::checkAssetVariantIdIsNull(const std::vector<AliasModel>& records, LWHealthCheckResult& result) {
    std::vector<AliasModel> found;
    std::copy_if(records.begin(), records.end(), std::back_inserter(found),
                 [](const AliasModel& m) { return m.assetVariantProductionCode().empty(); });
    if (!found.empty()) {
        result.failed(problem(LWHealthProblemId::aliasesWithAssetVariantIdIsNull,
                              std::make_shared<LWDiagnosticDataAliasModelList>(std::move(found)),
                              "Found alias(es) without an asset variant production code.", false));
    }
}

// Adds a problem per missing tag and alias instead of one collected list. A local alias with
// neither tag gives two problems, and the second note repeats the universe line before its own,
// because universeNote is carried over. A sound alias can only miss the universe tag, a music
// alias only the alias-production-code tag.
void CheckLibraryAlias::checkAliasTags(const std::vector<AliasModel>& records, LWHealthCheckResult& result) {
    for (const AliasModel& record : records) {
        const std::optional<AssetVariantType>& kind = record.assetType();
        std::string universeNote;
        // The skin with this fixed name belongs to no universe and is exempt here; the uniqueness
        // check leaves it out by the same name, so a rename has to reach both places.
        if (isOneOf(kind, {AssetVariantType::local, AssetVariantType::global, AssetVariantType::skin,
                           AssetVariantType::sound, AssetVariantType::preset}) &&
            !hasTag(record, LWAliasTag::universe) && record.name() != "Default-Abo-Skin") {
            universeNote = "No universe tag: " + record.toString() + "\n";
            result.failed(problem(LWHealthProblemId::aliasTagMissing, nullptr, universeNote, false));
        }
        if (isOneOf(kind, {AssetVariantType::music, AssetVariantType::local}) &&
            !hasTag(record, LWAliasTag::aliasProductionCode)) {
            result.failed(problem(LWHealthProblemId::aliasTagMissing, nullptr,
                                  universeNote + "No alias-production-code tag: " + record.toString() + "\n", false));
        }
    }
}

// A missing and an empty code count the same. Only local, sound, global and music variants are
// tested; skins and the other kinds pass without a look. The problem shares ownership of the
// variants, so its data outlives the caller's list.
void CheckLibraryAssetVariant::checkProductionCode(const std::vector<std::shared_ptr<const AssetVariant>>& variants,
                                                   LWHealthCheckResult& result) {
    std::vector<std::shared_ptr<const AssetVariant>> found;
    for (const auto& variant : variants) {
        const AssetVariantType kind = variant->getAssetVariantType();
        const bool checked = kind == AssetVariantType::local || kind == AssetVariantType::sound ||
                             kind == AssetVariantType::global || kind == AssetVariantType::music;
        if (checked && variant->vornAssetVariantProductionCode().value_or("").empty()) {
            found.push_back(variant);
        }
    }
    if (!found.empty()) {
        result.failed(problem(LWHealthProblemId::vornAssetVariantProductionCodeNotSet,
                              std::make_shared<LWDiagnosticDataAssetVariantList>(std::move(found)),
                              "Production code null or not set", true));
    }
}

bool FileDescription::appliesTo(AssetVariantType kind) const {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// A case-sensitive search for the literal anywhere in the name, not a pattern match: "theme.mp3"
// matches ".mp3", and so does "theme.mp3.part".
bool FileDescription::matches(const std::string& fileName) const { return fileName.find(literal) != std::string::npos; }

// Minimum and maximum are both 1, so each rule asks for exactly one match. Local and sound assets
// need model, bank and mp3; music and global assets need only model and bank. Skins have no rule
// and are handled by checkSkinFiles. The table is built once, so the returned reference stays
// valid.
const std::vector<FileDescription>& fileDescriptions() {
    using T = AssetVariantType;
    // This system's banks end in ".vyxb" (a ".vyxbank" name contains it as well).
    static const std::vector<FileDescription> rules = {
        {".*\\.vyxmodel", ".vyxmodel", 1, 1, {T::local, T::music, T::sound, T::global}},
        {".*\\.vyxb", ".vyxb", 1, 1, {T::local, T::music, T::sound, T::global}},
        {"\\.mp3", ".mp3", 1, 1, {T::local, T::sound}},
    };
    return rules;
}

// An absent backend id is written as "private" and an absent code as "null". A private variant
// without a code reads "AVID:private, PC:null, UUID:" followed by its uuid.
std::string assetText(const AssetVariant& variant) {
    const auto id = variant.vornAssetVariantId();
    return "AVID:" + (id ? std::to_string(*id) : std::string("private")) +
           ", PC:" + variant.vornAssetVariantProductionCode().value_or("null") +
           ", UUID:" + dbIntegrityChecksUuidText(variant);
}

// The presence of the backend id alone decides the place: with an id the folder is directly below
// the content folder, without one it is below "private".
fs::path assetFolderOf(const fs::path& contentFolder, const AssetVariant& variant) {
    return variant.vornAssetVariantId() ? contentFolder / dbIntegrityChecksUuidText(variant)
                                        : contentFolder / "private" / dbIntegrityChecksUuidText(variant);
}

// Works in two stages: first the number of files per rule, then their sizes. An empty return means
// that the variant passed. Problems with the asset are returned as messages, while a folder that
// cannot be read throws.
std::vector<std::string> checkVariantFiles(const fs::path& contentFolder, const AssetVariant& variant) {
    std::vector<std::string> messages;
    const fs::path folder = assetFolderOf(contentFolder, variant);
    const std::string text = assetText(variant);
    // Has to come before the listing, since directory_iterator throws on a folder that does not
    // exist.
    if (!existsChecked(folder)) {
        messages.push_back("Asset folder does not exist. Asset: " + text);
        return messages;
    }
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        entries.push_back(entry.path());
    }
    // The order of a directory listing is unspecified; sorting keeps the messages the same from
    // run to run.
    std::sort(entries.begin(), entries.end());
    std::vector<fs::path> files;
    for (const FileDescription& rule : fileDescriptions()) {
        if (!rule.appliesTo(variant.getAssetVariantType())) {
            continue;
        }
        std::vector<fs::path> matching;
        for (const fs::path& entry : entries) {
            if (rule.matches(entry.filename().string())) {
                matching.push_back(entry);
            }
        }
        const int count = static_cast<int>(matching.size());
        // A local asset with one model, two banks and no mp3 gets two messages: "Too much
        // occurrences" with Found:2 for the bank and "Too few occurrences" with Found:0 for the
        // mp3.
        if (count < rule.minimum) {
            messages.push_back("Too few occurrences. Expected at least:" + std::to_string(rule.minimum) +
                               ", Found:" + std::to_string(count) + ". Asset: " + text);
        } else if (count > rule.maximum) {
            messages.push_back("Too much occurrences. Expected at most:" + std::to_string(rule.maximum) +
                               ", Found:" + std::to_string(count) + ". Asset: " + text);
        } else {
            files.insert(files.end(), matching.begin(), matching.end());
        }
    }
    // Sizes are looked at only when all counts fit, so a folder with wrong counts yields count
    // messages alone.
    if (!messages.empty()) {
        return messages;
    }
    for (const fs::path& file : files) {
        std::error_code error;
        // A matching directory counts as an occurrence above but has no size to test. If the size
        // cannot be read, the file is not reported as empty.
        if (fs::is_regular_file(file, error) && fs::file_size(file, error) == 0 && !error) {
            messages.push_back("File has zero size: " + file.string() + ", Asset: " + text);
        }
    }
    return messages;
}

// The first candidate that exists as a regular file decides the outcome. If it is empty, that is
// reported at once and no later candidate is tried; only absent files lead on to the next name.
std::vector<std::string> checkSkinFiles(const fs::path& contentFolder, const SkinAsset& skin) {
    const fs::path folder = assetFolderOf(contentFolder, skin);
    const std::string text = assetText(skin);
    if (!existsChecked(folder)) {
        return {"Asset folder does not exist. Asset: " + text};
    }
    const std::string own = skin.backgroundImage().value_or("");
    std::vector<std::string> candidates;
    // The skin's own image comes first, then the two default names, without blanks or repeats. A
    // skin whose own image is "background.png" therefore has two candidates, as does a skin that
    // names no image.
    for (const std::string& name : {own, std::string("background.png"), std::string("defaultBackground.png")}) {
        if (!name.empty() && std::find(candidates.begin(), candidates.end(), name) == candidates.end()) {
            candidates.push_back(name);
        }
    }
    for (const std::string& name : candidates) {
        std::error_code error;
        const fs::path file = folder / name;
        if (fs::is_regular_file(file, error)) {
            if (fs::file_size(file, error) == 0 && !error) {
                return {"File has zero size: " + file.string() + ", Asset: " + text};
            }
            return {};
        }
    }
    return {"Background image \"" + own + "\" not found. Asset: " + text};
}

namespace {

// Two parallel lists: the variant at an index belongs to the message at the same index. A variant
// with three messages is therefore stored three times, and add() must stay the only way to fill
// them.
struct ProblemData {
    std::vector<std::string> messages;
    std::vector<std::shared_ptr<const AssetVariant>> variants;
    bool empty() const { return messages.empty() && variants.empty(); }
    void add(const std::vector<std::string>& found, const std::shared_ptr<const AssetVariant>& variant) {
        for (const std::string& message : found) {
            messages.push_back(message);
            variants.push_back(variant);
        }
    }
};

// Turns one pass into at most one problem: the note holds the messages joined by line breaks, the
// data the aliases behind them.
void reportProblemData(const ProblemData& data, const std::vector<Alias>& aliases, LWHealthCheckResult& result) {
    if (data.empty()) {
        return;
    }
    std::string note;
    for (std::size_t i = 0; i < data.messages.size(); ++i) {
        note += (i == 0 ? "" : "\n") + data.messages[i];
    }
    // The pointers refer to elements of the caller's list, which stays unchanged for the whole
    // function. If two aliases share a variant, the later one takes the entry.
    std::map<std::string, const Alias*> byUuid;
    for (const Alias& alias : aliases) {
        if (alias.av()) {
            byUuid[dbIntegrityChecksUuidText(*alias.av())] = &alias;
        }
    }
    std::vector<Alias> affected;
    std::set<std::string> named;
    for (const auto& variant : data.variants) {
        const auto found = byUuid.find(dbIntegrityChecksUuidText(*variant));
        // A variant that no alias refers to keeps its message in the note but adds nothing to the
        // alias list, so that list may be empty although the note is not.
        if (found == byUuid.end()) {
            continue;
        }
        // The insert succeeds only the first time a code is seen, so a variant with several
        // messages names its alias once.
        if (named.insert(found->second->model().aliasProductionCode()).second) {
            affected.push_back(*found->second);
        }
    }
    result.failed(problem(LWHealthProblemId::assetVariantFileProblem,
                          std::make_shared<LWDiagnosticDataAliasList>(std::move(affected)), note, true));
}

// The parameters are taken by value so that they live in the coroutine's frame and remain valid
// while yieldEvery suspends the pass.
template <class Model>
Task<ProblemData> filePass(std::vector<Model> records, fs::path contentFolder) {
    ProblemData data;
    int visited = 0;
    for (Model& record : records) {
        // The record is moved into shared ownership because ProblemData keeps the variant beyond
        // this loop; the element left in the list must not be read again.
        auto variant = std::make_shared<const Model>(std::move(record));
        data.add(checkVariantFiles(contentFolder, *variant), variant);
        co_await yieldEvery(++visited);
    }
    co_return data;
}

// Copies only the models, so the rules in CheckLibraryAlias also work for aliases whose variant is
// absent.
std::vector<AliasModel> recordsOf(const std::vector<Alias>& aliases) {
    std::vector<AliasModel> records;
    for (const Alias& alias : aliases) {
        records.push_back(alias.model());
    }
    return records;
}

}  // namespace

LWDbIntegrityCheckAliasIntegrity::LWDbIntegrityCheckAliasIntegrity(std::shared_ptr<LWIHealthCheckDataProvider> dp)
    : LWHealthCheckBase(LWIHealthCheckType::databaseIntegrityCheck, "Checks if aliases have correct IDs.",
                        {HealthCheckEntityType::alias}, dp, HealthCheckInstanceType::dbIntegrityCheckAliasIntegrity) {}

Task<LWHealthCheckResultPtr> LWDbIntegrityCheckAliasIntegrity::check(LWHealthCheckInputPtr input) {
    LWHealthCheckResultPtr result = newResult(input);
    const std::vector<AliasModel> records = recordsOf(co_await helper().getAllAliases());
    CheckLibraryAlias::checkEmptyAliasName(records, *result);
    CheckLibraryAlias::checkAssetVariantIdIsNull(records, *result);
    CheckLibraryAlias::checkAliasTags(records, *result);
    co_return result;
}

LWDBIntegrityCheckAssetVariantIntegrity::LWDBIntegrityCheckAssetVariantIntegrity(
    std::shared_ptr<LWIHealthCheckDataProvider> dp)
    : LWHealthCheckBase(LWIHealthCheckType::databaseIntegrityCheck, "Checks the asset variant integrity",
                        {HealthCheckEntityType::local, HealthCheckEntityType::global, HealthCheckEntityType::music,
                         HealthCheckEntityType::sound},
                        dp, HealthCheckInstanceType::dbIntegrityCheckAssetVariantIntegrity) {}

// Gives the total of all passes so far in the process, not that of a single instance or run.
std::int64_t LWDBIntegrityCheckAssetVariantIntegrity::yields() { return g_yields; }

// Uses the aliases for the production codes and for naming the affected entries, but reads the
// variants for the file checks from the stores. That way a stored variant without an alias has its
// files checked too.
Task<LWHealthCheckResultPtr> LWDBIntegrityCheckAssetVariantIntegrity::check(LWHealthCheckInputPtr input) {
    LWHealthCheckResultPtr result = newResult(input);
    const std::vector<Alias> aliases = co_await helper().getAllAliases();
    std::vector<std::shared_ptr<const AssetVariant>> variants;
    for (const Alias& alias : aliases) {
        if (!alias.av()) {
            // Ends the whole check with an exception, since the production code rule below
            // dereferences each variant. The linking check skips such aliases instead.
            throw LWException("Alias without asset variant: " + alias.toString());
        }
        variants.push_back(alias.av());
    }
    CheckLibraryAssetVariant::checkProductionCode(variants, *result);

    const AliasFactoryStores& stores = dataProvider()->aliasFactory()->stores();
    const fs::path content = dataProvider()->contentFolder();
    // The passes run one after another, each loading its store only when the previous one is done,
    // and each adds at most one problem for its kind.
    reportProblemData(co_await filePass(co_await stores.location->getAllLocalAssets(), content), aliases, *result);
    reportProblemData(co_await filePass(co_await stores.sound->getAllSoundAssets(), content), aliases, *result);
    reportProblemData(co_await filePass(co_await stores.music->getAllMusicAssets(), content), aliases, *result);
    reportProblemData(co_await filePass(co_await stores.ambience->getAllGlobalAssets(), content), aliases, *result);

    // Skins take their own loop because the rule table has no entry for them: filePass would only
    // notice a missing folder and never look at the background image.
    ProblemData skins;
    int visited = 0;
    for (SkinAsset& skin : co_await stores.skin->getAllSkinAssets()) {
        auto variant = std::make_shared<const SkinAsset>(std::move(skin));
        skins.add(checkSkinFiles(content, *variant), variant);
        co_await yieldEvery(++visited);
    }
    reportProblemData(skins, aliases, *result);
    co_return result;
}

LWDBIntegrityHealthCheckUnlinkedAlias::LWDBIntegrityHealthCheckUnlinkedAlias(
    std::shared_ptr<LWIHealthCheckDataProvider> dp)
    : LWHealthCheckBase(LWIHealthCheckType::databaseIntegrityCheck, "Checks", {HealthCheckEntityType::alias}, dp,
                        HealthCheckInstanceType::dbIntegrityCheckUnlinkedAlias) {}

namespace {

// Used by the unlinked-alias check and by the linking check, so running both reports the same
// unlinked aliases in each result.
void checkUnlinked(HealthCheckHelper& helper, LWHealthCheckResult& result) {
    std::vector<Alias> unlinked = helper.getUnlinkedAliases();
    if (!unlinked.empty()) {
        result.failed(problem(LWHealthProblemId::unlinkedAlias,
                              std::make_shared<LWDiagnosticDataAliasList>(std::move(unlinked)), "", true));
    }
}

}  // namespace

Task<LWHealthCheckResultPtr> LWDBIntegrityHealthCheckUnlinkedAlias::check(LWHealthCheckInputPtr input) {
    LWHealthCheckResultPtr result = newResult(input);
    checkUnlinked(helper(), *result);
    co_return result;
}

LWDBIntegrityMeta::LWDBIntegrityMeta(std::shared_ptr<LWIHealthCheckDataProvider> dp)
    : LWHealthCheckBase(LWIHealthCheckType::databaseIntegrityCheck, "Pre-Install check for meta-assets",
                        {HealthCheckEntityType::meta}, dp, HealthCheckInstanceType::dbIntegrityCheckMeta) {}

// Collects the offending aliases in two texts and adds at most one problem per tag. A lwmap alias
// with neither tag appears in both lists; a universe, lwconfig or meta alias can only miss
// metaType.
Task<LWHealthCheckResultPtr> LWDBIntegrityMeta::check(LWHealthCheckInputPtr input) {
    LWHealthCheckResultPtr result = newResult(input);
    std::string metaTypeList;
    std::string priorityList;
    for (const Alias& alias : co_await helper().getAllAliases()) {
        const std::optional<AssetVariantType>& kind = alias.model().assetType();
        if (!kind) {
            // Tested before the kind filter, so a single alias record without a kind ends the
            // check, whatever the other aliases look like.
            throw LWException("Alias record without kind: " + alias.model().toString());
        }
        if (!isOneOf(kind, {AssetVariantType::universe, AssetVariantType::lwmap, AssetVariantType::lwconfig,
                            AssetVariantType::meta})) {
            continue;
        }
        const std::string text = alias.model().toString() + "\n";
        if (!hasTag(alias.model(), LWAliasTag::metaType)) {
            metaTypeList += text;
        }
        if (*kind == AssetVariantType::lwmap && !hasTag(alias.model(), LWAliasTag::lwmapPriority)) {
            priorityList += text;
        }
    }
    if (!priorityList.empty()) {
        result->failed(
            problem(LWHealthProblemId::aliasTagMissing, nullptr, "Tag lwmapPriority missing.\n" + priorityList, false));
    }
    if (!metaTypeList.empty()) {
        result->failed(
            problem(LWHealthProblemId::aliasTagMissing, nullptr, "Tag metaType missing.\n" + metaTypeList, false));
    }
    co_return result;
}

LWDBIntegrityCheckAliasAssetVariant::LWDBIntegrityCheckAliasAssetVariant(std::shared_ptr<LWIHealthCheckDataProvider> dp)
    : LWHealthCheckBase(LWIHealthCheckType::databaseIntegrityCheck, "Checks asset variants linking towards the alias",
                        {HealthCheckEntityType::alias}, dp,
                        HealthCheckInstanceType::dbIntegrityCheckAliasAssetLinking) {}

namespace {

// Backend variants without alias are deleted by the remedy and fetched again by the update
// plan. A private variant without alias is what an import leaves that did not end (its
// aliases are linked last); nothing can fetch it again, so it is reported, not deleted:
// the next start imports it again, or the developer does.
template <class Model>
void reportNotLinked(std::vector<Model> records, const std::set<std::string>& linked, LWHealthCheckResult& result) {
    std::vector<std::shared_ptr<const AssetVariant>> found;
    std::vector<std::shared_ptr<const AssetVariant>> privateFound;
    // The list is chosen by the backend id before the record is moved into it; reading the id
    // after the move would be unreliable. With five records, of which two are linked, two have an
    // id and one is private, the outcome is two problems: one with two variants and one with a
    // single private variant.
    for (Model& record : records) {
        if (linked.count(dbIntegrityChecksUuidText(record)) != 0) {
            continue;
        }
        (record.vornAssetVariantId() ? found : privateFound)
            .push_back(std::make_shared<const Model>(std::move(record)));
    }
    if (!found.empty()) {
        result.failed(problem(LWHealthProblemId::assetVariantNotLinked,
                              std::make_shared<LWDiagnosticDataAssetVariantList>(std::move(found)), "", true));
    }
    if (!privateFound.empty()) {
        // Read before the move below, because arguments are evaluated in no fixed order and the
        // list may already be empty when the note is put together.
        const std::size_t count = privateFound.size();
        result.failed(problem(LWHealthProblemId::assetVariantNotLinked,
                              std::make_shared<LWDiagnosticDataAssetVariantList>(std::move(privateFound)),
                              "Private asset variant(s) without alias: " + std::to_string(count) +
                                  ". A private import did not end; import the private content again.",
                              false));
    }
}

}  // namespace

// Compares both directions: aliases against the code of their variant, then stored variants
// against the uuids that aliases refer to. The linked set has to be complete before the first
// store is compared, or linked variants would be reported.
Task<LWHealthCheckResultPtr> LWDBIntegrityCheckAliasAssetVariant::check(LWHealthCheckInputPtr input) {
    LWHealthCheckResultPtr result = newResult(input);
    checkUnlinked(helper(), *result);
    const std::vector<Alias> aliases = co_await helper().getAllAliases();
    std::vector<Alias> mismatched;
    std::set<std::string> linked;
    for (const Alias& alias : aliases) {
        if (!alias.av()) {
            continue;
        }
        // Done before the codes are compared, so an alias with a differing code still counts as
        // linking its variant and the variant is not reported a second time as unlinked.
        linked.insert(dbIntegrityChecksUuidText(*alias.av()));
        const std::string code = alias.av()->vornAssetVariantProductionCode().value_or("");
        // A variant without a code is no mismatch here; for the kinds it covers,
        // checkProductionCode reports that case.
        if (!code.empty() && code != alias.model().assetVariantProductionCode()) {
            mismatched.push_back(alias);
        }
    }
    if (!mismatched.empty()) {
        result->failed(problem(LWHealthProblemId::aliasesVornAssetVariantIdMismatch,
                               std::make_shared<LWDiagnosticDataAliasList>(std::move(mismatched)),
                               "Found one or more aliases with aliasModel.assetVariantProductionCode != "
                               "assetVariant.vornAssetVariantProductionCode",
                               true));
    }
    const AliasFactoryStores& stores = dataProvider()->aliasFactory()->stores();
    reportNotLinked(co_await stores.music->getAllMusicAssets(), linked, *result);
    reportNotLinked(co_await stores.location->getAllLocalAssets(), linked, *result);
    reportNotLinked(co_await stores.ambience->getAllGlobalAssets(), linked, *result);
    reportNotLinked(co_await stores.sound->getAllSoundAssets(), linked, *result);
    reportNotLinked(co_await stores.skin->getAllSkinAssets(), linked, *result);
    co_return result;
}

LWDBIntegrityCheckLocsits::LWDBIntegrityCheckLocsits(std::shared_ptr<LWIHealthCheckDataProvider> dp)
    : LWHealthCheckBase(LWIHealthCheckType::databaseIntegrityCheck, "Check installed locsits",
                        {HealthCheckEntityType::meta}, dp, HealthCheckInstanceType::dbIntegrityCheckLocsits) {}

// Looks at the installed public local aliases in two steps: first those that no map entry names at
// all, then those whose entries do not cover the three situations. A location without entries
// appears in both reports, the second time with all three values false.
Task<LWHealthCheckResultPtr> LWDBIntegrityCheckLocsits::check(LWHealthCheckInputPtr input) {
    LWHealthCheckResultPtr result = newResult(input);
    const std::vector<Alias> all = co_await dataProvider()->aliasService()->getAllAliases();
    std::vector<Alias> locations;
    for (const Alias& alias : all) {
        // Private aliases are left out, as are aliases whose variant is not loaded; the kind is
        // taken from the variant, not from the alias record.
        if (!alias.model().aliasIsPrivate() && alias.av() &&
            alias.av()->getAssetVariantType() == AssetVariantType::local) {
            locations.push_back(alias);
        }
    }
    const std::vector<LocSitMusicMap> entries = co_await dataProvider()->musicMapRepository()->getAllMusicMappings();
    std::set<std::string> locationCodes;
    for (const LocSitMusicMap& entry : entries) {
        locationCodes.insert(entry.locationAliasProductionCode);
    }
    std::vector<std::string> missing;
    for (const Alias& alias : locations) {
        if (locationCodes.count(alias.model().aliasProductionCode()) == 0) {
            missing.push_back(alias.toString());
        }
    }
    if (!missing.empty()) {
        std::string note = "Installed local(s) not referred to in locsits. Count:" + std::to_string(missing.size());
        for (std::size_t i = 0; i < missing.size(); ++i) {
            note += "\n" + missing[i];
        }
        result->failed(problem(LWHealthProblemId::locSitEntryMissing, nullptr, note, false));
    }

    struct LocSitItem {
        AliasModel record;
        bool relaxed = false;
        bool suspense = false;
        bool action = false;
    };
    // A list of pairs instead of a map keeps the order in which the aliases were read, and the
    // note follows it. A repeated code replaces the record in its existing place, so each code
    // occurs once; the flags lose nothing, as they are set only afterwards.
    std::vector<std::pair<std::string, LocSitItem>> items;
    for (const Alias& alias : locations) {
        const std::string code = alias.model().aliasProductionCode();
        const auto kept =
            std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.first == code; });
        if (kept != items.end()) {
            kept->second = LocSitItem{alias.model()};
        } else {
            items.emplace_back(code, LocSitItem{alias.model()});
        }
    }
    for (const LocSitMusicMap& entry : entries) {
        for (auto& [code, item] : items) {
            if (code != entry.locationAliasProductionCode) {
                continue;
            }
            // Two situation names count for suspense and two for action; other names set nothing.
            // A location with the entries "relaxed" and "mystical" ends up with relaxed and
            // suspense true and action false, and is reported.
            if (entry.situation == "mystical" || entry.situation == "suspense") {
                item.suspense = true;
            } else if (entry.situation == "relaxed") {
                item.relaxed = true;
            } else if (entry.situation == "combat" || entry.situation == "action") {
                item.action = true;
            }
        }
    }
    std::string incomplete;
    for (const auto& [code, item] : items) {
        if (!item.relaxed || !item.suspense || !item.action) {
            incomplete += item.record.toString() + ", Situations: Relaxed:" + (item.relaxed ? "true" : "false") +
                          ", Suspense:" + (item.suspense ? "true" : "false") +
                          ", Action:" + (item.action ? "true" : "false") + "\n";
        }
    }
    if (!incomplete.empty()) {
        result->failed(problem(LWHealthProblemId::locSitSituationMissing, nullptr,
                               "Not all situations do exist for music not referred to in locsits. " + incomplete,
                               false));
    }
    co_return result;
}

LWDBIntegrityCheckAliasUniqueness::LWDBIntegrityCheckAliasUniqueness(std::shared_ptr<LWIHealthCheckDataProvider> dp)
    : LWHealthCheckBase(LWIHealthCheckType::databaseIntegrityCheck, "Db check for uniqueness of specific properties",
                        {HealthCheckEntityType::local}, dp, HealthCheckInstanceType::dbIntegrityCheckUniqueness) {}

// Compares names, production codes and alias production codes among public aliases, separately for
// each kind and universe. The same name in two universes, or for a sound and a skin, is no
// duplicate.
Task<LWHealthCheckResultPtr> LWDBIntegrityCheckAliasUniqueness::check(LWHealthCheckInputPtr input) {
    LWHealthCheckResultPtr result = newResult(input);
    std::vector<Alias> aliases = co_await helper().getAllAliases();
    // Has to happen before the comparison starts: the Seen maps keep pointers into this list,
    // which must not change from then on.
    std::erase_if(aliases, [](const Alias& alias) { return alias.model().aliasIsPrivate(); });
    // Establishes that each remaining alias has a kind, on which the plain dereference in the loop
    // below relies.
    for (const Alias& alias : aliases) {
        if (!alias.model().assetType()) {
            throw LWException("Alias record without kind: " + alias.model().toString());
        }
    }
    for (const AssetVariantType kind :
         {AssetVariantType::local, AssetVariantType::sound, AssetVariantType::global, AssetVariantType::skin}) {
        using Seen = std::map<std::string, std::vector<std::pair<const Alias*, std::string>>>;
        // Maps a universe to the values seen so far, each with the alias that brought it. The maps
        // are declared inside the loop over the kinds, so every kind starts empty.
        Seen names;
        Seen codes;
        Seen aliasCodes;
        std::string nameText;
        std::string codeText;
        std::string aliasCodeText;
        const auto note = [](const char* label, const Alias& later, const Alias& earlier) {
            return std::string("Non unique ") + label + ":\n - First: " + later.model().toString() +
                   "\n - Second: " + earlier.model().toString() + "\n";
        };
        // Compares a value with the earlier ones of its universe. On a match it writes the pair
        // into the text and does not store the alias, so the first holder stays the reference. The
        // text is assigned, not appended: with three aliases of the same name it finally shows the
        // third with the first.
        const auto visit = [&](Seen& seen, const std::string& universe, const Alias& alias, const std::string& value,
                               const char* label, std::string& text) {
            for (const auto& [earlier, earlierValue] : seen[universe]) {
                if (earlierValue == value) {
                    text = note(label, alias, *earlier);
                    return;
                }
            }
            seen[universe].emplace_back(&alias, value);
        };
        for (const Alias& alias : aliases) {
            if (*alias.model().assetType() != kind || alias.model().name() == "Default-Abo-Skin") {
                continue;
            }
            const std::optional<std::string> universe =
                LWAliasTagGetter(alias.model().tagItemList()).getUniverseTagValue();
            // Without a universe there is no group to compare in. The missing tag itself is
            // reported by checkAliasTags.
            if (!universe) {
                continue;
            }
            visit(names, *universe, alias, alias.model().name(), "alias-name", nameText);
            visit(codes, *universe, alias, alias.model().assetVariantProductionCode(), "production-code", codeText);
            visit(aliasCodes, *universe, alias, alias.model().aliasProductionCode(), "alias-production-code",
                  aliasCodeText);
        }
        // Each property with a duplicate becomes its own problem, so one kind adds at most three,
        // and the four kinds at most twelve.
        for (const std::string* text : {&nameText, &codeText, &aliasCodeText}) {
            if (!text->empty()) {
                result->failed(problem(LWHealthProblemId::propertyNotUnique, nullptr, *text, false));
            }
        }
    }
    co_return result;
}

}  // namespace lw
