#pragma once

// State holders: Bloc<State> (typed events in, one handler per event type, every emitted
// state published) and Cubit<T> (one value; once it has emitted, an equal value is skipped).
//
// A Bloc starts each event's handler as soon as the event is added; handlers are
// coroutines and interleave at their waits. Handlers belong to the holder's Lifetime and
// are cancelled when it goes. An exception that escapes a handler ends that handler only:
// the observer's onError sees it, then it goes to the uncaught-error handler; the holder
// keeps its state and handles later events.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "runtime/reactive.h"
#include "runtime/task.h"
#include "services/contracts.h"
#include "services/lw_error.h"
#include "services/lw_invocation_location.h"
#include "services/stack_trace.h"
#include "services/type_name.h"

namespace lw {

class BlocBase;

// An event or state as the observer sees it; `text` is valid during the observer call.
struct ObservedValue {
    std::type_index type;
    std::function<std::string()> text;
    std::optional<std::string> phase;
};

class BlocObserver {
public:
    virtual ~BlocObserver() = default;
    virtual void onEvent(const BlocBase& bloc, const ObservedValue& event);
    virtual void onTransition(const BlocBase& bloc, const ObservedValue& event, const ObservedValue& current,
                              const ObservedValue& next);
    virtual void onError(const BlocBase& bloc, const Error& error, const StackTrace& stack);
};

class BlocBase {
public:
    BlocBase() = default;
    BlocBase(const BlocBase&) = delete;
    BlocBase& operator=(const BlocBase&) = delete;
    virtual ~BlocBase() = default;

    // The one process-wide observer (none by default).
    static void setObserver(std::shared_ptr<BlocObserver> observer);
    static BlocObserver* observer();

    const Lifetime& lifetime() const { return m_lifetime; }

protected:
    void handlerFailed(std::exception_ptr error);

private:
    Lifetime m_lifetime;
};

namespace detail {

template <class T>
const LWInvocationLocation* invocationLocationOf(const T& value) {
    if constexpr (IsSmartPointer<T>::value) {
        return value ? invocationLocationOf(*value) : nullptr;
    } else if constexpr (std::is_base_of_v<LWInvocationLocation, T>) {
        return &value;
    } else if constexpr (std::is_polymorphic_v<T>) {
        return dynamic_cast<const LWInvocationLocation*>(&value);
    } else {
        return nullptr;
    }
}

// Writes the creation line of an event or state when it reaches its holder.
void announceCreation(const LWInvocationLocation* object);

template <class T>
ObservedValue observe(const T& value) {
    std::optional<std::string> phase;
    if (const auto* base = invocationLocationOf(value)) {
        if (const auto* state = dynamic_cast<const LWBaseState*>(base)) {
            phase = state->updateOrchestrationPhase();
        }
    }
    return ObservedValue{dynamicType(value), [&value] { return describe(value); }, std::move(phase)};
}

template <class E>
ObservedValue observeShared(std::shared_ptr<const E> value) {
    ObservedValue observed = observe(*value);
    observed.text = [value] { return describe(*value); };
    return observed;
}

}  // namespace detail

template <class State>
class Bloc;

// Handed to an event handler; emits states into its holder while the handler runs.
template <class State>
class Emitter {
public:
    Emitter(Bloc<State>* bloc, ObservedValue event) : m_bloc(bloc), m_event(std::move(event)) {}
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    void operator()(State state) {
        if (m_done) {
            Contracts::require(false, "emit was called after an event handler completed");
            return;
        }
        m_bloc->emitState(std::move(state), m_event);
    }
    bool isDone() const { return m_done; }

private:
    friend class Bloc<State>;
    Bloc<State>* m_bloc;
    ObservedValue m_event;
    bool m_done = false;
};

template <class State>
class Bloc : public BlocBase {
public:
    using Emit = Emitter<State>;

    explicit Bloc(State initial) : m_state(std::move(initial)) {
        detail::announceCreation(detail::invocationLocationOf(m_state));
    }

    const State& state() const { return m_state; }
    Stream<State>& stream() { return m_stream; }

    template <class E>
    void add(E event) {
        auto shared = std::make_shared<const E>(std::move(event));
        auto it = m_handlers.find(std::type_index(typeid(E)));
        if (it == m_handlers.end()) {
            Contracts::require(false, "add(" + typeName(typeid(E)) + ") was called without a registered event handler");
            return;
        }
        detail::announceCreation(detail::invocationLocationOf(*shared));
        ObservedValue observed = detail::observeShared<E>(shared);
        if (BlocObserver* o = observer()) {
            o->onEvent(*this, observed);
        }
        OwnerScope scope(lifetime().token());
        runHandler(this, &it->second, std::shared_ptr<const void>(shared), std::move(observed)).detach();
    }

protected:
    // Registers the handler of events of type E, once per type. `handler` is called as
    // handler(const E&, Emit&) and returns Task<void>.
    template <class E, class F>
    void on(F handler) {
        const std::type_index type(typeid(E));
        if (m_handlers.count(type) != 0) {
            Contracts::require(false, "on<" + typeName(typeid(E)) + "> was called more than once");
            return;
        }
        m_handlers.emplace(type, [handler = std::move(handler)](const void* event, Emit& emit) -> Task<void> {
            return handler(*static_cast<const E*>(event), emit);
        });
    }

private:
    friend class Emitter<State>;
    using Handler = std::function<Task<void>(const void*, Emit&)>;

    static Task<void> runHandler(Bloc* self, const Handler* handler, std::shared_ptr<const void> event,
                                 ObservedValue observed) {
        Emit emitter(self, std::move(observed));
        std::exception_ptr failure;
        try {
            co_await (*handler)(event.get(), emitter);
        } catch (const TaskCancelled&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        emitter.m_done = true;
        if (failure) {
            self->handlerFailed(failure);
        }
    }

    void emitState(State next, const ObservedValue& event) {
        detail::announceCreation(detail::invocationLocationOf(next));
        if (BlocObserver* o = observer()) {
            o->onTransition(*this, event, detail::observe(m_state), detail::observe(next));
        }
        m_state = std::move(next);
        m_stream.add(m_state);
    }

    State m_state;
    Stream<State> m_stream;
    std::unordered_map<std::type_index, Handler> m_handlers;
};

template <class T>
class Cubit : public BlocBase {
public:
    explicit Cubit(T initial) : m_state(std::move(initial)) {
        detail::announceCreation(detail::invocationLocationOf(m_state));
    }

    const T& state() const { return m_state; }
    Stream<T>& stream() { return m_stream; }

protected:
    // The first emit is published even when it equals the initial value: the initial value
    // was never published, and listeners that act on values (a mood forwarded to the music
    // and the locations) must hear it.
    void emit(T next) {
        if (m_emitted && next == m_state) {
            return;
        }
        detail::announceCreation(detail::invocationLocationOf(next));
        m_emitted = true;
        m_state = std::move(next);
        m_stream.add(m_state);
    }

private:
    T m_state;
    Stream<T> m_stream;
    bool m_emitted = false;
};

}  // namespace lw
