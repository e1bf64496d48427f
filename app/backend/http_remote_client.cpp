#include "backend/http_remote_client.h"

#include <algorithm>
#include <cctype>

#include <QByteArray>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include "backend/user.h"
#include "services/ascii_text.h"
#include "services/device_info.h"
#include "services/json_document.h"
#include "services/stack_trace.h"

namespace lw {

namespace {

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiToLower(static_cast<unsigned char>(x)) == asciiToLower(static_cast<unsigned char>(y));
           });
}

QByteArray bytes(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (reply->isRunning()) {
            reply->abort();
        }
        reply->deleteLater();
    }
};

}  // namespace

void HttpRequest::setHeader(const std::string& name, std::string value) {
    for (auto& [existing, existingValue] : headers) {
        if (sameName(existing, name)) {
            existingValue = std::move(value);
            return;
        }
    }
    headers.emplace_back(name, std::move(value));
}

std::optional<std::string> HttpRequest::header(const std::string& name) const {
    for (const auto& [existing, value] : headers) {
        if (sameName(existing, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::string HttpRequest::toString() const { return method + " " + url; }

bool isSuccessStatus(int statusCode) { return statusCode / 100 == 2; }

bool isSuccess(const HttpResponse& response) { return isSuccessStatus(response.statusCode); }

HttpRequest copyRequest(const HttpRequest& request) {
    HttpRequest copy;
    switch (request.kind) {
        case HttpRequest::Kind::plain:
            copy.kind = HttpRequest::Kind::plain;
            copy.encoding = request.encoding;
            copy.body = request.body;
            break;
        case HttpRequest::Kind::multipart:
            copy.kind = HttpRequest::Kind::multipart;
            copy.fields = request.fields;
            copy.files = request.files;
            break;
        case HttpRequest::Kind::streamed: throw LWException("copying streamed requests is not supported");
        default: throw LWException("request type is unknown, cannot copy");
    }
    copy.method = request.method;
    copy.url = request.url;
    copy.persistentConnection = request.persistentConnection;
    copy.followRedirects = true;
    copy.maxRedirects = 5;
    copy.headers = request.headers;
    copy.maxAnswerBytes = request.maxAnswerBytes;
    return copy;
}

QtHttpClient::QtHttpClient(std::chrono::milliseconds transferTimeout, std::chrono::milliseconds reachTimeout)
    : m_manager(std::make_unique<QNetworkAccessManager>()),
      m_extraCertificates(std::make_unique<QList<QSslCertificate>>()),
      m_transferTimeout(transferTimeout),
      m_reachTimeout(reachTimeout) {
    m_manager->setTransferTimeout(static_cast<int>(transferTimeout.count()));
}

QtHttpClient::~QtHttpClient() = default;

void QtHttpClient::addCaCertificates(const QList<QSslCertificate>& certificates) {
    m_extraCertificates->append(certificates);
}

Task<HttpResponse> QtHttpClient::send(HttpRequest request) {
    QNetworkRequest qtRequest(QUrl(QString::fromStdString(request.url)));
    for (const auto& [name, value] : request.headers) {
        qtRequest.setRawHeader(bytes(name), bytes(value));
    }
    qtRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, request.followRedirects
                                                                         ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                                         : QNetworkRequest::ManualRedirectPolicy);
    qtRequest.setMaximumRedirectsAllowed(request.maxRedirects);
    if (!request.persistentConnection) {
        qtRequest.setRawHeader("Connection", "close");
    }
    // Qt unpacks compressed answers and gives up on those that unpack far past their packed
    // size once they pass a threshold of its own. The bound below counts the unpacked bytes as
    // they are read; Qt's check only starts well past it, so an answer of a kind that packs
    // well is refused by its bound, with its clear report, and Qt still caps what it unpacks
    // ahead of the reader.
    qtRequest.setDecompressedSafetyCheckThreshold(static_cast<qint64>(2 * request.maxAnswerBytes));
    if (!m_extraCertificates->isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(*m_extraCertificates);
        qtRequest.setSslConfiguration(ssl);
    }

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply;
    if (request.kind == HttpRequest::Kind::multipart) {
        auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto& [name, value] : request.fields) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QString::fromStdString("form-data; name=\"" + name + "\""));
            part.setBody(bytes(value));
            multiPart->append(part);
        }
        for (const HttpRequest::File& file : request.files) {
            QHttpPart part;
            part.setHeader(
                QNetworkRequest::ContentDispositionHeader,
                QString::fromStdString("form-data; name=\"" + file.field + "\"; filename=\"" + file.fileName + "\""));
            part.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromStdString(file.contentType));
            part.setBody(bytes(file.bytes));
            multiPart->append(part);
        }
        reply.reset(m_manager->sendCustomRequest(qtRequest, bytes(request.method), multiPart));
        multiPart->setParent(reply.get());
    } else if (request.body.empty()) {
        // Without a body to upload: Qt then tells when the request is written (it does not
        // for an upload of nothing), which ends the reach time-out below.
        reply.reset(m_manager->sendCustomRequest(qtRequest, bytes(request.method)));
    } else {
        reply.reset(m_manager->sendCustomRequest(qtRequest, bytes(request.method), bytes(request.body)));
    }

    // Runs from the start and again when the connection starts; a finished TLS handshake or
    // the request being written ends it, and from then on the transfer time-out watches the
    // answer, so a server that thinks a while before it answers is not taken for unreachable.
    // Once the request is out nothing starts it again: a later connection of the same
    // manager for another request is not this request's reach.
    QTimer reach;
    reach.setSingleShot(true);
    reach.setInterval(m_reachTimeout);
    bool unreached = false;
    bool sent = false;
    QNetworkReply* watched = reply.get();
    QObject::connect(&reach, &QTimer::timeout, watched, [watched, &unreached] {
        unreached = true;
        watched->abort();
    });
    const auto reached = [&reach, &sent] {
        sent = true;
        reach.stop();
    };
    QObject::connect(watched, &QNetworkReply::socketStartedConnecting, &reach, [&reach, &sent] {
        if (!sent) reach.start();
    });
    QObject::connect(watched, &QNetworkReply::encrypted, &reach, reached);
    QObject::connect(watched, &QNetworkReply::requestSent, &reach, reached);
    QObject::connect(watched, &QNetworkReply::metaDataChanged, &reach, reached);
    QObject::connect(watched, &QNetworkReply::uploadProgress, &reach, [reached](qint64 done, qint64 total) {
        if (done > 0 && done == total) reached();
    });

    // The body is taken as it comes, never past the request's bound: Qt keeps only a small
    // buffer of its own, and an answer that announces or brings more is aborted at once. What
    // counts is what is read, the unpacked bytes; a packed answer's length is not its size.
    const std::size_t bound = request.maxAnswerBytes;
    QByteArray body;
    bool tooLarge = false;
    watched->setReadBufferSize(64 * 1024);
    const auto take = [watched, &body, &tooLarge, bound] {
        while (!tooLarge && watched->bytesAvailable() > 0) {
            const qint64 room = static_cast<qint64>(bound) + 1 - body.size();
            body += watched->read(std::min<qint64>(room, 64 * 1024));
            if (static_cast<std::size_t>(body.size()) > bound) {
                tooLarge = true;
                body.clear();
                watched->abort();
            }
        }
    };
    QObject::connect(watched, &QNetworkReply::readyRead, &reach, take);
    QObject::connect(watched, &QNetworkReply::metaDataChanged, &reach, [watched, &tooLarge, bound] {
        bool known = false;
        const qlonglong announced = watched->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > 0 && static_cast<unsigned long long>(announced) > bound && !tooLarge) {
            tooLarge = true;
            watched->abort();
        }
    });

    auto finished = nextSignal(reply.get(), &QNetworkReply::finished);
    if (!reply->isFinished()) {
        reach.start();
        co_await finished;
    }
    reach.stop();
    take();
    if (tooLarge) {
        throw HttpClientException("Answer larger than " + std::to_string(bound) + " bytes, not read", request.url);
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (unreached) {
            throw HttpClientException("Host not reached within " + std::to_string(m_reachTimeout.count()) + " ms",
                                      request.url);
        }
        if (reply->error() == QNetworkReply::OperationCanceledError) {
            throw HttpClientException("No answer within " + std::to_string(m_transferTimeout.count()) + " ms",
                                      request.url);
        }
        throw HttpClientException(reply->errorString().toStdString(), request.url);
    }
    // The head came but the body broke off (the connection dropped, the answer stopped
    // moving, or it could not be unpacked): a part of the body must not pass for the whole
    // answer. Only an error status brings errors of its own, from the content range on, and
    // with them its whole body; Qt reports an unpacking failure in that range too, so under
    // any other status every error is a broken answer.
    const QNetworkReply::NetworkError broken = reply->error();
    const bool statusOwn = status.toInt() >= 400 && broken >= QNetworkReply::ContentAccessDenied;
    if (broken != QNetworkReply::NoError && !statusOwn) {
        const std::string why = broken == QNetworkReply::OperationCanceledError
                                    ? "no byte for " + std::to_string(m_transferTimeout.count()) + " ms"
                                    : reply->errorString().toStdString();
        throw HttpClientException("Answer cut off (" + why + ")", request.url);
    }
    HttpResponse response;
    response.statusCode = status.toInt();
    response.body.assign(body.constData(), static_cast<std::size_t>(body.size()));
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        response.headers.emplace_back(name.toStdString(), value.toStdString());
    }
    response.request = std::move(request);
    co_return response;
}

