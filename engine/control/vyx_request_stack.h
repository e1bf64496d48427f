#pragma once

// The pending requests of a stack's render control: kept in the order they were
// made and released front to back when the stack goes. Used only under the top
// render's lock (inside render commands and the render update).

#include <deque>
#include <memory>

namespace Vyx::Cre {

class VyxRequestStack {
public:
    class VyxRequest {
    public:
        virtual ~VyxRequest() = default;
    };

    VyxRequestStack() = default;
    ~VyxRequestStack() { clear(); }

    VyxRequestStack(const VyxRequestStack&) = delete;
    VyxRequestStack& operator=(const VyxRequestStack&) = delete;

    void push(std::shared_ptr<VyxRequest> request) {
        if (request) m_requests.push_back(std::move(request));
    }
    // The oldest request, taken off the stack; none when empty.
    std::shared_ptr<VyxRequest> pop() {
        if (m_requests.empty()) return nullptr;
        auto request = std::move(m_requests.front());
        m_requests.pop_front();
        return request;
    }
    // Releases every request, front to back.
    void clear() {
        while (!m_requests.empty()) m_requests.pop_front();
    }
    size_t size() const { return m_requests.size(); }
    bool empty() const { return m_requests.empty(); }

private:
    std::deque<std::shared_ptr<VyxRequest>> m_requests;
};

}  // namespace Vyx::Cre
