/*
 * Describes the work that the location pipeline takes from its queue and executes. The selection
 * commands share a base holding the transition time, the context supplied by the holder and the
 * playback the selection led to; the pipeline keeps these commands after they ran, to learn
 * whether that playback has stopped. Settling an undecided pair is a plain command without such a
 * playback, so the pipeline does not remember it. A selection that waits midway can be cancelled,
 * which happens when the pipeline is cleared. Failures travel in an exception type that keeps the
 * original cause.
 */
#pragma once

// The location commands: each turns one gesture on the location slots into engine calls on
// the "locals" stack. A selection computes the balanced layer volumes, sets the page
// parameters, selects the playback instantly with the transition time as fade and arranges
// for the playback to be destroyed once it has stopped. UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/target_curves.h"
#include "presets/situation_repository.h"
#include "runtime/reactive.h"
#include "runtime/task.h"
#include "services/lorewell_bloc_observer.h"
#include "services/lw_exceptions.h"
#include "soundboard/local.h"

namespace lw {

// Separate from the selection base, so a command opts in by deriving from it. The pipeline's
// clear() finds such commands among the remembered selections with a dynamic_cast.
class ICancelable {
public:
    virtual ~ICancelable() = default;
    virtual void cancel() = 0;
};

// Holds the original failure as an exception_ptr, so it can be copied, stored beyond the catch
// block and rethrown later with its real type.
class PlaybackException : public TextException {
public:
    explicit PlaybackException(std::exception_ptr cause) : m_cause(std::move(cause)) {}
    const std::exception_ptr& cause() const { return m_cause; }
    std::string causeText() const;

private:
    std::exception_ptr m_cause;
};

// The pipeline passes a failure of this type on unchanged and wraps other failures in a new one,
// so listeners of its stream deal with one type.
class LocalPlaybackException : public PlaybackException {
public:
    LocalPlaybackException(std::string text, std::exception_ptr cause)
        : PlaybackException(std::move(cause)), m_text(std::move(text)) {}
    const std::string& text() const { return m_text; }
    std::string toString() const override { return "LocalPlaybackException:" + m_text + causeText(); }

private:
    std::string m_text;
};

// What every location selection needs from its holder, read when the command runs.
struct LocalSelectionContext {
    // Functions rather than values: the holder's lambdas read its current state. With intensity
    // 0.5 at the gesture and 0.8 when the queued command calls them, the command gets 0.8.
    std::function<int()> mood;
    std::function<double()> intensity;
    // A copy, unlike the two functions above, so a command works with the curves it was made with.
    TargetCurves targetCurves = TargetCurves::defaults();
    std::shared_ptr<IVyxPlaybackFactory> factory;
};

// Commands of this type are what the pipeline remembers and counts against its maximum.
class LocalSelection : public ICommand {
public:
    LocalSelection(std::uint32_t transitionTime, LocalSelectionContext context)
        : m_transitionTime(transitionTime), m_context(std::move(context)) {}

    // In milliseconds. The pipeline bases its stop wait on it when the playback gives no unselect
    // fade.
    std::uint32_t transitionTime() const { return m_transitionTime; }
    const std::shared_ptr<VyxPagePlayback>& playback() const { return m_playback; }
    // False also without a playback, so a caller that wants to wait for the stop must check
    // onPlaybackStateChange() for null as well.
    bool isStopped() const { return m_playback && m_playback->state() == VyxPlaybackState::stopped; }
    // Null without a playback.
    Stream<VyxPlaybackState>* onPlaybackStateChange() const {
        // Points into the playback, so whoever listens must keep that playback alive.
        return m_playback ? &m_playback->stateStream() : nullptr;
    }

protected:
    void selectLocal(const LocalPtr& local, const Situation& situation);
    // Runs `body`, turning any failure into a LocalPlaybackException with this command's text.
    Task<void> guarded(std::function<Task<void>()> body);

