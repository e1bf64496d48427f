// The stand-in backend in this process, driven by real HTTP and HTTPS clients and by the
// control helper that App tests use.

#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "backend/backend_server.h"
#include "backend_stand_in.h"

namespace {

using Json = nlohmann::json;
using lw::test::BackendStandIn;
using lw::test::BackendStandInFault;

// Forty bytes followed by ten digits and 26 letters make 76 bytes. That length is written out
// again as the door's fileSize in smallCatalogue and as the "/76" of the range cases, so a change
// to this text has to reach both.
const char* const kPackageBody =
    "PK-not-really-a-zip-but-forty-bytes-long"
    "0123456789abcdefghijklmnopqrstuvwxyz";
// 64 hexadecimal characters: "/" plus this string is the path a package is served under. It is a
// fixed pattern and not computed from the body, so the tests can name the path without hashing
// anything.
const char* const kPackageHash = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const char* const kOtherHash = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

// getenv gives null for an unset variable, and building a std::string from null is undefined, so
// unset and empty both come out as "". SetUp turns that into a readable failure.
std::string tlsDir() {
    const char* dir = std::getenv("LW_BACKEND_TEST_TLS");
    return dir ? dir : "";
}

// Two assets, two variants, three aliases; bob owns only the door.
Json smallCatalogue() {
    // The braces decide the JSON type: a list made up only of pairs that begin with a string
    // becomes an object, every other list an array. So the two inner levels around fileSize make
    // one object and the outer one an array holding it. An empty list has to be written
    // Json::array(), since bare empty braces would give null.
    return Json{
        {"aliases",
         {{{"id", 11},
           {"name", "Door"},
           {"tags", {"aliasProductionCode=DOOR-A1"}},
           {"assetVariantId", 21},
           {"assetVariantProductionCode", "DOOR-V1"},
           {"packageIds", {21}}},
          {{"id", 12},
           {"name", "Door (old)"},
           {"tags", Json::array()},
           {"assetVariantId", 21},
           {"assetVariantProductionCode", "DOOR-V1"}},
          {{"id", 13},
           {"name", "Harbour"},
           {"tags", {"aliasProductionCode=HARB-A1"}},
           {"assetVariantId", 22},
           {"assetVariantProductionCode", "HARB-V1"}}}},
        {"assetVariants",
         {{{"id", 21},
           {"assetId", 31},
           {"name", "Door"},
           {"productionCode", "DOOR-V1"},
           {"fileHash", kPackageHash},
           {"variantVersions", {{{"fileSize", 76}}}},
           {"aliasIds", {11, 12}}},
          {{"id", 22},
           {"assetId", 32},
           {"name", "Harbour"},
           {"productionCode", "HARB-V1"},
           {"fileHash", kOtherHash},
           {"variantVersions", {{{"fileSize", 5}}}},
           {"aliasIds", {13}}}}},
        {"assets",
         {{{"id", 31}, {"name", "door"}, {"assetType", "Sound"}, {"assetVariantIds", {21}}},
          {{"id", 32}, {"name", "harbour"}, {"assetType", "Location"}, {"assetVariantIds", {22}}}}},
        {"packages",
         {{{"assetVariantId", 21}, {"productionCode", "DOOR-V1"}, {"hash", kPackageHash}, {"content", kPackageBody}},
          {{"assetVariantId", 22}, {"productionCode", "HARB-V1"}, {"hash", kOtherHash}, {"content", "hello"}}}},
        {"owned", {{"gm_bob", {11}}}}};
}

// -1 and "" when the exchange failed, so a failure reads as a mismatch, not a crash.
int statusOf(const httplib::Result& result) { return result ? result->status : -1; }
// Where the result goes straight into Json::parse, the empty body of a failed exchange throws a
// parse error, which GoogleTest reports as a failure of that one test.
std::string bodyOf(const httplib::Result& result) { return result ? result->body : std::string(); }

// Gives each test a running server of its own with three accounts and the small catalogue, so
// tokens, faults and logs of one test cannot reach another. Tests talk to it through real clients
// made by http() and steer it through m_control.
class BackendServerTest : public testing::Test {
protected:
    // The order matters: settings first, then start(), then the control helper built from the
    // running server's state(), and last the catalogue, which is loaded through that helper.
    void SetUp() override {
        // A fatal failure here skips the rest of SetUp and the test body, but TearDown still runs,
        // with m_server null.
        ASSERT_FALSE(tlsDir().empty()) << "LW_BACKEND_TEST_TLS names the folder of make_test_ca.sh";
        LwBackend::Settings settings;
        settings.clientId = "app";
        settings.clientSecret = "secret";
        // Positional fields: id, user name, e-mail, password and whether the account is anonymous.
        // The REST test reads the first three and the flag back from /api/v1/customer for alice.
        settings.accounts = {{"id-anon", "anonymous_lwa_x", "anon@example.test", "anon-pw", true},
                             {"id-alice", "gm_alice", "alice@example.test", "alice-pw", false},
                             {"id-bob", "gm_bob", "bob@example.test", "bob-pw", false}};
        settings.certificateFile = tlsDir() + "/server.pem";
        settings.keyFile = tlsDir() + "/server.key";
        settings.caFile = tlsDir() + "/ca.pem";
        m_server = std::make_unique<LwBackend::StandIn>(settings);
        m_server->start();
        m_control = std::make_unique<BackendStandIn>(m_server->state());
        m_control->loadCatalogue(smallCatalogue());
    }