Task<HttpRequest> DeviceInterceptor::onRequest(HttpRequest request) {
    request.setHeader("X-Device-Name", m_device->deviceModel());
    request.setHeader("X-Device-Identifier", m_device->deviceId());
    co_return request;
}

Task<HttpRequest> TokenInterceptor::onRequest(HttpRequest request) {
    const User user = co_await m_users->getCurrentUser();
    if (user.accessToken) {
        request.setHeader("Authorization", "Bearer " + *user.accessToken);
    }
    co_return request;
}

Task<HttpRequest> ContentTypeInterceptor::onRequest(HttpRequest request) {
    request.setHeader("Content-Type", "application/json");
    co_return request;
}

ApiErrorBody ApiErrorBody::fromJson(const OrderedJson& json) {
    constexpr const char* block = "ApiError";
    try {
        ApiErrorBody error;
        error.status = getJsonOptionalField<std::string>(json, "status", block);
        error.timestamp = getJsonOptionalField<std::string>(json, "timestamp", block);
        error.message = getJsonOptionalField<std::string>(json, "message", block);
        error.debugMessage = getJsonOptionalField<std::string>(json, "debugMessage", block);
        return error;
    } catch (...) {
        throw LWWrappedException(Error(std::current_exception()), StackTrace::current(), {}, json.dump());
    }
}

