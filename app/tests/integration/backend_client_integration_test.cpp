// The backend client against the stand-in backend on loopback: real HTTP(S) through Qt
// Network, tokens from its identity endpoint, faults it injects. Network waits are real;
// the retry pauses run in virtual time, advanced only while no request is in flight.

#include <gtest/gtest.h>

#include <QFile>
#include <QSslCertificate>

#include "backend/keycloak_authenticator.h"
#include "backend/lw_server_config.h"
#include "backend/vorn_api.h"
#include "backend_stand_in.h"
#include "backend_test_support.h"
#include "test_support.h"

namespace lw::test {
namespace {

// The plain client, counting what is in flight and when each request left (virtual time).
class BackendCountingClient : public IHttpClient {
public:
    explicit BackendCountingClient(std::shared_ptr<QtHttpClient> inner) : m_inner(std::move(inner)) {}
    Task<HttpResponse> send(HttpRequest request) override {
        sentAt.push_back(timeSource().now());
        ++inFlight;
        struct Done {
            int& count;
            ~Done() { --count; }
        } done{inFlight};
        HttpResponse response = co_await m_inner->send(std::move(request));
        co_return response;
    }
    int inFlight = 0;
    std::vector<SteadyTime> sentAt;

private:
    std::shared_ptr<QtHttpClient> m_inner;
};

// Settings that name one host for every key: the stand-in's TLS host.
class OneHost : public ILWSIH {
public:
    explicit OneHost(std::string host) : m_host(std::move(host)) {}
    Task<std::string> get(LWSIKey key) const override { co_return getSync(key); }
    std::string getSync(LWSIKey) const override { return m_host; }

private:
    std::string m_host;
};

class BackendClientIntegration : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        auto found = BackendStandIn::fromEnvironment();
        if (!found) {
            GTEST_SKIP() << "LW_BACKEND_STAND_IN is not set: run through CTest with the lw_backend fixture";
        }
        standIn.emplace(*found);
        standIn->reset();
        initLogger(true);
        Util::setConnectivityMonitor(connectivity);

        auto qt = std::make_shared<QtHttpClient>();
        if (!standIn->caFile().empty()) {
            QFile ca(QString::fromStdString(standIn->caFile()));
            ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
            qt->addCaCertificates(QSslCertificate::fromData(ca.readAll(), QSsl::Pem));
        }
        plain = std::make_shared<BackendCountingClient>(qt);

        const BackendStandInAccount anonymous = standIn->anonymousAccount();
        environments->production.clientId = standIn->clientId();
        environments->production.clientSecret = standIn->clientSecret();
        environments->production.anonymousUserName = anonymous.username;
        environments->production.anonymousUserPassword = anonymous.password;
        environments->production.vornTacUrl = standIn->httpBase();
        environments->production.vornAuthUrl = standIn->httpBase();

        users = std::make_shared<UserRepository>(store, factory);
        auto authenticator = std::make_shared<KeycloakAuthenticator>(plain, users, environments);
        client = std::make_shared<HttpRemoteClient>(
            plain, authenticator,
            std::vector<std::shared_ptr<IRequestInterceptor>>{std::make_shared<DeviceInterceptor>(device),
                                                              std::make_shared<TokenInterceptor>(users),
                                                              std::make_shared<ContentTypeInterceptor>()},
            std::vector<std::shared_ptr<IResponseInterceptor>>{std::make_shared<HttpErrorInterceptor>()});
        api = std::make_shared<VornApi>(client, environments);
    }
    void TearDown() override {
        Util::setConnectivityMonitor(nullptr);
        if (standIn) {
            standIn->reset();
        }
        AppTest::TearDown();
    }