    void TearDown() override {
        // Null when SetUp gave up before creating the server.
        if (m_server) m_server->stop();
    }

    // Returns a new client for each call. get() relies on this when the concurrency test runs it
    // on three threads: no client is shared, and each call opens its own connection.
    httplib::Client http() const { return httplib::Client(m_control->httpBase()); }

    // The client id and secret must match the ones in SetUp. Cases that need a wrong value change
    // the returned form instead of adding parameters here.
    static httplib::Params passwordForm(const std::string& user, const std::string& password) {
        return {{"client_id", "app"},   {"client_secret", "secret"}, {"username", user},
                {"password", password}, {"grant_type", "password"},  {"scope", "openid"}};
    }

    static httplib::Params refreshForm(const std::string& token) {
        return {{"client_id", "app"},
                {"client_secret", "secret"},
                {"refresh_token", token},
                {"grant_type", "refresh_token"},
                {"scope", "openid"}};
    }

    // The access and refresh token of a password grant.
    std::pair<std::string, std::string> login(const std::string& user, const std::string& password) {
        // The checks are EXPECT and not ASSERT because ASSERT can only be used in functions
        // returning void. A refused grant returns two empty strings without recording a failure,
        // which lets the fault test assert on a login that must not succeed; a broken exchange
        // does record one.
        auto client = http();
        const auto answer = client.Post(LwBackend::kTokenPath, passwordForm(user, password));
        EXPECT_TRUE(answer);
        if (!answer || answer->status != 200) return {};
        const Json body = Json::parse(answer->body);
        return {body["access_token"].get<std::string>(), body["refresh_token"].get<std::string>()};
    }

    // The headers the REST routes ask for. Content-Type goes along even on a GET, and the request
    // log test looks for it there.
    static httplib::Headers device(const std::string& token) {
        httplib::Headers headers{{"X-Device-Name", "Test Device"},
                                 {"X-Device-Identifier", "device-1"},
                                 {"Content-Type", "application/json"}};
        // An empty token leaves the Authorization header out altogether, which is how the "no
        // token" case and the log test make an unauthenticated request.
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        return headers;
    }

    httplib::Result get(const std::string& path, const std::string& token) {
        auto client = http();
        return client.Get(path, device(token));
    }

