#pragma once

// What the menus need of parts that sit beside or above them: the content update's phase
// and its start, and the screens that other folders build (account, settings, about, the
// content library, the tutorial, the developer menu, the update page). The shell fills
// these in; an entry left empty leaves its button without effect.

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "runtime/reactive.h"

namespace lw {

// The content update as the menus see it.
class IMenuContentUpdate {
public:
    enum class Phase { idle, checkingPlan, download, backgroundDownload, install, summary, loading, completed };

    virtual ~IMenuContentUpdate() = default;
    virtual Phase phase() const = 0;
    virtual Stream<Phase>& phaseStream() = 0;
    // Starts a run; ignored by the update outside the phases idle and completed.
    virtual void start(bool summaryWhenNothingChanged) = 0;
    // Brings a running background download back to its page.
    virtual void resumeBackgroundDownload() = 0;
};

std::string phaseName(IMenuContentUpdate::Phase phase);

// A content update that never runs; stands in where none is wired.
class IdleContentUpdate : public IMenuContentUpdate {
public:
    explicit IdleContentUpdate(Phase phase = Phase::completed) : m_phase(phase) {}
    Phase phase() const override { return m_phase; }
    Stream<Phase>& phaseStream() override { return m_stream; }
    void start(bool) override { ++starts; }
    void resumeBackgroundDownload() override { ++resumes; }
    void setPhase(Phase phase) {
        m_phase = phase;
        m_stream.add(phase);
    }
    int starts = 0;
    int resumes = 0;

private:
    Phase m_phase;
    Stream<Phase> m_stream;
};

// Screens the menu opens but does not build; each gets the widget to open over.
struct MenuScreens {
    std::function<void(const QWidget* context)> account;
    std::function<void(const QWidget* context)> contentLibrary;
    std::function<void(const QWidget* context, std::function<void()> close)> tutorial;
    std::function<void(const QWidget* context)> about;
    std::function<void(const QWidget* context)> settings;
    std::function<void(const QWidget* context)> advanced;
    std::function<void(const QWidget* context, std::function<void()> close)> developerMenu;
    // The quit-demo button of the demo mode, built by the shell.
    std::function<QWidget*()> quitDemoButton;
    // The route of the content update page.
    std::function<void()> goToContentUpdate;
    // Ends the application at the user's request.
    std::function<void()> killApp;
};

}  // namespace lw
