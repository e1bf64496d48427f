#pragma once

// A reported error: any thrown object (held as std::exception_ptr) or a plain text.
// Its type is the dynamic type of the thrown object; its text is the exception's own
// text form, what() for other standard exceptions, "Instance of '<type>'" otherwise.

#include <exception>
#include <string>
#include <typeindex>

namespace lw {

class Error {
public:
    Error() : Error(std::string()) {}
    Error(std::exception_ptr error);  // NOLINT: implicit on purpose, catch sites pass current_exception()
    Error(std::string text);          // NOLINT: a text reported as the error
    Error(const char* text) : Error(std::string(text != nullptr ? text : "")) {}  // NOLINT

    template <class E>
    static Error of(E exception) {
        return Error(std::make_exception_ptr(std::move(exception)));
    }

    std::exception_ptr pointer() const { return m_pointer; }
    bool isText() const { return !m_pointer; }
    std::type_index type() const { return m_type; }
    const std::string& typeName() const { return m_typeName; }
    // The text as it is now; an exception changed in place shows its new text.
    std::string text() const;
    std::string toString() const { return text(); }

    // The thrown object as E (or a class derived from it), else null. The object lives
    // as long as any Error or exception_ptr that refers to it.
    template <class E>
    E* as() const {
        if (!m_pointer) {
            return nullptr;
        }
        try {
            std::rethrow_exception(m_pointer);
        } catch (E& e) {
            return &e;
        } catch (...) {
            return nullptr;
        }
    }

    // Exactly of type E (not a subtype).
    template <class E>
    bool isExactly() const {
        return m_type == std::type_index(typeid(E));
    }

    [[noreturn]] void rethrow() const;

private:
    std::exception_ptr m_pointer;
    std::string m_plainText;
    std::type_index m_type;
    std::string m_typeName;
};

}  // namespace lw