    // Members are destroyed in reverse order, so the control helper goes before the server it was
    // built from.
    std::unique_ptr<LwBackend::StandIn> m_server;
    std::unique_ptr<BackendStandIn> m_control;
};

// The list endpoints do not share one envelope: aliases and assets sit under "data", owned aliases
// under "aliases", while assetVariants and avdl answer a bare array. Each check pins the shape of
// its own route.
TEST_F(BackendServerTest, RestEndpointsAnswerInTheBackendsShapes) {
    const std::string token = login("gm_alice", "alice-pw").first;
    ASSERT_FALSE(token.empty());

    const auto aliases = get("/api/v1/aliases", token);
    ASSERT_TRUE(aliases);
    EXPECT_EQ(aliases->status, 200);
    EXPECT_EQ(Json::parse(aliases->body)["data"].size(), 3u);

    const auto variants = get("/api/v1/assetVariants", token);
    ASSERT_TRUE(variants);
    const Json variantList = Json::parse(variants->body);
    ASSERT_TRUE(variantList.is_array());
    EXPECT_EQ(variantList[0]["variantVersions"][0]["fileSize"], 76);

    const auto assets = get("/api/v1/assets", token);
    ASSERT_TRUE(assets);
    EXPECT_EQ(Json::parse(assets->body)["data"][1]["assetType"], "Location");

    // alice has no entry under "owned" and this catalogue has no "*" either; such an account owns
    // everything, hence all three aliases.
    const auto owned = get("/api/v1/customer/ownedAliases", token);
    ASSERT_TRUE(owned);
    EXPECT_EQ(Json::parse(owned->body)["aliases"].size(), 3u);

    const auto links = get("/api/v1/avdl", token);
    ASSERT_TRUE(links);
    const Json linkList = Json::parse(links->body);
    // Three owned aliases give two links, because aliases 11 and 12 both point to variant 21 and a
    // variant is listed once.
    ASSERT_EQ(linkList.size(), 2u);
    // The whole object is compared, so an extra or renamed field fails here as well. The link is
    // the plain HTTP base plus the package's hash.
    EXPECT_EQ(linkList[0], (Json{{"assetVariantId", 21},
                                 {"productionCode", "DOOR-V1"},
                                 {"link", m_control->httpBase() + "/" + kPackageHash},
                                 {"hash", kPackageHash}}));

    const auto customer = get("/api/v1/customer", token);
    ASSERT_TRUE(customer);
    const Json record = Json::parse(customer->body);
    EXPECT_EQ(record["id"], "id-alice");
    EXPECT_EQ(record["email"], "alice@example.test");
    EXPECT_EQ(record["username"], "gm_alice");
    EXPECT_EQ(record["anonymous"], false);
}

TEST_F(BackendServerTest, AnAccountSeesOnlyWhatItOwns) {
    const std::string token = login("gm_bob", "bob-pw").first;
    const Json owned = Json::parse(bodyOf(get("/api/v1/customer/ownedAliases", token)))["aliases"];
    // bob's entry lists alias 11 only; it leads to variant 21 and so to the single link checked
    // below.
    ASSERT_EQ(owned.size(), 1u);
    EXPECT_EQ(owned[0]["id"], 11);
    const Json links = Json::parse(bodyOf(get("/api/v1/avdl", token)));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]["assetVariantId"], 21);
    // The catalogue itself is the same for everyone.
    EXPECT_EQ(Json::parse(bodyOf(get("/api/v1/aliases", token)))["data"].size(), 3u);

    // The entry "*" is what every account without an entry of its own owns; the packages
    // of the rest are still served to whoever asks for them by their hash.
    Json catalogue = smallCatalogue();
    // alice now falls under "*" and owns alias 13, which leads to variant 22, while bob keeps his
    // own entry.
    catalogue["owned"]["*"] = Json::array({13});
    m_control->loadCatalogue(catalogue);
    const std::string alice = login("gm_alice", "alice-pw").first;
    const Json aliceOwns = Json::parse(bodyOf(get("/api/v1/customer/ownedAliases", alice)))["aliases"];
    ASSERT_EQ(aliceOwns.size(), 1u);
    EXPECT_EQ(aliceOwns[0]["id"], 13);
    const Json aliceLinks = Json::parse(bodyOf(get("/api/v1/avdl", alice)));
    ASSERT_EQ(aliceLinks.size(), 1u);
    EXPECT_EQ(aliceLinks[0]["assetVariantId"], 22);
    // bob's token was issued before the second load, so this also shows that loading a catalogue
    // leaves tokens valid and that "*" adds nothing to an account with its own entry.
    EXPECT_EQ(Json::parse(bodyOf(get("/api/v1/customer/ownedAliases", token)))["aliases"].size(), 1u);
    // Sent without a token and without device headers: the hash in the path is all a package
    // download needs.
    EXPECT_EQ(bodyOf(http().Get(std::string("/") + kPackageHash)), kPackageBody);
}

