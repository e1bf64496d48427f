/*
 * Checks the HTTP client stack in two settings: most tests drive an HttpRemoteClient over a
 * scripted in-memory transport, and the last runs a QtHttpClient against loopback sockets. In the
 * scripted tests one `inner` object serves both the client and the authenticator, so its `sent`
 * list holds API calls and token calls in a single order. They also share one user repository,
 * which is how a login reaches the bearer header of the next request. A test scripts its answers
 * first, then starts the call, then flushes `time` before it reads the task. A few tests call free
 * functions and value types directly and send nothing.
 */
#include "backend/http_remote_client.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "backend/keycloak_authenticator.h"
#include "backend_test_support.h"
#include "test_support.h"

namespace lw::test {
namespace {

const std::string kTokenUrl = "https://production.test/auth/realms/vorn/protocol/openid-connect/token";
const std::string kAliasesUrl = "https://production.test/tac/api/v1/aliases";

// The arguments are spliced in unescaped, so they must not contain quotes or backslashes.
// tokens("a", "r") gives {"access_token":"a","refresh_token":"r","expires_in":300}.
std::string tokens(const std::string& access, const std::string& refresh) {
    return R"({"access_token":")" + access + R"(","refresh_token":")" + refresh + R"(","expires_in":300})";
}

// The client as the root providers build it, over a scripted backend and identity service.
class HttpRemoteClientTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger(true);
        // Built before the authenticator and the token interceptor because both hold this same
        // instance: tokens obtained by one must be visible to the other when a request is
        // repeated.
        users = std::make_shared<UserRepository>(store, factory);
        // The authenticator gets the bare transport, not the client, so token requests skip the
        // client's interceptors and its handling of 401 and cannot trigger another login.
        auto authenticator = std::make_shared<KeycloakAuthenticator>(inner, users, environments);
        client = std::make_shared<HttpRemoteClient>(
            inner, authenticator,
            std::vector<std::shared_ptr<IRequestInterceptor>>{std::make_shared<DeviceInterceptor>(device),
                                                              std::make_shared<TokenInterceptor>(users),
                                                              std::make_shared<ContentTypeInterceptor>()},
            std::vector<std::shared_ptr<IResponseInterceptor>>{std::make_shared<HttpErrorInterceptor>()});
    }
    // Flushes pending work and returns the value. The check is EXPECT rather than ASSERT because
    // gtest's fatal assertions need a function returning void.
    template <class T>
    T done(Task<T> task) {
        time.flush();
        EXPECT_TRUE(task.isDone());
        return task.result();
    }
    // Counterpart of `done` for calls that must fail: a task that ends with a value is recorded as
    // a test failure.
    template <class T>
    Error failure(Task<T> task) {
        time.flush();
        EXPECT_TRUE(task.hasError());
        return Error(task.error());
    }
    // Lists the URLs in sending order, token calls included, so one comparison pins both the
    // sequence and the number of requests.
    std::vector<std::string> urls() const {
        std::vector<std::string> sent;
        for (const HttpRequest& request : inner->sent) {
            sent.push_back(request.url);
        }
        return sent;
    }
    // Writes straight to the store, bypassing the repository. A nullopt leaves that token absent,
    // which differs from an empty string. Call it before the first request that should see the
    // user.
    void storeUser(std::optional<std::string> access, std::optional<std::string> refresh) {
        User user = factory->createLoggingUser(" player@example.test ", " s3cret-pass ");
        user.accessToken = std::move(access);
        user.refreshToken = std::move(refresh);
        store->create(user.id, user);
    }

    std::shared_ptr<BackendScriptedHttpClient> inner = std::make_shared<BackendScriptedHttpClient>();
    std::shared_ptr<BackendMemoryUserStore> store = std::make_shared<BackendMemoryUserStore>();
    std::shared_ptr<BackendFixedEnvironments> environments = std::make_shared<BackendFixedEnvironments>();
    // Must stay declared after `environments`: members are initialised in declaration order, and
    // this initialiser copies that pointer.
    std::shared_ptr<UserFactory> factory = std::make_shared<UserFactory>(environments);
    std::shared_ptr<const IDeviceInfoProvider> device = std::make_shared<BackendDevice>();
    // This and `client` are null until SetUp has run, since their construction depends on the
    // members above.
    std::shared_ptr<UserRepository> users;
    std::shared_ptr<HttpRemoteClient> client;
};

TEST_F(HttpRemoteClientTest, ARequestCarriesTheDeviceAndContentHeadersAndTheBearerWhenThereIsAToken) {
    storeUser("token-1", std::nullopt);
    inner->answers = {{200, "{}"}};
    done(client->get(kAliasesUrl));
    ASSERT_EQ(inner->sent.size(), 1u);
    const HttpRequest& sent = inner->sent.front();
    EXPECT_EQ(sent.header("X-Device-Name"), "Test Tower 3000");
    EXPECT_EQ(sent.header("X-Device-Identifier"), "device-0042");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.header("Authorization"), "Bearer token-1");
    EXPECT_EQ(sent.method, "GET");
}

