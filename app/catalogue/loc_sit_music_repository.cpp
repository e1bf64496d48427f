/*
 * Passes each music-map request to the shared data provider and returns the provider's task,
 * keeping no rows itself; a playlist request first packs location code and situation into the one
 * index that the provider reads by.
 */
#include "catalogue/loc_sit_music_repository.h"

namespace lw {

LocSitMusicRepository::LocSitMusicRepository(std::shared_ptr<ILocSitMusicMapDataProvider> store)
    : m_store(std::move(store)) {}

Task<std::vector<LocSitMusicMap>> LocSitMusicRepository::getMusicPlayList(std::string locationAliasProductionCode,
                                                                          std::string situation) {
    LocSitIndex index;
    index.locationAliasProductionCode = std::move(locationAliasProductionCode);
    index.situation = std::move(situation);
    return m_store->read(std::move(index));
}

Task<std::vector<LocSitMusicMap>> LocSitMusicRepository::getAllMusicMappings() { return m_store->getAll(); }

Task<void> LocSitMusicRepository::refresh() { return m_store->refresh(); }

}  // namespace lw
