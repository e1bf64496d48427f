#pragma once

// Typed views of an alias: each narrows the alias's variant to one asset kind. Building a
// view from an alias whose variant is of another kind, or which has none, fails with
// std::bad_cast, which reaches the caller.

#include <memory>
#include <string>

#include "catalogue/alias_model.h"
#include "catalogue/asset_kinds.h"
#include "catalogue/loc_sit_music_map_asset.h"

namespace lw {

namespace alias_view_detail {

template <class Variant>
class TypedAlias {
public:
    const AliasModel& model() const { return m_model; }
    const std::shared_ptr<const AssetVariant>& av() const { return m_av; }

protected:
    explicit TypedAlias(const Alias& alias)
        : m_model(alias.model()), m_av(alias.av()), m_typed(std::dynamic_pointer_cast<const Variant>(alias.av())) {
        if (!m_typed) {
            throw std::bad_cast();
        }
    }
    const std::shared_ptr<const Variant>& typed() const { return m_typed; }

private:
    AliasModel m_model;
    std::shared_ptr<const AssetVariant> m_av;
    std::shared_ptr<const Variant> m_typed;
};

// The asset's folder relative to the content folder (private when the asset has no backend
// id), "/" and its asset name.
std::string assetLocationOf(const AssetVariant& asset, const std::string& assetName);

}  // namespace alias_view_detail

class LocalAlias : public alias_view_detail::TypedAlias<LocalAsset> {
public:
    static LocalAlias fromAlias(const Alias& alias) { return LocalAlias(alias); }
    const LocalAsset& local() const { return *typed(); }

private:
    using TypedAlias::TypedAlias;
};

class SoundAlias : public alias_view_detail::TypedAlias<SoundAsset> {
public:
    static SoundAlias fromAlias(const Alias& alias) { return SoundAlias(alias); }
    const SoundAsset& sound() const { return *typed(); }
    std::string assetLocation() const;

private:
    using TypedAlias::TypedAlias;
};

class GlobalAlias : public alias_view_detail::TypedAlias<GlobalAsset> {
public:
    static GlobalAlias fromAlias(const Alias& alias) { return GlobalAlias(alias); }
    const GlobalAsset& global() const { return *typed(); }
    std::string assetLocation() const;

private:
    using TypedAlias::TypedAlias;
};

class MusicAlias : public alias_view_detail::TypedAlias<MusicAsset> {
public:
    static MusicAlias fromAlias(const Alias& alias) { return MusicAlias(alias); }
    const MusicAsset& music() const { return *typed(); }

private:
    using TypedAlias::TypedAlias;
};

class LocSitMapAlias : public alias_view_detail::TypedAlias<LocSitMusicMapAsset> {
public:
    static LocSitMapAlias fromAlias(const Alias& alias) { return LocSitMapAlias(alias); }
    const LocSitMusicMapAsset& map() const { return *typed(); }

private:
    using TypedAlias::TypedAlias;
};

}  // namespace lw
