/*
 * Builds the longer text forms of the exceptions and the text helpers beside them. what() goes
 * through the virtual toString(), so a catch site that knows only std::exception still gets the
 * text of the derived type. A wrapped exception puts its own text above that of the error it
 * holds.
 */
#include "services/lw_exceptions.h"

#include "services/util.h"

namespace lw {

// The text is built again on each call, so it follows a later setMessage(). The returned pointer
// lasts until the next call or the end of the object. Since what() must not throw, a failure while
// building the text gives a fixed literal.
const char* TextException::what() const noexcept {
    try {
        m_what = toString();
    } catch (...) {
        return "exception";
    }
    return m_what.c_str();
}

std::string LWException::toString() const {
    std::string text = m_message;
    if (m_data) {
        text += "Data: " + *m_data;
    }
    return text;
}

std::string LWWrappedException::toString() const {
    const std::string own = LWException::toString();
    const std::string wrapped = "Wrapped exception: " + m_error.text();
    return own.empty() ? wrapped : own + "\n" + wrapped;
}

LWNetworkException::LWNetworkException(Error error, StackTrace stack)
    : LWWrappedException(std::move(error), std::move(stack)),
      m_type(this->error().text().find("CERTIFICATE_VERIFY_FAILED") != std::string::npos
                 ? NetworkExceptionType::certificateVerificationFailed
                 : NetworkExceptionType::general) {}

std::string LWNetworkException::exceptionTypeAsString() const {
    return m_type == NetworkExceptionType::certificateVerificationFailed ? "certificateVerificationFailed" : "general";
}

std::string HttpException::toString() const {
    return "HttpException\nResponseCode: " + std::to_string(m_responseCode) + "\nRequest: " + m_request + "\n    ";
}

std::string ApiException::toString() const {
    return "ApiException\nstatus: " + m_error.status + "\nmessage: " + m_error.message + "\n    ";
}

std::string InvalidUserCredentialException::toString() const {
    return "    An error occurred: Invalid login credentials given\n    Username/email or password is wrong.\n    ";
}

std::string LWExceptionSupport::listText(const std::vector<std::string>& items) {
    // The items {"a", "b"} give "[a, b]", and an empty list gives "[]".
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : ", ") + items[i];
    }
    return text + "]";
}

std::string LWExceptionHandlingUtil::formatMapAsText(const std::vector<std::pair<std::string, std::string>>& map) {
    return "\n" + Util::formatMapAsText(map);
}

}  // namespace lw