TEST_F(HttpRemoteClientTest, AFreshInstallationGoesOutAnonymouslyAndLogsInWithTheAnonymousAccountOn401) {
    // Answers are used up in order: the 401 goes to the anonymous call, the tokens to the login,
    // and the empty list to the repeated call.
    inner->answers = {{401, ""}, {200, tokens("anon-access", "anon-refresh")}, {200, R"({"data":[]})"}};
    const HttpResponse response = done(client->get(kAliasesUrl));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(urls(), (std::vector<std::string>{kAliasesUrl, kTokenUrl, kAliasesUrl}));
    // The header must be missing altogether, not present with an empty token.
    EXPECT_FALSE(inner->sent[0].header("Authorization").has_value());
    // Compared as one string, so the order of the form fields is pinned along with their values.
    EXPECT_EQ(inner->sent[1].body,
              "client_id=production-client&client_secret=production-secret&username=anonymous_lwa_production&"
              "password=production-anonymous-password&grant_type=password&scope=openid");
    // A form type here, where API calls carry application/json: the login does not pass through
    // the client's interceptors.
    EXPECT_EQ(inner->sent[1].header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(inner->sent[2].header("Authorization"), "Bearer anon-access");
    // The repeat carries the device header as well as the new bearer, so replacing the token must
    // not lose the other headers.
    EXPECT_EQ(inner->sent[2].header("X-Device-Identifier"), "device-0042");
    EXPECT_EQ(store->read(User::kAnonymousId)->refreshToken, "anon-refresh");
}

TEST_F(HttpRemoteClientTest, ABackendThatRefusesFreshTokensGetsOneReauthenticationThenThe401Fails) {
    storeUser("stale", "refresh-1");
    // Answers by URL instead of from a list, so the script never runs out. Any further retry would
    // get another 401 and show up as extra entries in the URL list checked below.
    inner->handler = [](const HttpRequest& request) -> BackendScriptedHttpClient::Answer {
        if (request.url == kTokenUrl) {
            return {200, tokens("fresh", "refresh-2")};
        }
        return {401, R"({"status":"UNAUTHORIZED","message":"token refused"})"};
    };
    const Error error = failure(client->get(kAliasesUrl));
    const auto* api = error.as<ApiException>();
    ASSERT_NE(api, nullptr) << error.text();
    EXPECT_EQ(api->responseCode(), 401);
    EXPECT_EQ(api->apiError().message, "token refused");
    EXPECT_EQ(urls(), (std::vector<std::string>{kAliasesUrl, kTokenUrl, kAliasesUrl}));
}

TEST_F(HttpRemoteClientTest, ErrorAnswersBecomeExceptionsExceptA404WithAJsonObject) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        // `response` means the call returns normally, `api` that it throws an ApiException, and
        // `http` that it throws an HttpException that is not an ApiException.
        enum { response, api, http } outcome;
    };
    // The body decides as much as the status: an array, HTML, nothing at all or a `message` that
    // is a number does not count as an error body, and the failure then stays a plain
    // HttpException.
    const std::vector<Case> cases = {
        {"404 empty object", 404, "{}", Case::response},
        {"404 error body", 404, R"({"status":"NOT_FOUND","message":"gone"})", Case::response},
        {"404 html", 404, "<html>not found</html>", Case::http},
        {"500 error body", 500, R"({"status":"INTERNAL","message":"boom","debugMessage":null})", Case::api},
        {"503 empty", 503, "", Case::http},
        {"400 array", 400, "[1,2]", Case::http},
        {"400 member of another kind", 400, R"({"message":42})", Case::http},
    };
    for (const Case& c : cases) {
        inner->answers = {{c.status, c.body}};
        // Neither `done` nor `failure` fits here, because the outcome differs from case to case.
        Task<HttpResponse> task = client->get(kAliasesUrl);
        time.flush();
        ASSERT_TRUE(task.isDone()) << c.name;
        if (c.outcome == Case::response) {
            EXPECT_EQ(task.result().statusCode, c.status) << c.name;
            continue;
        }
        const Error error(task.error());
        // Looked up for both kinds of failure: an ApiException is also found as an HttpException
        // and carries the status code.
        const auto* http = error.as<HttpException>();
        ASSERT_NE(http, nullptr) << c.name;
        EXPECT_EQ(http->responseCode(), c.status) << c.name;
        // Compares two booleans, so it fails both when an ApiException is missing and when one
        // appears unexpectedly.
        EXPECT_EQ(error.as<ApiException>() != nullptr, c.outcome == Case::api) << c.name;
        if (c.outcome == Case::http) {
            EXPECT_EQ(error.text(), "HttpException\nResponseCode: " + std::to_string(c.status) + "\nRequest: GET " +
                                        kAliasesUrl + "\n    ")
                << c.name;
        } else {
            // The null `debugMessage` of the 500 case adds no line to the text.
            EXPECT_EQ(error.text(), "ApiException\nstatus: INTERNAL\nmessage: boom\n    ") << c.name;
        }
    }
}

