/*
 * Gives failures distinct types, which the exception handler's filters compare exactly. The
 * exception classes share a base whose what() is built from the virtual toString(). LWException
 * adds a message, optional data and a severe flag that may change after the throw, and
 * LWWrappedException adds the original error with its trace. The HTTP, asset and engine types are
 * not LWExceptions, so the handler puts them into a wrapper when they are reported.
 * LWExceptionSupport creates or throws an exception whose type is chosen by template argument.
 */
#pragma once

// The application's own exception types. Each has a text form (toString(), also what()).

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "services/lw_error.h"
#include "services/stack_trace.h"
#include "services/type_name.h"

namespace lw {

// Base of the program's exceptions with a text form of their own.
class TextException : public std::exception {
public:
    // Reaches the log, the dialogs' records and the handler's text patterns through what() and
    // Error::text(), so a changed wording can also change which errors are matched.
    virtual std::string toString() const = 0;
    const char* what() const noexcept override;

private:
    // Mutable because what() is const, yet its text has to be stored where it outlives the call.
    mutable std::string m_what;
};

// The platform's format error ("FormatException: " + message).
class FormatException : public TextException {
public:
    explicit FormatException(std::string message) : m_message(std::move(message)) {}
    const std::string& message() const { return m_message; }
    std::string toString() const override { return "FormatException: " + m_message; }

private:
    std::string m_message;
};

// The handler edits the message and the severity of the thrown object itself. Code that wants to
// see or make such changes has to catch by reference, as a copy would go its own way.
class LWException : public TextException {
public:
    explicit LWException(std::string message = {}, std::optional<std::string> data = std::nullopt)
        : m_message(std::move(message)), m_data(std::move(data)) {}

    const std::string& message() const { return m_message; }
    // Replaces the whole message; a caller that wants to keep the old one must include it, as the
    // handler does.
    void setMessage(std::string message) { m_message = std::move(message); }
    const std::optional<std::string>& data() const { return m_data; }
    bool severe() const { return m_severe; }
    void setSevere(bool severe) { m_severe = severe; }

    // The message, then "Data: " and the data when there is data.
    std::string toString() const override;

private:
    std::string m_message;
    // Without a value the text has no data part, while an empty string still prints the label
    // "Data: ".
    std::optional<std::string> m_data;
    // Decides which dialog is used and whether users who are not developers see the error at all.
    // It starts as false and is raised by a constructor or by the handler's severe filter.
    bool m_severe = false;
};

// Lends the LWException interface to an error of another kind. The handler checks the severe
// filter against the held error and prefers the trace stored here to the one passed with the
// report.
class LWWrappedException : public LWException {
public:
    LWWrappedException(Error error, StackTrace stack, std::string message = {},
                       std::optional<std::string> data = std::nullopt)
        : LWException(std::move(message), std::move(data)), m_error(std::move(error)), m_stack(std::move(stack)) {}

