/*
 * Does the database work once, in the VaultAssetStore template, and adds the few operations that
 * differ by kind. A write maps the model to a record and adds it in a transaction; a read fetches
 * records and maps them back. Page locations skip the model: require fetches the record, modelPath
 * forms the file path and pageUuidOf parses each page text. Whether a variant is private is read
 * from its missing backend id, not from the "-p" ending of its own id.
 */
#include "catalogue/asset_stores.h"

#include <stdexcept>

#include "services/logger.h"
#include "services/service_locator.h"
#include "services/util.h"

namespace lw {

UuidValue PrivateAssets::privateAssetUuid(const UuidValue& id) {
    const std::string& text = id.text();
    // The length test must come first: on a shorter text size() - 2 would wrap around and compare
    // would throw. Applying the function twice changes nothing, as "ab" becomes "ab-p" and "ab-p"
    // is returned as it is.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "-p") == 0) {
        return id;
    }
    return UuidValue(text + "-p");
}

// The flag alone decides and the ending of dir is not looked at: "ab-p" gives "private/ab-p" when
// the flag is set, else "ab-p".
std::string PrivateAssets::assetDirectory(const std::string& dir, bool isPrivate) {
    return isPrivate ? "private/" + dir : dir;
}

namespace asset_store_detail {

using Util::textOrNull;

// Both names are kept as pointers and not copied, so they must outlive the store; the string
// literals passed by the kinds do.
template <class Interface, class Model, class Record, class Mapper>
VaultAssetStore<Interface, Model, Record, Mapper>::VaultAssetStore(const char* className, const char* kindName)
    : m_vault(ServiceLocator::instance().get<Vault>()), m_className(className), m_kindName(kindName) {}

template <class Interface, class Model, class Record, class Mapper>
std::string VaultAssetStore<Interface, Model, Record, Mapper>::logLine(const Record& record) const {
    // The choice must be made at compile time: MusicAssetSchema has no defaultDisplayName, so an
    // ordinary if would not compile for the music store.
    if constexpr (std::is_same_v<Record, SkinAssetSchema>) {
        return "creating skin: AVId:" + textOrNull(record.vornAssetVariantId) + ", Name:" + record.defaultDisplayName +
               ", Key:" + record.id;
    } else {
        return std::string("creating ") + m_kindName + ": AVId:" + textOrNull(record.vornAssetVariantId) +
               ", PC:" + textOrNull(record.vornAssetVariantProductionCode) + ", Key:" + record.id;
    }
}

template <class Interface, class Model, class Record, class Mapper>
Task<void> VaultAssetStore<Interface, Model, Record, Mapper>::create(std::string /*id*/, Model asset) {
    // Mapping comes before the transaction, so an asset that cannot be mapped fails with nothing
    // logged or written.
    const Record record = m_mapper.mapToB(asset);
    Logger::instance().atClass(m_className).level(Level::debug).log(logLine(record));
    // The flag lets a record with a stored id be replaced instead of refused. The debug line is
    // already out by now, so it does not prove that the write succeeded.
    m_vault->write([&] { m_vault->add(record, true); });
    co_return;
}

template <class Interface, class Model, class Record, class Mapper>
Task<void> VaultAssetStore<Interface, Model, Record, Mapper>::remove(std::string id) {
    // The removal goes by row, so the id is first resolved to one; an unknown id opens no write
    // transaction.
    if (auto row = m_vault->findRow<Record>(id)) {
        m_vault->write([&] { m_vault->template removeRow<Record>(row->rowId); });
    }
    co_return;
}

template <class Interface, class Model, class Record, class Mapper>
std::vector<Model> VaultAssetStore<Interface, Model, Record, Mapper>::all() const {
    std::vector<Model> models;
    for (const Record& record : m_vault->all<Record>()) {
        models.push_back(m_mapper.mapToA(record));
    }
    return models;
}

template <class Interface, class Model, class Record, class Mapper>
Task<std::optional<Model>> VaultAssetStore<Interface, Model, Record, Mapper>::getByVornAssetVariantId(
    std::int64_t assetVariantId) {
    for (const Record& record : m_vault->all<Record>()) {
        // An empty optional never equals a number, so private records are passed over even when
        // the argument is 0. Only the matching record is mapped.
        if (record.vornAssetVariantId == assetVariantId) {
            co_return m_mapper.mapToA(record);
        }
    }
    co_return std::nullopt;
}

template <class Interface, class Model, class Record, class Mapper>
Task<std::optional<Model>> VaultAssetStore<Interface, Model, Record, Mapper>::getByVornAssetVariantProductionCode(
    std::string productionCode) {
    const std::vector<Record> found =
        m_vault->query<Record>({"vornAssetVariantProductionCode = ?", {productionCode}, {}});
    if (found.empty()) {
        co_return std::nullopt;
    }
    // With backend ids 7, 9 and none found in that order, the third record is returned; with only
    // 7 and 9, the loop ends and the first is. The empty case has already returned, so front() is
    // valid.
    for (const Record& record : found) {
        if (!record.vornAssetVariantId) {
            co_return m_mapper.mapToA(record);
        }
    }
    co_return m_mapper.mapToA(found.front());
}

// Missing is a callable and not a finished exception, so each kind chooses its own type and the
// message is built only on a miss.
template <class Interface, class Model, class Record, class Mapper>
template <class Missing>
Record VaultAssetStore<Interface, Model, Record, Mapper>::require(const std::string& id, Missing missing) const {
    std::optional<Record> record = m_vault->find<Record>(id);
    if (!record) {
        throw missing();
    }
    // The explicit move is needed because *record is not itself a local variable; without it the
    // whole record would be copied.
    return std::move(*record);
}

// A record "ab-p" without a backend id and with asset name "Rain" gives
// "private/ab-p/Rain.vyxmodel"; with a backend id the "private/" part is absent.
template <class Interface, class Model, class Record, class Mapper>
std::string VaultAssetStore<Interface, Model, Record, Mapper>::modelPath(const Record& record) {
    return PrivateAssets::assetDirectory(record.id, !record.vornAssetVariantId.has_value()) + "/" + record.assetName +
           ".vyxmodel";
}

template <class Interface, class Model, class Record, class Mapper>
VyxUuid VaultAssetStore<Interface, Model, Record, Mapper>::pageUuidOf(const std::string& text, const Record& record) {
    // The engine addresses pages by their 16 bytes; a page text that is no UUID cannot
    // name a page, so it fails here rather than loading the nil page.
    std::optional<VyxUuid> uuid = VyxUuid::parse(UuidValue(text).text());
    if (!uuid) {
        throw std::invalid_argument("The page UUID \"" + text + "\" of asset " + record.id + " is not a UUID");
    }
    return *uuid;
}

// The member definitions are in this source file, so each kind needs its instantiation here; a new
// kind without one would fail to link wherever another source file needs those members.
template class VaultAssetStore<IGlobalAssetDataProvider, GlobalAsset, GlobalAssetSchema, GlobalAssetMapper>;
template class VaultAssetStore<ILocalAssetDataProvider, LocalAsset, LocalAssetSchema, LocalAssetMapper>;
template class VaultAssetStore<IMusicAssetDataProvider, MusicAsset, MusicAssetSchema, MusicAssetMapper>;
template class VaultAssetStore<ISoundAssetDataProvider, SoundAsset, SoundAssetSchema, SoundAssetMapper>;
template class VaultAssetStore<ISkinAssetDataProvider, SkinAsset, SkinAssetSchema, SkinAssetMapper>;

}  // namespace asset_store_detail

