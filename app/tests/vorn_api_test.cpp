/*
 * Checks the backend client: which address each call reads, how it turns the JSON into records,
 * and when it retries or gives up. A scripted remote client stands in for HTTP, handing out one
 * prepared outcome per request and noting the address and the virtual time. Tests fill the
 * outcomes, pass the task of an API call to run(), then look at its result or error, the requests
 * and the log. Time is virtual, so the waits between attempts are measured without real delay. The
 * last tests convert records directly, without any call.
 */
#include "backend/vorn_api.h"

#include <gtest/gtest.h>

#include "backend_test_support.h"
#include "test_support.h"

namespace lw::test {
namespace {

// The HTTP client seen from the backend client: each GET gets the next scripted outcome.
class VornApiRemote : public IRemoteClient {
public:
    struct Outcome {
        // Takes either a body or an error; when an error is set, the body is ignored.
        Outcome(std::string body = {}, std::exception_ptr error = nullptr)  // NOLINT: scripted as {body}
            : body(std::move(body)), error(std::move(error)) {}
        std::string body;
        std::exception_ptr error;
    };
    // The address is taken by value, so the coroutine still owns it after it has been suspended.
    Task<HttpResponse> get(std::string url, HttpHeaders, std::size_t) override {
        // Noted before the first suspension, so the time is that of the request and not of its
        // answer.
        requests.push_back({url, timeSource().now()});
        // Even a delay of zero suspends the call, so the caller has to cope with an answer that
        // arrives later, as from a network.
        co_await delay(Microseconds(0));
        // With nothing scripted, each request fails like a refused connection. Tests for lasting
        // failures therefore just leave the outcomes empty.
        Outcome outcome = outcomes.empty() ? Outcome{{}, failure()} : outcomes.front();
        if (!outcomes.empty()) {
            outcomes.pop_front();
        }
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
        HttpResponse response;
        // Answers that carry a body always have status 200; backend errors are scripted as
        // exceptions instead.
        response.statusCode = 200;
        response.body = outcome.body;
        co_return response;
    }
    static std::exception_ptr failure() { return std::make_exception_ptr(HttpClientException("refused", "x")); }

