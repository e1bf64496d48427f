/*
 * Finds the dynamic type and the text of a held exception by rethrowing and catching it, as an
 * exception_ptr cannot be inspected directly. The type is taken once, at construction, while the
 * text is read anew on each call. A null pointer marks a plain-text error, and text() and
 * rethrow() branch on it.
 */
#include "services/lw_error.h"

#include <cxxabi.h>

#include <stdexcept>

#include "services/type_name.h"

namespace lw {

Error::Error(std::exception_ptr error) : m_pointer(std::move(error)), m_type(typeid(void)) {
    // std::rethrow_exception must not be given null, so a null pointer is replaced by a real
    // exception here.
    if (!m_pointer) {
        m_pointer = std::make_exception_ptr(std::logic_error("null error"));
    }
    const std::type_info* type = &typeid(void);
    try {
        std::rethrow_exception(m_pointer);
    } catch (const std::exception& e) {
        type = &typeid(e);
    } catch (...) {
        // An object outside std::exception, such as a thrown int, gives its type only through the
        // ABI while it is being handled.
        if (const std::type_info* thrown = abi::__cxa_current_exception_type()) {
            type = thrown;
        }
    }
    m_type = std::type_index(*type);
    m_typeName = lw::typeName(*type);
}

Error::Error(std::string text) : m_plainText(std::move(text)), m_type(typeid(std::string)), m_typeName("String") {}

std::string Error::text() const {
    if (!m_pointer) {
        return m_plainText;
    }
    try {
        std::rethrow_exception(m_pointer);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        const std::type_info* thrown = abi::__cxa_current_exception_type();
        return thrown != nullptr ? defaultObjectText(*thrown) : std::string("Instance of 'Object'");
    }
}

void Error::rethrow() const {
    if (m_pointer) {
        std::rethrow_exception(m_pointer);
    }
    throw std::runtime_error(m_plainText);
}

}  // namespace lw
