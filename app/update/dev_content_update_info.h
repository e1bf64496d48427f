#pragma once

// The developers' running log of one content update run: every line carries the time
// elapsed since the run started. It lives in memory only.

#include <string>

#include "runtime/reactive.h"
#include "runtime/task.h"
#include "runtime/time_source.h"

namespace lw {

class LWIContentUpdateInfo {
public:
    virtual ~LWIContentUpdateInfo() = default;
    virtual void start() = 0;
    virtual Task<void> update(std::string text) = 0;
    virtual void updateSync(std::string text) = 0;
    virtual void clear() = 0;
};

class DevContentUpdateInfo : public LWIContentUpdateInfo {
public:
    void start() override;
    Task<void> update(std::string text) override;
    void updateSync(std::string text) override;
    void clear() override;

    const std::string& text() const { return m_text; }
    const std::string& startTime() const { return m_startTime; }
    // Every change of the text, with the new text.
    Stream<std::string>& changes() { return m_changes; }

    // "SS,mmm : text" for `elapsed` milliseconds.
    static std::string formatLine(std::int64_t elapsedMs, const std::string& text);

private:
    void setText(std::string text);

    std::string m_text;
    std::string m_startTime;
    SteadyTime m_started{};
    bool m_running = false;
    Stream<std::string> m_changes;
};

}  // namespace lw
