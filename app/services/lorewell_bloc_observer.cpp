/*
 * Writes a log line for an event, a transition or an error of a state holder, on the logger picked
 * for that holder. Events and transitions go out at info level unless their type is on the
 * exclusion list; errors bypass that list and go out at error level. The mixin's setError keeps a
 * copy of the error and trace for the failure state, then hands both to the exception handler.
 */
#include "services/lorewell_bloc_observer.h"

#include <algorithm>

#include "services/logger.h"
#include "services/lw_exception_handler.h"

namespace lw {

std::string LorewellBlocObserver::printable(std::string text) {
    static const std::string marker = "Instance of";
    // The search resumes at the erase position, since the rest of the text has moved there;
    // "Instance of 'Foo'" becomes " 'Foo'".
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
        text.erase(at, marker.size());
    }
    return text;
}

bool LorewellBlocObserver::isExcluded(std::type_index type) const {
    return std::find(m_excluded.begin(), m_excluded.end(), type) != m_excluded.end();
}

void LorewellBlocObserver::onEvent(const BlocBase& bloc, const ObservedValue& event) {
    if (isExcluded(event.type)) {
        return;
    }
    Logger::instance().at(bloc).level(Level::info).log("onEvent:" + printable(event.text()));
}

void LorewellBlocObserver::onTransition(const BlocBase& bloc, const ObservedValue& event, const ObservedValue& current,
                                        const ObservedValue& next) {
    if (isExcluded(current.type) || isExcluded(next.type)) {
        return;
    }
    std::string text;
    // The current state alone picks the short form; a next state without a phase leaves the arrow
    // with nothing after it.
    if (current.phase) {
        text =
            "onTransition: Event UpdateOrchestrationState, Phase:" + *current.phase + " ->" + next.phase.value_or("");
    } else {
        text = "onTransition: Event:" + event.text() + ", States:" + current.text() + " ->" + next.text();
    }
    Logger::instance().at(bloc).level(Level::info).log(printable(std::move(text)));
}

void LorewellBlocObserver::onError(const BlocBase& bloc, const Error& error, const StackTrace& /*stack*/) {
    Logger::instance().at(bloc).level(Level::error).log(printable("onError " + error.text()));
}

void LWErrorStateMixin::setError(Error error, StackTrace stack) {
    m_error = error;
    m_stack = stack;
    LWExceptionHandler::instance().reportError(std::move(error), {}, std::move(stack));
}

}  // namespace lw
