#pragma once

// Bases of every state holder's events and states. In developer mode each object keeps
// where it was created; the holder writes the creation line when the object reaches it
// (add() for events, emit for states), because a base constructor cannot yet see the
// object's final type.

#include <optional>
#include <source_location>
#include <string>
#include <typeindex>
#include <vector>

namespace lw {

class LWInvocationLocation {
public:
    explicit LWInvocationLocation(std::string label, std::source_location where = std::source_location::current());
    virtual ~LWInvocationLocation() = default;

    const std::string& label() const { return m_label; }
    const std::optional<std::string>& location() const { return m_location; }

    // The creation line, or none for an excluded type.
    virtual std::optional<std::string> getFormattedInvocationLocationLine() const;
    // The object's text as the observer prints it.
    virtual std::string toString() const;

    void logInvocationLocation() const;

    // "function (file:line:column)"
    static std::string formatLocation(const std::source_location& where);

protected:
    virtual const char* creationWord() const = 0;
    virtual const std::vector<std::type_index>& excluded() const = 0;

private:
    std::string m_label;
    std::optional<std::string> m_location;
};

class LWBaseEvent : public LWInvocationLocation {
public:
    using LWInvocationLocation::LWInvocationLocation;
    static std::vector<std::type_index>& excludedTypes();

protected:
    const char* creationWord() const override { return "Event created: "; }
    const std::vector<std::type_index>& excluded() const override { return excludedTypes(); }
};

class LWBaseState : public LWInvocationLocation {
public:
    using LWInvocationLocation::LWInvocationLocation;
    static std::vector<std::type_index>& excludedTypes();

    // The phase text of the content update's orchestration states; the observer prints
    // their transitions by phase.
    virtual std::optional<std::string> updateOrchestrationPhase() const { return std::nullopt; }

protected:
    const char* creationWord() const override { return "State created: "; }
    const std::vector<std::type_index>& excluded() const override { return excludedTypes(); }
};

}  // namespace lw
