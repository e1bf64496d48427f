/*
 * Follows demo links from the address text to a filled parameter set: the query is found, unpacked
 * from Base64 if needed, split into pairs, matched to the set of its version, and its password
 * decrypted. Most tests go through the fixture's parse and look at the returned result, the log
 * and the exception queue. A bad link comes back as an invalid result with a description, whereas
 * the splitting and decrypting functions, called directly further down, throw LWException. A
 * second concern runs through the tests: the password must stay out of descriptions and log lines.
 */
#include "shell/lw_url_parameters.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include "backend/lwsih.h"
#include "services/lw_exception_handler.h"
#include "services/lw_exceptions.h"
#include "test_support.h"

namespace lw {
namespace {

using test::AppTest;

// Ciphertexts made outside the App with
//   printf '<password>' | openssl enc -aes-256-cbc -K <hex of kKey> -iv <hex of kIv> -base64 -A
const LWDemoLinkCipher kLwUrlParametersCipher{"0123456789abcdef0123456789ABCDEF", "fedcba9876543210"};
// Fourteen characters are padded to one 16-byte block, which Base64 writes as 24 characters ending
// in "==". The value therefore contains the pair separator itself, so each link that uses it also
// depends on splitting at the first "=" only.
constexpr const char* kLwUrlParametersSecretPass7 = "qCtIuk70WykiVzNQ9sImjk==";  // "Secret pass 7!"
constexpr const char* kAssetHost = "assets.vorn.invalid";

std::string base64(const std::string& text) { return QByteArray::fromStdString(text).toBase64().toStdString(); }

class UrlParametersTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
    }
    // A new handler for each address keeps the set and the errors of one link out of the next.
    LWUrlParseResult parse(const std::string& address) {
        LWUrlParameterHandler handler(LWUrlParameterSettings{kAssetHost, kLwUrlParametersCipher});
        return handler.parse(address);
    }
    bool logged(const std::string& part) const {
        for (const std::string& line : logLines()) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// Five of the nine parameters of the version 2 set are given, which leaves four to show what an
// omitted one looks like.
const std::string kV2Plain = std::string("version=2&user=demo@vorn.invalid&password=") + kLwUrlParametersSecretPass7 +
                             "&preset_alias_pc=PRS-0042&scene_name=Night%20Watch";

TEST_F(UrlParametersTest, PlainVersionTwoLinkFillsItsSetAndDecryptsThePassword) {
    const LWUrlParseResult result = parse("/demo_mode?" + kV2Plain);
    ASSERT_TRUE(result.valid) << result.description;
    EXPECT_EQ(result.parameterSet->name(), "LWDemoModeParameterSetV2");
    // The result lists the whole set, not just what the link gave: omitted parameters appear with
    // empty text. The scene name keeps its %20, because values are not percent-decoded.
    const std::vector<std::pair<std::string, std::string>> expected = {{"version", "2"},
                                                                       {"user", "demo@vorn.invalid"},
                                                                       {"password", "Secret pass 7!"},
                                                                       {"preset_alias_id", ""},
                                                                       {"preset_alias_pc", "PRS-0042"},
                                                                       {"skin_alias_id", ""},
                                                                       {"skin_alias_pc", ""},
                                                                       {"scene_index", ""},
                                                                       {"scene_name", "Night%20Watch"}};
    EXPECT_EQ(result.parameters(), expected);
    // The password never reaches the description or the log in any form.
    EXPECT_EQ(result.description.find(kLwUrlParametersSecretPass7), std::string::npos);
    // The next pair directly after the stars shows that masking stops at the "&" and leaves the
    // rest of the query readable.
    EXPECT_NE(result.description.find("password=***&preset_alias_pc"), std::string::npos);
    for (const std::string& line : logLines()) {
        EXPECT_EQ(line.find(kLwUrlParametersSecretPass7), std::string::npos) << line;
        EXPECT_EQ(line.find("Secret pass"), std::string::npos) << line;
    }
}

TEST_F(UrlParametersTest, TheSameTextPackedAsBase64GivesTheSameResult) {
    const LWUrlParseResult plain = parse("/demo_mode?" + kV2Plain);
    const LWUrlParseResult packed = parse("/demo_mode?" + base64(kV2Plain));
    ASSERT_TRUE(packed.valid) << packed.description;
    EXPECT_EQ(packed.parameters(), plain.parameters());
    // Behind the production asset host the query is found too.
    const LWUrlParseResult web = parse(std::string("https://") + kAssetHost + "/demo_mode?" + base64(kV2Plain));
    EXPECT_TRUE(web.valid) << web.description;
}

struct RefusedCase {
    const char* name;
    std::string query;
    // Looked for as a part of the description, which carries more text around it.
    std::string error;
};

TEST_F(UrlParametersTest, RefusedLinksAreInvalidWithTheirErrorAndAreReported) {
    // Each query breaks one rule. In "version=2&user=demo&password=x&lonely" three pieces split
    // well and the fourth has no "=", which is enough to refuse the whole link. The key "versions"
    // does not pass for "version". The bytes FF FE FD survive the Base64 step and fail only as
    // UTF-8. Since a password of x could not be decrypted either, an invalid result alone would
    // prove little, so the error text is compared too.
    const std::vector<RefusedCase> cases = {
        {"no password", "version=2&user=demo", "Missing required parameters."},
        {"version a word", "version=two&user=demo&password=x", "Version parameter is not an integer. Value:two"},
        {"empty user", "version=2&user=&password=x", "Value is empty. Value:user="},
        {"empty key", "version=2&=x&user=demo&password=x", "Key is empty. Value:=x"},
        {"no pair", "version=2&user=demo&password=x&lonely", "Not a key/value pair : lonely"},
        {"no version item", "versions=2&user=demo&password=x", "Version parameter not given in URI string."},
        {"not base64", "%%%", "Parameters are neither plain nor Base64"},
        {"base64 of no utf-8", QByteArray("\xff\xfe\xfd", 3).toBase64().toStdString(), "no UTF-8"},
        {"required number missing", "version=1&user=demo", "Missing required parameters."},
    };
    for (const RefusedCase& c : cases) {
        const std::size_t before = LWExceptionHandler::instance().presentation().queue().size();
        const LWUrlParseResult result = parse("/demo_mode?" + c.query);
        EXPECT_FALSE(result.valid) << c.name;
        EXPECT_NE(result.description.find("Error :\n"), std::string::npos) << c.name;
        EXPECT_NE(result.description.find(c.error), std::string::npos) << c.name << "\n" << result.description;
        // A refused link may add more than one report, so the queue only has to grow.
        EXPECT_GT(LWExceptionHandler::instance().presentation().queue().size(), before) << c.name;
    }
}

TEST_F(UrlParametersTest, AddressesWithoutTheDemoPathOrHostOrQuestionMarkAreUnknown) {
    // In turn: the right path on a foreign host, the path without a question mark, a question mark
    // ahead of the path, and the asset host with the path sitting inside another host's query. The
    // last one would slip through if the host were merely searched for in the address.
    for (const std::string& address :
         {std::string("https://elsewhere.invalid/demo_mode?version=2&user=a&password=b"), std::string("/demo_mode"),
          std::string("?x/demo_mode"), std::string("https://x.invalid/?a=1&") + kAssetHost + "/demo_mode"}) {
        const LWUrlParseResult result = parse(address);
        EXPECT_FALSE(result.valid) << address;
        EXPECT_NE(result.description.find("Unknown URI given: "), std::string::npos) << address;
        // The error came before a version was read: the starting set is handed back.
        EXPECT_EQ(result.parameterSet->name(), "LWDemoModeParameterSetDefault");
    }
}

TEST_F(UrlParametersTest, VersionPicksTheSetAndUnknownKeysAreIgnored) {
    const LWUrlParseResult v3 = parse(std::string("/demo_mode?version=3&user=demo&password=") +
                                      kLwUrlParametersSecretPass7 + "&preset_alias_pc=P1");
    ASSERT_TRUE(v3.valid) << v3.description;
    EXPECT_EQ(v3.parameterSet->name(), "LWDemoModeParameterSetDefault");
    // Version 3 has no set of its own and gets the default one. Its three parameters have no place
    // for preset_alias_pc, so P1 is dropped with a log line that says null, and the link stays
    // valid.
    EXPECT_EQ(v3.parameters().size(), 3u);
    EXPECT_TRUE(logged("Parameter parsed and set: Key: preset_alias_pc, Value: null"));

    const LWUrlParseResult v1 = parse(std::string("/demo_mode?version=1&user=demo&password=") +
                                      kLwUrlParametersSecretPass7 + "&preset_id=12&skin_id=3");
    ASSERT_TRUE(v1.valid) << v1.description;
    EXPECT_EQ(v1.parameterSet->name(), "LWDemoModeParameterSetV1");
    EXPECT_EQ(v1.value("preset_id"), "12");
    EXPECT_EQ(v1.value("skin_id"), "3");
}

TEST_F(UrlParametersTest, KeysAreCaseInsensitiveAndOptionalNumbersOfLettersAreDropped) {
    // Only keys are folded to lower case; the value Demo keeps its capital. The optional
    // scene_index=abc is left unset without harming the link, whereas a version that is no number
    // refuses it. A fraction such as 1.5 does pass as a number and is kept as written.
    const LWUrlParseResult result = parse(std::string("/demo_mode?VERSION=2&USER=Demo&Password=") +
                                          kLwUrlParametersSecretPass7 + "&scene_index=abc&preset_alias_id=1.5");
    ASSERT_TRUE(result.valid) << result.description;
    EXPECT_EQ(result.value("user"), "Demo");
    EXPECT_EQ(result.value("password"), "Secret pass 7!");
    EXPECT_EQ(result.value("scene_index"), "");
    EXPECT_FALSE(result.parameterSet->find("scene_index")->isSet());
    EXPECT_EQ(result.value("preset_alias_id"), "1.5");
}

TEST_F(UrlParametersTest, APasswordThatCannotBeDecryptedIsLoggedAndRefusesTheLink) {
    // Three stages fail here: text that is not Base64, five bytes that do not fill a 16-byte
    // block, and one full block that decodes well but does not decrypt under the test key.
    for (const std::string& password :
         {std::string("not-base64!"), base64("short"), std::string("AAAAAAAAAAAAAAAAAAAAAA==")}) {
        const LWUrlParseResult result = parse("/demo_mode?version=2&user=demo&password=" + password);
        EXPECT_FALSE(result.valid) << password;
        // The parameter keeps the text from the link and is only marked invalid, so callers have
        // to ask valid() before they use the value.
        EXPECT_EQ(result.value("password"), password);
        EXPECT_FALSE(result.parameterSet->find("password")->valid());
    }
    EXPECT_TRUE(logged("Parsing the password failed. "));
}

TEST_F(UrlParametersTest, DecryptionReplacesMalformedUtf8AndRefusesWrongKeys) {
    // printf '\xff\x41' | openssl enc ... (the test key and IV)
    EXPECT_EQ(decryptDemoLinkPassword("RkoSb/PlnNdWc/ApjZQn8h==", kLwUrlParametersCipher),
              "\xEF\xBF\xBD"
              "A");
    EXPECT_THROW(
        decryptDemoLinkPassword(kLwUrlParametersSecretPass7, LWDemoLinkCipher{"short", kLwUrlParametersCipher.iv}),
        LWException);
    // Another key of the right length: the padding check refuses it (or, rarely, garbage).
    LWDemoLinkCipher other = kLwUrlParametersCipher;
    other.key[0] = 'X';
    // Stays empty if the call throws, so a refusal and a garbled result both pass the check at the
    // end.
    std::string decrypted;
    try {
        decrypted = decryptDemoLinkPassword(kLwUrlParametersSecretPass7, other);
    } catch (const LWException&) {
    }
    EXPECT_NE(decrypted, "Secret pass 7!");
}

TEST_F(UrlParametersTest, SplitAndRedactFollowTheirRules) {
    // The key is lowered and the cut is made at the first "=", so "a=b" survives as the value,
    // just as Base64 padding must.
    EXPECT_EQ(UrlUtil::splitKeyValue("User=a=b"), std::make_pair(std::string("user"), std::string("a=b")));
    EXPECT_THROW(UrlUtil::splitKeyValue("=a"), LWException);
    EXPECT_THROW(UrlUtil::splitKeyValue("a="), LWException);
    // Every password pair is masked, whatever its case and even when it is empty, and the key
    // keeps its spelling.
    EXPECT_EQ(UrlUtil::redactPassword("a=1&PASSWORD=xyz&password=q&b=2&password="),
              "a=1&PASSWORD=***&password=***&b=2&password=***");
    EXPECT_EQ(UrlUtil::redactPassword("no secret"), "no secret");
    // Called for its log line alone: the value has to be masked there as well, although the key is
    // logged before it is lowered.
    UrlUtil::splitKeyValue("Password=hidden");
    EXPECT_TRUE(logged("Parameter extracted: Key: Password, Value: ***"));
    EXPECT_FALSE(logged("hidden"));
}

TEST_F(UrlParametersTest, OnlyDemoLinksWithAQueryBecomeTheDemoRoute) {
    struct Case {
        std::string link;
        std::optional<std::string> route;
    };
    // The name may stand as the host or as the path behind another host, and both give the same
    // route, in the form the handler parses. A fragment is cut off. Without a query, or with an
    // empty one, there is no route, and demo_modex shows that the name is compared whole.
    const std::vector<Case> cases = {
        {"lorewell://demo_mode?version=2&user=a", "/demo_mode?version=2&user=a"},
        {"lorewell://open/demo_mode?abc==", "/demo_mode?abc=="},
        {"https://assets.vorn.invalid/demo_mode?q#frag", "/demo_mode?q"},
        {"lorewell://demo_mode", std::nullopt},
        {"lorewell://demo_mode?", std::nullopt},
        {"lorewell://other?version=2", std::nullopt},
        {"lorewell://demo_modex/path?q", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(demoRouteForLink(c.link), c.route) << c.link;
    }
}

TEST_F(UrlParametersTest, TheProtectedSettingsHoldAKeyAndIvOfTheCipherLengths) {
    // The instance is reset before and after, so this test neither picks up an earlier one nor
    // leaves its own behind.
    LWSIHTesting::resetInstanceCreated();
    Task<std::shared_ptr<ILWSIH>> sihTask = getSIH();
    time.flush();
    ASSERT_TRUE(sihTask.isDone());
    const LWUrlParameterSettings settings = LWUrlParameterSettings::fromProtectedSettings(*sihTask.result());
    LWSIHTesting::resetInstanceCreated();
    // AES-256 takes a key of 32 bytes and CBC an IV of one 16-byte block. Comparing sizes also
    // means that a failing test prints numbers and not the key.
    EXPECT_EQ(settings.cipher.key.size(), 32u);
    EXPECT_EQ(settings.cipher.iv.size(), 16u);
    EXPECT_FALSE(settings.productionAssetHost.empty());
}

}  // namespace
}  // namespace lw
