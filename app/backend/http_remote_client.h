#pragma once

// The HTTP client of every backend REST call: a plain client with request interceptors
// that add headers, one re-authentication when the backend answers 401, and response
// interceptors that turn error answers into exceptions. Token requests do not pass
// through it: the authenticator posts with the plain inner client.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/task.h"
#include "services/json_readers.h"
#include "services/lw_exceptions.h"

class QNetworkAccessManager;
class QSslCertificate;
template <typename T>
class QList;

namespace lw {

class IDeviceInfoProvider;
class IUserRepository;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The most the program reads of an answer, by kind. An answer past its bound is refused as
// a transport failure, before it is read whole: the call's retry rule and failure handling
// then take it as they take a backend that cannot be reached, and the start goes on. Each
// bound is many times the largest real answer of its kind; package downloads do not pass
// here and keep their own bound, the size the catalogue announces.
namespace AnswerBounds {
// The server configuration: a few hundred bytes of YAML.
inline constexpr std::size_t serverConfiguration = std::size_t{64} << 10;
// The catalogue lists (aliases, asset variants, assets): a few hundred bytes a record, some
// ten thousand records at most.
inline constexpr std::size_t catalogue = std::size_t{32} << 20;
// What an update plan is made of (the owned aliases, the download links): as long as the
// catalogue at most.
inline constexpr std::size_t plan = std::size_t{32} << 20;
// The customer record with its groups.
inline constexpr std::size_t account = std::size_t{4} << 20;
// A token answer: a few signed tokens of some kilobytes.
inline constexpr std::size_t tokens = std::size_t{256} << 10;
// An info banner page, read for its version tag.
inline constexpr std::size_t news = std::size_t{1} << 20;
// Any other answer.
inline constexpr std::size_t standard = std::size_t{1} << 20;
}  // namespace AnswerBounds

struct HttpRequest {
    enum class Kind { plain, multipart, streamed, unknown };
    struct File {
        std::string field;
        std::string fileName;
        std::string contentType;
        std::string bytes;
        bool operator==(const File&) const = default;
    };

    Kind kind = Kind::plain;
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    std::string encoding = "utf-8";
    std::vector<std::pair<std::string, std::string>> fields;  // multipart
    std::vector<File> files;                                  // multipart
    bool persistentConnection = true;
    bool followRedirects = true;
    int maxRedirects = 5;
    // Longest answer body read (AnswerBounds).
    std::size_t maxAnswerBytes = AnswerBounds::standard;

    // Header names compare without regard to case; setting one replaces it.
    void setHeader(const std::string& name, std::string value);
    std::optional<std::string> header(const std::string& name) const;
    // The method and the address ("GET https://host/path").
    std::string toString() const;
};

struct HttpResponse {
    int statusCode = 0;
    std::string body;
    HttpHeaders headers;
    HttpRequest request;
};

// 200 to 299.
bool isSuccess(const HttpResponse& response);
bool isSuccessStatus(int statusCode);

// A copy that can be sent again: plain and multipart requests keep their content; the
// copy keeps the connection setting and all headers and follows up to 5 redirects.
// Streamed requests fail with "copying streamed requests is not supported".
HttpRequest copyRequest(const HttpRequest& request);

// A transport failure of the inner client (no HTTP answer).
class HttpClientException : public TextException {
public:
    HttpClientException(std::string message, std::string request)
        : m_message(std::move(message)), m_request(std::move(request)) {}
    const std::string& message() const { return m_message; }
    std::string toString() const override { return "ClientException: " + m_message + ", uri=" + m_request; }

private:
    std::string m_message;
    std::string m_request;
};

// The plain HTTP client: sends one request and yields the whole answer, whatever its
// status; only transport failures raise, an answer past the request's bound among them.
class IHttpClient {
public:
    virtual ~IHttpClient() = default;
    virtual Task<HttpResponse> send(HttpRequest request) = 0;
};

// The inner client on Qt Network.
class QtHttpClient : public IHttpClient {
public:
    // A request whose answer moves no byte for this long fails as a transport failure.
    // Without it a host that takes the request and never answers keeps its caller waiting
    // for good; the retried calls of the start-up then stack it three times.
    static constexpr std::chrono::milliseconds kTransferTimeout{5000};
    // Each step of reaching the host (the name lookup, the connection, the TLS handshake,
    // writing the request) must end within this, or the request fails as a transport
    // failure without waiting for the transfer time-out; how long the server then thinks
    // before it answers is the transfer time-out's to watch. A host that cannot be reached then fails an attempt
    // about as fast as a refused connection does, and the retry rule's 1 s pauses stay
    // the only waits. Qt's own lookup of a name that does not resolve sometimes never
    // answers when several requests ask for it at once; this ends that wait too.
    static constexpr std::chrono::milliseconds kReachTimeout{1500};

