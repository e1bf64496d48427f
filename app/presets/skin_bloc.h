#pragma once

// The skin state holder: applies a skin's accent colours, chosen on the skin screen, named
// by the selected preset's skin production code, or taken from a demo link. The colours
// are process-wide values of the UI kit; this holder reaches them only through
// ISkinAccentColors, so it never depends on the kit. It keeps its own skin list, one
// skin per id and universe, in the order the skins first appeared.

#include <memory>
#include <optional>
#include <source_location>
#include <string>

#include "presets/skin.h"
#include "services/bloc.h"
#include "services/lw_invocation_location.h"

namespace lw {

inline constexpr const char* kSkinBlocLabel = "Bloc:SkinBloc";

// Where an applied skin's colours go: the UI kit's accent colours and accent gradient.
class ISkinAccentColors {
public:
    virtual ~ISkinAccentColors() = default;
    // Hexadecimal colour texts; without a foreground colour the kit resets its icon and
    // font colours.
    virtual void changeColor(const std::string& primary, const std::string& secondary,
                             const std::optional<std::string>& foreground) = 0;
    virtual void updateGradientAccent() = 0;
};

// The built-in accent colours, in force when no skin asset is applied.
namespace SkinDefaults {
inline constexpr const char* primaryColor = "5b58dc";
inline constexpr const char* secondaryColor = "DC5897";
}  // namespace SkinDefaults

struct SkinEvent : LWBaseEvent {
    explicit SkinEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kSkinBlocLabel, where) {}
};
struct SkinLoad : SkinEvent {
    explicit SkinLoad(std::source_location where = std::source_location::current()) : SkinEvent(where) {}
};
// Reports the usage event SkinSelected with the skin's name when created.
struct SkinSelect : SkinEvent {
    explicit SkinSelect(Skin skin, std::source_location where = std::source_location::current());
    Skin skin;
};
struct SkinDefaultSelected : SkinEvent {
    explicit SkinDefaultSelected(std::source_location where = std::source_location::current()) : SkinEvent(where) {}
};
struct SkinApplyByProductionCode : SkinEvent {
    explicit SkinApplyByProductionCode(std::optional<std::string> productionCode,
                                       std::source_location where = std::source_location::current())
        : SkinEvent(where), productionCode(std::move(productionCode)) {}
    std::optional<std::string> productionCode;
};
struct SkinApplyById : SkinEvent {
    explicit SkinApplyById(std::string id, std::source_location where = std::source_location::current())
        : SkinEvent(where), id(std::move(id)) {}
    std::string id;
};

struct SkinState : LWBaseState {
    explicit SkinState(std::source_location where = std::source_location::current())
        : LWBaseState(kSkinBlocLabel, where) {}
};
struct SkinInitialState : SkinState {
    explicit SkinInitialState(std::source_location where = std::source_location::current()) : SkinState(where) {}
};
struct SkinFailedState : SkinState {
    explicit SkinFailedState(std::source_location where = std::source_location::current()) : SkinState(where) {}
};
// Every state that carries a skin list.
struct SkinAnyLoadedState : SkinState {
    explicit SkinAnyLoadedState(SkinList skins, std::source_location where = std::source_location::current())
        : SkinState(where), skins(std::move(skins)) {}
    SkinList skins;
};
struct SkinsLoadedState : SkinAnyLoadedState {
    using SkinAnyLoadedState::SkinAnyLoadedState;
};
struct SkinSelectedState : SkinAnyLoadedState {
    SkinSelectedState(Skin skin, SkinList skins, std::source_location where = std::source_location::current())
        : SkinAnyLoadedState(std::move(skins), where), skin(std::move(skin)) {}
    Skin skin;
};
// The default skin asset is applied.
struct NewDefaultSkinState : SkinAnyLoadedState {
    NewDefaultSkinState(Skin skin, SkinList skins, std::source_location where = std::source_location::current())
        : SkinAnyLoadedState(std::move(skins), where), skin(std::move(skin)) {}
    Skin skin;
};
// The built-in accent colours are applied.
struct SkinDefaultState : SkinAnyLoadedState {
    using SkinAnyLoadedState::SkinAnyLoadedState;
};

using SkinStatePtr = std::shared_ptr<const SkinState>;

class SkinBloc : public Bloc<SkinStatePtr> {
public:
    SkinBloc(std::shared_ptr<ISkinMetadataRepository> repository, std::shared_ptr<ISkinAccentColors> colors);

    // The holder's own list, shared with the states that carry it.
    SkinList skins() const { return m_skins; }
    // Ends the holder's handlers.
    void close();

private:
    Task<void> onLoad(Emit& emit);
    Task<void> applyDemoLink();
    Task<void> applySkin(const Skin& skin, bool remember);
    Task<void> applyDefaultSkin();
    void updateSkinsList(const std::vector<Skin>& loaded);
    const Skin* findOwn(const std::function<bool(const Skin&)>& test) const;

    std::shared_ptr<ISkinMetadataRepository> m_repository;
    std::shared_ptr<ISkinAccentColors> m_colors;
    std::shared_ptr<std::vector<Skin>> m_skins = std::make_shared<std::vector<Skin>>();
};

}  // namespace lw
