/*
 * Keeps the log as one growing string. Each change passes through setText, which stores the text
 * first and then publishes all of it, so listeners replace what they show instead of appending.
 */
#include "update/dev_content_update_info.h"

#include <cstdio>

#include <QDateTime>

namespace lw {

std::string DevContentUpdateInfo::formatLine(std::int64_t elapsedMs, const std::string& text) {
    char stamp[32];
    // 5007 ms become "05,007" and 65432 ms become "65,432": seconds are not split into minutes and
    // simply grow wider.
    std::snprintf(stamp, sizeof(stamp), "%02lld,%03lld", static_cast<long long>(elapsedMs / 1000),
                  static_cast<long long>(elapsedMs % 1000));
    return std::string(stamp) + " : " + text;
}

void DevContentUpdateInfo::start() {
    setText({});
    // The steady clock measures elapsed time, so a change of the wall clock cannot disturb it;
    // wall time serves only the start label.
    m_started = timeSource().now();
    m_running = true;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeSource().wallNow().time_since_epoch());
    m_startTime = QDateTime::fromMSecsSinceEpoch(ms.count()).toLocalTime().toString("HH:mm:ss").toStdString();
    updateSync("Start time " + m_startTime);
}

Task<void> DevContentUpdateInfo::update(std::string text) {
    updateSync(std::move(text));
    co_return;
}

void DevContentUpdateInfo::updateSync(std::string text) {
    const std::int64_t elapsed =
        m_running ? std::chrono::duration_cast<std::chrono::milliseconds>(timeSource().now() - m_started).count() : 0;
    const std::string line = formatLine(elapsed, text);
    setText(m_text.empty() ? line : m_text + "\n" + line);
}

// Leaves the start point alone, so later lines go on counting from the same run.
void DevContentUpdateInfo::clear() { setText({}); }

void DevContentUpdateInfo::setText(std::string text) {
    m_text = std::move(text);
    m_changes.add(m_text);
}

}  // namespace lw