VaultGlobalAssetDataProvider::VaultGlobalAssetDataProvider()
    : VaultAssetStore("VaultGlobalAssetDataProvider", "global") {}

Task<std::vector<GlobalAsset>> VaultGlobalAssetDataProvider::getAllGlobalAssets() { co_return all(); }

Task<VyxPageLocation> VaultGlobalAssetDataProvider::getPageLocation(std::string id) {
    // The lambda borrows id by reference, which is fine because require calls it before returning.
    const GlobalAssetSchema record = require(id, [&] { return AssetStoreException("find no global " + id); });
    co_return VyxPageLocation{modelPath(record), pageUuidOf(record.pageUuid, record)};
}

VaultLocalAssetDataProvider::VaultLocalAssetDataProvider() : VaultAssetStore("VaultLocalAssetDataProvider", "local") {}

Task<std::vector<LocalAsset>> VaultLocalAssetDataProvider::getAllLocalAssets() { co_return all(); }

Task<std::vector<LocalAsset>> VaultLocalAssetDataProvider::listAll() { co_return all(); }

Task<std::vector<VyxPageLocation>> VaultLocalAssetDataProvider::getPageLocations(std::string id) {
    const LocalAssetSchema record = require(id, [] { return AssetVariantNotStoredException(); });
    const std::string path = modelPath(record);
    std::vector<VyxPageLocation> locations;
    for (const LocalSituationSchema& situation : record.localSituations) {
        // The path is the same for each situation and only the page differs. A page text that does
        // not parse throws out of the loop, so the caller gets no partial list.
        locations.push_back(VyxPageLocation{path, pageUuidOf(situation.pageUuid, record)});
    }
    co_return locations;
}

VaultMusicAssetDataProvider::VaultMusicAssetDataProvider() : VaultAssetStore("VaultMusicAssetDataProvider", "music") {}

Task<std::vector<MusicAsset>> VaultMusicAssetDataProvider::getAllMusicAssets() { co_return all(); }

VaultSoundAssetDataProvider::VaultSoundAssetDataProvider() : VaultAssetStore("VaultSoundAssetDataProvider", "sound") {}

Task<std::vector<SoundAsset>> VaultSoundAssetDataProvider::getAllSoundAssets() { co_return all(); }

Task<std::vector<SoundAsset>> VaultSoundAssetDataProvider::listAll() { co_return all(); }

Task<std::vector<VyxPageLocation>> VaultSoundAssetDataProvider::getPageLocations(std::string id) {
    const SoundAssetSchema record = require(id, [] { return AssetVariantNotStoredException(); });
    const std::string path = modelPath(record);
    std::vector<VyxPageLocation> locations;
    for (const SoundDensityLevelSchema& level : record.densityLevels) {
        // One location per level, repeated pages included; a sound without levels gives an empty
        // list.
        locations.push_back(VyxPageLocation{path, pageUuidOf(level.pageUuid, record)});
    }
    co_return locations;
}

VaultSkinAssetDataProvider::VaultSkinAssetDataProvider() : VaultAssetStore("VaultSkinAssetDataProvider", "skin") {}

Task<std::vector<SkinAsset>> VaultSkinAssetDataProvider::getAllSkinAssets() { co_return all(); }

}  // namespace lw
