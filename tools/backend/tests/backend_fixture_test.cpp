// The server as the CTest fixture runs it: the program on the generated demo universe,
// found through the state file, over HTTPS trusted through the fixture's throw-away CA.

#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "backend_stand_in.h"

namespace {

using Json = nlohmann::json;
using lw::test::BackendStandIn;

// Hashes the whole buffer in one call and writes each digest byte as two lower-case digits, so
// byte 10 becomes "0a" and a SHA-256 result is 64 characters. The tests compare it as text, so an
// upper-case hash in the catalogue would not match.
std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    // Two digits and the terminating zero that snprintf writes.
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// Each test gets a fresh pair of helpers: m_backend supplies addresses, credentials and the
// request log, while m_tls makes the calls under test. A test first posts to the token endpoint,
// then passes the access token to get().
class BackendFixtureTest : public testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests use both pointers
    // without checking them.
    void SetUp() override {
        const auto found = BackendStandIn::fromEnvironment();
        ASSERT_TRUE(found) << "LW_BACKEND_STAND_IN names the fixture's state file";
        m_backend = std::make_unique<BackendStandIn>(*found);
        m_backend->reset();
        ASSERT_GT(m_backend->httpsPort(), 0);
        m_tls = std::make_unique<httplib::SSLClient>("127.0.0.1", m_backend->httpsPort());
        // With verification on, a certificate that does not chain to this CA fails the handshake,
        // and the call yields an empty result instead of a status.
        m_tls->set_ca_cert_path(m_backend->caFile().c_str());
        m_tls->enable_server_certificate_verification(true);
    }

    // Uses EXPECT because ASSERT needs a function returning void. Without an answer the caller
    // receives a null value; another status than 200 is recorded as a failure, but the body is
    // still parsed.
    Json get(const std::string& path, const std::string& token) {
        const auto answer = m_tls->Get(path, {{"X-Device-Name", "Fixture Test"},
                                              {"X-Device-Identifier", "fixture-1"},
                                              {"Authorization", "Bearer " + token}});
        EXPECT_TRUE(answer) << path;
        if (!answer) return {};
        EXPECT_EQ(answer->status, 200) << path << ": " << answer->body;
        // The false turns exceptions off: a malformed body gives a discarded value.
        return Json::parse(answer->body, nullptr, false);
    }

    std::unique_ptr<BackendStandIn> m_backend;
    std::unique_ptr<httplib::SSLClient> m_tls;
};

TEST_F(BackendFixtureTest, ServesTheDemoUniverseWithDownloadablePackages) {
    const auto anonymous = m_backend->anonymousAccount();
    const httplib::Params form{{"client_id", m_backend->clientId()}, {"client_secret", m_backend->clientSecret()},
                               {"username", anonymous.username},     {"password", anonymous.password},
                               {"grant_type", "password"},           {"scope", "openid"}};
    const auto answer = m_tls->Post(m_backend->tokenPath(), form);
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    ASSERT_EQ(answer->status, 200) << answer->body;
    const std::string token = Json::parse(answer->body)["access_token"];

    const Json aliases = get("/api/v1/aliases", token)["data"];
    // The variants come as a bare array, whereas aliases and assets are wrapped in "data".
    const Json variants = get("/api/v1/assetVariants", token);
    const Json assets = get("/api/v1/assets", token)["data"];
    ASSERT_FALSE(aliases.empty());
    // Every alias names a listed variant and every variant a listed asset.
    std::map<std::int64_t, Json> variantById;
    for (const Json& variant : variants) variantById[variant["id"]] = variant;
    std::set<std::int64_t> assetIds;
    for (const Json& asset : assets) assetIds.insert(asset["id"].get<std::int64_t>());
    for (const Json& alias : aliases) {
        // Has to be fatal: operator[] on the next line would insert a null entry for an unknown
        // id.
        ASSERT_TRUE(variantById.count(alias["assetVariantId"])) << alias.dump();
        EXPECT_TRUE(assetIds.count(variantById[alias["assetVariantId"]]["assetId"])) << alias.dump();
    }

    // The anonymous account owns the whole demo universe but its referenced music, whose
    // package the asset host serves all the same.
    const Json links = get("/api/v1/avdl", token);
    // Exactly one variant may lack a link: five variants need four links. The loop below finds it
    // by elimination.
    ASSERT_EQ(links.size() + 1, variants.size());
    std::set<std::int64_t> linked;
    for (const Json& link : links) linked.insert(link["assetVariantId"].get<std::int64_t>());
    for (const Json& variant : variants) {
        if (linked.count(variant["id"].get<std::int64_t>())) continue;
        // Fetched by hash alone, without an Authorization header.
        const auto referenced = m_tls->Get("/" + variant["fileHash"].get<std::string>());
        ASSERT_TRUE(referenced);
        EXPECT_EQ(referenced->status, 200) << variant.dump();
        EXPECT_EQ(sha256Hex(referenced->body), variant["fileHash"]);
    }
    // One package fetched through its link: the bytes the catalogue describes.
    const Json& link = links[0];
    const std::string prefix = m_backend->httpsBase() + "/";
    // rfind limited to position 0 is a starts-with test.
    ASSERT_EQ(link["link"].get<std::string>().rfind(prefix, 0), 0u) << link.dump();
    // Cuts one character early to keep the slash: with a prefix of 23 characters the path starts
    // at index 22.
    const auto package = m_tls->Get(link["link"].get<std::string>().substr(prefix.size() - 1));
    ASSERT_TRUE(package);
    EXPECT_EQ(package->status, 200);
    EXPECT_EQ(sha256Hex(package->body), link["hash"]);
    EXPECT_EQ(package->body.size(), variantById[link["assetVariantId"]]["variantVersions"][0]["fileSize"]);
    EXPECT_EQ(package->get_header_value("Content-Length"), std::to_string(package->body.size()));

    // A resumed download: the rest of the file from an offset, read from disk at that offset.
    const size_t offset = package->body.size() / 3;
    const auto rest = m_tls->Get(link["link"].get<std::string>().substr(prefix.size() - 1),
                                 {{"Range", "bytes=" + std::to_string(offset) + "-"}});
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->status, 206);
    EXPECT_EQ(rest->body, package->body.substr(offset));
    EXPECT_EQ(rest->get_header_value("Content-Range"), "bytes " + std::to_string(offset) + "-" +
                                                           std::to_string(package->body.size() - 1) + "/" +
                                                           std::to_string(package->body.size()));
}

// Logs in by email, where the test above uses the username, then checks that the token leads back
// to the same account.
TEST_F(BackendFixtureTest, TheAccountsOfTheFixtureLogIn) {
    for (const auto& account : m_backend->accounts()) {
        const httplib::Params form{{"client_id", m_backend->clientId()}, {"client_secret", m_backend->clientSecret()},
                                   {"username", account.email},          {"password", account.password},
                                   {"grant_type", "password"},           {"scope", "openid"}};
        const auto answer = m_tls->Post(m_backend->tokenPath(), form);
        ASSERT_TRUE(answer) << account.username;
        EXPECT_EQ(answer->status, 200) << account.username;
        const std::string token = Json::parse(answer->body)["access_token"];
        EXPECT_EQ(get("/api/v1/customer", token)["username"], account.username);
    }
    const auto log = m_backend->requests();
    // Fatal because front() on an empty list is undefined.
    ASSERT_FALSE(log.requests.empty());
    EXPECT_TRUE(log.requests.front().tls);
}

}  // namespace
