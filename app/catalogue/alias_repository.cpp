/*
 * Stores aliases in the vault and keeps an in-memory list of the linked ones for listeners. The
 * provider maps each alias to a record and back; the repository awaits the store first, then
 * mirrors the change in m_aliases and notifies, so a store that throws leaves the list as it was.
 * That list stays sorted by alias production code, which the insertion in keep relies on. Lookups
 * by kind, by code or by variant go to the store, while the map links of the repository come from
 * m_aliases.
 */
#include "catalogue/alias_repository.h"

#include <algorithm>

#include "services/logger.h"
#include "services/service_locator.h"

namespace lw {

namespace {

// The link property that marks an alias of each kind; none for the kinds that select all.
const char* linkPropertyOf(AssetVariantType type) {
    switch (type) {
        case AssetVariantType::global: return "globalAssetVariant";
        case AssetVariantType::local: return "localAssetVariant";
        case AssetVariantType::music: return "musicAssetVariant";
        case AssetVariantType::sound: return "soundAssetVariant";
        case AssetVariantType::preset: return "presetAssetVariant";
        case AssetVariantType::skin: return "skinAssetVariant";
        case AssetVariantType::lwmap: return "locSitMusicAssetVariant";
        case AssetVariantType::lwconfig: return "configurationAssetVariant";
        case AssetVariantType::universe: return "universeAssetVariant";
        case AssetVariantType::unknown:
        case AssetVariantType::meta:
        case AssetVariantType::BEGIN_META_SUB_TYPES:
        case AssetVariantType::END_META_SUB_TYPES: break;
    }
    return nullptr;
}

void logUnlinked(const std::vector<Alias>& unlinked) {
    if (unlinked.empty()) {
        return;
    }
    std::string text = "Asset variant(s) is/are null: ";
    for (const Alias& alias : unlinked) {
        text += "\n   Alias: " + alias.model().aliasProductionCode() + ", " + alias.model().name();
    }
    Logger::instance().error(LogModule::aliasService, text);
}

template <class View>
std::vector<View> viewsOf(const std::vector<Alias>& aliases) {
    std::vector<View> views;
    views.reserve(aliases.size());
    for (const Alias& alias : aliases) {
        views.push_back(View::fromAlias(alias));
    }
    return views;
}

}  // namespace

// Codes are compared byte by byte, so "B1" comes before "a1". The search in keep uses the same
// comparison, and the two must change together.
void sortAliases(std::vector<Alias>& aliases) {
    std::stable_sort(aliases.begin(), aliases.end(), [](const Alias& a, const Alias& b) {
        return a.model().aliasProductionCode() < b.model().aliasProductionCode();
    });
}

VaultAliasDataProvider::VaultAliasDataProvider() : m_vault(ServiceLocator::instance().get<Vault>()) {}

Task<void> VaultAliasDataProvider::create(Alias alias) {
    // The record is built before the write opens, so a mapping that throws does so outside it.
    const AliasSchema record = m_mapper.mapToB(alias);
    m_vault->write([&] { m_vault->add(record, true); });
    co_return;
}

// The code argument plays no part. What is written depends on the alias alone, so its model must
// carry the intended code.
Task<void> VaultAliasDataProvider::update(std::string /*aliasProductionCode*/, Alias alias) {
    return create(std::move(alias));
}

// None means there is no record. An alias whose variant is not installed is still returned, with a
// null av.
Task<std::optional<Alias>> VaultAliasDataProvider::read(std::string aliasProductionCode) {
    std::optional<AliasSchema> record = m_vault->find<AliasSchema>(aliasProductionCode);
    co_return record ? std::optional<Alias>(m_mapper.mapToA(*record)) : std::nullopt;
}

Task<std::optional<Alias>> VaultAliasDataProvider::resolveAlias(std::string aliasProductionCode) {
    if (aliasProductionCode.empty()) {
        co_return std::nullopt;
    }
    co_return co_await read(std::move(aliasProductionCode));
}

Task<void> VaultAliasDataProvider::remove(std::string aliasProductionCode) {
    // Looking up the row first means that an unknown code opens no write and is no error.
    if (auto row = m_vault->findRow<AliasSchema>(aliasProductionCode)) {
        m_vault->write([&] { m_vault->removeRow<AliasSchema>(row->rowId); });
    }
    co_return;
}

Task<void> VaultAliasDataProvider::bulkDelete(std::vector<std::string> aliasProductionCodes) {
    // One write covers all the codes instead of one write for each.
    m_vault->write([&] {
        for (const std::string& code : aliasProductionCodes) {
            m_vault->remove<AliasSchema>(code);
        }
    });
    co_return;
}

Task<std::vector<Alias>> VaultAliasDataProvider::listAll() {
    // Unlinked aliases are logged here but not returned; getUnlinkedAliases is the call that
    // yields them.
    std::vector<Alias> linked;
    std::vector<Alias> unlinked;
    try {
        for (const AliasSchema& record : m_vault->all<AliasSchema>()) {
            Alias alias = m_mapper.mapToA(record);
            (alias.av() ? linked : unlinked).push_back(std::move(alias));
        }
    } catch (...) {
        // When a later record fails to map, the unlinked aliases gathered so far are still
        // reported before the exception goes on to the caller.
        logUnlinked(unlinked);
        throw;
    }
    logUnlinked(unlinked);
    sortAliases(linked);
    co_return linked;
}

// The result keeps the order of the query and is not sorted by code as in listAll. For a kind
// without a link property, such as meta, no filter applies and unlinked aliases are included.
Task<std::vector<Alias>> VaultAliasDataProvider::getAllLinkedAliases(AssetVariantType type) {
    VaultQuery query;
    const char* link = linkPropertyOf(type);
    if (link != nullptr) {
        // For music the condition reads "musicAssetVariant" IS NOT NULL.
        query.where = std::string("\"") + link + "\" IS NOT NULL";
    }
    std::vector<Alias> aliases;
    for (const AliasSchema& record : m_vault->query<AliasSchema>(query)) {
        Alias alias = m_mapper.mapToA(record);
        // A file written before deletions cleared links can still hold one to a variant
        // that is gone: that alias has no variant, and no list of its kind may take it.
        if (link != nullptr && !alias.av()) {
            continue;
        }
        aliases.push_back(std::move(alias));
    }
    co_return aliases;
}

std::vector<Alias> VaultAliasDataProvider::getUnlinkedAliases() {
    std::vector<Alias> aliases;
    for (const AliasSchema& record : m_vault->all<AliasSchema>()) {
        Alias alias = m_mapper.mapToA(record);
        if (!alias.av()) {
            aliases.push_back(std::move(alias));
        }
    }
    return aliases;
}

Task<std::vector<std::string>> VaultAliasDataProvider::getInstalledMusicAliasProductionCodes() {
    std::vector<std::string> codes;
    for (const Alias& alias : co_await getAllLinkedAliases(AssetVariantType::music)) {
        const std::string& code = alias.model().aliasProductionCode();
        // Keeps the first occurrence of a code and the order of the query: A1, B2, A1 gives A1,
        // B2.
        if (std::find(codes.begin(), codes.end(), code) == codes.end()) {
            codes.push_back(code);
        }
    }
    co_return codes;
}

Task<std::vector<LocSitMapAliasLink>> LocSitMapAliasStoreLinks::getAllLinkedAliases(AssetVariantType kind) {
    std::vector<LocSitMapAliasLink> links;
    for (const Alias& alias : co_await m_store->getAllLinkedAliases(kind)) {
        // The cast yields null for a missing variant as well as for one of another class, so both
        // are skipped.
        if (const auto* map = dynamic_cast<const LocSitMusicMapAsset*>(alias.av().get())) {
            links.push_back(LocSitMapAliasLink{alias.model().aliasProductionCode(), *map});
        }
    }
    co_return links;
}

Task<void> LocSitMapAliasStoreLinks::update(std::string aliasProductionCode, LocSitMapAliasLink alias) {
    std::optional<Alias> stored = co_await m_store->read(aliasProductionCode);
    // A code the store does not know is ignored without an error and nothing is created for it.
    if (!stored) {
        co_return;
    }
    // The model comes from the stored alias and only the variant is replaced, so name and tags
    // survive the update.
    co_await m_store->update(aliasProductionCode,
                             stored->copyWith(std::make_shared<const LocSitMusicMapAsset>(std::move(alias.asset))));
}

AliasRepository::AliasRepository(std::shared_ptr<IAliasDataProvider> store) : m_store(std::move(store)) {}

// Brings m_aliases in line with one saved alias: removed when unlinked, replaced when its code is
// present, otherwise inserted in order. It does not notify; the caller does.
void AliasRepository::keep(const Alias& alias) {
    const std::string& code = alias.model().aliasProductionCode();
    auto same = std::find_if(m_aliases->begin(), m_aliases->end(),
                             [&](const Alias& kept) { return kept.model().aliasProductionCode() == code; });
    if (!alias.av()) {
        // The list holds linked aliases only, as the store's full list does.
        if (same != m_aliases->end()) {
            m_aliases->erase(same);
        }
        return;
    }
    // Replacing in place keeps the list sorted, because the code is the same.
    if (same != m_aliases->end()) {
        *same = alias;
        return;
    }
    // With A1 and C3 in the list, B2 is placed before C3. This holds only while the list is sorted
    // by code.
    auto at = std::upper_bound(
        m_aliases->begin(), m_aliases->end(), code,
        [](const std::string& key, const Alias& kept) { return key < kept.model().aliasProductionCode(); });
    m_aliases->insert(at, alias);
}

void AliasRepository::forget(const std::string& aliasProductionCode) {
    std::erase_if(*m_aliases,
                  [&](const Alias& kept) { return kept.model().aliasProductionCode() == aliasProductionCode; });
}

Task<std::vector<Alias>> AliasRepository::getAllAliases() {
    // The store is read completely before the old list is replaced, so a failed read changes
    // nothing and notifies nobody.
    std::vector<Alias> all = co_await m_store->listAll();
    *m_aliases = all;
    notifyListeners(m_aliases);
    co_return all;
}

Task<std::optional<Alias>> AliasRepository::getAlias(std::string aliasProductionCode) {
    // Hands on the store's own task and bypasses m_aliases, so an unlinked alias can be found too.
    return m_store->read(std::move(aliasProductionCode));
}

// An alias without a variant is stored as well, but keep takes it off the list the listeners
// receive.
Task<void> AliasRepository::saveAlias(Alias alias) {
    co_await m_store->create(alias);
    keep(alias);
    notifyListeners(m_aliases);
}

Task<void> AliasRepository::deleteAlias(std::string aliasProductionCode) {
    co_await m_store->remove(aliasProductionCode);
    forget(aliasProductionCode);
    notifyListeners(m_aliases);
}

Task<void> AliasRepository::bulkDelete(std::vector<std::string> aliasProductionCodes) {
    co_await m_store->bulkDelete(aliasProductionCodes);
    for (const std::string& code : aliasProductionCodes) {
        forget(code);
    }
    // Listeners are told once, after every code has been forgotten, and so never see a
    // half-reduced list.
    notifyListeners(m_aliases);
}

// Reads m_aliases without asking the store, so the result is empty until getAllAliases or a save
// has filled the list.
std::vector<LocSitMapAliasLink> AliasRepository::getAllLocSitMapAliases() {
    std::vector<LocSitMapAliasLink> links;
    for (const Alias& alias : *m_aliases) {
        if (const auto* map = dynamic_cast<const LocSitMusicMapAsset*>(alias.av().get())) {
            links.push_back(LocSitMapAliasLink{alias.model().aliasProductionCode(), *map});
        }
    }
    return links;
}

// The alias is looked up in m_aliases, not in the store; a code missing from the list is ignored.
// Unlike LocSitMapAliasStoreLinks::update, a save made here reaches the listeners.
Task<void> AliasRepository::saveAlias(LocSitMapAliasLink alias) {
    for (const Alias& kept : *m_aliases) {
        if (kept.model().aliasProductionCode() == alias.aliasProductionCode) {
            co_await saveAlias(kept.copyWith(std::make_shared<const LocSitMusicMapAsset>(std::move(alias.asset))));
            // The return must follow the save at once: saving changes m_aliases, and going on with
            // the loop could use invalid iterators.
            co_return;
        }
    }
}

std::vector<Alias> AliasRepository::getUnlinkedAliases() { return m_store->getUnlinkedAliases(); }

Task<std::vector<LocalAlias>> AliasRepository::getAllLocalAliases() {
    std::vector<LocalAlias> aliases =
        viewsOf<LocalAlias>(co_await m_store->getAllLinkedAliases(AssetVariantType::local));
    // Assigned only after the store has answered and the views are built, so a failure leaves the
    // previous copy in place.
    m_localAliases = aliases;
    co_return aliases;
}

Task<std::vector<SoundAlias>> AliasRepository::getAllSoundAliases() {
    std::vector<SoundAlias> aliases =
        viewsOf<SoundAlias>(co_await m_store->getAllLinkedAliases(AssetVariantType::sound));
    m_soundAliases = aliases;
    co_return aliases;
}

Task<std::vector<MusicAlias>> AliasRepository::getAllMusicAliases() {
    co_return viewsOf<MusicAlias>(co_await m_store->getAllLinkedAliases(AssetVariantType::music));
}

Task<std::vector<GlobalAlias>> AliasRepository::getAllGlobalAliases() {
    co_return viewsOf<GlobalAlias>(co_await m_store->getAllLinkedAliases(AssetVariantType::global));
}

// Several aliases may share a variant; the vault's list is sorted by code, so the lowest alias
// production code wins.
Task<std::optional<AliasModel>> AliasRepository::getAliasModelByAssetVariantId(std::int64_t vornAssetVariantId) {
    for (const Alias& alias : co_await m_store->listAll()) {
        if (alias.av() && alias.av()->vornAssetVariantId() == vornAssetVariantId) {
            co_return alias.model();
        }
    }
    co_return std::nullopt;
}

Task<std::optional<std::int64_t>> AliasRepository::getAssetVariantId(std::string assetVariantProductionCode) {
    for (const Alias& alias : co_await m_store->listAll()) {
        if (alias.model().assetVariantProductionCode() == assetVariantProductionCode) {
            // The first alias naming this variant decides. If it has no id the answer is none, and
            // later aliases are not tried.
            co_return alias.av() ? alias.av()->vornAssetVariantId() : std::nullopt;
        }
    }
    co_return std::nullopt;
}

// Order and duplicates of the request are kept: with A1 and B2 installed, B2, X9, B2 gives B2, B2.
Task<std::vector<std::string>> AliasRepository::filterOutNotExistMusicAliasProductionCodes(
    std::vector<std::string> aliasProductionCodes) {
    const std::vector<std::string> installed = co_await m_store->getInstalledMusicAliasProductionCodes();
    std::vector<std::string> kept;
    for (std::string& code : aliasProductionCodes) {
        if (std::find(installed.begin(), installed.end(), code) != installed.end()) {
            kept.push_back(std::move(code));
        }
    }
    co_return kept;
}

}  // namespace lw
