#pragma once

// Which backend environment the user selected: the preference "selectedVornEnvironment",
// absent or "Production" for production, any other text for staging.

#include "storage/preferences.h"

namespace lw {

enum class EnvironmentKey { production, staging };

class ISelectedEnvironmentKeyDataProvider {
public:
    virtual ~ISelectedEnvironmentKeyDataProvider() = default;
    virtual EnvironmentKey getSelectedEnvironmentKey() const = 0;
};

class SelectedEnvironmentKeyDataProvider : public ISelectedEnvironmentKeyDataProvider {
public:
    EnvironmentKey getSelectedEnvironmentKey() const override {
        const auto selected = Preferences::instance().selectedVornEnvironment();
        return !selected || *selected == "Production" ? EnvironmentKey::production : EnvironmentKey::staging;
    }
};

}  // namespace lw