TEST_F(BackendServerTest, RestRefusesWithTheStatusTheClientReacts) {
    const std::string token = login("gm_alice", "alice-pw").first;
    struct Case {
        const char* name;
        // A callable and not a stored result, so each request is sent inside the loop and a
        // failure is reported under its case name. The lambdas capture token by reference and run
        // while it is still in scope.
        std::function<httplib::Result()> call;
        int status;
    };
    const std::vector<Case> cases = {
        {"no token", [&] { return get("/api/v1/aliases", ""); }, 401},
        {"unknown token", [&] { return get("/api/v1/aliases", "not-a-token"); }, 401},
        {"no device headers",
         [&] {
             // Goes around get(), which would add the device headers. The token is valid, so the
             // 400 comes from the missing headers alone.
             auto client = http();
             return client.Get("/api/v1/aliases", {{"Authorization", "Bearer " + token}});
         },
         400},
        {"unknown path", [&] { return get("/api/v1/nothing", token); }, 404},
    };
    for (const Case& c : cases) {
        const auto answer = c.call();
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->status, c.status) << c.name;
        // The client reads error bodies as the backend's error object.
        const Json body = Json::parse(answer->body, nullptr, false);
        // The parse above runs with exceptions off: a body that is not JSON comes back as a
        // discarded value, is no object, and stops the test here with the case name and the raw
        // text.
        ASSERT_TRUE(body.is_object()) << c.name << ": " << answer->body;
        EXPECT_TRUE(body["message"].is_string()) << c.name;
    }
}

TEST_F(BackendServerTest, ExpiredAndRevokedTokensAreRefusedUntilRefreshed) {
    auto [access, refresh] = login("gm_alice", "alice-pw");
    ASSERT_EQ(statusOf(get("/api/v1/customer", access)), 200);

    // Without arguments this expires the access tokens of all accounts and leaves refresh tokens
    // usable, as the refresh below shows.
    m_control->expireTokens();
    const auto expired = get("/api/v1/customer", access);
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->status, 401);
    EXPECT_EQ(Json::parse(expired->body)["message"], "Access token expired");

    // The refresh token outlives the access token.
    auto client = http();
    const auto refreshed = client.Post(LwBackend::kTokenPath, refreshForm(refresh));
    ASSERT_TRUE(refreshed);
    ASSERT_EQ(refreshed->status, 200);
    const std::string renewed = Json::parse(refreshed->body)["access_token"];
    EXPECT_EQ(statusOf(get("/api/v1/customer", renewed)), 200);

    // Revoking an account ends both kinds of token: the renewed access token gets 401 from the
    // REST route, and the refresh token that worked a moment ago gets 400 from the token endpoint.
    m_control->revokeTokens("gm_alice");
    EXPECT_EQ(statusOf(get("/api/v1/customer", renewed)), 401);
    EXPECT_EQ(statusOf(client.Post(LwBackend::kTokenPath, refreshForm(refresh))), 400);
}