    const Error& error() const { return m_error; }
    const StackTrace& stack() const { return m_stack; }
    std::string toString() const override;

private:
    Error m_error;
    StackTrace m_stack;
};

// Chosen once, when the network exception is constructed, by looking for a certificate failure
// marker in the text of the wrapped error.
enum class NetworkExceptionType { general, certificateVerificationFailed };

// Listed in the handler's ignore filter by exact type, so it is logged at info level without
// upload or dialog; a class derived from it would not be covered.
class LWNetworkException : public LWWrappedException {
public:
    LWNetworkException(Error error, StackTrace stack);
    NetworkExceptionType type() const { return m_type; }
    std::string exceptionTypeAsString() const;

private:
    NetworkExceptionType m_type;
};

// Has no message or data, so its text is empty until a message is set; the type alone carries the
// meaning, and the ignore filter lists it.
class LWNoInternetException : public LWException {
public:
    LWNoInternetException() : LWException(std::string()) {}
};

// Severe from the start, so it needs no entry in the handler's severe filter, which is consulted
// only for exceptions that are not severe yet.
class LWSevereErrorException : public LWException {
public:
    explicit LWSevereErrorException(std::string message = {}, std::optional<std::string> data = std::nullopt)
        : LWException(std::move(message), std::move(data)) {
        setSevere(true);
    }
};

// Named only in the exception handler's ignore filter.
class LWTestException : public TextException {
public:
    // typeid(*this) gives the dynamic type, so a derived class would appear under its own name.
    std::string toString() const override { return defaultObjectText(typeid(*this)); }
};

class HttpException : public TextException {
public:
    HttpException(int responseCode, std::string request)
        : m_responseCode(responseCode), m_request(std::move(request)) {}
    int responseCode() const { return m_responseCode; }
    const std::string& request() const { return m_request; }
    std::string toString() const override;

private:
    int m_responseCode;
    std::string m_request;
};

// The backend's error body.
struct ApiError {
    std::string status;
    std::string message;
};

// The text shows the status and message of the body in place of the base class's form. The
// response code and the request are still there, but only through the inherited accessors.
class ApiException : public HttpException {
public:
    ApiException(ApiError error, int responseCode, std::string request)
        : HttpException(responseCode, std::move(request)), m_error(std::move(error)) {}
    const ApiError& apiError() const { return m_error; }
    std::string toString() const override;

private:
    ApiError m_error;
};

// The request comes before the code here, the reverse of the base constructor, and 401 is the HTTP
// status for missing or wrong credentials. The text is fixed and mentions neither value.
class InvalidUserCredentialException : public HttpException {
public:
    explicit InvalidUserCredentialException(std::string request = {}, int responseCode = 401)
        : HttpException(responseCode, std::move(request)) {}
    std::string toString() const override;
};

class VornServiceException : public TextException {
public:
    std::string toString() const override { return "Cannot connect to the server!"; }
};

// The alias and the text have no accessors and are visible only in the text form: alias "a1" with
// text "missing" gives "AssetInvalidException: missing; Alias=[a1]".
class AssetInvalidException : public TextException {
public:
    AssetInvalidException(std::string alias, std::string text) : m_alias(std::move(alias)), m_text(std::move(text)) {}
    std::string toString() const override { return "AssetInvalidException: " + m_text + "; Alias=[" + m_alias + "]"; }

private:
    std::string m_alias;
    std::string m_text;
};

// Holds no details, so its text is the default form with the type name.
class AssetNameEmptyException : public TextException {
public:
    std::string toString() const override { return defaultObjectText(typeid(*this)); }
};

class ContentInstallException : public TextException {
public:
    ContentInstallException(std::string path, std::string text) : m_path(std::move(path)), m_text(std::move(text)) {}
    const std::string& path() const { return m_path; }
    // The message alone, for the user; the text form with the type and the path is the log's.
    const std::string& message() const { return m_text; }
    std::string toString() const override { return "ContentInstallException: " + m_text + "; Path=[" + m_path + "]"; }

private:
    std::string m_path;
    std::string m_text;
};

// The text form names just the type; code that needs the production code has to read it from the
// accessor.
class NoAssetVariantException : public TextException {
public:
    explicit NoAssetVariantException(std::string aliasProductionCode)
        : m_aliasProductionCode(std::move(aliasProductionCode)) {}
    const std::string& aliasProductionCode() const { return m_aliasProductionCode; }
    std::string toString() const override { return defaultObjectText(typeid(*this)); }

private:
    std::string m_aliasProductionCode;
};

// A catch of NoAssetVariantException also receives this one. Unlike the base class, it puts both
// codes into its text.
class NoAssetVariantByProductionCodeException : public NoAssetVariantException {
public:
    NoAssetVariantByProductionCodeException(std::string productionCode, std::string aliasProductionCode)
        : NoAssetVariantException(std::move(aliasProductionCode)), m_productionCode(std::move(productionCode)) {}
    std::string toString() const override {
        return "Alias #[" + aliasProductionCode() + "] find no AssetVariant by productionCode #[" + m_productionCode +
               "]!";
    }

private:
    std::string m_productionCode;
};

// The engine bridge's exceptions: "Exception: " + message, or "Exception" without one.
class VyxException : public TextException {
public:
    explicit VyxException(std::string message = {}) : m_message(std::move(message)) {}
    const std::string& message() const { return m_message; }
    std::string toString() const override { return m_message.empty() ? "Exception" : "Exception: " + m_message; }

private:
    std::string m_message;
};

// A separate type so that the severe filter can list it; a plain VyxException does not match that
// entry and stays non-severe.
class VyxApiErrorException : public VyxException {
public:
    using VyxException::VyxException;
};

// Has no message, so its text is just "Exception" and the type name in the log tells it apart. The
// severe filter lists it.
class VyxEngineNotCreatedException : public VyxException {
public:
    VyxEngineNotCreatedException() = default;
};

// Also without a message and on the severe filter's list, so it differs from the class above by
// type alone.
class VyxEngineAlreadyInstantiated : public VyxException {
public:
    VyxEngineAlreadyInstantiated() = default;
};

// Throwing a chosen exception when a condition holds.
class LWExceptionSupport {
public:
    // E: std::invalid_argument (the argument error), FormatException, LWException or
    // std::exception (the exception interface, which gives an LWException).
    template <class E = std::exception>
    static bool throwIfTrue(bool condition, const std::vector<std::string>& arguments) {
        if (condition) {
            // The exception is thrown with the type it was created with, which may differ from E:
            // no arguments give an LWException.
            std::rethrow_exception(createException<E>(arguments));
        }
        // A true condition leaves through an exception, so a caller that gets a result always gets
        // false.
        return false;
    }

    // With enableCondition set to false nothing is thrown and the result reports the failure: a
    // false condition then returns true, and a true condition returns false.
    template <class E>
    static bool throwIfFalseNonGeneric(bool condition, const E& exception, bool enableCondition = true) {
        if (enableCondition && !condition) {
            // Throws a copy of the static type E, so an exception passed through a base class
            // reference loses its derived part.
            throw exception;
        }
        return !condition;
    }

    // No arguments give an empty LWException whatever E is, and one argument becomes the message
    // of the chosen type. Two or more arguments cannot be mapped, so {"a", "b"} ends in the
    // runtime_error below, which is thrown and not returned.
    template <class E>
    static std::exception_ptr createException(const std::vector<std::string>& arguments) {
        if (arguments.empty()) {
            return std::make_exception_ptr(LWException());
        }
        if (arguments.size() == 1) {
            // The choice is made at compile time, but an E that is not listed still compiles; it
            // matches no branch and reaches the throw at run time.
            if constexpr (std::is_same_v<E, std::invalid_argument>) {
                return std::make_exception_ptr(std::invalid_argument(arguments.front()));
            } else if constexpr (std::is_same_v<E, FormatException>) {
                return std::make_exception_ptr(FormatException(arguments.front()));
            } else if constexpr (std::is_same_v<E, LWException> || std::is_same_v<E, std::exception>) {
                return std::make_exception_ptr(LWException(arguments.front()));
            }
        }
        throw std::runtime_error("Cannot create exception of type " + typeName(typeid(E)) +
                                 " with arguments: " + listText(arguments));
    }

private:
    static std::string listText(const std::vector<std::string>& items);
};

namespace LWExceptionHandlingUtil {
// A line feed, then "   * key : value" and a line feed per entry.
std::string formatMapAsText(const std::vector<std::pair<std::string, std::string>>& map);
}  // namespace LWExceptionHandlingUtil

}  // namespace lw
