#pragma once

// The process-wide state-holder observer that logs events, transitions and errors; the
// error-state mixin; the command interface of the playback pipelines.

#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "services/bloc.h"

namespace lw {

class LorewellBlocObserver : public BlocObserver {
public:
    explicit LorewellBlocObserver(std::vector<std::type_index> excludedTypes = {})
        : m_excluded(std::move(excludedTypes)) {}

    void onEvent(const BlocBase& bloc, const ObservedValue& event) override;
    void onTransition(const BlocBase& bloc, const ObservedValue& event, const ObservedValue& current,
                      const ObservedValue& next) override;
    void onError(const BlocBase& bloc, const Error& error, const StackTrace& stack) override;

    // The text with every "Instance of" removed.
    static std::string printable(std::string text);

private:
    bool isExcluded(std::type_index type) const;
    std::vector<std::type_index> m_excluded;
};

// Gives a failure state its error and reports the error.
class LWErrorStateMixin {
public:
    void setError(Error error, StackTrace stack);
    const std::optional<Error>& error() const { return m_error; }
    const StackTrace& stackTrace() const { return m_stack; }

private:
    std::optional<Error> m_error;
    StackTrace m_stack;
};

// Pipelines log the commands they run by their text form.
class ICommand {
public:
    virtual ~ICommand() = default;
    virtual Task<void> execute() = 0;
    virtual std::string toString() const = 0;
};

}  // namespace lw
