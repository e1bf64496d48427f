#pragma once

// The universe state holder: the universe list and the selected universe, which the
// preset state holder follows. It loads at creation and turns every change of the
// repository's list into a reload, which keeps the selection while the selected universe
// exists and otherwise moves it to the first universe.

#include <memory>
#include <source_location>
#include <string>

#include "catalogue/universe_repository.h"
#include "services/bloc.h"
#include "services/lw_invocation_location.h"

namespace lw {

inline constexpr const char* kUniverseBlocLabel = "Bloc:UniverseBloc";

struct UniverseBaseEvent : LWBaseEvent {
    explicit UniverseBaseEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kUniverseBlocLabel, where) {}
};

struct UniverseLoadEvent : UniverseBaseEvent {
    explicit UniverseLoadEvent(std::source_location where = std::source_location::current())
        : UniverseBaseEvent(where) {}
};

// Reports the usage event UniverseSelected with the universe's display name when created.
struct UniverseSelectEvent : UniverseBaseEvent {
    explicit UniverseSelectEvent(Universe universe, std::source_location where = std::source_location::current());
    Universe universe;
};

struct UniverseReloadEvent : UniverseBaseEvent {
    explicit UniverseReloadEvent(std::source_location where = std::source_location::current())
        : UniverseBaseEvent(where) {}
};

struct UniverseBaseState : LWBaseState {
    explicit UniverseBaseState(std::source_location where = std::source_location::current())
        : LWBaseState(kUniverseBlocLabel, where) {}
};

struct UniverseInitialState : UniverseBaseState {
    explicit UniverseInitialState(std::source_location where = std::source_location::current())
        : UniverseBaseState(where) {}
};

// Logs one line per universe of its list when created.
struct UniverseLoadedState : UniverseBaseState {
    explicit UniverseLoadedState(UniverseList universes, std::source_location where = std::source_location::current());
    UniverseList universes;
};

struct UniverseSelectedState : UniverseLoadedState {
    UniverseSelectedState(Universe selected, UniverseList universes,
                          std::source_location where = std::source_location::current())
        : UniverseLoadedState(std::move(universes), where), selected(std::move(selected)) {}
    Universe selected;
};

using UniverseStatePtr = std::shared_ptr<const UniverseBaseState>;

class UniverseBloc : public Bloc<UniverseStatePtr> {
public:
    explicit UniverseBloc(std::shared_ptr<IUniverseRepository> repository);
    ~UniverseBloc() override;

    // Ends the subscription to the repository's stream.
    void close();

private:
    std::shared_ptr<IUniverseRepository> m_repository;
    Subscription m_subscription;
};

}  // namespace lw
