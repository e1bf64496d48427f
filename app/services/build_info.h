#pragma once

// Facts about this build, filled in when the build is configured.

#include <string>

#include "services/text_map.h"

namespace lw {

class BuildInfoProvider {
public:
    static BuildInfoProvider& instance();

    // The application's version text, e.g. "1.40.0.152703".
    static std::string appVersion();

    // General facts, made afresh at each read ("VornDeviceid" follows the held device id).
    TextMap general() const;
    TextMap buildTools() const;
    TextMap sourceRevisions() const;
    TextMap platformTools() const;
    // All of the above, in that order.
    TextMap getBuildInfo() const;
    bool codeObfuscationEnabled() const;
};

}  // namespace lw