TEST_F(HttpRemoteClientTest, SuccessIsTheTwoHundredRange) {
    // Both edges are tried from each side: 200 and 299 are inside, 199 and 300 outside. Status 0
    // is not a success either.
    for (const auto& [status, expected] :
         std::vector<std::pair<int, bool>>{{199, false}, {200, true}, {299, true}, {300, false}, {0, false}}) {
        EXPECT_EQ(isSuccessStatus(status), expected) << status;
    }
}

TEST_F(HttpRemoteClientTest, CopiesKeepContentAndHeadersButStreamedRequestsCannotBeCopied) {
    HttpRequest plain;
    plain.method = "POST";
    plain.url = "https://x.test/a";
    plain.body = "payload";
    plain.encoding = "latin1";
    plain.persistentConnection = false;
    plain.followRedirects = false;
    plain.maxRedirects = 1;
    plain.setHeader("Authorization", "Bearer new");
    const HttpRequest copy = copyRequest(plain);
    EXPECT_EQ(copy.body, "payload");
    EXPECT_EQ(copy.encoding, "latin1");
    EXPECT_FALSE(copy.persistentConnection);
    // Redirect settings are not carried over: the source has false and 1, while the copy has true
    // and 5.
    EXPECT_TRUE(copy.followRedirects);
    EXPECT_EQ(copy.maxRedirects, 5);
    // Set as "Authorization" and read in lower case, so header lookup ignores case.
    EXPECT_EQ(copy.header("authorization"), "Bearer new");

    HttpRequest multipart = plain;
    multipart.kind = HttpRequest::Kind::multipart;
    multipart.fields = {{"note", "hello"}};
    multipart.files = {{"log", "log.txt", "text/plain", "lines"}};
    EXPECT_EQ(copyRequest(multipart).files, multipart.files);
    EXPECT_EQ(copyRequest(multipart).fields, multipart.fields);

    // Kinds that cannot be copied must throw, each with its own message, rather than yield a
    // partial request.
    for (const auto& [kind, text] : std::vector<std::pair<HttpRequest::Kind, std::string>>{
             {HttpRequest::Kind::streamed, "copying streamed requests is not supported"},
             {HttpRequest::Kind::unknown, "request type is unknown, cannot copy"}}) {
        HttpRequest other = plain;
        other.kind = kind;
        try {
            copyRequest(other);
            ADD_FAILURE() << text;
        } catch (const LWException& error) {
            EXPECT_EQ(error.message(), text);
        }
    }
}

TEST_F(HttpRemoteClientTest, ApiErrorsReadAndWriteTheirPresentMembers) {
    const ApiErrorBody error =
        ApiErrorBody::fromJson(OrderedJson::parse(R"({"status":"S","timestamp":null,"message":"M"})"));
    EXPECT_EQ(error.status, "S");
    // An explicit null reads as absent, so it disappears when the body is written again: three
    // members go in and two come out.
    EXPECT_FALSE(error.timestamp.has_value());
    EXPECT_EQ(error.toJson().dump(), R"({"status":"S","message":"M"})");
    // With no members set, the text still prints both lines, with the word null as their values.
    EXPECT_EQ(ApiException(ApiErrorBody{}.toApiError(), 500, "GET x").toString(),
              "ApiException\nstatus: null\nmessage: null\n    ");
    try {
        // A member of the wrong type throws, and the exception keeps the offending JSON as its
        // data.
        ApiErrorBody::fromJson(OrderedJson::parse(R"({"status":7})"));
        FAIL();
    } catch (const LWWrappedException& wrapped) {
        EXPECT_EQ(wrapped.data(), R"({"status":7})");
    }
}

// Loopback hosts that cannot serve a request, each as the real client meets it. The client
// must give up on its own, as a transport failure naming the address, and never leave its
// caller waiting: the start-up's retried calls would stack every such wait three times.
class UnservingHost {
public:
    // The kinds differ in how far a connection gets: turned away at once, accepted but left
    // silent, left waiting without an accept, or answered only in part.
    enum class Kind { refuses, takesAndNeverAnswers, neverAccepts, stopsMidAnswer };