    std::uint32_t m_transitionTime;
    LocalSelectionContext m_context;
    // Null until the selection has a playback. Shared, so the pipeline can still watch it after
    // the command has finished.
    std::shared_ptr<VyxPagePlayback> m_playback;
};

// Replaces nothing: the holder queues it when playback starts and when a location is selected
// during playback with none chosen before.
class SelectLocal : public LocalSelection {
public:
    SelectLocal(std::uint32_t t, LocalSelectionContext c, LocalPtr local, SituationRef situation)
        : LocalSelection(t, std::move(c)), m_local(std::move(local)), m_situation(std::move(situation)) {}
    Task<void> execute() override;
    std::string toString() const override;

private:
    LocalPtr m_local;
    SituationRef m_situation;
};

// Queued for a decisive selection while a single location is chosen, which is then `previous`.
class ChangeLocal : public LocalSelection {
public:
    ChangeLocal(std::uint32_t t, LocalSelectionContext c, LocalPtr previous, LocalPtr local, SituationRef situation)
        : LocalSelection(t, std::move(c)),
          m_previous(std::move(previous)),
          m_local(std::move(local)),
          m_situation(std::move(situation)) {}
    Task<void> execute() override;
    std::string toString() const override;

private:
    LocalPtr m_previous;
    LocalPtr m_local;
    SituationRef m_situation;
};

// Handles one location. For an undecided pair the holder queues two of these, with the same two
// situations.
class LocalChangeSituation : public LocalSelection {
public:
    LocalChangeSituation(std::uint32_t t, LocalSelectionContext c, LocalPtr local, SituationRef previous,
                         SituationRef situation)
        : LocalSelection(t, std::move(c)),
          m_local(std::move(local)),
          m_previous(std::move(previous)),
          m_situation(std::move(situation)) {}
    Task<void> execute() override;
    std::string toString() const override;

private:
    LocalPtr m_local;
    SituationRef m_previous;
    SituationRef m_situation;
};

class IndecisivelySelectLocal : public LocalSelection {
public:
    IndecisivelySelectLocal(std::uint32_t t, LocalSelectionContext c, LocalPtr current, LocalPtr next,
                            SituationRef situation)
        : LocalSelection(t, std::move(c)),
          m_current(std::move(current)),
          m_next(std::move(next)),
          m_situation(std::move(situation)) {}
    Task<void> execute() override;
    std::string toString() const override;

private:
    LocalPtr m_current;
    LocalPtr m_next;
    SituationRef m_situation;
};

// Brings the current location back, fades the next one out, waits the transition time
// (or until cancelled) and then moves on to a third location.
class SelectAnotherLocal : public LocalSelection, public ICancelable {
public:
    SelectAnotherLocal(std::uint32_t t, LocalSelectionContext c, LocalPtr current, LocalPtr next, LocalPtr another,
                       SituationRef situation)
        : LocalSelection(t, std::move(c)),
          m_current(std::move(current)),
          m_next(std::move(next)),
          m_another(std::move(another)),
          m_situation(std::move(situation)) {}
    Task<void> execute() override;
    // Called by the pipeline's clear(), possibly while execute() is still in its wait.
    void cancel() override;

protected:
    // The continuation is left to the subclasses, which differ in it and in their names.
    virtual void afterWait() = 0;

    LocalPtr m_current;
    LocalPtr m_next;
    LocalPtr m_another;
    SituationRef m_situation;

private:
    Completer<bool> m_cancellation;
    Timer m_wait;
};

// Queued when a third location is tapped during an undecided pair. With A and B as the pair and C
// tapped, current is A, next is B and another is C; the holder's state becomes C alone.
class DecisivelySelectAnotherLocal : public SelectAnotherLocal {
public:
    using SelectAnotherLocal::SelectAnotherLocal;
    std::string toString() const override;

protected:
    void afterWait() override;
};

// Takes the same three locations for a long press on C, but the holder's state becomes the pair A
// and C.
class IndecisivelySelectAnotherLocal : public SelectAnotherLocal {
public:
    using SelectAnotherLocal::SelectAnotherLocal;
    std::string toString() const override;

protected:
    void afterWait() override;
};

// Settles an undecided pair: which of the two stays, and the command's name.
class SettlePair : public ICommand {
public:
    enum class Keep { current, next };
    SettlePair(std::string name, Keep keep, LocalPtr current, LocalPtr next, SituationRef situation,
               std::uint32_t transitionTime)
        : m_name(std::move(name)),
          m_keep(keep),
          m_current(std::move(current)),
          m_next(std::move(next)),
          m_situation(std::move(situation)),
          m_transitionTime(transitionTime) {}
    Task<void> execute() override;
    std::string toString() const override;

private:
    std::string m_name;
    Keep m_keep;
    LocalPtr m_current;
    LocalPtr m_next;
    SituationRef m_situation;
    // Stored here because there is no selection base to hold it.
    std::uint32_t m_transitionTime;
};

// The four makers combine which location stays with the kind of gesture. With the pair A and B, a
// tap on A uses the first and a long press on B the last; the holder passes the transition time
// that goes with the gesture.
std::shared_ptr<SettlePair> makeDecisivelySelectCurrentLocal(LocalPtr current, LocalPtr next, SituationRef situation,
                                                             std::uint32_t transitionTime);
std::shared_ptr<SettlePair> makeDecisivelySelectNextLocal(LocalPtr current, LocalPtr next, SituationRef situation,
                                                          std::uint32_t transitionTime);
std::shared_ptr<SettlePair> makeIndecisivelySelectCurrentLocal(LocalPtr current, LocalPtr next, SituationRef situation,
                                                               std::uint32_t transitionTime);
std::shared_ptr<SettlePair> makeIndecisivelySelectNextLocal(LocalPtr current, LocalPtr next, SituationRef situation,
                                                            std::uint32_t transitionTime);

}  // namespace lw
