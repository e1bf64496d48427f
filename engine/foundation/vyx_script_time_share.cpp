/*
 * Keeps one pointer per thread to the script time share in force, which the constructor sets, the
 * destructor clears and current() reads; it also reads the thread's CPU clock.
 */
#include "foundation/vyx_script_time_share.h"

#include <ctime>

namespace Vyx::Cre {

std::chrono::nanoseconds vyxThreadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

namespace {

thread_local VyxScriptTimeShare* t_currentShare = nullptr;

}  // namespace

VyxScriptTimeShare::VyxScriptTimeShare(std::chrono::nanoseconds share) : m_share(share) {
    // A nested or empty share leaves m_open false, so its destructor does not clear the outer one.
    if (share.count() <= 0 || t_currentShare != nullptr) return;
    m_open = true;
    t_currentShare = this;
}

VyxScriptTimeShare::~VyxScriptTimeShare() {
    if (m_open) t_currentShare = nullptr;
}

VyxScriptTimeShare* VyxScriptTimeShare::current() { return t_currentShare; }

}  // namespace Vyx::Cre
