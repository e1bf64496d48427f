/*
 * Checks how a request refused with 401 gets new tokens from the identity service and is handed
 * back as a copy with a new Authorization header. Each test stores a user, queues the identity
 * service's answers, starts authenticate() and flushes the time so that the task finishes; only
 * then does it look at the result, the requests sent, the stored tokens or the log. The answers
 * must be queued before the task starts. The HTTP client, user store and environments are test
 * doubles shared between the fixture and the authenticator.
 */
#include "backend/keycloak_authenticator.h"

#include <gtest/gtest.h>

#include "backend_test_support.h"
#include "test_support.h"

namespace lw::test {
namespace {

const std::string kKeycloakTokenUrl = "https://production.test/auth/realms/vorn/protocol/openid-connect/token";

class KeycloakAuthenticatorTest : public AppTest {
protected:
    // The refused answer starts as a 401, the status that asks for new tokens. A test that wants
    // another status changes it before calling authenticate().
    void SetUp() override {
        AppTest::SetUp();
        initLogger(true);
        users = std::make_shared<UserRepository>(store, factory);
        authenticator = std::make_shared<KeycloakAuthenticator>(identity, users, environments);
        refused.request.url = "https://production.test/tac/api/v1/customer";
        refused.request.setHeader("X-Device-Name", "Test Tower 3000");
        refused.statusCode = 401;
    }
    // The spaces around the name and password are deliberate: the user is stored with them, and
    // the password grant must send both trimmed. Without a refresh token the authenticator has
    // only the password to go by.
    void storeUser(std::optional<std::string> refresh) {
        User user = factory->createLoggingUser(" player@example.test ", " s3cret-pass ");
        user.accessToken = "old-access";
        user.refreshToken = std::move(refresh);
        store->create(user.id, user);
    }
    // Both arguments live in the fixture, so they outlast the task however long it waits.
    Task<std::optional<HttpRequest>> authenticate() { return authenticator->authenticate(refused.request, refused); }
    // Gives the tail of each sent body, in order of sending. It relies on grant_type and scope
    // coming last; a body without grant_type makes substr throw and fails the test.
    std::vector<std::string> grants() const {
        std::vector<std::string> found;
        for (const HttpRequest& request : identity->sent) {
            // Only non-fatal checks can be used here, as the fatal ones need a function that
            // returns nothing.
            EXPECT_EQ(request.url, kKeycloakTokenUrl);
            EXPECT_EQ(request.method, "POST");
            found.push_back(request.body.substr(request.body.find("grant_type=")));
        }
        return found;
    }
    // Drops what precedes the level of each log line: what follows the first " A " is kept, so the
    // result starts like "W: [C:KeycloakAuthenticator]". A line without that mark is kept whole.
    std::vector<std::string> lines() const {
        std::vector<std::string> found;
        for (const std::string& line : logLines()) {
            const auto at = line.find(" A ");
            found.push_back(at == std::string::npos ? line : line.substr(at + 3));
        }
        return found;
    }

