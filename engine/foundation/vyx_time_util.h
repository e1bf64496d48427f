#pragma once

#include <string>

namespace Vyx::Cre {

// Local time of the system clock.
class VyxTimeUtil {
public:
    static std::string getTimeStrForFileName();    // "2026-12-15 04-56-07"
    static std::string getTimeStrForLogEntries();  // ":20261215"
};

}  // namespace Vyx::Cre
