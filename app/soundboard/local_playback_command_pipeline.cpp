/*
 * Runs queued location commands one after another from a periodic timer. Each tick with a command
 * waiting starts a run, and a run that finds another in progress returns at once, so a slow
 * command holds back those behind it. Before taking a command, a run may first wait for the oldest
 * remembered selection to stop. The timer ends itself on an empty queue and add() starts it again.
 */
#include "soundboard/local_playback_command_pipeline.h"

#include "services/logger.h"
#include "services/stack_trace.h"

namespace lw {

LocalPlaybackCommandPipeline::LocalPlaybackCommandPipeline(int maximumSelections)
    : m_maximumSelections(maximumSelections) {
    start();
}

// Members are destroyed in reverse order, so m_runs, declared last, goes first and ends the runs
// while the queue and stream they use still exist.
LocalPlaybackCommandPipeline::~LocalPlaybackCommandPipeline() { m_timer.cancel(); }

void LocalPlaybackCommandPipeline::add(std::shared_ptr<ICommand> command) {
    m_queue.push_back(std::move(command));
    if (!m_timer.isActive()) {
        start();
    }
}

void LocalPlaybackCommandPipeline::start() {
    m_timer.cancel();
    m_timer.startPeriodic(kInterval, [this] { tick(); });
}

void LocalPlaybackCommandPipeline::clear() {
    m_timer.cancel();
    m_queue.clear();
    for (const std::shared_ptr<LocalSelection>& selection : m_remembered) {
        if (auto* cancelable = dynamic_cast<ICancelable*>(selection.get())) {
            cancelable->cancel();
        }
    }
    m_remembered.clear();
    m_running = false;
}

void LocalPlaybackCommandPipeline::dispose() {
    // Set before clear(), so a failure surfacing from here on is logged but not published.
    m_disposed = true;
    clear();
}

void LocalPlaybackCommandPipeline::tick() {
    if (m_queue.empty()) {
        m_timer.cancel();
        return;
    }
    spawn(*m_runs, [this] { return run(); });
}

Task<void> LocalPlaybackCommandPipeline::letOldestGo() {
    std::shared_ptr<LocalSelection> oldest = m_remembered.front();
    // A selection without a playback has nothing to wait for and is dropped at once.
    if (!oldest->isStopped() && oldest->onPlaybackStateChange() != nullptr) {
        const std::shared_ptr<VyxPagePlayback> playback = oldest->playback();
        // A playback selected again after this selection is being heard: waiting for its
        // stop would hold every later gesture until playback ends.
        if (!playback->selected()) {
            // The fade that ends the playback is the one of the command that unselected it,
            // which can be longer than this selection's own (an indecisive pair's 15 s).
            const std::uint32_t fade = playback->unselectFadeMs().value_or(oldest->transitionTime());
            // An unselect fade of 15000 ms gives 20000 ms; without one, a transition time of 3000
            // ms gives 8000 ms.
            const auto bound = std::chrono::milliseconds(fade) + kStopWaitMargin;
            // Whichever comes first ends the wait: the stop with true, the time limit with false.
            Completer<bool> stopped;
            Subscription listening = playback->stateStream().listen([stopped](const VyxPlaybackState& state) mutable {
                if (state == VyxPlaybackState::stopped) {
                    stopped.complete(true);
                }
            });
            Timer limit;
            limit.start(bound, [stopped]() mutable { stopped.complete(false); });
            if (!co_await stopped) {
                Logger::instance().warning(LogModule::local, "oldest selection not stopped after " +
                                                                 std::to_string(bound.count()) +
                                                                 " ms; let go: " + oldest->toString());
            }
        }
    }
    // clear() may have emptied the list while this run waited.
    if (!m_remembered.empty() && m_remembered.front() == oldest) {
        m_remembered.pop_front();
    }
}

Task<void> LocalPlaybackCommandPipeline::run() {
    if (m_running) {
        co_return;
    }
    m_running = true;
    try {
        // With a maximum of 3, four selections can be remembered before this holds; the next
        // command then waits for the oldest.
        if (static_cast<int>(m_remembered.size()) > m_maximumSelections) {
            co_await letOldestGo();
        }
        // clear() may have emptied the queue during the wait above.
        if (m_queue.empty()) {
            m_running = false;
            co_return;
        }
        std::shared_ptr<ICommand> command = m_queue.front();
        m_queue.pop_front();
        if (auto selection = std::dynamic_pointer_cast<LocalSelection>(command)) {
            // Remembered before it executes, so clear() can reach and cancel it while it waits.
            m_remembered.push_back(selection);
        }
        co_await command->execute();
    } catch (const TaskCancelled&) {
        // Cancellation is no playback failure, so it is neither logged nor published.
        throw;
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        std::optional<LocalPlaybackException> failure;
        // Rethrown to learn its type; a foreign exception becomes the cause of a new
        // LocalPlaybackException.
        try {
            std::rethrow_exception(error);
        } catch (const LocalPlaybackException& e) {
            failure = e;
        } catch (...) {
            failure.emplace("Instance of 'LocalPlaybackCommandPipeline'", error);
        }
        Logger::instance().error(LogModule::subscription,
                                 "[F:" + StackTrace::current().toString() + "] " + failure->toString());
        if (!m_disposed) {
            m_exceptionStream.add(*failure);
        }
    }
    m_running = false;
}

}  // namespace lw