    std::shared_ptr<BackendScriptedHttpClient> identity = std::make_shared<BackendScriptedHttpClient>();
    std::shared_ptr<BackendMemoryUserStore> store = std::make_shared<BackendMemoryUserStore>();
    std::shared_ptr<BackendFixedEnvironments> environments = std::make_shared<BackendFixedEnvironments>();
    // Members are initialised in the order they are declared, so environments must stay above the
    // factory that takes it.
    std::shared_ptr<UserFactory> factory = std::make_shared<UserFactory>(environments);
    std::shared_ptr<UserRepository> users;
    std::shared_ptr<KeycloakAuthenticator> authenticator;
    HttpResponse refused;
};

// These tokens differ from the stored "old-access" and "stored-refresh", so a check can tell
// whether the store was updated.
const std::string kFresh = R"({"access_token":"new-access","refresh_token":"new-refresh"})";

// A stored refresh token is tried first, and the password is used when there is none or when it is
// refused. In the third case the 400 answers the refresh grant and the 200 the password grant,
// which gives two requests in that order. Whichever grant succeeds, both new tokens are stored.
TEST_F(KeycloakAuthenticatorTest, TheGrantsFollowTheStoredRefreshTokenAndTheIdentityServicesAnswers) {
    struct Case {
        const char* name;
        std::optional<std::string> storedRefresh;
        std::vector<BackendScriptedHttpClient::Answer> answers;
        std::vector<std::string> expectedGrants;
    };
    const std::string password = "grant_type=password&scope=openid";
    const std::string refresh = "grant_type=refresh_token&scope=openid";
    const std::vector<Case> cases = {
        {"no refresh token", std::nullopt, {{200, kFresh}}, {password}},
        {"refresh token accepted", "stored-refresh", {{200, kFresh}}, {refresh}},
        {"refresh token refused",
         "stored-refresh",
         {{400, R"({"error":"invalid_grant"})"}, {200, kFresh}},
         {refresh, password}},
    };
    for (const Case& c : cases) {
        // The cases share one fixture, so users, sent requests and answers are all replaced each
        // round; otherwise grants() would also return the requests of earlier cases.
        store->users.clear();
        identity->sent.clear();
        storeUser(c.storedRefresh);
        identity->answers.assign(c.answers.begin(), c.answers.end());
        Task<std::optional<HttpRequest>> task = authenticate();
        time.flush();
        // Checked before result() is called, as the task has a result only once it is finished.
        ASSERT_TRUE(task.isDone()) << c.name;
        const std::optional<HttpRequest> copy = task.result();
        ASSERT_TRUE(copy.has_value()) << c.name;
        EXPECT_EQ(copy->header("Authorization"), "Bearer new-access") << c.name;
        // The copy must keep the headers of the refused request and not just gain the new one.
        EXPECT_EQ(copy->header("X-Device-Name"), "Test Tower 3000") << c.name;
        EXPECT_EQ(grants(), c.expectedGrants) << c.name;
        EXPECT_EQ(store->read(User::kTempId)->accessToken, "new-access") << c.name;
        EXPECT_EQ(store->read(User::kTempId)->refreshToken, "new-refresh") << c.name;
    }
    // The refresh grant carries the stored token; the password grant the trimmed credentials.
    EXPECT_EQ(identity->sent[0].body,
              "client_id=production-client&client_secret=production-secret&refresh_token=stored-refresh&"
              "grant_type=refresh_token&scope=openid");
    // The list of requests was last cleared at the start of the third case, so entry 0 is its
    // refresh grant and entry 1 its password grant. Moving that case from the end of the table
    // would break these two checks. The @ is sent as %40 because the body is form-encoded.
    EXPECT_EQ(identity->sent[1].body,
              "client_id=production-client&client_secret=production-secret&username=player%40example.test&"
              "password=s3cret-pass&grant_type=password&scope=openid");
}

// A 401 to the password grant means the credentials themselves are refused. It has its own
// exception type, and the warning must be logged exactly once.
TEST_F(KeycloakAuthenticatorTest, ARefusedPasswordForcesReLoginOnceAndStoresNothing) {
    storeUser(std::nullopt);
    identity->answers = {{401, R"({"error":"invalid_grant"})"}};
    Task<std::optional<HttpRequest>> task = authenticate();
    time.flush();
    ASSERT_TRUE(task.hasError());
    EXPECT_NE(Error(task.error()).as<InvalidUserCredentialException>(), nullptr);
    const auto all = lines();
    EXPECT_EQ(std::count(all.begin(), all.end(),
                         "W: [C:KeycloakAuthenticator] Password authentication failed – forcing re-login"),
              1);
    EXPECT_EQ(store->read(User::kTempId)->accessToken, "old-access");
}

// These failures say nothing about the credentials, so they must not surface as
// InvalidUserCredentialException. A 200 that lacks the refresh token fails as well, and its
// "only-access" must not reach the store: tokens are replaced together or not at all.
TEST_F(KeycloakAuthenticatorTest, OtherRefusalsAndIncompleteAnswersFailAndKeepTheStoredTokens) {
    struct Case {
        const char* name;
        BackendScriptedHttpClient::Answer answer;
    };
    const std::vector<Case> cases = {{"unavailable", {503, ""}},
                                     {"no refresh token", {200, R"({"access_token":"only-access"})"}},
                                     {"not json", {200, "<html/>"}},
                                     {"transport", {0, "", true}}};
    for (const Case& c : cases) {
        store->users.clear();
        storeUser(std::nullopt);
        identity->answers = {c.answer};
        Task<std::optional<HttpRequest>> task = authenticate();
        time.flush();
        ASSERT_TRUE(task.hasError()) << c.name;
        EXPECT_EQ(Error(task.error()).as<InvalidUserCredentialException>(), nullptr) << c.name;
        EXPECT_EQ(store->read(User::kTempId)->accessToken, "old-access") << c.name;
    }
    store->users.clear();
    storeUser(std::nullopt);
    identity->answers = {{503, ""}};
    Task<std::optional<HttpRequest>> task = authenticate();
    time.flush();
    EXPECT_EQ(Error(task.error()).text(), "Unable to refresh by Password");
}

// A refresh token is stored, so nothing but the 403 keeps the authenticator from using it. The
// task ends without an error and without a request to repeat, and the identity service is not
// contacted.
TEST_F(KeycloakAuthenticatorTest, AnAnswerOtherThan401NeedsNoTokens) {
    storeUser("stored-refresh");
    refused.statusCode = 403;
    Task<std::optional<HttpRequest>> task = authenticate();
    time.flush();
    EXPECT_FALSE(task.result().has_value());
    EXPECT_TRUE(identity->sent.empty());
}

// The refresh grant is refused and the password grant accepted, so one run passes through both and
// their log lines are all searched.
TEST_F(KeycloakAuthenticatorTest, TheLogOfALoginNamesTheUserButNeverItsSecrets) {
    storeUser("stored-refresh");
    identity->answers = {{400, ""}, {200, kFresh}};
    Task<std::optional<HttpRequest>> task = authenticate();
    time.flush();
    ASSERT_TRUE(task.result().has_value());
    const auto all = lines();
    EXPECT_NE(std::find(all.begin(), all.end(),
                        "I: [C:KeycloakAuthenticator] Refreshing token for user : null( player@example.test )"),
              all.end())
        << ::testing::PrintToString(all);
    for (const std::string& line : all) {
        // Covers the password, the client secret, and the tokens from before and after the login.
        // The password is given without its spaces, so it is found in trimmed and untrimmed form
        // alike.
        for (const char* secret :
             {"s3cret-pass", "stored-refresh", "new-access", "new-refresh", "old-access", "production-secret"}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

}  // namespace
}  // namespace lw::test
