/*
 * Answers a 401 by getting a new access token and handing back the request with that token
 * attached. Control runs from authenticate to refreshToken, which picks the grant; either grant
 * sends its fields through postForm and passes a successful answer to storeTokens. The stored user
 * record is the shared state: it supplies the refresh token and password, and both new tokens go
 * to it before the access token is returned.
 */
#include "backend/keycloak_authenticator.h"

#include <QByteArray>
#include <QUrl>

#include "services/ascii_text.h"
#include "services/json_document.h"
#include "services/logger.h"

namespace lw {

namespace {

// The order of the two steps matters: a literal plus is already %2B when blanks are replaced, so
// only real blanks become "+". For example "a b+c" goes through "a b%2Bc" to "a+b%2Bc".
std::string formComponent(const std::string& text) {
    // Blanks become "+", as HTML forms encode them; everything but the unreserved
    // characters is percent-encoded.
    const QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(text), QByteArray(" ")).replace(' ', '+');
    return encoded.toStdString();
}

}  // namespace

// Names and values are encoded before joining, so an "&" inside a value cannot split a field: {a,
// 1}, {b, x&y} gives a=1&b=x%26y.
std::string encodeForm(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        body += (body.empty() ? "" : "&") + formComponent(name) + "=" + formComponent(value);
    }
    return body;
}

Task<std::optional<HttpRequest>> KeycloakAuthenticator::authenticate(HttpRequest request, HttpResponse response) {
    if (response.statusCode != 401) {
        co_return std::nullopt;
    }
    std::string token;
    try {
        token = co_await refreshToken();
    } catch (const InvalidUserCredentialException&) {
        Logger::instance().at(*this).level(Level::warning).log("Password authentication failed – forcing re-login");
        throw;
    }
    request.setHeader("Authorization", "Bearer " + token);
    co_return copyRequest(request);
}

Task<std::string> KeycloakAuthenticator::refreshToken() {
    const User user = co_await m_users->getCurrentUser();
    Logger::instance()
        .at(*this)
        .level(Level::info)
        .log("Refreshing token for user : " + user.userName.value_or("null") + "(" + user.email + ")");
    if (user.refreshToken) {
        // Only a non-success status falls through to the password; an exception from sending or
        // from storeTokens leaves this method at once.
        std::optional<std::string> token = co_await refreshByRefreshToken(*user.refreshToken);
        if (token) {
            co_return std::move(*token);
        }
    }
    // Anonymous users sign in by user name, all others by email; a missing user name becomes an
    // empty login name.
    const std::string loginName = user.isAnonymous ? user.userName.value_or("") : user.email;
    std::string token = co_await refreshByPassword(user.password, loginName);
    co_return token;
}

Task<HttpResponse> KeycloakAuthenticator::postForm(std::vector<std::pair<std::string, std::string>> fields) {
    // Read anew for each token request, so it goes to the environment selected at that moment.
    const EnvironmentModel environment = m_environments->getSelectedEnvironment().model;
    std::vector<std::pair<std::string, std::string>> form;
    form.emplace_back("client_id", environment.clientId);
    form.emplace_back("client_secret", environment.clientSecret);
    form.insert(form.end(), fields.begin(), fields.end());
    HttpRequest request;
    request.method = "POST";
    request.url = environment.vornAuthUrl + kTokenPath;
    request.setHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    request.body = encodeForm(form);
    request.maxAnswerBytes = AnswerBounds::tokens;
    HttpResponse response = co_await m_inner->send(std::move(request));
    co_return response;
}

// The response is taken by reference across a suspension, so the caller must keep it alive until
// this task ends; both callers hold it in their own frame.
Task<std::string> KeycloakAuthenticator::storeTokens(const HttpResponse& response) {
    const OrderedJson body = parseJsonDocument(response.body);
    std::string accessToken = getJsonField<std::string>(body, "access_token", "token");
    std::string refreshToken = getJsonField<std::string>(body, "refresh_token", "token");
    co_await m_users->updateCurrentUserToken(accessToken, std::move(refreshToken));
    co_return accessToken;
}

Task<std::optional<std::string>> KeycloakAuthenticator::refreshByRefreshToken(std::string refreshToken) {
    std::vector<std::pair<std::string, std::string>> fields;
    fields.emplace_back("refresh_token", std::move(refreshToken));
    fields.emplace_back("grant_type", "refresh_token");
    fields.emplace_back("scope", "openid");
    const HttpResponse response = co_await postForm(std::move(fields));
    if (!isSuccess(response)) {
        co_return std::nullopt;
    }
    std::string token = co_await storeTokens(response);
    co_return token;
}

Task<std::string> KeycloakAuthenticator::refreshByPassword(std::string password, std::string loginName) {
    std::vector<std::pair<std::string, std::string>> fields;
    fields.emplace_back("username", asciiTrimmed(loginName));
    fields.emplace_back("password", asciiTrimmed(password));
    fields.emplace_back("grant_type", "password");
    fields.emplace_back("scope", "openid");
    const HttpResponse response = co_await postForm(std::move(fields));
    if (isSuccess(response)) {
        std::string token = co_await storeTokens(response);
        co_return token;
    }
    // Only 401 counts as refused credentials, which authenticate logs and rethrows; a 500, for
    // instance, ends in the general LWException below.
    if (response.statusCode == 401) {
        throw InvalidUserCredentialException(response.request.toString());
    }
    throw LWException("Unable to refresh by Password");
}

}  // namespace lw
