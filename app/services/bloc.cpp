/*
 * Holds the one process-wide bloc observer, passes handler failures to it and to the
 * uncaught-error report, and logs where objects are created when developer mode is on.
 */
#include "services/bloc.h"

#include "services/global_data.h"

namespace lw {

namespace {
std::shared_ptr<BlocObserver>& observerSlot() {
    static std::shared_ptr<BlocObserver> observer;
    return observer;
}
}  // namespace

void BlocObserver::onEvent(const BlocBase&, const ObservedValue&) {}
void BlocObserver::onTransition(const BlocBase&, const ObservedValue&, const ObservedValue&, const ObservedValue&) {}
void BlocObserver::onError(const BlocBase&, const Error&, const StackTrace&) {}

// An empty pointer removes the observer; the slot shares ownership, so the observer lives at least
// until it is replaced.
void BlocBase::setObserver(std::shared_ptr<BlocObserver> observer) { observerSlot() = std::move(observer); }

BlocObserver* BlocBase::observer() { return observerSlot().get(); }

void BlocBase::handlerFailed(std::exception_ptr error) {
    if (BlocObserver* o = observer()) {
        o->onError(*this, Error(error), StackTrace::current(1));
    }
    // Runs with or without an observer, so an observer sees the error but does not absorb it.
    reportUncaught(error);
}

void detail::announceCreation(const LWInvocationLocation* object) {
    if (object != nullptr && Util::isDeveloper()) {
        object->logInvocationLocation();
    }
}

}  // namespace lw
