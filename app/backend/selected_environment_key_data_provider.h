#pragma once

// Which backend environment the user selected: the preference "selectedVornEnvironment",
// absent or "Production" for production, any other text for staging.

#include <string>

#include "runtime/task.h"
#include "storage/preferences.h"

namespace lw {

enum class EnvironmentKey { production, staging };

// "EnvironmentKey." followed by the name.
inline std::string toString(EnvironmentKey key) {
    return key == EnvironmentKey::production ? "EnvironmentKey.production" : "EnvironmentKey.staging";
}

namespace EnvironmentKeyExtension {
// The other environment.
inline EnvironmentKey getNext(EnvironmentKey key) {
    return key == EnvironmentKey::production ? EnvironmentKey::staging : EnvironmentKey::production;
}
}  // namespace EnvironmentKeyExtension

class ISelectedEnvironmentKeyDataProvider {
public:
    virtual ~ISelectedEnvironmentKeyDataProvider() = default;
    virtual EnvironmentKey getSelectedEnvironmentKey() const = 0;
    virtual Task<void> storeSelectedEnvironmentKey(EnvironmentKey key) = 0;
};

class SelectedEnvironmentKeyDataProvider : public ISelectedEnvironmentKeyDataProvider {
public:
    EnvironmentKey getSelectedEnvironmentKey() const override {
        const auto selected = Preferences::instance().selectedVornEnvironment();
        return !selected || *selected == "Production" ? EnvironmentKey::production : EnvironmentKey::staging;
    }
    Task<void> storeSelectedEnvironmentKey(EnvironmentKey key) override {
        std::string text = key == EnvironmentKey::staging ? "Staging" : "Production";
        co_await Preferences::instance().setSelectedVornEnvironment(std::move(text));
    }
};

}  // namespace lw
