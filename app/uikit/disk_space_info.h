#pragma once

namespace lw {

// The result of a disk space check, in whole megabytes. The content update fills it and the
// storage dialog shows it; it lives here, in the lowest layer that needs it.
struct DiskSpaceInfo {
    long long requiredStorage = 0;
    long long availableStorage = 0;
};

}  // namespace lw
