#pragma once

// What every target of the App's readers sets up once per process.

#include <stdlib.h>

#include "fuzz_files.h"
#include "runtime/task.h"
#include "services/logger.h"

namespace lw_fuzz {

// Until it is initialised the logger holds every line for later; over millions of inputs
// that pile is a leak scan per input and, in the end, the memory limit. Initialised once,
// with its file (and every other per-user folder) inside the scratch folder.
inline void initAppOnce() {
    static const bool done = [] {
        const std::string home = scratch().root().string();
        setenv("HOME", home.c_str(), 1);
        for (const char* variable : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            setenv(variable, (home + "/xdg").c_str(), 1);
        }
        lw::Task<void> init = lw::Logger::instance().init(nullptr);
        return true;
    }();
    (void)done;
}

}  // namespace lw_fuzz
