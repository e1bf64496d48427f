#include "soundboard/music_playback_command_pipeline.h"

#include "services/lw_exception_handler.h"

namespace lw {

namespace {

// Keeps the command alive until its cancellation has finished.
Task<void> cancelCommand(std::shared_ptr<commands::MusicSelection> command) { co_await command->cancel(); }

}  // namespace

MusicPlaybackCommandPipeline::MusicPlaybackCommandPipeline(int maximum) : m_maximum(maximum) { start(); }

MusicPlaybackCommandPipeline::~MusicPlaybackCommandPipeline() { m_timer.cancel(); }

void MusicPlaybackCommandPipeline::add(std::shared_ptr<commands::MusicSelection> command) {
    m_pending.push_back(std::move(command));
    // An idle pipeline rests its tick; the command waits one tick, as it would have.
    if (m_started && !m_timer.isActive()) {
        m_timer.startPeriodic(kInterval, [this] { tick(); });
    }
}

void MusicPlaybackCommandPipeline::start() {
    m_started = true;
    m_timer.cancel();
    m_timer.startPeriodic(kInterval, [this] { tick(); });
}

void MusicPlaybackCommandPipeline::stop() {
    m_runs = std::make_unique<Lifetime>();
    m_hasCurrentOperation = false;
    m_running = false;
    m_started = false;
    m_timer.cancel();
}

void MusicPlaybackCommandPipeline::clear() {
    m_pending.clear();
    for (const std::shared_ptr<commands::MusicSelection>& command : m_active) {
        spawn(m_cancellations, [command] { return cancelCommand(command); });
    }
    m_active.clear();
}

void MusicPlaybackCommandPipeline::tick() {
    if (m_pending.empty() && !m_hasCurrentOperation) {
        // Nothing waits and nothing runs: ticking on would wake the program twenty times a
        // second for nothing. The next command starts the tick again.
        m_timer.cancel();
        return;
    }
    if (m_pending.empty() || m_hasCurrentOperation) {
        return;
    }
    m_hasCurrentOperation = true;
    spawn(*m_runs, [this] { return runAsCurrentOperation(); });
}

Task<void> MusicPlaybackCommandPipeline::runAsCurrentOperation() {
    co_await run();
    m_hasCurrentOperation = false;
}

Task<void> MusicPlaybackCommandPipeline::run() {
    if (m_running) {
        co_return;
    }
    m_running = true;
    try {
        if (static_cast<int>(m_active.size()) > m_maximum) {
            std::shared_ptr<commands::MusicSelection> oldest = m_active.front();
            co_await oldest->cancel();
            // clear() may have emptied the queue while the cancellation ran.
            if (!m_active.empty() && m_active.front() == oldest) {
                m_active.pop_front();
            }
        }
        if (m_pending.empty()) {
            m_running = false;
            co_return;
        }
        std::shared_ptr<commands::MusicSelection> command = m_pending.back();
        m_pending.clear();
        m_active.push_back(command);
        co_await command->execute();
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        LWExceptionHandler::instance().reportError(Error(std::current_exception()));
    }
    m_running = false;
}

}  // namespace lw
