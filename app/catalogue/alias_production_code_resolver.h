#pragma once

// How the music-map reader learns the alias production code behind a backend alias id.
// The alias side answers it (the loaded backend catalogue first, then the downloaded
// alias models); the music maps only ask.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/task.h"

namespace lw {

// A backend alias id to its alias production code, or none.
using AliasProductionCodeResolver = std::function<Task<std::optional<std::string>>(std::int64_t backendAliasId)>;

class IAliasProductionCodeResolver {
public:
    virtual ~IAliasProductionCodeResolver() = default;
    // The non-empty alias production code of the backend alias id, or none.
    virtual Task<std::optional<std::string>> resolveAliasProductionCode(std::int64_t backendAliasId) = 0;
};

// The resolver as the function the map factory takes; the function keeps it alive.
inline AliasProductionCodeResolver resolverOf(std::shared_ptr<IAliasProductionCodeResolver> resolver) {
    return [resolver = std::move(resolver)](std::int64_t backendAliasId) {
        return resolver->resolveAliasProductionCode(backendAliasId);
    };
}

}  // namespace lw