TEST_F(BackendServerTest, TokensIssuedWithLifetimeZeroAreAlreadyExpired) {
    m_control->setAccessTokenLifetime(0);
    const std::string token = login("gm_alice", "alice-pw").first;
    // The login itself must succeed; otherwise the 401 below could come from an empty token
    // instead of an expired one.
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(statusOf(get("/api/v1/aliases", token)), 401);
}

TEST_F(BackendServerTest, TokenEndpointGrantsAndRefusals) {
    const std::string refresh = login("gm_alice", "alice-pw").second;
    // The second argument expires refresh tokens too. It has to run after alice's login and before
    // bob's, so that the table below has one expired and one live refresh token.
    m_control->expireTokens("", true);
    const std::string expiredRefresh = refresh;
    const std::string liveRefresh = login("gm_bob", "bob-pw").second;
    struct Case {
        const char* name;
        httplib::Params form;
        int status;
        const char* error;  // empty: tokens expected
    };
    httplib::Params wrongClient = passwordForm("gm_alice", "alice-pw");
    // Params is a multimap without operator[], so a value is changed through find(). passwordForm
    // sets each key once, so the lookup finds the one entry there is.
    wrongClient.find("client_secret")->second = "nope";
    httplib::Params unknownGrant = passwordForm("gm_alice", "alice-pw");
    unknownGrant.find("grant_type")->second = "client_credentials";
    // The table pins some fine distinctions: an e-mail address matches whatever its case, while a
    // password with one trailing space does not match; an empty password is a malformed request
    // (400), a wrong one a refused grant (401); and a bad refresh token is 400 although it shares
    // the error name with a wrong password.
    const std::vector<Case> cases = {
        {"password by user name", passwordForm("gm_alice", "alice-pw"), 200, ""},
        {"password by e-mail", passwordForm("Alice@Example.test", "alice-pw"), 200, ""},
        {"anonymous account", passwordForm("anonymous_lwa_x", "anon-pw"), 200, ""},
        {"wrong password", passwordForm("gm_alice", "alice-pw "), 401, "invalid_grant"},
        {"unknown user", passwordForm("gm_carol", "alice-pw"), 401, "invalid_grant"},
        {"missing password", passwordForm("gm_alice", ""), 400, "invalid_request"},
        {"refresh", refreshForm(liveRefresh), 200, ""},
        {"unknown refresh token", refreshForm("nope"), 400, "invalid_grant"},
        {"expired refresh token", refreshForm(expiredRefresh), 400, "invalid_grant"},
        {"wrong client secret", wrongClient, 401, "unauthorized_client"},
        {"unknown grant", unknownGrant, 400, "unsupported_grant_type"},
    };
    auto client = http();
    for (const Case& c : cases) {
        const auto answer = client.Post(LwBackend::kTokenPath, c.form);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->status, c.status) << c.name;
        const Json body = Json::parse(answer->body);
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(body["access_token"].is_string()) << c.name;
            EXPECT_TRUE(body["refresh_token"].is_string()) << c.name;
        } else {
            EXPECT_EQ(body["error"], c.error) << c.name;
        }
    }
    // The same endpoint with a JSON body: the content type, not the grant, is what gets it
    // refused.
    const auto json = client.Post(LwBackend::kTokenPath, R"({"grant_type":"password"})", "application/json");
    ASSERT_TRUE(json);
    EXPECT_EQ(json->status, 400) << "the token endpoint takes forms only";
}