    explicit UnservingHost(Kind kind) {
        if (kind == Kind::takesAndNeverAnswers || kind == Kind::stopsMidAnswer) {
            EXPECT_TRUE(m_silent.listen(QHostAddress::LocalHost));
            // Runs only while the event loop turns, so connections are taken during the test's
            // pumping, not in this constructor.
            QObject::connect(&m_silent, &QTcpServer::newConnection, [this, kind] {
                QTcpSocket* socket = m_silent.nextPendingConnection();
                taken.push_back(socket);
                // A whole head and a tenth of the promised body, then silence.
                if (kind == Kind::stopsMidAnswer) {
                    // Nine of the hundred announced body bytes are sent, so the reader cannot take
                    // the answer for complete and keeps waiting.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[1,2,3,4,");
                }
            });
            port = m_silent.serverPort();
            return;
        }
        // A listening socket that is never accepted from: with its one-place queue filled by
        // another connection, the kernel drops the request's connection attempts. Closed,
        // the port refuses at once.
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the kernel picks a free one. getsockname then reports
        // which, in network byte order.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        socklen_t length = sizeof(address);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        if (kind == Kind::refuses) {
            ::close(m_listener);
            // Marks the descriptor as closed so the destructor does not close that number again.
            m_listener = -1;
            return;
        }
        EXPECT_EQ(::listen(m_listener, 0), 0);
        for (int i = 0; i < 2; ++i) {
            // Non-blocking, because a connect to a full queue would otherwise hold up the
            // constructor.
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof(address));
            m_fillers.push_back(filler);
        }
        // Gives the filler connections time to occupy the queue before the request under test
        // arrives.
        QThread::msleep(100);
    }
    ~UnservingHost() {
        for (int filler : m_fillers) {
            ::close(filler);
        }
        if (m_listener >= 0) {
            ::close(m_listener);
        }
    }

    quint16 port = 0;
    // The sockets belong to `m_silent`, their parent, and are destroyed with it, so they must not
    // be deleted here.
    std::vector<QTcpSocket*> taken;

private:
    QTcpServer m_silent;
    int m_listener = -1;
    std::vector<int> m_fillers;
};

TEST_F(HttpRemoteClientTest, AHostThatCannotServeTheRequestFailsItWithinTheClientsBounds) {
    using Kind = UnservingHost::Kind;
    struct Case {
        Kind kind;
        std::string scheme;
        std::string says;  // in the failure's text
    };
    // The bounds are short for the test. A host that takes the request over plain HTTP and
    // stays silent is reached: the transfer bound ends it. Over HTTPS it never finishes the
    // handshake.
    const std::vector<Case> cases = {
        {Kind::refuses, "http", "Connection refused"},
        {Kind::takesAndNeverAnswers, "http", "No answer within 400 ms"},
        {Kind::takesAndNeverAnswers, "https", "Host not reached within 300 ms"},
        {Kind::neverAccepts, "http", "Host not reached within 300 ms"},
        {Kind::stopsMidAnswer, "http", "Answer cut off (no byte for 400 ms)"},
    };
    for (const Case& c : cases) {
        // A new host for each case keeps the `taken` count to one request. Declared before the
        // client, it is also destroyed after it.
        UnservingHost host(c.kind);
        // The first bound limits silence during the transfer, the second the time to reach the
        // host. Their different values let the failure text show which one ended the request.
        QtHttpClient qt(std::chrono::milliseconds(400), std::chrono::milliseconds(300));
        HttpRequest request;
        request.url = c.scheme + "://127.0.0.1:" + std::to_string(host.port) + "/tac/api/v1/aliases";

        Task<HttpResponse> sent = qt.send(request);
        // Client and host share this thread's event loop, so it has to be pumped for either to
        // progress. The ten seconds are only an outer limit, far above both bounds.
        ASSERT_TRUE(pumpUntil([&] { return sent.isDone(); }, std::chrono::seconds(10))) << request.url;
        ASSERT_TRUE(sent.hasError()) << request.url;
        try {
            // Rethrown so that the type is checked too: any other exception lands in the last
            // handler and fails the case.
            std::rethrow_exception(sent.error());
        } catch (const HttpClientException& failure) {
            EXPECT_NE(failure.toString().find(request.url), std::string::npos) << failure.toString();
            EXPECT_NE(failure.toString().find(c.says), std::string::npos) << failure.toString();
        } catch (...) {
            ADD_FAILURE() << Error(std::current_exception()).text();
        }
        // Exactly one connection may have been taken, so a silent second attempt by the client
        // would be noticed.
        if (c.kind == Kind::takesAndNeverAnswers || c.kind == Kind::stopsMidAnswer) {
            EXPECT_EQ(host.taken.size(), 1U) << request.url;
        }
    }
}

}  // namespace
}  // namespace lw::test