    // Runs the task to its end: real network events, and virtual time moved on in 100 ms
    // steps only while nothing is in flight and a pause is pending.
    template <class T>
    Task<T> drive(Task<T> task) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!task.isDone() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            Dispatcher::instance().runPending();
            time.flush();
            if (!task.isDone() && plain->inFlight == 0 && time.pendingTimers() > 0) {
                time.advance(std::chrono::milliseconds(100));
            } else if (!task.isDone()) {
                waitForEvents();
            }
        }
        EXPECT_TRUE(task.isDone());
        return task;
    }

    void logIn(const BackendStandInAccount& account) {
        User user = factory->createLoggingUser(account.email, account.password);
        user.id = account.id;
        user.userName = account.username;
        store->create(user.id, user);
    }
    // A fresh stand-in and no stored user; unless the fault to come lies on the token road
    // itself, a signed-in account that already holds its token, so the fault meets the call
    // it is meant for.
    void startAfreshBefore(const std::string& faultPath) {
        standIn->reset();
        store->users.clear();
        if (faultPath != KeycloakAuthenticator::kTokenPath) {
            logIn(standIn->account("gm_bob"));
            drive(client->get(standIn->httpBase() + "/api/v1/customer")).result();
        }
    }
    // The server configuration's provider, initialised, looking it up at the stand-in's TLS host.
    std::shared_ptr<LWServerConfigProvider> serverConfigAtTheStandIn() {
        auto provider = std::make_shared<LWServerConfigProvider>(EnvironmentKey::production,
                                                                 std::make_shared<OneHost>(standIn->assetHost()));
        drive(provider->init()).result();
        return provider;
    }
    std::vector<std::string> grants() const {
        std::vector<std::string> found;
        for (const BackendStandInRequest& request : standIn->requests().to(KeycloakAuthenticator::kTokenPath)) {
            for (const auto& [name, value] : request.form()) {
                if (name == "grant_type") {
                    found.push_back(value + ":" + std::to_string(request.status));
                }
            }
        }
        return found;
    }

    std::optional<BackendStandIn> standIn;
    std::shared_ptr<BackendConnectivity> connectivity = std::make_shared<BackendConnectivity>();
    std::shared_ptr<BackendCountingClient> plain;
    std::shared_ptr<BackendMemoryUserStore> store = std::make_shared<BackendMemoryUserStore>();
    std::shared_ptr<BackendFixedEnvironments> environments = std::make_shared<BackendFixedEnvironments>();
    std::shared_ptr<UserFactory> factory = std::make_shared<UserFactory>(environments);
    std::shared_ptr<const IDeviceInfoProvider> device = std::make_shared<BackendDevice>();
    std::shared_ptr<UserRepository> users;
    std::shared_ptr<HttpRemoteClient> client;
    std::shared_ptr<VornApi> api;
};

TEST_F(BackendClientIntegration, AFreshInstallationSignsInAnonymouslyAndSendsTheDeviceHeaders) {
    Task<std::vector<AliasModel>> task = drive(api->getVornAliases());
    EXPECT_FALSE(task.result().empty());

    const auto aliases = standIn->requests().to("/api/v1/aliases");
    ASSERT_EQ(aliases.size(), 2u);
    EXPECT_EQ(aliases[0].status, 401);
    EXPECT_FALSE(aliases[0].header("Authorization").has_value());
    EXPECT_EQ(aliases[1].status, 200);
    const std::string access = *store->read(User::kAnonymousId)->accessToken;
    EXPECT_EQ(aliases[1].header("Authorization"), "Bearer " + access);
    for (const BackendStandInRequest& request : aliases) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("X-Device-Name"), "Test Tower 3000");
        EXPECT_EQ(request.header("X-Device-Identifier"), "device-0042");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
    const auto tokens = standIn->requests().to(KeycloakAuthenticator::kTokenPath);
    ASSERT_EQ(tokens.size(), 1u);
    const auto form = tokens[0].form();
    EXPECT_EQ(form,
              (std::vector<std::pair<std::string, std::string>>{{"client_id", standIn->clientId()},
                                                                {"client_secret", standIn->clientSecret()},
                                                                {"username", standIn->anonymousAccount().username},
                                                                {"password", standIn->anonymousAccount().password},
                                                                {"grant_type", "password"},
                                                                {"scope", "openid"}}));
}