TEST_F(BackendServerTest, PackagesHaveExactLengthsAndRanges) {
    const std::string body = kPackageBody;
    // Starts the log afresh, so the exact list of statuses at the end holds nothing but this
    // test's downloads.
    m_control->clearRequests();
    auto client = http();
    const std::string path = std::string("/") + kPackageHash;

    const auto whole = client.Get(path);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->get_header_value("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(whole->body, body);

    struct Case {
        const char* range;
        int status;
        std::string body;
        const char* contentRange;
    };
    // The body's last index is 75 and both ends of a range are inclusive: 10-19 is ten bytes,
    // "70-" runs to 75 and is six bytes, and "-6" asks for the last six, starting at 76 - 6 = 70.
    // A start of 80 lies past the end, hence 416.
    const std::vector<Case> cases = {
        {"bytes=10-19", 206, body.substr(10, 10), "bytes 10-19/76"},
        {"bytes=70-", 206, body.substr(70), "bytes 70-75/76"},
        {"bytes=-6", 206, body.substr(70), "bytes 70-75/76"},
        {"bytes=80-90", 416, "", nullptr},
    };
    for (const Case& c : cases) {
        const auto answer = client.Get(path, {{"Range", c.range}});
        ASSERT_TRUE(answer) << c.range;
        EXPECT_EQ(answer->status, c.status) << c.range;
        // Must stay ahead of the checks below: the 416 case has a null contentRange, which may not
        // be compared as a string.
        if (c.status != 206) continue;
        EXPECT_EQ(answer->body, c.body) << c.range;
        EXPECT_EQ(answer->get_header_value("Content-Length"), std::to_string(c.body.size())) << c.range;
        EXPECT_EQ(answer->get_header_value("Content-Range"), c.contentRange) << c.range;
    }

    // Has the shape of a hash but belongs to no package in the catalogue.
    const auto missing = client.Get("/" + std::string(64, 'a'));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_TRUE(Json::parse(missing->body, nullptr, false).is_discarded()) << "a missing package is no API error";

    std::vector<int> logged;
    for (const auto& request : m_control->requests().requests) logged.push_back(request.status);
    // In sending order: the whole file, the three ranges that fit, the one that does not, and the
    // missing package.
    EXPECT_EQ(logged, (std::vector<int>{200, 206, 206, 206, 416, 404})) << "the log keeps the statuses sent";
}

TEST_F(BackendServerTest, ServerConfigurationOverTlsTrustedThroughTheTestCa) {
    httplib::SSLClient tls("127.0.0.1", m_server->httpsPort());
    // The CA path comes from the server's own state, the same place clients outside this process
    // learn it from.
    tls.set_ca_cert_path(m_server->state()["caFile"].get<std::string>().c_str());
    tls.enable_server_certificate_verification(true);
    const auto standard = tls.Get(LwBackend::kServerConfigPath);
    ASSERT_TRUE(standard) << httplib::to_string(standard.error());
    EXPECT_EQ(standard->status, 200);
    EXPECT_NE(standard->body.find("type: config"), std::string::npos);

    // A replaced document is served exactly as given, and reset() brings the built-in one back,
    // compared here with the body fetched before the change.
    m_control->setServerConfig("meta:\n  version: 1\n");
    EXPECT_EQ(bodyOf(tls.Get(LwBackend::kServerConfigPath)), "meta:\n  version: 1\n");
    m_control->reset();
    EXPECT_EQ(bodyOf(tls.Get(LwBackend::kServerConfigPath)), standard->body);

    // Without the CA the certificate is not trusted.
    httplib::SSLClient untrusted("127.0.0.1", m_server->httpsPort());
    untrusted.enable_server_certificate_verification(true);
    // No CA can be loaded from this path, so the handshake fails and the result is empty, without
    // any HTTP status.
    untrusted.set_ca_cert_path("/nonexistent/ca.pem");
    EXPECT_FALSE(untrusted.Get(LwBackend::kServerConfigPath));
}

TEST_F(BackendServerTest, FaultsAnswerTheirStatusForTheirCountThenTheRouteAnswersAgain) {
    const std::string token = login("gm_alice", "alice-pw").first;
    BackendStandInFault fault;
    fault.path = "/api/v1/assets";
    fault.status = 503;
    fault.body = "";
    fault.contentType = "text/plain";
    // Counts matching requests: the first two answer 503, the third reaches the route again. The
    // request to another path in between does not use up the count.
    fault.count = 2;
    m_control->injectFault(fault);
    EXPECT_EQ(statusOf(get("/api/v1/aliases", token)), 200) << "other paths are untouched";
    EXPECT_EQ(statusOf(get("/api/v1/assets", token)), 503);
    EXPECT_EQ(statusOf(get("/api/v1/assets", token)), 503);
    EXPECT_EQ(statusOf(get("/api/v1/assets", token)), 200);

    BackendStandInFault html;
    html.path = "/api/v1/aliases";
    html.status = 404;
    html.body = "<html>gone</html>";
    html.contentType = "text/html";
    // A count of -1 does not run out; the fault answers until clearFaults().
    html.count = -1;
    m_control->injectFault(html);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bodyOf(get("/api/v1/aliases", token)), "<html>gone</html>");
    m_control->clearFaults();
    EXPECT_EQ(statusOf(get("/api/v1/aliases", token)), 200);

    BackendStandInFault drop;
    drop.path = LwBackend::kServerConfigPath;
    // With count left at its default the fault fires once: the first request loses its connection,
    // the next is answered normally.
    drop.drop = true;
    m_control->injectFault(drop);
    auto client = http();
    const auto dropped = client.Get(LwBackend::kServerConfigPath);
    EXPECT_FALSE(dropped) << "the connection ends before the body it promised";
    EXPECT_EQ(statusOf(client.Get(LwBackend::kServerConfigPath)), 200);

    // A fault may stand in for the token endpoint too, refusing only one grant.
    BackendStandInFault token503;
    token503.path = LwBackend::kTokenPath;
    token503.status = 503;
    m_control->injectFault(token503);
    // The single 503 is used up by the first login, which returns empty strings; the second gets
    // its tokens.
    EXPECT_TRUE(login("gm_alice", "alice-pw").first.empty());
    EXPECT_FALSE(login("gm_alice", "alice-pw").first.empty());
}

