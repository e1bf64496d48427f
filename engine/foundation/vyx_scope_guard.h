#pragma once

#include <functional>
#include <utility>

namespace Vyx::Cre {

// Undoes partial work when a multi-step operation leaves early; dismiss() once the
// work is complete.
class VyxScopeGuard {
public:
    explicit VyxScopeGuard(std::function<void()> onExit) : m_onExit(std::move(onExit)) {}
    ~VyxScopeGuard() {
        if (m_onExit) m_onExit();
    }
    VyxScopeGuard(const VyxScopeGuard&) = delete;
    VyxScopeGuard& operator=(const VyxScopeGuard&) = delete;

    void dismiss() { m_onExit = nullptr; }

private:
    std::function<void()> m_onExit;
};

}  // namespace Vyx::Cre
