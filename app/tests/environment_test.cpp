/*
 * Checks how the app chooses between production and staging settings and how it decodes them. A
 * write service turns map-like texts from a settings store into models in a repository, and a read
 * service returns the model for the key selected in the preferences. That selection is reached
 * through a shared Preferences instance and not passed in, so the fixture exchanges the instance
 * around each test.
 */
#include "backend/environment.h"

#include <gtest/gtest.h>

#include "storage/preferences.h"
#include "test_support.h"

namespace lw::test {
namespace {

// Keys and values stand without quotes, unlike JSON. The values a to f all differ, so one decoded
// into the wrong field is noticed.
const std::string kSixKeys =
    "{VORN_CLIENT_ID: a, VORN_CLIENT_SECRET: b, ANONYMOUS_USER_NAME: c, ANONYMOUS_USER_PASSWORD: d, "
    "VORN_TAC_URL: e, VORN_AUTH_URL: f}";

class EnvironmentSettingsStore : public ILWSIH {
public:
    Task<std::string> get(LWSIKey key) const override { co_return getSync(key); }
    std::string getSync(LWSIKey key) const override { return texts.at(key); }
    std::map<LWSIKey, std::string> texts;
};

class EnvironmentTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The old shared instance has to go before the new one is made, and the new one is loaded
        // before a test asks for the selection.
        Preferences::resetInstance();
        preferences = std::make_unique<Preferences>();
        finish(preferences->load());
    }
    void TearDown() override {
        preferences.reset();
        Preferences::resetInstance();
        AppTest::TearDown();
    }
    // Runs the event loop until the task is done, for work that completes on it. T may be void,
    // since returning a void expression is allowed.
    template <class T>
    T finish(Task<T> task) {
        EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
        return task.result();
    }
    std::unique_ptr<Preferences> preferences;
};

// The comparison is exact: "production" in lower case counts as staging, as does an unknown text.
// A missing selection means production.
TEST_F(EnvironmentTest, TheSelectedKeyIsProductionOnlyWhenAbsentOrExactlyProduction) {
    SelectedEnvironmentKeyDataProvider keys;
    EXPECT_EQ(keys.getSelectedEnvironmentKey(), EnvironmentKey::production);
    const std::vector<std::pair<std::string, EnvironmentKey>> cases = {{"Production", EnvironmentKey::production},
                                                                       {"production", EnvironmentKey::staging},
                                                                       {"Staging", EnvironmentKey::staging},
                                                                       {"anything", EnvironmentKey::staging}};
    for (const auto& [stored, expected] : cases) {
        finish(preferences->setSelectedVornEnvironment(stored));
        EXPECT_EQ(keys.getSelectedEnvironmentKey(), expected) << stored;
    }
}

TEST_F(EnvironmentTest, SelectingStoresTheKeyAsItsTextAndThenPublishesIt) {
    auto keys = std::make_shared<SelectedEnvironmentKeyDataProvider>();
    VornEnvironmentCubit cubit(keys, EnvironmentKey::production);
    // getNext steps from production to staging and back. The stored text is the bare "Staging",
    // while toString gives "EnvironmentKey.staging", so the two are not interchangeable.
    finish(cubit.select(EnvironmentKeyExtension::getNext(cubit.state())));
    EXPECT_EQ(cubit.state(), EnvironmentKey::staging);
    EXPECT_EQ(preferences->selectedVornEnvironment(), "Staging");
    finish(cubit.select(EnvironmentKeyExtension::getNext(cubit.state())));
    EXPECT_EQ(preferences->selectedVornEnvironment(), "Production");
    EXPECT_EQ(toString(EnvironmentKey::staging), "EnvironmentKey.staging");
}

TEST_F(EnvironmentTest, MapTextsDecodeIntoTheSixFields) {
    struct Case {
        const char* name;
        std::string text;
        std::string expectedSecret;
    };
    // An unquoted value ends at its first comma, so the secret b1,b2 decodes as b1. The leftover
    // b2 has no colon and is dropped, and the pairs after it still decode.
    const std::vector<Case> cases = {
        {"plain", kSixKeys, "b"},
        {"quoted values",
         "{VORN_CLIENT_ID: 'a', VORN_CLIENT_SECRET: 'b', ANONYMOUS_USER_NAME: 'c', "
         "ANONYMOUS_USER_PASSWORD: 'd', VORN_TAC_URL: 'e', VORN_AUTH_URL: 'f'}",
         "b"},
        {"secret with a comma",
         "{VORN_CLIENT_ID: a, VORN_CLIENT_SECRET: b1,b2, ANONYMOUS_USER_NAME: c, "
         "ANONYMOUS_USER_PASSWORD: d, VORN_TAC_URL: e, VORN_AUTH_URL: f}",
         "b1"},
    };
    for (const Case& c : cases) {
        auto store = std::make_shared<EnvironmentSettingsStore>();
        store->texts[LWSIKey::VornStaging] = c.text;
        // Loading covers both environments, so production gets a good text and the staging text
        // alone varies.
        store->texts[LWSIKey::VornProduction] = kSixKeys;
        auto repository = std::make_shared<EnvironmentRepository>();
        finish(EnvironmentWriteService(repository, store).loadAllEnvironmentData());
        const EnvironmentModel model = repository->getEnvironment(EnvironmentKey::staging).model;
        EXPECT_EQ(model.clientId, "a") << c.name;
        EXPECT_EQ(model.clientSecret, c.expectedSecret) << c.name;
        EXPECT_EQ(model.anonymousUserName, "c") << c.name;
        EXPECT_EQ(model.anonymousUserPassword, "d") << c.name;
        EXPECT_EQ(model.vornTacUrl, "e") << c.name;
        EXPECT_EQ(model.vornAuthUrl, "f") << c.name;
    }
}