TEST_F(BackendServerTest, RequestLogKeepsHeadersBodiesAndStatuses) {
    m_control->clearRequests();
    auto client = http();
    // The form is written out by hand to control its encoding: "wr%26ng+pw" has to arrive as
    // "wr&ng pw". The %26 must be decoded only after the body is split at "&", or the password
    // would break into two fields.
    ASSERT_TRUE(client.Post(LwBackend::kTokenPath,
                            "client_id=app&client_secret=secret&username=gm_alice&password=wr%26ng+pw"
                            "&grant_type=password&scope=openid",
                            "application/x-www-form-urlencoded"));
    get("/api/v1/aliases", "");
    const auto log = m_control->requests();
    ASSERT_EQ(log.requests.size(), 2u) << "control calls are not logged";
    const auto& token = log.requests[0];
    EXPECT_EQ(token.method, "POST");
    EXPECT_EQ(token.path, LwBackend::kTokenPath);
    EXPECT_EQ(token.status, 401);
    EXPECT_FALSE(token.tls);
    // A vector of pairs, because form() keeps the order of the body; a Params multimap would sort
    // by key and lose it.
    const std::vector<std::pair<std::string, std::string>> form = {
        {"client_id", "app"},     {"client_secret", "secret"}, {"username", "gm_alice"},
        {"password", "wr&ng pw"}, {"grant_type", "password"},  {"scope", "openid"}};
    EXPECT_EQ(token.form(), form);
    const auto& rest = log.requests[1];
    EXPECT_EQ(rest.status, 401);
    // Sent as X-Device-Name and asked for in lower case: header lookup ignores case. A header that
    // was not sent gives an empty result, as the Authorization check shows.
    EXPECT_EQ(rest.header("x-device-name"), "Test Device");
    EXPECT_EQ(rest.header("content-type"), "application/json");
    EXPECT_FALSE(rest.header("Authorization"));

    m_control->reset();
    EXPECT_TRUE(m_control->requests().requests.empty());
}

