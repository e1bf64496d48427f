/*
 * Runs small event-and-state holders and compares the lines an installed observer writes to the
 * log with exact texts. The usual order is to start the logger, install the observer, build a
 * holder, add an event, flush the pending work and only then read the lines. The observer, the
 * developer switch, the excluded state types and the exception handler are reached through static
 * calls, so what one test sets there is shared state. Error states need no observer: they report
 * themselves to the handler's queue as they are built.
 */
#include "services/lorewell_bloc_observer.h"

#include <gtest/gtest.h>

#include <typeindex>

#include "services/lw_exception_handler.h"
#include "test_support.h"

namespace lw::test {

// Events and states of a small holder; outside the anonymous namespace so that their
// names read as the application's own would.
struct UserLoad : LWBaseEvent {
    // The default argument is evaluated where the constructor is called, so `UserLoad()` records
    // the function that made the event. The creation-line test relies on this when it looks for
    // its own name in the location.
    explicit UserLoad(std::source_location where = std::source_location::current())
        : LWBaseEvent("Bloc:UserBloc", where) {}
};
struct EvaluateFlowEvent : LWBaseEvent {
    explicit EvaluateFlowEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent("Bloc:UserBloc", where) {}
};
struct UserState : LWBaseState {
    // The same default applies here, but a state built through `std::make_shared` is constructed
    // inside the library, so its recorded place is there and not at the `emit` call.
    explicit UserState(std::string name, std::source_location where = std::source_location::current())
        : LWBaseState("Bloc:UserBloc", where), name(std::move(name)) {}
    // Transition lines print this text, as in `UserState(initial)`. `PhaseState` has no such
    // override and appears under its type name.
    std::string toString() const override { return "UserState(" + name + ")"; }
    std::string name;
};
struct PhaseState : LWBaseState {
    explicit PhaseState(std::string phase) : LWBaseState("Bloc:UserBloc"), phase(std::move(phase)) {}
    // When both ends of a transition give a phase, the log names the phases, as in `checkingPlan
    // ->completed`. Going from a `UserState` to the first `PhaseState` still uses the ordinary
    // form.
    std::optional<std::string> updateOrchestrationPhase() const override { return phase; }
    std::string phase;
};

using UserStatePtr = std::shared_ptr<const LWBaseState>;

class UserBloc : public Bloc<UserStatePtr> {
public:
    UserBloc() : Bloc<UserStatePtr>(std::make_shared<UserState>("initial")) {
        on<UserLoad>([](const UserLoad&, Emit& emit) -> Task<void> {
            emit(std::make_shared<UserState>("loaded"));
            co_return;
        });
        // Two emits give two transitions from one event: first out of the initial `UserState`,
        // then from one phase to the next.
        on<EvaluateFlowEvent>([](const EvaluateFlowEvent&, Emit& emit) -> Task<void> {
            emit(std::make_shared<PhaseState>("checkingPlan"));
            emit(std::make_shared<PhaseState>("completed"));
            co_return;
        });
    }
};

struct FailedState : LWBaseState, LWErrorStateMixin {
    FailedState(Error error, StackTrace stack) : LWBaseState("Bloc:UserBloc") {
        // Reporting happens during construction, so merely creating this state adds an entry to
        // the handler's queue.
        setError(std::move(error), std::move(stack));
    }
};

namespace {

class BlocObserverTest : public AppTest {
protected:
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        for (const std::string& line : logLines()) {
            // Cuts the first 16 characters so that each text begins at a part such as `A I: [`. A
            // line shorter than that makes `substr` throw `std::out_of_range`.
            result.push_back(line.substr(16));
        }
        return result;
    }
};

TEST_F(BlocObserverTest, LogsEventsAndTransitionsTaggedWithTheHolder) {
    initLogger();
    BlocBase::setObserver(std::make_shared<LorewellBlocObserver>());
    UserBloc bloc;
    bloc.add(UserLoad());
    time.flush();
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "A I: [C:UserBloc] onEvent: 'UserLoad'",
                  "A I: [C:UserBloc] onTransition: Event: 'UserLoad', States:UserState(initial) ->UserState(loaded)",
              }));
}

TEST_F(BlocObserverTest, ExcludedTypesWriteNoLinesAndPhasesAreNamed) {
    initLogger();
    // Excluding the event's type drops its `onEvent` line; the transitions it causes are still
    // written, and the first still names the event.
    BlocBase::setObserver(
        std::make_shared<LorewellBlocObserver>(std::vector<std::type_index>{typeid(EvaluateFlowEvent)}));
    UserBloc bloc;
    bloc.add(EvaluateFlowEvent());
    time.flush();
    EXPECT_EQ(
        lines(),
        (std::vector<std::string>{
            "A I: [C:UserBloc] onTransition: Event: 'EvaluateFlowEvent', States:UserState(initial) -> 'PhaseState'",
            "A I: [C:UserBloc] onTransition: Event UpdateOrchestrationState, Phase:checkingPlan ->completed",
        }));
}