OrderedJson ApiErrorBody::toJson() const {
    OrderedJson json = OrderedJson::object();
    for (const auto& [key, value] : {std::pair{"status", &status}, std::pair{"timestamp", &timestamp},
                                     std::pair{"message", &message}, std::pair{"debugMessage", &debugMessage}}) {
        if (*value) {
            json[key] = **value;
        }
    }
    return json;
}

ApiError ApiErrorBody::toApiError() const { return ApiError{status.value_or("null"), message.value_or("null")}; }

Task<HttpResponse> HttpErrorInterceptor::onResponse(HttpResponse response) {
    if (isSuccess(response)) {
        co_return response;
    }
    std::optional<ApiErrorBody> error;
    try {
        const OrderedJson body = parseJsonDocument(response.body);
        if (body.is_object()) {
            error = ApiErrorBody::fromJson(body);
        }
    } catch (const std::exception&) {
        // Not a readable error body: the plain HTTP failure below.
    }
    if (!error) {
        throw HttpException(response.statusCode, response.request.toString());
    }
    if (response.statusCode == 404) {
        co_return response;
    }
    throw ApiException(error->toApiError(), response.statusCode, response.request.toString());
}

HttpRemoteClient::HttpRemoteClient(std::shared_ptr<IHttpClient> inner, std::shared_ptr<IAuthenticator> authenticator,
                                   std::vector<std::shared_ptr<IRequestInterceptor>> requestInterceptors,
                                   std::vector<std::shared_ptr<IResponseInterceptor>> responseInterceptors)
    : m_inner(std::move(inner)),
      m_authenticator(std::move(authenticator)),
      m_requestInterceptors(std::move(requestInterceptors)),
      m_responseInterceptors(std::move(responseInterceptors)) {}

Task<HttpResponse> HttpRemoteClient::send(HttpRequest request) { return sendOnce(std::move(request), true); }

Task<HttpResponse> HttpRemoteClient::sendOnce(HttpRequest request, bool mayReauthenticate) {
    for (const auto& interceptor : m_requestInterceptors) {
        request = co_await interceptor->onRequest(std::move(request));
    }
    HttpRequest sent = request;
    HttpResponse response = co_await m_inner->send(std::move(sent));
    if (response.statusCode != 401 || !mayReauthenticate) {
        co_return response;
    }
    std::optional<HttpRequest> retry = co_await m_authenticator->authenticate(request, response);
    if (!retry) {
        co_return response;
    }
    HttpResponse retried = co_await sendOnce(std::move(*retry), false);
    co_return retried;
}

Task<HttpResponse> HttpRemoteClient::complete(HttpRequest request) {
    HttpResponse response = co_await send(std::move(request));
    for (const auto& interceptor : m_responseInterceptors) {
        response = co_await interceptor->onResponse(std::move(response));
    }
    co_return response;
}

Task<HttpResponse> HttpRemoteClient::get(std::string url, HttpHeaders headers, std::size_t maxAnswerBytes) {
    HttpRequest request;
    request.method = "GET";
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.maxAnswerBytes = maxAnswerBytes;
    return complete(std::move(request));
}

Task<HttpResponse> HttpRemoteClient::post(std::string url, HttpHeaders headers, std::string body) {
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.body = std::move(body);
    return complete(std::move(request));
}

Task<HttpResponse> HttpRemoteClient::patch(std::string url, std::string body, HttpHeaders headers) {
    HttpRequest request;
    request.method = "PATCH";
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.body = std::move(body);
    return complete(std::move(request));
}

Task<HttpResponse> HttpRemoteClient::del(std::string url, HttpHeaders headers) {
    HttpRequest request;
    request.method = "DELETE";
    request.url = std::move(url);
    request.headers = std::move(headers);
    return complete(std::move(request));
}

}  // namespace lw
