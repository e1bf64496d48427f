#pragma once

// One refresh of the backend catalogue for the legacy alias ids of preset documents. The
// first lookup that finds the catalogue without a query starts it; every later lookup
// waits for that same refresh. A failed refresh is logged once and counts as finished: it
// is not started again, and later lookups go on without the backend's help.

#include <memory>

#include "catalogue/vorn_asset_metadata_service.h"
#include "runtime/task.h"

namespace lw {

class CatalogueRefreshOnce {
public:
    // Null `metadata`: there is no backend catalogue, and nothing is ever refreshed.
    explicit CatalogueRefreshOnce(std::shared_ptr<IVornAssetMetadataService> metadata);

    // Returns at once when the catalogue has its query, or once the one refresh has ended.
    Task<void> awaitCatalogue();

private:
    struct State;
    static Task<void> refresh(std::shared_ptr<State> state);
    static void finish(State& state);

    std::shared_ptr<State> m_state;
};

}  // namespace lw