    std::deque<Outcome> outcomes;
    std::vector<std::pair<std::string, SteadyTime>> requests;
};

// The production code of an alias is not a member of its own but sits in a tag as key=value, from
// which the record has to read LOC-5.
const std::string kAlias = R"({"id":5,"name":"Harbour","tags":["aliasProductionCode=LOC-5"],"assetVariantId":51,)"
                           R"("assetVariantProductionCode":"AV-51","packageIds":[9]})";
// Has two versions with different sizes, so a test can tell which of them the size is taken from.
const std::string kVariant = R"({"id":51,"assetId":50,"name":"Harbour v1","productionCode":"AV-51","fileHash":"abc",)"
                             R"("variantVersions":[{"fileSize":1234},{"fileSize":99}],"aliasIds":[5]})";
const std::string kAsset = R"({"id":50,"name":"Harbour","assetType":"Location","assetVariantIds":[51]})";

class VornApiTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger(true);
        // The monitor is registered globally, so TearDown has to take it out again or it would
        // reach into the next test.
        Util::setConnectivityMonitor(connectivity);
    }
    void TearDown() override {
        Util::setConnectivityMonitor(nullptr);
        AppTest::TearDown();
    }
    // Runs the call to its end, a virtual second at a time.
    template <class T>
    Task<T> run(Task<T> task) {
        // Work that is due now runs before the clock moves, so a call answered at once takes no
        // virtual time. Each further turn adds 100 ms, and 100 turns cap the wait at 10 seconds;
        // three attempts with their waits need 3.
        for (int i = 0; i < 100 && !task.isDone(); ++i) {
            time.flush();
            if (!task.isDone()) {
                time.advance(std::chrono::milliseconds(100));
            }
        }
        EXPECT_TRUE(task.isDone());
        // Hands the finished task back instead of its result, so a test can ask for either the
        // value or the error.
        return task;
    }
    std::vector<std::string> errorLines() const {
        std::vector<std::string> found;
        for (const std::string& line : logLines()) {
            // One such line is logged per failed attempt, which makes the count a measure of the
            // attempts.
            if (line.find("Action failed. Exception:") != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }

    std::shared_ptr<BackendConnectivity> connectivity = std::make_shared<BackendConnectivity>();
    std::shared_ptr<VornApiRemote> remote = std::make_shared<VornApiRemote>();
    std::shared_ptr<BackendFixedEnvironments> environments = std::make_shared<BackendFixedEnvironments>();
    // Declared last, because it is built from the remote and the environments above it.
    VornApi api{remote, environments};
};

TEST_F(VornApiTest, EachListIsReadFromItsPathAndMember) {
    // The outcomes are used up in order, so they must match the order of the calls below. The
    // lists come in different wrappings: under "data", under "aliases" or as a bare array.
    remote->outcomes = {
        {R"({"data":[)" + kAlias + "]}"},
        {"[" + kVariant + "]"},
        {R"({"data":[)" + kAsset + "]}"},
        {R"([{"assetVariantId":51,"productionCode":"AV-51","link":"https://cdn.test/51.zip","hash":"abc"}])"},
        {R"({"aliases":[)" + kAlias + "]}"},
        {R"({"id":"c-1","email":"p@example.test","username":"player","anonymous":false,)"
         R"("groups":[{"id":1,"type":"PERSONAL"}]})"}};
    const auto aliases = run(api.getVornAliases()).result();
    ASSERT_EQ(aliases.size(), 1u);
    EXPECT_EQ(aliases[0].aliasProductionCode(), "LOC-5");
    const auto variants = run(api.getVornAssetVariants()).result();
    ASSERT_EQ(variants.size(), 1u);
    // The size comes from the first version, 1234, not from the 99 of the second.
    EXPECT_EQ(variants[0].size, 1234);
    EXPECT_EQ(variants[0].hash, "abc");
    const auto assets = run(api.getVornAssets()).result();
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].assetType, AssetVariantType::local);
    const auto links = run(api.getAvailableAssetVariantDownloadLinks()).result();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].link, "https://cdn.test/51.zip");
    EXPECT_EQ(run(api.getOwnedAliases()).result().size(), 1u);
    const CustomerDetailDto customer = run(api.getCustomerDetail()).result();
    EXPECT_EQ(customer.id, "c-1");
    EXPECT_EQ(customer.groups.at(0).type, GroupDtoType::personal);
    // The scripted customer has no labels at all; a missing list is read as an empty one.
    EXPECT_TRUE(customer.labels.empty());

    std::vector<std::string> urls;
    for (const auto& [url, at] : remote->requests) {
        urls.push_back(url);
    }
    const std::string base = "https://production.test/tac/api/v1/";
    EXPECT_EQ(urls, (std::vector<std::string>{base + "aliases", base + "assetVariants", base + "assets", base + "avdl",
                                              base + "customer/ownedAliases", base + "customer"}));
    const auto all = logLines();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& line) {
        return line.ends_with("[VornApi] VORN call: api/v1/aliases");
    }));
}

TEST_F(VornApiTest, OfflineSendsNothingAndFailsWithTheWrappedNoInternetError) {
    connectivity->online = false;
    Task<std::vector<AliasModel>> task = run(api.getVornAliases());
    // Stops here if the call succeeded, as there would be no error to unpack.
    ASSERT_TRUE(task.hasError());
    const Error error(task.error());
    const auto* network = error.as<LWNetworkException>();
    ASSERT_NE(network, nullptr) << error.text();
    // The reason is one level down: callers see a network error, and the missing connection is its
    // inner error.
    EXPECT_NE(network->error().as<LWNoInternetException>(), nullptr);
    // The connection is checked before anything is sent, so not even a first attempt reaches the
    // remote client.
    EXPECT_TRUE(remote->requests.empty());
}