TEST_F(BackendServerTest, HeldRequestsShowAsConcurrentRequestsAndConnections) {
    const std::string token = login("gm_alice", "alice-pw").first;
    m_control->clearRequests();
    BackendStandInFault hold;
    hold.path = "/api/v1/aliases";
    hold.hold = true;
    // One for each call below, so all three are held and nothing is left to hold a later request.
    hold.count = 3;
    m_control->injectFault(hold);
    std::vector<std::future<int>> calls;
    for (int i = 0; i < 3; ++i) {
        // launch::async forces a thread for each call; a deferred call would only start at get()
        // and the wait below would never see it. Capturing by reference works because the futures
        // are finished before token goes out of scope.
        calls.push_back(std::async(std::launch::async, [&] { return statusOf(get("/api/v1/aliases", token)); }));
    }
    // Releasing before all three have arrived would let early calls finish and the recorded peak
    // fall below three.
    m_control->waitForRequestsInFlight(3);
    m_control->releaseHeld();
    for (auto& call : calls) EXPECT_EQ(call.get(), 200);
    const auto log = m_control->requests();
    EXPECT_EQ(log.peakConcurrentRequests, 3);
    // Three connections of the calls, plus the helper's own control connection.
    EXPECT_GE(log.peakConcurrentConnections, 3);
    EXPECT_LE(log.peakConcurrentConnections, 5);
}

TEST_F(BackendServerTest, CatalogueLoadRefusesBrokenIndexesAndKeepsTheOldOne) {
    Json broken = smallCatalogue();
    // The package now has neither "content" nor "file", so there would be nothing to serve.
    broken["packages"][0].erase("content");
    EXPECT_THROW(m_control->loadCatalogue(broken), std::runtime_error);
    Json escaping = smallCatalogue();
    escaping["packages"][0].erase("content");
    // A package file given by a path that climbs out of the catalogue's folder must be refused,
    // whether or not it exists.
    escaping["packages"][0]["file"] = "../../etc/passwd";
    EXPECT_THROW(m_control->loadCatalogue(escaping), std::runtime_error);
    EXPECT_THROW(m_control->loadCatalogue(Json{{"aliases", Json::object()}}), std::runtime_error);
    const std::string token = login("gm_alice", "alice-pw").first;
    // After three refused loads the catalogue from SetUp still answers, so a load takes effect as
    // a whole or not at all.
    EXPECT_EQ(Json::parse(bodyOf(get("/api/v1/aliases", token)))["data"].size(), 3u);
}

}  // namespace

namespace {

// A server of a test's own, in a child process: reachable once constructed, gone once
// destroyed.
TEST(BackendStandInProcessTest, RunsTheProgramFromConstructionToDestruction) {
    std::unique_ptr<lw::test::BackendStandInProcess> process = std::make_unique<lw::test::BackendStandInProcess>(
        lw::test::BackendStandInProcess::Options{LW_BACKEND_PROGRAM, tlsDir(), LW_BACKEND_ACCOUNTS, ""});
    // Held as a value of its own, so it can still be used after the process is gone, to show that
    // its calls then fail.
    const BackendStandIn control = process->backend();
    EXPECT_GT(control.httpsPort(), 0);
    EXPECT_EQ(control.caFile(), tlsDir() + "/ca.pem");
    const auto anonymous = control.anonymousAccount();
    EXPECT_NE(anonymous.username.find("anonymous_lwa"), std::string::npos);
    control.reset();
    EXPECT_EQ(control.send("GET", LwBackend::kServerConfigPath).status, 200);

    // Destroys the process object; with the program ended the helper can no longer connect and
    // throws instead of returning a status.
    process.reset();
    EXPECT_THROW(control.send("GET", LwBackend::kServerConfigPath), std::runtime_error);
}

TEST(BackendStandInProcessTest, AProgramThatCannotStartIsReported) {
    // The constructor itself throws, so a caller never holds an object for a program that did not
    // come up.
    EXPECT_THROW(lw::test::BackendStandInProcess({LW_BACKEND_PROGRAM, "/nonexistent", "", ""}), std::runtime_error);
}

}  // namespace
