#pragma once

// Upgrades a decoded preset document that still names aliases by their old integer ids:
// each reference is resolved to an alias production code, or dropped with a warning.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "runtime/task.h"
#include "services/json_readers.h"
#include "services/lw_exceptions.h"

namespace lw {

struct PresetJsonUpgradeStats {
    int total = 0;
    int resolved = 0;
    int dropped = 0;

    // "PresetJsonUpgradeStats(total: T, resolved: R, dropped: D)".
    std::string toString() const;
    bool operator==(const PresetJsonUpgradeStats& other) const = default;
};

// A document with legacy references of which none could be resolved. Its text, which the
// install run's failure lines show, names it before the message.
class PresetJsonUpgradeException : public LWException {
public:
    explicit PresetJsonUpgradeException(std::string message) : LWException(std::move(message)) {}
    std::string toString() const override { return "PresetJsonUpgradeException: " + message(); }
};

class PresetJsonUpgrader {
public:
    // An old alias id to its production code, or none.
    using Resolver = std::function<Task<std::optional<std::string>>(std::int64_t aliasId)>;

    explicit PresetJsonUpgrader(Resolver resolver) : m_resolver(std::move(resolver)) {}

    // Works on a copy: the slot lists "locals", "sounds", "globals" and "special" and the
    // scenes' parameters. A document without a "preset" object comes back unchanged.
    // Fails with PresetJsonUpgradeException when references were found and none resolved.
    Task<std::pair<OrderedJson, PresetJsonUpgradeStats>> upgrade(OrderedJson document);

private:
    Resolver m_resolver;
};

}  // namespace lw
