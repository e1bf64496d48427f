/*
 * Pins down how state holders run event handlers and publish what they emit. The sample holder
 * keeps a running total, and its handlers suspend on a clock the tests control, so overlap,
 * failure and destruction in mid-wait can be staged exactly. States are checked through their text
 * form, taken from the holder's stream, its current state or an observer. A plain cubit serves to
 * contrast how equal values are treated.
 */
#include "services/bloc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "test_support.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

struct TotalState {
    std::string phase;
    int total = 0;
    // Compares phase and total, so the two states emitted for Repeat are truly equal.
    bool operator==(const TotalState&) const = default;
    std::string toString() const { return phase + "=" + std::to_string(total); }
};

struct Add {
    int value;
    // Sets how long the handler stays suspended, and so which of two overlapping handlers ends
    // last.
    std::chrono::milliseconds wait;
};
struct Fail {};
struct Repeat {};
struct Unhandled {};

class TotalBloc : public Bloc<TotalState> {
public:
    TotalBloc() : Bloc<TotalState>(TotalState{"initial", 0}) {
        on<Add>([this](const Add& event, Emit& emit) { return onAdd(event, emit); });
        on<Fail>([this](const Fail&, Emit& emit) { return onFail(emit); });
        // This handler never awaits, so both emits happen in one run with no other handler in
        // between.
        on<Repeat>([this](const Repeat&, Emit& emit) -> Task<void> {
            emit(state());
            emit(state());
            co_return;
        });
    }

private:
    // Reads the state once at its start and derives what it emits from that reading.
    Task<void> onAdd(const Add& event, Emit& emit) {
        const int base = state().total;
        emit(TotalState{"adding " + std::to_string(event.value), base});
        co_await delay(event.wait);
        // Uses base and not the current total, so overlapping additions do not sum up: with 1 and
        // 10 both started from 0, the results are 10 and 1, never 11. The event is read again
        // after the wait, so it must outlive the suspension.
        emit(TotalState{"added " + std::to_string(event.value), base + event.value});
    }

    Task<void> onFail(Emit& emit) {
        emit(TotalState{"failing", state().total});
        // Suspending first makes the exception surface in a resumed handler, after add has already
        // returned.
        co_await delay(1ms);
        throw std::runtime_error("handler failed");
    }
};

class RecordingObserver : public BlocObserver {
public:
    // All callbacks append to the same list, so the order between events, transitions and errors
    // can be checked too.
    void onEvent(const BlocBase&, const ObservedValue& event) override { lines.push_back("event " + event.text()); }
    void onTransition(const BlocBase&, const ObservedValue& event, const ObservedValue& current,
                      const ObservedValue& next) override {
        lines.push_back("transition " + event.text() + ": " + current.text() + " -> " + next.text());
    }
    void onError(const BlocBase&, const Error& error, const StackTrace&) override {
        lines.push_back("error " + error.text());
    }
    std::vector<std::string> lines;
};

class BlocTest : public AppTest {
protected:
    std::vector<std::string> record(TotalBloc& bloc) {
        // Has to be called before events are added. The state held at that moment is not
        // delivered, so published begins with the first emit.
        m_subscription = bloc.stream().listen([this](const TotalState& s) { published.push_back(s.toString()); });
        return {};
    }
    std::vector<std::string> published;
    // Declared after published and therefore destroyed before it, so the listener cannot write
    // into a vector that is gone.
    Subscription m_subscription;
};

class ValueCubit : public Cubit<int> {
public:
    ValueCubit() : Cubit<int>(0) {}
    // Makes the holder's emit reachable for the tests.
    void set(int value) { emit(value); }
};

TEST_F(BlocTest, HandlersOfTwoEventsInterleaveAtTheirWaits) {
    TotalBloc bloc;
    record(bloc);
    bloc.add(Add{1, 300ms});
    bloc.add(Add{10, 100ms});
    // Both handlers started at once, before either waited.
    EXPECT_EQ(bloc.state().toString(), "adding 10=0");
    // Ends the wait of the second event only; the first still has 200 of its 300 milliseconds to
    // go.
    time.advance(100ms);
    EXPECT_EQ(bloc.state().toString(), "added 10=10");
    time.advance(200ms);
    // The slower handler finishes last, from the state it read when it began.
    EXPECT_EQ(bloc.state().toString(), "added 1=1");
    EXPECT_EQ(published, (std::vector<std::string>{"adding 1=0", "adding 10=0", "added 10=10", "added 1=1"}));
}