TEST_F(BackendClientIntegration, ExpiredTokensAreRefreshedThenReplacedByThePasswordGrant) {
    logIn(standIn->account("gm_alice"));
    drive(api->getOwnedAliases()).result();
    EXPECT_EQ(grants(), std::vector<std::string>{"password:200"});

    standIn->clearRequests();
    standIn->expireTokens("gm_alice");
    drive(api->getOwnedAliases()).result();
    EXPECT_EQ(grants(), std::vector<std::string>{"refresh_token:200"});

    standIn->clearRequests();
    standIn->expireTokens("gm_alice", true);
    drive(api->getOwnedAliases()).result();
    EXPECT_EQ(grants(), (std::vector<std::string>{"refresh_token:400", "password:200"}));
    const auto owned = standIn->requests().to("/api/v1/customer/ownedAliases");
    ASSERT_EQ(owned.size(), 2u);
    EXPECT_EQ(owned[1].header("Authorization"), "Bearer " + *store->read(standIn->account("gm_alice").id)->accessToken);
}

TEST_F(BackendClientIntegration, ARefusedPasswordReachesTheCallerAfterOneAttempt) {
    BackendStandInAccount alice = standIn->account("gm_alice");
    alice.password = "not-her-password";
    logIn(alice);
    Task<std::vector<AliasModel>> task = drive(api->getOwnedAliases());
    EXPECT_NE(Error(task.error()).as<InvalidUserCredentialException>(), nullptr);
    EXPECT_EQ(standIn->requests().to("/api/v1/customer/ownedAliases").size(), 1u);
    EXPECT_EQ(grants(), std::vector<std::string>{"password:401"});
}

TEST_F(BackendClientIntegration, AFailingEndpointIsTriedThreeTimesOneSecondApart) {
    logIn(standIn->account("gm_bob"));
    BackendStandInFault fault;
    fault.path = "/api/v1/assets";
    fault.status = 500;
    fault.body = R"({"status":"INTERNAL_SERVER_ERROR","message":"injected"})";
    fault.count = -1;
    standIn->injectFault(fault);
    const SteadyTime start = time.now();
    Task<std::vector<VornAssetReceived>> task = drive(api->getVornAssets());
    const Error error(task.error());
    ASSERT_NE(error.as<LWNetworkException>(), nullptr) << error.text();
    const auto* givingUp = error.as<LWNetworkException>()->error().as<LWWrappedException>();
    ASSERT_NE(givingUp, nullptr);
    EXPECT_EQ(givingUp->message(), "Action failed multiple times Giving up.");
    EXPECT_NE(givingUp->error().as<ApiException>(), nullptr);

    std::vector<Microseconds> offsets;
    for (const SteadyTime& at : plain->sentAt) {
        offsets.push_back(std::chrono::duration_cast<Microseconds>(at - start));
    }
    // The first attempt also fetches the tokens (401, password grant) at the same moment.
    const auto assets = standIn->requests().to("/api/v1/assets");
    ASSERT_EQ(std::count_if(assets.begin(), assets.end(), [](const auto& r) { return r.status == 500; }), 3);
    EXPECT_EQ(offsets.back(), std::chrono::seconds(2));
    EXPECT_EQ(time.now() - start, std::chrono::seconds(3));
}

// A backend that takes longer than the client's bound for reaching it before it starts its
// answer, over plain HTTP as over HTTPS: the host was reached once the request went out,
// and the answer is waited for.
TEST_F(BackendClientIntegration, ABackendThatThinksPastTheReachBoundIsWaitedFor) {
    std::vector<std::string> bases = {standIn->httpBase()};
    if (!standIn->httpsBase().empty()) {
        bases.push_back(standIn->httpsBase());
    }
    for (const std::string& base : bases) {
        SCOPED_TRACE(base);
        standIn->reset();
        BackendStandInFault fault;
        fault.path = "/api/v1/customer";
        fault.status = 200;
        fault.body = R"({"late":true})";
        fault.delayMs = static_cast<int>(QtHttpClient::kReachTimeout.count()) + 1000;
        standIn->injectFault(fault);
        HttpRequest request;
        request.url = base + "/api/v1/customer";
        Task<HttpResponse> task = drive(plain->send(request));
        ASSERT_FALSE(task.hasError()) << Error(task.error()).text();
        const HttpResponse response = task.result();
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(response.body, R"({"late":true})");
    }
}

TEST_F(BackendClientIntegration, OfflineSendsNothing) {
    connectivity->online = false;
    Task<std::vector<AssetVariantDownloadLink>> task = drive(api->getAvailableAssetVariantDownloadLinks());
    const Error error(task.error());
    ASSERT_NE(error.as<LWNetworkException>(), nullptr);
    EXPECT_NE(error.as<LWNetworkException>()->error().as<LWNoInternetException>(), nullptr);
    EXPECT_TRUE(standIn->requests().requests.empty());
}

