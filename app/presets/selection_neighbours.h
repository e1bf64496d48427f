#pragma once

// What the selection manager asks of holders that live in higher layers (the demo-mode
// holder of the shell, the skin holder): the shell hands it adapters of these.

#include <optional>
#include <string>

#include "model/scene_config.h"
#include "runtime/task.h"

namespace lw {

// The preset and scene that a pending demo link asks for.
struct DeepLinkResult {
    bool handled = false;
    std::optional<std::string> presetId;
    std::optional<SceneConfig> scene;
};

class IDeepLinkRecovery {
public:
    virtual ~IDeepLinkRecovery() = default;
    // Never fails; nothing pending gives a result with nothing to do.
    virtual Task<DeepLinkResult> handleDeepLinkRecovery() = 0;
    // Completes once the demo link's preferences are deleted.
    virtual Task<void> cleanupDeepLinkPreferences() = 0;
};

class ISkinApplier {
public:
    virtual ~ISkinApplier() = default;
    // Sends the skin holder its apply-by-production-code event; does not wait.
    virtual void applyByProductionCode(const std::optional<std::string>& skinAliasProductionCode) = 0;
};

}  // namespace lw