TEST_F(VornApiTest, APersistentFailureIsTriedThreeTimesOneSecondApartThenGivenUp) {
    const SteadyTime start = time.now();
    Task<std::vector<AliasModel>> task = run(api.getVornAliases());
    ASSERT_EQ(remote->requests.size(), 3u);
    EXPECT_EQ(remote->requests[0].second - start, Microseconds(0));
    EXPECT_EQ(remote->requests[1].second - start, std::chrono::seconds(1));
    EXPECT_EQ(remote->requests[2].second - start, std::chrono::seconds(2));
    // The third failure is also followed by a second of waiting before the call gives up, so it
    // ends at 3 seconds although the last request left at 2.
    EXPECT_EQ(time.now() - start, std::chrono::seconds(3));
    const Error error(task.error());
    const auto* network = error.as<LWNetworkException>();
    ASSERT_NE(network, nullptr) << error.text();
    // The error has three layers: network error, the wrapper that says the attempts are used up,
    // and the last failure itself.
    const auto* givingUp = network->error().as<LWWrappedException>();
    ASSERT_NE(givingUp, nullptr);
    EXPECT_EQ(givingUp->message(), "Action failed multiple times Giving up.");
    EXPECT_FALSE(givingUp->severe());
    EXPECT_NE(givingUp->error().as<HttpClientException>(), nullptr);
    EXPECT_EQ(errorLines().size(), 3u);
}

TEST_F(VornApiTest, OneFailureThenSuccessGivesTheSecondResult) {
    // The first outcome has an empty body and an error, the second a body only. The failed attempt
    // still leaves its line in the log although the call succeeds.
    remote->outcomes = {{{}, VornApiRemote::failure()}, {R"({"data":[]})"}};
    Task<std::vector<AliasModel>> task = run(api.getVornAliases());
    EXPECT_TRUE(task.result().empty());
    EXPECT_EQ(remote->requests.size(), 2u);
    EXPECT_EQ(errorLines().size(), 1u);
}

// Reading the body is part of the attempt, so an answer with status 200 that cannot be read is
// retried like a failed request. A variant without versions cannot be read, as its size comes from
// the first one.
TEST_F(VornApiTest, RecordsThatDoNotFitFailTheAttemptAndAreRetried) {
    const std::vector<std::pair<const char*, std::string>> bodies = {
        {"empty versions",
         R"([{"id":1,"assetId":2,"name":"n","productionCode":"p","fileHash":"h","variantVersions":[],"aliasIds":[]}])"},
        {"no json", "<html/>"},
    };
    for (const auto& [name, body] : bodies) {
        remote->requests.clear();
        // One copy per attempt; with fewer, the later attempts would fail for lack of an outcome
        // and not because of the body.
        remote->outcomes = {{body}, {body}, {body}};
        Task<std::vector<VornAssetVariantReceived>> task = run(api.getVornAssetVariants());
        EXPECT_NE(Error(task.error()).as<LWNetworkException>(), nullptr) << name;
        EXPECT_EQ(remote->requests.size(), 3u) << name;
    }
    remote->requests.clear();
    const std::string unknownKind = R"({"data":[{"id":1,"name":"n","assetType":"Hologram","assetVariantIds":[]}]})";
    remote->outcomes = {{unknownKind}, {unknownKind}, {unknownKind}};
    Task<std::vector<VornAssetReceived>> assets = run(api.getVornAssets());
    const auto* network = Error(assets.error()).as<LWNetworkException>();
    ASSERT_NE(network, nullptr);
    // Goes through the network error and the wrapper to the failure of the last attempt, which
    // names the unknown type.
    const auto* last = network->error().as<LWWrappedException>()->error().as<LWSevereErrorException>();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->message(), "Asset type not parseable: Hologram");
}

TEST_F(VornApiTest, RefusedCredentialsEndTheCallAtOnce) {
    remote->outcomes = {{{}, std::make_exception_ptr(InvalidUserCredentialException("POST token"))}};
    Task<std::vector<AliasModel>> task = run(api.getOwnedAliases());
    // Comes through without the network wrapper, so callers can tell a refused login from a failed
    // connection. A second attempt with the same credentials is not made.
    EXPECT_NE(Error(task.error()).as<InvalidUserCredentialException>(), nullptr);
    EXPECT_EQ(remote->requests.size(), 1u);
    const auto all = logLines();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& line) {
        return line.ends_with("[ExceptionHandling] Invalid credentials detected – aborting retry immediately");
    }));
}