    explicit QtHttpClient(std::chrono::milliseconds transferTimeout = kTransferTimeout,
                          std::chrono::milliseconds reachTimeout = kReachTimeout);
    ~QtHttpClient() override;
    Task<HttpResponse> send(HttpRequest request) override;
    // Certificates trusted besides the system's (a test build's throw-away authority).
    void addCaCertificates(const QList<QSslCertificate>& certificates);

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::unique_ptr<QList<QSslCertificate>> m_extraCertificates;
    std::chrono::milliseconds m_transferTimeout;
    std::chrono::milliseconds m_reachTimeout;
};

class IRequestInterceptor {
public:
    virtual ~IRequestInterceptor() = default;
    virtual Task<HttpRequest> onRequest(HttpRequest request) = 0;
};

class IResponseInterceptor {
public:
    virtual ~IResponseInterceptor() = default;
    virtual Task<HttpResponse> onResponse(HttpResponse response) = 0;
};

// Obtains fresh tokens for a request the backend refused with 401.
class IAuthenticator {
public:
    virtual ~IAuthenticator() = default;
    // The copy of the refused request with the new bearer token, or none when the answer
    // is no 401.
    virtual Task<std::optional<HttpRequest>> authenticate(HttpRequest request, HttpResponse response) = 0;
};

class DeviceInterceptor : public IRequestInterceptor {
public:
    explicit DeviceInterceptor(std::shared_ptr<const IDeviceInfoProvider> device) : m_device(std::move(device)) {}
    Task<HttpRequest> onRequest(HttpRequest request) override;

private:
    std::shared_ptr<const IDeviceInfoProvider> m_device;
};

class TokenInterceptor : public IRequestInterceptor {
public:
    explicit TokenInterceptor(std::shared_ptr<IUserRepository> users) : m_users(std::move(users)) {}
    Task<HttpRequest> onRequest(HttpRequest request) override;

private:
    std::shared_ptr<IUserRepository> m_users;
};

class ContentTypeInterceptor : public IRequestInterceptor {
public:
    Task<HttpRequest> onRequest(HttpRequest request) override;
};

// The error body the backend sends with error answers; every member may be absent.
struct ApiErrorBody {
    std::optional<std::string> status;
    std::optional<std::string> timestamp;
    std::optional<std::string> message;
    std::optional<std::string> debugMessage;

    // A member of another kind than text fails (LWWrappedException with the object's text
    // as data).
    static ApiErrorBody fromJson(const OrderedJson& json);
    // The members that are present.
    OrderedJson toJson() const;
    // What ApiException carries: the status and the message ("null" when absent, as the
    // exception's text shows them).
    ApiError toApiError() const;
    bool operator==(const ApiErrorBody&) const = default;
};

class HttpErrorInterceptor : public IResponseInterceptor {
public:
    Task<HttpResponse> onResponse(HttpResponse response) override;
};

// What VornApi needs of the HTTP client; tests put a fake in its place.
class IRemoteClient {
public:
    virtual ~IRemoteClient() = default;
    virtual Task<HttpResponse> get(std::string url, HttpHeaders headers = {},
                                   std::size_t maxAnswerBytes = AnswerBounds::standard) = 0;
};

class HttpRemoteClient : public IRemoteClient {
public:
    HttpRemoteClient(std::shared_ptr<IHttpClient> inner, std::shared_ptr<IAuthenticator> authenticator,
                     std::vector<std::shared_ptr<IRequestInterceptor>> requestInterceptors,
                     std::vector<std::shared_ptr<IResponseInterceptor>> responseInterceptors);

    // The interceptors, the inner client and, on a 401, one re-authentication and one
    // re-send of the copy. A 401 to the copy is the answer: a backend that keeps refusing
    // fresh tokens must not make the client loop.
    Task<HttpResponse> send(HttpRequest request);

    Task<HttpResponse> get(std::string url, HttpHeaders headers = {},
                           std::size_t maxAnswerBytes = AnswerBounds::standard) override;
    Task<HttpResponse> post(std::string url, HttpHeaders headers = {}, std::string body = {});
    Task<HttpResponse> patch(std::string url, std::string body, HttpHeaders headers = {});
    Task<HttpResponse> del(std::string url, HttpHeaders headers = {});

private:
    Task<HttpResponse> sendOnce(HttpRequest request, bool mayReauthenticate);
    Task<HttpResponse> complete(HttpRequest request);

    std::shared_ptr<IHttpClient> m_inner;
    std::shared_ptr<IAuthenticator> m_authenticator;
    const std::vector<std::shared_ptr<IRequestInterceptor>> m_requestInterceptors;
    const std::vector<std::shared_ptr<IResponseInterceptor>> m_responseInterceptors;
};

}  // namespace lw