TEST_F(BlocObserverTest, InstanceOfIsRemovedFromEveryPrintedText) {
    // Only the words are cut, not the spaces around them, which leaves a leading blank here and
    // double blanks in the next case.
    EXPECT_EQ(LorewellBlocObserver::printable("Instance of 'Foo'"), " 'Foo'");
    EXPECT_EQ(LorewellBlocObserver::printable("a Instance of b Instance of c"), "a  b  c");
}

TEST_F(BlocObserverTest, CreationLinesOnlyInDeveloperMode) {
    initLogger(false);
    UserBloc quiet;
    quiet.add(UserLoad());
    EXPECT_EQ(UserLoad().location(), std::nullopt);
    // The first holder and its event are made before the switch, so they must add nothing to the
    // creation lines counted below.
    GlobalData::instance().general.setDevMenuEnabled(true);
    UserBloc bloc;
    bloc.add(UserLoad());
    time.flush();
    std::vector<std::string> creation;
    for (const std::string& line : lines()) {
        if (line.find("created: ") != std::string::npos) {
            creation.push_back(line);
        }
    }
    // The three lines are the second holder's initial state, the event and the state its handler
    // emits. The assertion also stops the test before an index could run past the end.
    ASSERT_EQ(creation.size(), 3u);
    EXPECT_EQ(creation[0].rfind("A I: [Bloc:UserBloc] State created: UserState, InvLoc: ", 0), 0u);
    EXPECT_EQ(creation[1].rfind("A I: [Bloc:UserBloc] Event created: UserLoad, InvLoc: ", 0), 0u);
    // The location is where the event was made: this test.
    EXPECT_NE(creation[1].find("CreationLinesOnlyInDeveloperMode"), std::string::npos) << creation[1];
    EXPECT_NE(creation[1].find("lorewell_bloc_observer_test.cpp:"), std::string::npos);
    EXPECT_EQ(creation[2].rfind("A I: [Bloc:UserBloc] State created: UserState, InvLoc: ", 0), 0u);
}

TEST_F(BlocObserverTest, ExcludedStatesWriteNoCreationLine) {
    GlobalData::instance().general.setDevMenuEnabled(true);
    // The list is shared by all states, so the entry has to be removed again. The same object then
    // yields a line, which shows that the list is consulted on each call and not at construction.
    LWBaseState::excludedTypes().push_back(typeid(UserState));
    const UserState state("x");
    EXPECT_EQ(state.getFormattedInvocationLocationLine(), std::nullopt);
    LWBaseState::excludedTypes().clear();
    EXPECT_TRUE(state.getFormattedInvocationLocationLine().has_value());
}

TEST_F(BlocObserverTest, ErrorStatesReportTheirError) {
    LWExceptionHandler& handler = LWExceptionHandler::instance();
    // The queue belongs to a shared instance and may already hold entries, so the test measures
    // growth instead of an absolute size.
    const std::size_t before = handler.presentation().queue().size();
    const FailedState state(Error::of(std::runtime_error("load failed")), StackTrace("#0      f (m:0x1)"));
    ASSERT_TRUE(state.error().has_value());
    EXPECT_EQ(state.error()->text(), "load failed");
    ASSERT_EQ(handler.presentation().queue().size(), before + 1);
    EXPECT_EQ(handler.presentation().queue().back()->stack.text(), "#0      f (m:0x1)");
}

TEST_F(BlocObserverTest, HandlerErrorsAreLoggedAsOnError) {
    initLogger();
    BlocBase::setObserver(std::make_shared<LorewellBlocObserver>());
    class Failing : public Bloc<int> {
    public:
        Failing() : Bloc<int>(0) {
            on<UserLoad>([](const UserLoad&, Emit&) -> Task<void> {
                throw std::runtime_error("Instance of 'Broken'");
                // Never reached, but it makes the lambda a coroutine; the exception then passes
                // through the returned task instead of leaving the plain call.
                co_return;
            });
        }
    } bloc;
    bloc.add(UserLoad());
    time.flush();
    const auto all = lines();
    ASSERT_FALSE(all.empty());
    // One of the two blanks is what remains after `Instance of` was cut from the message.
    EXPECT_EQ(all.back(), "A E: [C:Failing] onError  'Broken'");
    // Logging does not swallow the error: it also arrives, once, among the uncaught ones.
    EXPECT_EQ(uncaught.size(), 1u);
}

TEST_F(BlocObserverTest, DevMenuSwitchIsLogged) {
    initLogger();
    GlobalData::instance().general.setDevMenuEnabled(true);
    EXPECT_TRUE(Util::isDeveloper());
    EXPECT_EQ(lines(), (std::vector<std::string>{"A I: [General] DevMenu-enabled changed to : true"}));
}

}  // namespace
}  // namespace lw::test
