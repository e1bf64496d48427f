#pragma once

#include <string>

namespace Vyx::Cre {

class VyxSystemStatus {
public:
    // The calling thread's stack, one frame a line as "#N   function (file:offset)".
    static std::string getStackBacktrace();
};

}  // namespace Vyx::Cre
