#pragma once

// The queue of music commands. It ticks every 50 ms from construction on and on a tick runs
// only the newest waiting command: a burst of changes collapses to the last one, and a
// command waits at most one tick after the previous run finished. A tick that finds nothing
// waiting and nothing running rests the timer until the next command comes. The
// commands that ran are kept up to the maximum; the oldest beyond it is cancelled (its
// title taken away at once) before a new one runs. Failures go to the exception handler.
// UI thread only.

#include <chrono>
#include <deque>
#include <memory>

#include "runtime/task.h"
#include "runtime/time_source.h"
#include "soundboard/music_commands.h"

namespace lw {

class ICommandPipeline {
public:
    virtual ~ICommandPipeline() = default;
    virtual void add(std::shared_ptr<commands::MusicSelection> command) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void clear() = 0;
};

class MusicPlaybackCommandPipeline : public ICommandPipeline {
public:
    static constexpr std::chrono::milliseconds kInterval{50};

    explicit MusicPlaybackCommandPipeline(int maximum = 2);
    ~MusicPlaybackCommandPipeline() override;
    MusicPlaybackCommandPipeline(const MusicPlaybackCommandPipeline&) = delete;
    MusicPlaybackCommandPipeline& operator=(const MusicPlaybackCommandPipeline&) = delete;

    // Queues the command; it waits for a tick of a started pipeline, and wakes a resting one.
    void add(std::shared_ptr<commands::MusicSelection> command) override;
    // (Re)starts the 50 ms tick.
    void start() override;
    // Abandons the run in progress and ends the tick.
    void stop() override;
    // Drops the waiting commands and cancels the ones that ran, without waiting for them.
    void clear() override;

    bool isTimerActive() const { return m_timer.isActive(); }
    std::size_t pendingCommands() const { return m_pending.size(); }
    std::size_t activeCommands() const { return m_active.size(); }

private:
    void tick();
    Task<void> run();
    Task<void> runAsCurrentOperation();

    int m_maximum;
    std::deque<std::shared_ptr<commands::MusicSelection>> m_pending;
    std::deque<std::shared_ptr<commands::MusicSelection>> m_active;
    bool m_running = false;
    bool m_hasCurrentOperation = false;
    // Between start() and stop(): whether a new command may start the resting tick again.
    bool m_started = false;
    Timer m_timer;
    // The current run; replaced (and so cancelled) by stop().
    std::unique_ptr<Lifetime> m_runs = std::make_unique<Lifetime>();
    // Cancellations started by clear() finish on their own, but not after the pipeline.
    Lifetime m_cancellations;
};

}  // namespace lw
