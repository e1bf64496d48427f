#pragma once

// Small helpers shared by the data model's JSON readers and writers.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "services/json_readers.h"
#include "services/lw_exceptions.h"

namespace lw {

// The platform's type error: a value of another kind where the reader cast it.
class TypeError : public TextException {
public:
    explicit TypeError(std::string message) : m_message(std::move(message)) {}
    std::string toString() const override { return "TypeError: " + m_message; }

private:
    std::string m_message;
};

}  // namespace lw

namespace lw::ModelJson {

// The compact text of a JSON value, as wrapped read failures carry it.
std::string text(const OrderedJson& json);

// Runs `read`; any failure leaves as an LWWrappedException around the error, with the
// object's text as data. Element readers that already wrap are wrapped once more.
template <class Read>
auto wrapFailures(const OrderedJson& json, Read read) -> decltype(read()) {
    try {
        return read();
    } catch (...) {
        throw LWWrappedException(Error(std::current_exception()), StackTrace::current(), {}, text(json));
    }
}

// The text form that log lines and developer views print: "{key: value, ...}" for an
// object, "[a, b]" for a list, texts without quotes, "null", and numbers as written.
std::string displayText(const OrderedJson& json);

// A value or JSON null.
template <class T>
OrderedJson orNull(const std::optional<T>& value) {
    return value ? OrderedJson(*value) : OrderedJson();
}

// Hash mixing for the value types' hash codes.
inline void hashCombine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T>
std::size_t hashOf(const T& value) {
    return std::hash<T>{}(value);
}

template <class T>
std::size_t hashOf(const std::optional<T>& value) {
    return value ? std::hash<T>{}(*value) : 0x51ed270b27a5c8f1ULL;
}

}  // namespace lw::ModelJson
