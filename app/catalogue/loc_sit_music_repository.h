#pragma once

// The music map as the rest of the program asks for it: the candidates of a location and
// situation for the playlist, the whole table for the content update and its checks.

#include <memory>
#include <string>
#include <vector>

#include "catalogue/loc_sit_music_map_data_provider.h"

namespace lw {

class ILocSitMusicRepository {
public:
    virtual ~ILocSitMusicRepository() = default;
    // The entries of the pair in stored order; empty when the table has none.
    virtual Task<std::vector<LocSitMusicMap>> getMusicPlayList(std::string locationAliasProductionCode,
                                                               std::string situation) = 0;
    virtual Task<std::vector<LocSitMusicMap>> getAllMusicMappings() = 0;
    virtual Task<void> refresh() = 0;
};

class LocSitMusicRepository : public ILocSitMusicRepository {
public:
    explicit LocSitMusicRepository(std::shared_ptr<ILocSitMusicMapDataProvider> store);

    Task<std::vector<LocSitMusicMap>> getMusicPlayList(std::string locationAliasProductionCode,
                                                       std::string situation) override;
    Task<std::vector<LocSitMusicMap>> getAllMusicMappings() override;
    Task<void> refresh() override;

private:
    std::shared_ptr<ILocSitMusicMapDataProvider> m_store;
};

}  // namespace lw