TEST_F(BackendClientIntegration, A404WithAJsonObjectPassesTheClientAndTheCustomerCallTriesOnce) {
    logIn(standIn->account("gm_bob"));
    drive(api->getCustomerDetail()).result();
    standIn->clearRequests();

    BackendStandInFault notFound;
    notFound.path = "/api/v1/customer";
    notFound.status = 404;
    notFound.body = R"({"status":"NOT_FOUND","message":"no such customer"})";
    notFound.count = 2;
    standIn->injectFault(notFound);
    const HttpResponse response = drive(client->get(standIn->httpBase() + "/api/v1/customer")).result();
    EXPECT_EQ(response.statusCode, 404);
    // Read as a customer record the body fails; the customer call does not retry.
    Task<CustomerDetailDto> customer = drive(api->getCustomerDetail());
    EXPECT_NE(Error(customer.error()).as<LWNetworkException>(), nullptr);
    EXPECT_EQ(standIn->requests().to("/api/v1/customer").size(), 2u);

    standIn->clearRequests();
    BackendStandInFault failing = notFound;
    failing.status = 503;
    failing.body = R"({"status":"UNAVAILABLE","message":"down"})";
    failing.count = -1;
    standIn->injectFault(failing);
    Task<CustomerDetailDto> unavailable = drive(api->getCustomerDetail());
    const auto* api503 = Error(unavailable.error()).as<ApiException>();
    ASSERT_NE(api503, nullptr);
    EXPECT_EQ(api503->responseCode(), 503);
    EXPECT_EQ(standIn->requests().to("/api/v1/customer").size(), 1u);
}

TEST_F(BackendClientIntegration, ABackendThatKeepsAnswering401GetsOneReauthenticationPerRequest) {
    logIn(standIn->account("gm_bob"));
    BackendStandInFault refused;
    refused.path = "/api/v1/customer";
    refused.status = 401;
    refused.body = R"({"status":"UNAUTHORIZED","message":"refused"})";
    refused.count = -1;
    standIn->injectFault(refused);
    Task<CustomerDetailDto> task = drive(api->getCustomerDetail());
    const auto* http = Error(task.error()).as<HttpException>();
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->responseCode(), 401);
    EXPECT_EQ(standIn->requests().to("/api/v1/customer").size(), 2u);
    EXPECT_EQ(grants().size(), 1u);
}

// The catalogue is read with three calls at once; on a fresh installation each meets its
// own 401 and runs its own token request, and all three still get their lists.
TEST_F(BackendClientIntegration, ThreeCallsInParallelEachReauthenticateAndSucceed) {
    Task<std::vector<AliasModel>> aliases = api->getVornAliases();
    Task<std::vector<VornAssetVariantReceived>> variants = api->getVornAssetVariants();
    Task<std::vector<VornAssetReceived>> assets = api->getVornAssets();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(aliases.isDone() && variants.isDone() && assets.isDone()) && std::chrono::steady_clock::now() < deadline) {
        waitForEvents();
        Dispatcher::instance().runPending();
        time.flush();
    }
    EXPECT_FALSE(aliases.result().empty());
    EXPECT_FALSE(variants.result().empty());
    EXPECT_FALSE(assets.result().empty());
    const BackendStandInLog log = standIn->requests();
    EXPECT_EQ(log.to(KeycloakAuthenticator::kTokenPath).size(), 3u);
    for (const char* path : {"/api/v1/aliases", "/api/v1/assetVariants", "/api/v1/assets"}) {
        const auto requests = log.to(path);
        ASSERT_EQ(requests.size(), 2u) << path;
        EXPECT_EQ(requests[0].status, 401) << path;
        EXPECT_EQ(requests[1].status, 200) << path;
    }
    EXPECT_EQ(store->users.size(), 1u);
}