TEST_F(BlocTest, EveryEmittedStateIsPublishedEvenWhenEqual) {
    TotalBloc bloc;
    record(bloc);
    bloc.add(Repeat{});
    time.flush();
    EXPECT_EQ(published, (std::vector<std::string>{"initial=0", "initial=0"}));
}

TEST_F(BlocTest, CubitSkipsAnEqualValueOnceItHasEmitted) {
    ValueCubit cubit;
    std::vector<int> seen;
    Subscription subscription = cubit.stream().listen([&](const int& v) { seen.push_back(v); });
    // The initial value was never published: its first emit goes out.
    cubit.set(0);
    // Equal to the value just emitted, so it is dropped, as is the second 1 below. Five calls
    // yield three published values.
    cubit.set(0);
    cubit.set(1);
    cubit.set(1);
    cubit.set(2);
    time.flush();
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(cubit.state(), 2);
}

TEST_F(BlocTest, TheObserverSeesEventsAndTransitions) {
    auto observer = std::make_shared<RecordingObserver>();
    // Set on the base class and not on one holder, and done before the holder exists so that its
    // first event is seen.
    BlocBase::setObserver(observer);
    TotalBloc bloc;
    bloc.add(Add{2, 10ms});
    time.advance(10ms);
    // An event without a text form of its own is shown by its type name, while states use their
    // toString. Each transition starts from the state where the one before it ended.
    EXPECT_EQ(observer->lines, (std::vector<std::string>{
                                   "event Instance of 'Add'",
                                   "transition Instance of 'Add': initial=0 -> adding 2=0",
                                   "transition Instance of 'Add': adding 2=0 -> added 2=2",
                               }));
}

TEST_F(BlocTest, AFailingHandlerEndsAloneAndTheHolderGoesOn) {
    auto observer = std::make_shared<RecordingObserver>();
    BlocBase::setObserver(observer);
    TotalBloc bloc;
    bloc.add(Fail{});
    time.advance(1ms);
    // The exception reaches both the fixture's list of uncaught errors and the observer.
    ASSERT_EQ(uncaught.size(), 1u);
    EXPECT_EQ(Error(uncaught.front()).text(), "handler failed");
    EXPECT_EQ(observer->lines.back(), "error handler failed");
    // What was emitted before the throw stays; the state is not rolled back.
    EXPECT_EQ(bloc.state().toString(), "failing=0");
    bloc.add(Add{5, 1ms});
    time.advance(1ms);
    EXPECT_EQ(bloc.state().toString(), "added 5=5");
}

TEST_F(BlocTest, HandlersStopWhenTheHolderGoes) {
    std::vector<std::string> seen;
    {
        TotalBloc bloc;
        Subscription subscription = bloc.stream().listen([&](const TotalState& s) { seen.push_back(s.toString()); });
        bloc.add(Add{1, 1s});
        // Lets the first emit reach the listener. The scope then ends with the handler still
        // suspended in its one second wait.
        time.flush();
    }
    // Goes past the moment when the handler would have resumed and emitted "added 1=1" into a
    // holder that no longer exists.
    time.advance(2s);
    EXPECT_EQ(seen, (std::vector<std::string>{"adding 1=0"}));
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(BlocTest, AnEventWithoutHandlerFailsAContract) {
    std::vector<std::string> failures;
    // Installed before add, since the contract fails during that call: the message is there
    // without any flush.
    Contracts::setFailureCallback([&](const std::string& message) { failures.push_back(message); });
    TotalBloc bloc;
    bloc.add(Unhandled{});
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures.front(), "add(Unhandled) was called without a registered event handler");
}

}  // namespace
}  // namespace lw::test
