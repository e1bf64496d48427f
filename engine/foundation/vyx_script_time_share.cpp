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
    if (share.count() <= 0 || t_currentShare != nullptr) return;
    m_open = true;
    t_currentShare = this;
}

VyxScriptTimeShare::~VyxScriptTimeShare() {
    if (m_open) t_currentShare = nullptr;
}

VyxScriptTimeShare* VyxScriptTimeShare::current() { return t_currentShare; }

void VyxScriptTimeShare::enter(Clock::time_point now) {
    if (m_depth++ == 0) m_callStarted = now;
}

void VyxScriptTimeShare::leave(Clock::time_point now) {
    if (m_depth > 0 && --m_depth == 0) m_used += now - m_callStarted;
}

std::chrono::nanoseconds VyxScriptTimeShare::running(Clock::time_point now) const {
    return m_used + (m_depth > 0 ? now - m_callStarted : Clock::duration::zero());
}

bool VyxScriptTimeShare::isUsed(Clock::time_point now) const { return m_spent || running(now) >= m_share; }

bool VyxScriptTimeShare::isSpent(Clock::time_point now) {
    if (m_spent) return true;
    if (!isUsed(now)) return false;
    const auto lookInterval = m_share / 4;
    if (m_probeCpu.count() < 0) {
        m_probeCpu = vyxThreadCpuTime();
        m_probeWall = now;
        m_lookAgain = now + lookInterval;
        return false;
    }
    if (now < m_lookAgain) return false;
    const auto cpu = vyxThreadCpuTime();
    if ((cpu - m_probeCpu) * 2 >= now - m_probeWall) {
        m_spent = true;
        return true;
    }
    // Held back rather than computing: look again after another interval.
    m_probeCpu = cpu;
    m_probeWall = now;
    m_lookAgain = now + lookInterval;
    return false;
}

VyxScriptTimeShare::Clock::time_point VyxScriptTimeShare::nextLook(Clock::time_point now) const {
    if (m_spent) return now;
    if (!isUsed(now)) return now + std::chrono::duration_cast<Clock::duration>(m_share - running(now));
    return m_probeCpu.count() < 0 ? now : m_lookAgain;
}

}  // namespace Vyx::Cre
