#pragma once

// The application's start: the ordered start-up steps, run one after another inside the
// exception handler's guarded zone, then either the failure screen (the first step that
// throws ends the start) or the root screen after the start has been recorded.

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "runtime/i_startup.h"
#include "services/lw_error.h"

namespace lw {

class ComponentStartup {
public:
    explicit ComponentStartup(std::vector<std::unique_ptr<IStartup>> steps) : m_steps(std::move(steps)) {}

    // Awaits each step in order; the first failure ends the run and reaches the caller
    // unchanged.
    Task<void> startup();

private:
    std::vector<std::unique_ptr<IStartup>> m_steps;
};

class Main {
public:
    using StepList = std::vector<std::unique_ptr<IStartup>>;
    // Makes `root` the whole user interface.
    using ShowRoot = std::function<void(QWidget* root)>;
    using MakeRoot = std::function<QWidget*()>;

    Main(ShowRoot showRoot, MakeRoot makeRoot);

    // The fifteen steps in their order; tests put their own list in place.
    static StepList defaultSteps();
    void setSteps(std::function<StepList()> makeSteps) { m_makeSteps = std::move(makeSteps); }

    // Never throws: a failed step ends in the failure screen.
    Task<void> run();
    Task<void> startUpComponents();

private:
    ShowRoot m_showRoot;
    MakeRoot m_makeRoot;
    std::function<StepList()> m_makeSteps;
};

}  // namespace lw