TEST_F(EnvironmentTest, TextsThatDoNotDecodeFailWithoutShowingTheirValues) {
    const std::vector<std::string> broken = {
        "{}", "no pairs at all", "{VORN_CLIENT_ID: se\"cret, VORN_CLIENT_SECRET: x}",
        // Copied without escaping, a backslash must not be read as JSON's escape.
        "{VORN_CLIENT_ID: se\\tcret, VORN_CLIENT_SECRET: b, ANONYMOUS_USER_NAME: c, "
        "ANONYMOUS_USER_PASSWORD: d, VORN_TAC_URL: e, VORN_AUTH_URL: f}",
        "{VORN_CLIENT_ID: \\u0041secret, VORN_CLIENT_SECRET: b, ANONYMOUS_USER_NAME: c, "
        "ANONYMOUS_USER_PASSWORD: d, VORN_TAC_URL: e, VORN_AUTH_URL: f}",
        "{VORN_CLIENT_ID: secret1, VORN_CLIENT_SECRET: secret2}"  // keys missing
    };
    for (const std::string& text : broken) {
        auto store = std::make_shared<EnvironmentSettingsStore>();
        store->texts[LWSIKey::VornStaging] = text;
        auto repository = std::make_shared<EnvironmentRepository>();
        Task<void> load = EnvironmentWriteService(repository, store).loadAllEnvironmentData();
        time.flush();
        ASSERT_TRUE(load.hasError()) << text;
        const Error error(load.error());
        EXPECT_EQ(error.text().find("secret"), std::string::npos) << error.text();
        // A wrapping exception can carry data beside its text, and the setting's values must not
        // show there either.
        if (const auto* wrapped = error.as<LWWrappedException>()) {
            EXPECT_FALSE(wrapped->data().has_value());
        }
        // A failed load leaves no model for staging, not even a partly filled one.
        EXPECT_THROW(repository->getEnvironment(EnvironmentKey::staging), LWException);
    }
}

// Texts far longer than any setting: a long word without a colon, or many pairs on a line
// without a comma, are each looked at once, so a megabyte decodes at once rather than in
// minutes. The pairs around them still decode.
TEST_F(EnvironmentTest, LongTextsDecodeInOnePass) {
    // This is 1,048,576 characters. The pairs below, five characters each, reach that length after
    // 209,716 rounds.
    const std::string word(std::size_t{1} << 20, 'w');
    std::string pairsWithoutComma;
    while (pairsWithoutComma.size() < (std::size_t{1} << 20)) pairsWithoutComma += "k: v ";
    for (const std::string& filler : {word, pairsWithoutComma + "\n"}) {
        const std::string text = "{" + filler + ", VORN_CLIENT_ID: a, VORN_CLIENT_SECRET: b}";
        const OrderedJson decoded = EnvironmentDecoding::decodeStringFromRuntimeDefine(text);
        // value gives the empty default for a missing key, so a lost pair shows as a mismatch and
        // not as an exception.
        EXPECT_EQ(decoded.value("VORN_CLIENT_ID", ""), "a");
        EXPECT_EQ(decoded.value("VORN_CLIENT_SECRET", ""), "b");
    }
}

TEST_F(EnvironmentTest, TheReadServiceFollowsTheSelectionAtEveryCall) {
    auto repository = std::make_shared<EnvironmentRepository>();
    EnvironmentModel production =
        EnvironmentModel::fromJson(EnvironmentDecoding::decodeStringFromRuntimeDefine(kSixKeys));
    EnvironmentModel staging = production;
    // The one field that differs, so it tells which model was returned.
    staging.vornTacUrl = "staging-base";
    repository->storeEnvironment(EnvironmentKey::production, production);
    repository->storeEnvironment(EnvironmentKey::staging, staging);
    EnvironmentReadService service(std::make_shared<SelectedEnvironmentKeyDataProvider>(), repository);
    EXPECT_EQ(service.getSelectedEnvironment().model.vornTacUrl, "e");
    finish(preferences->setSelectedVornEnvironment("Staging"));
    // The same service object answers differently once the preference changes, so it must not keep
    // the key or the model from its first call.
    EXPECT_EQ(service.getSelectedEnvironment().model.vornTacUrl, "staging-base");
    EXPECT_EQ(EnvironmentModel::fromJson(production.toJson()), production);
}

}  // namespace
}  // namespace lw::test
