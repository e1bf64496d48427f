/*
 * Turns the current local time into text through one shared strftime helper.
 */
#include "foundation/vyx_time_util.h"

#include <ctime>

namespace Vyx::Cre {

namespace {
std::string formatNow(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct, so concurrent callers share no static buffer.
    localtime_r(&now, &local);
    char text[40];
    const size_t length = std::strftime(text, sizeof(text), format, &local);
    return std::string(text, length);
}
}  // namespace

std::string VyxTimeUtil::getTimeStrForFileName() { return formatNow("%Y-%m-%d %H-%M-%S"); }

std::string VyxTimeUtil::getTimeStrForLogEntries() { return formatNow(":%Y%m%d"); }

}  // namespace Vyx::Cre
