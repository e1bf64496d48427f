#pragma once

// A first start with nothing installed: the generated demo universe (the folder written by
// the content generator, named by LW_DEMO_UNIVERSE) is dropped into the private install
// folder and brought in through the private import, so that a new user meets a playable
// soundboard. Any other start, or one without such a folder, does nothing, unless an import
// of an earlier start did not end (the private install folder's journal): that one is done
// again first, the demo's copy included.

#include <filesystem>
#include <optional>
#include <string>

#include "runtime/task.h"

namespace lw {

struct DemoContentResult {
    std::size_t imported = 0;
    std::size_t failed = 0;
};

class DemoContentInstaller {
public:
    static constexpr const char* kUniverseVariable = "LW_DEMO_UNIVERSE";

    // None when the catalogue holds a universe already or no demo universe is at hand, and
    // no interrupted demo import is to be finished.
    static Task<std::optional<DemoContentResult>> installIfEmpty();
    // The generated universe's folder of packages, or none.
    static std::optional<std::filesystem::path> demoPackages();
};

}  // namespace lw