// Lists and objects nested far beyond any answer the backend gives: read as it comes, such an
// answer overflowed the stack where it was copied or written out. Each is refused before it is
// parsed, with the reason, and nothing else goes wrong.
TEST_F(BackendClientIntegration, AnswersNestedTooDeepFailWithAClearError) {
    const auto nestedDocument = [](const std::string& open, const std::string& close) {
        std::string text;
        for (int i = 0; i < 17000; ++i) text += open;
        text += "1";
        for (int i = 0; i < 17000; ++i) text += close;
        return text;
    };
    const std::string deepList = nestedDocument("[", "]");
    const std::string deepObject = nestedDocument(R"({"message":)", "}");
    const std::string nestingText = "lists and objects nest deeper than 512 levels";
    struct Case {
        const char* name;
        const char* path;
        int status;
        const std::string& body;
        std::function<Task<void>()> call;
        // Empty: the error names the nesting; else the failure the answer must end in.
        std::function<void(const Error&)> check;
    };
    const auto aliases = [&]() -> Task<void> { co_await api->getVornAliases(); };
    const auto customer = [&]() -> Task<void> { co_await api->getCustomerDetail(); };
    const std::vector<Case> cases = {
        {"alias list", "/api/v1/aliases", 200, deepObject, aliases, {}},
        {"customer", "/api/v1/customer", 200, deepObject, customer, {}},
        {"token", KeycloakAuthenticator::kTokenPath, 200, deepObject, customer, {}},
        // An error body that cannot be read leaves the plain HTTP failure.
        {"error body", "/api/v1/customer", 500, deepObject, customer,
         [](const Error& error) {
             const auto* http = error.as<HttpException>();
             ASSERT_NE(http, nullptr) << error.text().substr(0, 300);
             EXPECT_EQ(http->responseCode(), 500);
         }},
        {"error body list", "/api/v1/customer", 500, deepList, customer,
         [](const Error& error) { EXPECT_NE(error.as<HttpException>(), nullptr) << error.text().substr(0, 300); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshBefore(c.path);
        BackendStandInFault fault;
        fault.path = c.path;
        fault.status = c.status;
        fault.body = c.body;
        fault.count = -1;
        standIn->injectFault(fault);
        Task<void> task = drive(c.call());
        ASSERT_TRUE(task.hasError());
        const Error error(task.error());
        if (c.check) {
            c.check(error);
            continue;
        }
        bool named = false;
        for (const std::string& line : logLines()) {
            named = named || line.find(nestingText) != std::string::npos;
        }
        EXPECT_TRUE(named || error.text().find(nestingText) != std::string::npos) << error.text().substr(0, 300);
    }
}

// An answer past the bound of its kind is refused while it comes, never read whole: the call
// fails as against a backend that cannot be reached, naming the bound. The stand-in packs its
// answers, so the bound holds for the unpacked bytes: an answer that packs below its bound is
// refused all the same, and one that packs a thousand times, which Qt may give up unpacking,
// fails as a broken answer, never as a short one. An answer of the same kind within its
// bound passes.
TEST_F(BackendClientIntegration, AnswersPastTheBoundOfTheirKindAreRefusedUnread) {
    const auto padded = [](std::size_t bytes) { return R"({"data":[],"pad":")" + std::string(bytes, 'a') + "\"}"; };
    struct Case {
        const char* name;
        const char* path;
        std::size_t bound;
        std::function<Task<void>()> call;
        // Whitespace the stand-in adds after a small body; 0: the body itself is padded.
        std::size_t padBytes = 0;
        bool packed = false;
    };
    const auto customer = [&]() -> Task<void> { co_await api->getCustomerDetail(); };
    const auto catalogue = [&]() -> Task<void> { co_await api->getVornAliases(); };
    const auto plan = [&]() -> Task<void> { co_await api->getOwnedAliases(); };
    const std::vector<Case> cases = {
        {"customer", "/api/v1/customer", AnswerBounds::account, customer},
        {"token", KeycloakAuthenticator::kTokenPath, AnswerBounds::tokens, customer},
        {"catalogue list", "/api/v1/aliases", AnswerBounds::catalogue, catalogue, AnswerBounds::catalogue, true},
        {"plan list", "/api/v1/customer/ownedAliases", AnswerBounds::plan, plan, AnswerBounds::plan, true},
        {"packed below its bound", KeycloakAuthenticator::kTokenPath, AnswerBounds::tokens, customer,
         2 * AnswerBounds::tokens},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshBefore(c.path);
        BackendStandInFault fault;
        fault.path = c.path;
        fault.status = 200;
        fault.body = c.padBytes == 0 ? padded(c.bound) : R"({"data":[],"aliases":[]})";
        fault.padBytes = static_cast<int>(c.padBytes);
        fault.padPacked = c.packed;
        fault.count = -1;
        standIn->injectFault(fault);
        Task<void> task = drive(c.call());
        ASSERT_TRUE(task.hasError());
        const Error error(task.error());
        EXPECT_NE(error.as<LWNetworkException>(), nullptr) << error.text().substr(0, 300);
        // Qt gives up unpacking a thousandfold answer on its own once it passes the bound,
        // sometimes before the reader has counted past it.
        const std::string named = "Answer larger than " + std::to_string(c.bound) + " bytes";
        const auto tells = [&](const std::string& text) {
            return text.find(named) != std::string::npos ||
                   (c.packed && text.find("Answer cut off") != std::string::npos);
        };
        bool found = tells(error.text());
        for (const std::string& line : logLines()) found = found || tells(line);
        EXPECT_TRUE(found) << error.text().substr(0, 300);
    }
    // Within the bound: the same path answers.
    standIn->reset();
    store->users.clear();
    logIn(standIn->account("gm_bob"));
    EXPECT_NO_THROW(drive(api->getVornAliases()).result());
}

// A server configuration past its bound is refused before YAML reads a byte of it, and the
// version check goes on as without one.
TEST_F(BackendClientIntegration, AServerConfigurationPastItsBoundIsNeverParsed) {
    if (standIn->assetHost().empty() || standIn->caFile().empty()) {
        GTEST_SKIP() << "the stand-in runs without TLS";
    }
    LWServerConfigLoader loader(serverConfigAtTheStandIn(), plain);
    const std::string head =
        "meta:\n  version: 1\n  type: config\nconfig:\n  default:\n    last_valid_version: 0.9.0\n";
    // A document that packs small but takes YAML long: one flow list of many empty members.
    std::string large = head + "padding: [";
    while (large.size() <= AnswerBounds::serverConfiguration) large += "[],";
    large += "[]]\n";
    standIn->setServerConfig(large);
    EXPECT_FALSE(drive(loader.load()).result().has_value());
    bool named = false;
    for (const std::string& line : logLines()) {
        named =
            named || line.find("larger than " + std::to_string(AnswerBounds::serverConfiguration)) != std::string::npos;
    }
    EXPECT_TRUE(named);
    standIn->setServerConfig(head);
    EXPECT_TRUE(drive(loader.load()).result().has_value());
}

TEST_F(BackendClientIntegration, TheServerConfigurationIsLookedUpOverHttps) {
    if (standIn->assetHost().empty() || standIn->caFile().empty()) {
        GTEST_SKIP() << "the stand-in runs without TLS";
    }
    LWServerConfigLoader loader(serverConfigAtTheStandIn(), plain);

    const std::string versions =
        "meta:\n  version: 1\n  type: config\nconfig:\n  version:\n"
        "    1.2.0:\n      last_valid_version: 1.1.0\n"
        "    2.0.0:\n      last_valid_version: 1.9.0\n"
        "    10.0.0:\n      last_valid_version: 9.0.0\n"
        "  default:\n    last_valid_version: 0.9.0\n";
    standIn->setServerConfig(versions);
    const std::optional<YAML::Node> document = drive(loader.load()).result();
    ASSERT_TRUE(document.has_value());
    for (const auto& [running, expected] : std::vector<std::pair<std::string, std::string>>{
             {"2.5.0", "1.9.0"}, {"10.2.0", "9.0.0"}, {"1.5.0", "1.1.0"}, {"1.0.0", "0.9.0"}}) {
        LWServerConfig config;
        config.read(*document, running);
        EXPECT_EQ(config.lastValidVersion(), expected) << running;
    }
    const auto fetched = standIn->requests().to(LWServerConfigProvider::kPath);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_TRUE(fetched[0].tls);
    EXPECT_FALSE(fetched[0].header("X-Device-Name").has_value());

    standIn->setServerConfig("meta: [version: 1\nconfig: {");
    EXPECT_FALSE(drive(loader.load()).result().has_value());
}

}  // namespace
}  // namespace lw::test
