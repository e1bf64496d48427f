#pragma once

// Bearer tokens from the identity service's token endpoint, obtained only when the
// backend refuses a request with 401: the stored refresh token first, then the stored
// password. The tokens live in the current user's database record; no expiry is kept.
// Neither tokens nor passwords are ever written to the log.

#include <memory>
#include <optional>
#include <string>

#include "backend/environment.h"
#include "backend/http_remote_client.h"
#include "backend/user.h"

namespace lw {

class KeycloakAuthenticator : public IAuthenticator {
public:
    static constexpr const char* kTokenPath = "/realms/vorn/protocol/openid-connect/token";

    KeycloakAuthenticator(std::shared_ptr<IHttpClient> inner, std::shared_ptr<IUserRepository> users,
                          std::shared_ptr<const IEnvironmentReadService> environments)
        : m_inner(std::move(inner)), m_users(std::move(users)), m_environments(std::move(environments)) {}

    Task<std::optional<HttpRequest>> authenticate(HttpRequest request, HttpResponse response) override;

private:
    Task<std::string> refreshToken();
    Task<std::optional<std::string>> refreshByRefreshToken(std::string refreshToken);
    Task<std::string> refreshByPassword(std::string password, std::string loginName);
    Task<HttpResponse> postForm(std::vector<std::pair<std::string, std::string>> fields);
    Task<std::string> storeTokens(const HttpResponse& response);

    std::shared_ptr<IHttpClient> m_inner;
    std::shared_ptr<IUserRepository> m_users;
    std::shared_ptr<const IEnvironmentReadService> m_environments;
};

// The form body of a token request, in the given order (application/x-www-form-urlencoded).
std::string encodeForm(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace lw
