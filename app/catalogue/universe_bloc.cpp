/*
 * Turns load, select and reload events into states that carry the repository's current universe
 * list. The constructor subscribes to the repository, registers the three handlers and then queues
 * the first load. Later repository changes arrive as reload events, which keep the selection where
 * they can.
 */
#include "catalogue/universe_bloc.h"

#include "services/logger.h"
#include "services/usage_tracker.h"

namespace lw {

namespace {
void universeBlocTrace(const std::string& text) { Logger::instance().trace(LogModule::universe, text); }
}  // namespace

// Reports the selection when the event is built, so a selection that the handler later ignores is
// reported too. The name is read from the member because `selected` has been moved from.
UniverseSelectEvent::UniverseSelectEvent(Universe selected, std::source_location where)
    : UniverseBaseEvent(where), universe(std::move(selected)) {
    UsageTracker::instance().report(UsageEvent::UniverseSelected,
                                    std::make_shared<UsageTrackerData>(universe.defaultDisplayName().value_or("")));
}

// Logs every universe each time such a state is built, after reloads as well; `list` must not be
// null, as the loop dereferences it.
UniverseLoadedState::UniverseLoadedState(UniverseList list, std::source_location where)
    : UniverseBaseState(where), universes(std::move(list)) {
    for (const Universe& universe : *universes) {
        Logger::instance().info(LogModule::universe, "   - " + universe.defaultDisplayName().value_or("null"),
                                "UniverseLoadedState");
    }
}

UniverseBloc::UniverseBloc(std::shared_ptr<IUniverseRepository> repository)
    : Bloc<UniverseStatePtr>(std::make_shared<UniverseInitialState>()), m_repository(std::move(repository)) {
    universeBlocTrace("create");
    // The listener captures `this`, so the subscription has to be cancelled before the bloc is
    // gone. It only queues an event and leaves the state change to the reload handler.
    m_subscription = m_repository->dataStream().listen([this](const UniverseList&) {
        universeBlocTrace("universe repository changed");
        add(UniverseReloadEvent());
    });

    on<UniverseLoadEvent>([this](const UniverseLoadEvent&, Emit& emit) -> Task<void> {
        co_await m_repository->loadAll();
        const UniverseList universes = m_repository->universes();
        Logger::instance().info(LogModule::universe, "Loaded universes:" + std::to_string(universes->size()));
        emit(std::make_shared<UniverseLoadedState>(universes));
    });

    on<UniverseSelectEvent>([this](const UniverseSelectEvent& event, Emit& emit) -> Task<void> {
        // A selection that arrives before the first load has finished is dropped.
        if (dynamic_cast<const UniverseLoadedState*>(state().get()) == nullptr) {
            co_return;
        }
        // Looks the universe up again by id, so the state holds the repository's present version
        // and not the event's copy; an unknown id changes nothing.
        if (auto found = m_repository->find(event.universe.id().text())) {
            emit(std::make_shared<UniverseSelectedState>(std::move(*found), m_repository->universes()));
        }
    });

    on<UniverseReloadEvent>([this](const UniverseReloadEvent&, Emit& emit) -> Task<void> {
        const UniverseList universes = m_repository->universes();
        if (const auto* selected = dynamic_cast<const UniverseSelectedState*>(state().get())) {
            std::optional<Universe> found = m_repository->find(selected->selected.id().text());
            // When the selected universe has gone, the first one in the list takes its place; with
            // an empty list the selection is given up and a plain loaded state follows.
            if (!found && !universes->empty()) {
                found = universes->front();
                Logger::instance().warning(LogModule::universe,
                                           "_handleReload re-selecting universe fallback " + found->toString());
            }
            if (found) {
                emit(std::make_shared<UniverseSelectedState>(std::move(*found), universes));
            } else {
                emit(std::make_shared<UniverseLoadedState>(universes));
            }
        } else if (dynamic_cast<const UniverseLoadedState*>(state().get()) != nullptr) {
            emit(std::make_shared<UniverseLoadedState>(universes));
        }
        co_return;
    });

    // Queued last, once the handler that serves it is registered.
    add(UniverseLoadEvent());
}

UniverseBloc::~UniverseBloc() { close(); }

// Can be called early and again by the destructor: once the subscription is inactive, a further
// call does nothing.
void UniverseBloc::close() {
    if (!m_subscription.isActive()) {
        return;
    }
    universeBlocTrace("close");
    m_subscription.cancel();
}

}  // namespace lw
