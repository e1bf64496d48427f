#pragma once

// Runtime class names and the text form of arbitrary values, as log lines print them.

#include <concepts>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

namespace lw {

std::string demangle(const char* mangledName);

// The class name without namespaces: "lw::Cubit<int>" gives "Cubit<int>".
std::string typeName(const std::type_info& type);

template <class T>
std::string typeName(const T& object) {
    return typeName(typeid(object));  // the dynamic type for polymorphic classes
}

// The text form of an object that has none of its own.
std::string defaultObjectText(const std::type_info& type);

template <class T>
std::string describe(const T& value);

namespace detail {
template <class T>
concept HasToString = requires(const T& v) {
    { v.toString() } -> std::convertible_to<std::string>;
};
template <class T>
concept Streamable = requires(std::ostream& os, const T& v) {
    os << v;
};
template <class T>
struct IsSmartPointer : std::false_type {};
template <class T>
struct IsSmartPointer<std::shared_ptr<T>> : std::true_type {};
template <class T, class D>
struct IsSmartPointer<std::unique_ptr<T, D>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <class T>
std::string describe(const T& value) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        return std::string(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_arithmetic_v<T>) {
        std::ostringstream out;
        out << value;
        return out.str();
    } else if constexpr (std::is_convertible_v<T, const char*>) {
        const char* text = value;
        return text != nullptr ? std::string(text) : std::string("null");
    } else if constexpr (detail::IsSmartPointer<T>::value) {
        return value ? describe(*value) : std::string("null");
    } else if constexpr (detail::IsOptional<T>::value) {
        return value ? describe(*value) : std::string("null");
    } else if constexpr (detail::HasToString<T>) {
        return value.toString();
    } else if constexpr (std::is_base_of_v<std::exception, T>) {
        return value.what();
    } else if constexpr (detail::Streamable<T>) {
        std::ostringstream out;
        out << value;
        return out.str();
    } else {
        return defaultObjectText(typeid(value));
    }
}

// The dynamic type of a value, looking through smart pointers.
template <class T>
std::type_index dynamicType(const T& value) {
    if constexpr (detail::IsSmartPointer<T>::value) {
        if (value) {
            return dynamicType(*value);
        }
        return std::type_index(typeid(T));
    } else {
        return std::type_index(typeid(value));
    }
}

}  // namespace lw
