#pragma once

// The one queue through which every change of the heard location goes. Commands run one
// at a time, in the order they were added, on a 50 ms tick; the selections that ran are
// remembered so that no more than the configured number overlap before the oldest has
// stopped. Failures go to the pipeline's own stream. UI thread only.

#include <chrono>
#include <deque>
#include <memory>

#include "runtime/reactive.h"
#include "runtime/task.h"
#include "runtime/time_source.h"
#include "soundboard/local_commands.h"

namespace lw {

class LocalPlaybackCommandPipeline {
public:
    static constexpr std::chrono::milliseconds kInterval{50};
    // How long, beyond the fade that is ending it, a run waits for the oldest remembered
    // selection to stop before letting it go anyway: a fade never takes longer than its
    // transition time, so a playback still not stopped after this is one that nobody
    // unselects (it is being heard again).
    static constexpr std::chrono::milliseconds kStopWaitMargin{5000};

    explicit LocalPlaybackCommandPipeline(int maximumSelections = 3);
    ~LocalPlaybackCommandPipeline();
    LocalPlaybackCommandPipeline(const LocalPlaybackCommandPipeline&) = delete;
    LocalPlaybackCommandPipeline& operator=(const LocalPlaybackCommandPipeline&) = delete;

    void add(std::shared_ptr<ICommand> command);
    void start();
    void clear();
    void dispose();

    Stream<LocalPlaybackException>& exceptionStream() { return m_exceptionStream; }
    bool isTimerActive() const { return m_timer.isActive(); }
    std::size_t queuedCommands() const { return m_queue.size(); }
    std::size_t rememberedSelections() const { return m_remembered.size(); }
    bool running() const { return m_running; }

private:
    void tick();
    Task<void> run();
    Task<void> letOldestGo();

    int m_maximumSelections;
    std::deque<std::shared_ptr<ICommand>> m_queue;
    std::deque<std::shared_ptr<LocalSelection>> m_remembered;
    bool m_running = false;
    bool m_disposed = false;
    Timer m_timer;
    Stream<LocalPlaybackException> m_exceptionStream;
    // Runs end with the pipeline.
    std::unique_ptr<Lifetime> m_runs = std::make_unique<Lifetime>();
};

}  // namespace lw
