/*
 * Looks for one installed variant by asking the kind stores one after another, by backend id or by
 * production code, and stops at the first hit. The two builders at the end combine such a lookup
 * with a second pass that finds the backend's kind text, then put both into an Alias. They differ
 * on a miss: the id path returns an alias without a variant, the production code path throws.
 * Nothing is written to a store here.
 */
#include "presets/alias_factory.h"

#include "services/lw_exceptions.h"

namespace lw {

namespace {

// Gives the differently typed store results one common type, so that each lookup below can test
// and return them alike. An empty result becomes a null pointer, which is false in the callers' if
// conditions; a found model is moved into shared ownership.
template <class Model>
std::shared_ptr<const AssetVariant> shared(std::optional<Model> found) {
    if (!found) {
        return nullptr;
    }
    return std::make_shared<const Model>(std::move(*found));
}

}  // namespace

// Each store is awaited before the next is asked. For an id held by the music store, ambience
// gives null, music gives the variant, and the seven stores after it are not queried.
Task<std::shared_ptr<const AssetVariant>> AliasFactory::getByVornAssetVariantId(std::int64_t id) {
    if (auto found = shared(co_await m_stores.ambience->getByVornAssetVariantId(id))) {
        co_return found;
    }
    if (auto found = shared(co_await m_stores.music->getByVornAssetVariantId(id))) {
        co_return found;
    }
    if (auto found = shared(co_await m_stores.sound->getByVornAssetVariantId(id))) {
        co_return found;
    }
    if (auto found = shared(co_await m_stores.location->getByVornAssetVariantId(id))) {
        co_return found;
    }
    if (auto found = shared(co_await m_stores.preset->getByVornAssetVariantId(id))) {
        co_return found;
    }
    if (auto found = shared(co_await m_stores.skin->getByVornAssetVariantId(id))) {
        co_return found;
    }
    if (auto found = shared(co_await m_stores.musicMap->getByVornAssetVariantId(id))) {
        co_return found;
    }
    if (auto found = shared(co_await m_stores.configuration->getVornAssetVariantId(id))) {
        co_return found;
    }
    // The last store needs no test: its null result is also the answer for an id that is installed
    // nowhere.
    co_return shared(co_await m_stores.universe->getByVornAssetVariantId(id));
}

// Skins are asked before presets here, the reverse of the id lookup, which matters only if two
// stores hold the same code.
Task<std::shared_ptr<const AssetVariant>> AliasFactory::getByVornAssetVariantProductionCode(std::string code) {
    if (auto found = shared(co_await m_stores.ambience->getByVornAssetVariantProductionCode(code))) {
        co_return found;
    }
    if (auto found = shared(co_await m_stores.music->getByVornAssetVariantProductionCode(code))) {
        co_return found;
    }
    if (auto found = shared(co_await m_stores.sound->getByVornAssetVariantProductionCode(code))) {
        co_return found;
    }
    if (auto found = shared(co_await m_stores.location->getByVornAssetVariantProductionCode(code))) {
        co_return found;
    }
    if (auto found = shared(co_await m_stores.skin->getByVornAssetVariantProductionCode(code))) {
        co_return found;
    }
    if (auto found = shared(co_await m_stores.preset->getByVornAssetVariantProductionCode(code))) {
        co_return found;
    }
    co_return shared(co_await m_stores.musicMap->getByProductionCode(code));
}

// Takes the model by reference, so the caller has to keep it alive until the task ends; both
// callers below await it on their own copy. Gives no text when the record has no backend id or no
// store holds that id.
Task<std::optional<std::string>> AliasFactory::determineAssetType(const AliasModel& model) {
    if (!model.vornAssetVariantId()) {
        co_return std::nullopt;
    }
    const std::int64_t id = *model.vornAssetVariantId();
    if (co_await m_stores.ambience->getByVornAssetVariantId(id)) {
        co_return "Global";
    }
    if (co_await m_stores.location->getByVornAssetVariantId(id)) {
        co_return "Location";
    }
    if (co_await m_stores.music->getByVornAssetVariantId(id)) {
        co_return "Music";
    }
    if (co_await m_stores.sound->getByVornAssetVariantId(id)) {
        co_return "Sound";
    }
    if (co_await m_stores.preset->getByVornAssetVariantId(id)) {
        co_return "Preset";
    }
    if (co_await m_stores.skin->getByVornAssetVariantId(id)) {
        co_return "Skin";
    }
    if (co_await m_stores.musicMap->getByVornAssetVariantId(id)) {
        co_return "LWMap";
    }
    if (co_await m_stores.configuration->getVornAssetVariantId(id)) {
        co_return "LWConfig";
    }
    if (co_await m_stores.universe->getByVornAssetVariantId(id)) {
        co_return "Universe";
    }
    co_return std::nullopt;
}

Task<Alias> AliasFactory::fromVornAssetVariantId(AliasModel model) {
    const std::optional<std::string> kind = co_await determineAssetType(model);
    // The id is dereferenced further down, so a record without one has to leave here. Its kind is
    // empty too, since determineAssetType needs the same id.
    if (!model.vornAssetVariantId()) {
        co_return Alias(model.copyWith(kind), nullptr);
    }
    std::shared_ptr<const AssetVariant> variant = co_await getByVornAssetVariantId(*model.vornAssetVariantId());
    co_return Alias(model.copyWith(kind), std::move(variant));
}

// The variant is found by production code but the kind by backend id. A record without a backend
// id can therefore get a variant and still have no kind text.
Task<Alias> AliasFactory::fromVornAssetVariantProductionCode(AliasModel model) {
    std::shared_ptr<const AssetVariant> variant =
        co_await getByVornAssetVariantProductionCode(model.assetVariantProductionCode());
    const std::optional<std::string> kind = co_await determineAssetType(model);
    // Thrown only after both lookups have finished. The exception carries the variant's code and
    // the alias's code, so the failing record can be identified.
    if (!variant) {
        throw NoAssetVariantByProductionCodeException(model.assetVariantProductionCode(), model.aliasProductionCode());
    }
    co_return Alias(model.copyWith(kind), std::move(variant));
}

}  // namespace lw
