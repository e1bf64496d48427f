#pragma once

// One step of the application's ordered start-up; each is awaited before the next.

#include "runtime/task.h"

namespace lw {

class IStartup {
public:
    virtual ~IStartup() = default;
    virtual Task<void> start() = 0;
};

}  // namespace lw
