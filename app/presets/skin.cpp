/*
 * Builds the list of skins from the installed assets: loadSkins runs rebuild, which fetches assets
 * and aliases and has addSkinsOf make one Skin per matching alias, provided the asset's background
 * image is found on disk. Errors are held at two levels: a failing asset is reported and the
 * others go on, while a failed fetch leaves the list empty. The list is one shared vector changed
 * in place, so whoever holds the result of loadSkins or skins() sees it emptied and refilled by
 * the next load.
 */
#include "presets/skin.h"

#include <system_error>

#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/outside_input.h"

namespace lw {

namespace {

std::string skinQuoted(const std::string& text) { return "\"" + text + "\""; }

// Whether `candidate` is a plain file inside `folder`, links resolved. The image names come
// from the package: a name that climbs out, or that names a folder, a pipe or a device,
// would have the screens show (or block reading) something that is not the skin's.
bool isFileOfFolder(const std::filesystem::path& folder, const std::filesystem::path& candidate) {
    // This check follows links, so a link to a plain file passes here and is judged by its target
    // below. With the error code, a path that cannot be examined counts as no file instead of
    // throwing.
    std::error_code error;
    if (!std::filesystem::is_regular_file(candidate, error)) {
        return false;
    }
    // The folder is resolved as well as the file: if the folder is itself reached through a link,
    // its unresolved path would not match its own files.
    const std::filesystem::path resolvedFolder = std::filesystem::weakly_canonical(folder, error);
    if (error) {
        return false;
    }
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(candidate, error);
    if (error) {
        return false;
    }
    return OutsideNames::isBelow(resolvedFolder, resolved);
}

// The first name that is a file of the folder, each name tried once.
std::optional<std::filesystem::path> firstExisting(const std::filesystem::path& folder,
                                                   const std::vector<std::optional<std::string>>& names) {
    std::vector<std::string> tried;
    for (const std::optional<std::string>& name : names) {
        if (!name || std::find(tried.begin(), tried.end(), *name) != tried.end()) {
            continue;
        }
        tried.push_back(*name);
        // A name for which confinedPath gives no path is passed over like a missing file, and the
        // next name is tried. The path returned is this candidate, not its link-resolved form.
        const std::optional<std::filesystem::path> candidate = OutsideNames::confinedPath(folder, *name);
        if (candidate && isFileOfFolder(folder, *candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace

// The tags are parsed from m_fields, which works because the class declares m_fields before m_tags
// and members are initialised in that order; keep the declarations so.
Skin::Skin(Fields fields)
    : m_fields(std::move(fields)),
      m_tags(LWAliasTagHandler::instance().parseTags(LWTagParserInput{
          m_fields.tags, LWAliasTagDiagnosticData{std::nullopt, m_fields.assetVariantId, m_fields.name}})) {}

std::optional<std::string> Skin::productionCodeTag() const {
    return LWAliasTagGetter(m_tags).getValueAsString(LWAliasTag::aliasProductionCode, std::nullopt, false);
}

std::optional<std::string> Skin::universeTag() const {
    return LWAliasTagGetter(m_tags).getUniverseTagValue(std::nullopt, false);
}

std::string Skin::toString() const {
    return "Skin{id: " + m_fields.id + ", name: " + m_fields.name + ", aliasPC: " + m_fields.aliasProductionCode +
           ", AVId: " + (m_fields.assetVariantId ? std::to_string(*m_fields.assetVariantId) : std::string("null")) +
           ", tags: " + m_tags.toString() + "}";
}

SkinMetadataRepository::SkinMetadataRepository(std::shared_ptr<IAliasDataProvider> aliasStore,
                                               std::shared_ptr<ISkinAssetDataProvider> skinAssetStore,
                                               std::shared_ptr<IAssetFileManager> contentFolder)
    : m_aliasStore(std::move(aliasStore)),
      m_skinAssetStore(std::move(skinAssetStore)),
      m_contentFolder(std::move(contentFolder)) {}

std::filesystem::path SkinMetadataRepository::loadExternalFile(const std::string& relativePath) const {
    return std::filesystem::path(m_contentFolder->resourcesDirectoryPath()) / relativePath;
}

Task<SkinList> SkinMetadataRepository::loadSkins() {
    std::exception_ptr failure;
    try {
        co_await rebuild();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A cancellation has to reach the caller, so it is rethrown. After any other failure the
        // skins added so far are dropped and the caller gets an empty list.
        if (isCancellation(failure)) {
            std::rethrow_exception(failure);
        }
        m_skins->clear();
        LWExceptionHandler::instance().reportError(Error(failure),
                                                   "Skins not loaded, continuing by ignoring the error");
    }
    co_return m_skins;
}

Task<void> SkinMetadataRepository::rebuild() {
    m_skins->clear();
    const std::vector<SkinAsset> assets = co_await m_skinAssetStore->getAllSkinAssets();
    std::vector<Alias> aliases;
    for (Alias& alias : co_await m_aliasStore->listAll()) {
        // Aliases without an av() are dropped here, because addSkinsOf dereferences it unchecked.
        if (alias.av()) {
            aliases.push_back(std::move(alias));
        }
    }
    for (const SkinAsset& asset : assets) {
        try {
            addSkinsOf(asset, aliases);
        } catch (...) {
            LWExceptionHandler::instance().reportError(Error(std::current_exception()),
                                                       "Error loading skin for " + asset.uuid()->text());
        }
    }
}

void SkinMetadataRepository::addSkinsOf(const SkinAsset& asset, const std::vector<Alias>& aliases) {
    const std::string id = asset.uuid()->text();
    std::filesystem::path folder(m_contentFolder->resourcesDirectoryPath());
    // For the id "ab12" the folder is ab12 under the resources directory if the asset has a
    // variant id, else private/ab12.
    folder = (asset.vornAssetVariantId() ? folder / id : folder / "private" / id).lexically_normal();

    // The asset's own image name goes before the two fixed names. A skin cannot do without a
    // background, whereas a missing icon further down just leaves iconImage empty.
    const std::optional<std::filesystem::path> background =
        firstExisting(folder, {asset.backgroundImage(), "background.png", "defaultBackground.png"});
    if (!background) {
        Logger::instance().warning(LogModule::skin, "Skin " + id + " (" + skinQuoted(asset.defaultDisplayName()) +
                                                        ") skipped: background image " +
                                                        skinQuoted(asset.backgroundImage().value_or("")) +
                                                        " not found in " + folder.string());
        return;
    }
    const std::optional<std::filesystem::path> icon = firstExisting(folder, {asset.iconImage(), "icon.png"});

    // An asset with two matching aliases gives two skins with the same id and files but their own
    // code and tags; an asset with none gives no skin.
    for (const Alias& alias : aliases) {
        if (alias.av()->getAssetVariantType() != AssetVariantType::skin || alias.av()->uuid() != asset.uuid()) {
            continue;
        }
        Skin::Fields fields;
        fields.id = id;
        fields.name = asset.defaultDisplayName();
        fields.assetName = asset.assetName().value_or("");
        fields.backgroundImage = background->string();
        fields.iconImage = icon ? std::optional<std::string>(icon->string()) : std::nullopt;
        fields.backgroundOpacity = asset.backgroundOpacity();
        fields.colors = asset.colors();
        fields.assetVariantId = asset.vornAssetVariantId();
        fields.aliasProductionCode = alias.model().aliasProductionCode();
        fields.tags = alias.model().tags();
        m_skins->emplace_back(std::move(fields));
    }
}

}  // namespace lw