TEST_F(VornApiTest, TheCustomerCallMakesOneAttemptAndPassesBackendErrorsOn) {
    // A backend error reaches the caller with its own type, again without the network wrapper.
    remote->outcomes = {{{}, std::make_exception_ptr(ApiException(ApiError{}, 500, "GET customer"))}};
    Task<CustomerDetailDto> task = run(api.getCustomerDetail());
    EXPECT_NE(Error(task.error()).as<ApiException>(), nullptr);
    EXPECT_EQ(remote->requests.size(), 1u);

    remote->requests.clear();
    // The scripted outcome is used up, so this request fails at connection level. Such an error is
    // wrapped, but still not retried.
    Task<CustomerDetailDto> transport = run(api.getCustomerDetail());
    EXPECT_NE(Error(transport.error()).as<LWNetworkException>(), nullptr);
    EXPECT_EQ(remote->requests.size(), 1u);
}

TEST_F(VornApiTest, AnotherEnvironmentIsUsedFromTheNextCallOn) {
    remote->outcomes = {{R"({"data":[]})"}, {R"({"data":[]})"}};
    run(api.getVornAliases()).result();
    // Changed on the object the client already holds: the address is worked out for each call, so
    // no new client is needed.
    environments->selected = EnvironmentKey::staging;
    run(api.getVornAliases()).result();
    EXPECT_EQ(remote->requests.at(1).first, "https://staging.test/tac/api/v1/aliases");
}

TEST(VornRecordsTest, PackageSizesNoDiskCouldHoldAreRefused) {
    // A negative size, the largest signed 64-bit number, and 2^40 + 1, one byte more than a
    // tebibyte. All three are valid JSON numbers, so it is the range that rejects them.
    for (const char* size : {"-1", "9223372036854775807", "1099511627777"}) {
        OrderedJson variant = OrderedJson::parse(kVariant);
        variant["variantVersions"][0]["fileSize"] = OrderedJson::parse(size);
        EXPECT_THROW(VornAssetVariantReceived::fromJson(variant), JsonFormatException) << size;
    }
    OrderedJson variant = OrderedJson::parse(kVariant);
    // Zero is the lower end of the range and is accepted.
    variant["variantVersions"][0]["fileSize"] = 0;
    EXPECT_EQ(VornAssetVariantReceived::fromJson(variant).size, 0);
}

TEST_F(VornApiTest, CustomerRecordsConvertBackUnderTheSameKeys) {
    const OrderedJson json = OrderedJson::parse(
        R"({"id":"c-1","email":"e","username":"u","birthDate":"2001-02-03T00:00:00.000Z","anonymous":true,)"
        R"("labels":["x"],"groups":[{"id":2,"name":"All","type":"ALL_CUSTOMERS","aliasIds":[3]}]})");
    const CustomerDetailDto customer = CustomerDetailDto::fromJson(json);
    // Compares records and not JSON texts, because writing may add members that the input left
    // out, such as the empty assignmentIds checked below.
    EXPECT_EQ(CustomerDetailDto::fromJson(customer.toJson()), customer);
    EXPECT_EQ(customer.toJson()["groups"][0]["type"], "ALL_CUSTOMERS");
    EXPECT_EQ(customer.toJson()["groups"][0]["assignmentIds"], OrderedJson::array());
    try {
        CustomerDetailDto::fromJson(OrderedJson::parse(R"({"email":"e","username":"u","groups":[{"type":"VIP"}]})"));
        // Reached only if the unknown group type was accepted without an exception.
        FAIL();
    } catch (const LWWrappedException& error) {
        // The error carries the whole customer record, not just the group that failed, with its
        // members in their original order.
        EXPECT_EQ(error.data(), R"({"email":"e","username":"u","groups":[{"type":"VIP"}]})");
    }
}

}  // namespace
}  // namespace lw::test
