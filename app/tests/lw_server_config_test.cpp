/*
 * Checks the way from a fetched YAML document to the last valid version for a running version, and
 * the dialog that asks for an update. The reading tests hand YAML built in place straight to
 * LWServerConfig, while the fetching tests run a provider and a loader against scripted HTTP
 * answers on a clock that moves only when the test moves it. Failures are observed from outside,
 * as log lines and as growth of the exception handler's queue since SetUp. Connectivity, answers
 * and sent requests belong to the fixture and carry over from one load to the next within a test.
 */
#include "backend/lw_server_config.h"

#include <gtest/gtest.h>

#include "backend_test_support.h"
#include "services/lw_exception_handler.h"
#include "test_support.h"

namespace lw::test {
namespace {

// Every key but the staging one answers with the production host, so a load that asks for the
// wrong key shows up in the requested URL.
class ServerConfigHosts : public ILWSIH {
public:
    Task<std::string> get(LWSIKey key) const override { co_return getSync(key); }
    std::string getSync(LWSIKey key) const override {
        return key == LWSIKey::VornStagingAssetUri ? "assets.staging.test" : "assets.production.test";
    }
};

// The texts are pasted in unchanged, so their indentation decides where they land: four spaces put
// an entry under config.version, two spaces make it a sibling of version, as the default entry
// needs.
std::string configWith(const std::string& versions, const std::string& extra = {}) {
    return "meta:\n  version: \"1\"\n  type: config\nconfig:\n  version:\n" + versions + extra;
}

// As text 10.0.0 sorts before 2.0.0, but as a version it is the highest key, so these keys show
// whether the parts are ranked as numbers.
const std::string kThreeVersions =
    "    1.2.0:\n      last_valid_version: 1.1.0\n"
    "    2.0.0:\n      last_valid_version: 1.9.0\n"
    "    10.0.0:\n      last_valid_version: 9.0.0\n";

class ServerConfigTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger(true);
        Util::setConnectivityMonitor(connectivity);
        // The handler is one instance for the whole process, so tests compare against this
        // baseline and not against an empty queue.
        reportsBefore = LWExceptionHandler::instance().presentation().queue().size();
    }
    void TearDown() override {
        Util::setConnectivityMonitor(nullptr);
        AppTest::TearDown();
    }
    // Each call reads into a new config, so an empty result cannot be hidden by a value from an
    // earlier case.
    std::string lastValid(const std::string& yaml, const std::string& version) {
        LWServerConfig config;
        config.read(YAML::Load(yaml), version);
        return config.lastValidVersion();
    }
    std::size_t reports() const { return LWExceptionHandler::instance().presentation().queue().size() - reportsBefore; }
    bool logged(const std::string& ending) const {
        const auto all = logLines();
        return std::any_of(all.begin(), all.end(), [&](const std::string& line) { return line.ends_with(ending); });
    }
    // The loader's waits run on the test clock, so time is pushed on in steps of 100 ms, at most
    // 100 of them, which allows 10 simulated seconds. A task still pending after that fails the
    // expectation instead of hanging the test.
    Task<std::optional<YAML::Node>> load(EnvironmentKey key) {
        auto provider = std::make_shared<LWServerConfigProvider>(key, std::make_shared<ServerConfigHosts>());
        Task<void> init = provider->init();
        time.flush();
        init.result();
        Task<std::optional<YAML::Node>> task = LWServerConfigLoader(provider, http).load();
        for (int i = 0; i < 100 && !task.isDone(); ++i) {
            time.advance(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(task.isDone());
        return task;
    }

    std::shared_ptr<BackendConnectivity> connectivity = std::make_shared<BackendConnectivity>();
    std::shared_ptr<BackendScriptedHttpClient> http = std::make_shared<BackendScriptedHttpClient>();
    std::size_t reportsBefore = 0;
};

TEST_F(ServerConfigTest, TheHighestVersionKeyNotAboveTheRunningVersionApplies) {
    struct Case {
        const char* name;
        std::string yaml;
        std::string version;
        std::string expected;
    };
    const std::string withDefault = configWith(kThreeVersions, "  default:\n    last_valid_version: 0.9.0\n");
    // Running 2.5.0 skips 10.0.0 and takes 2.0.0, hence 1.9.0. Running 1.0.0 lies below 1.2.0, so
    // the default gives 0.9.0, or nothing where there is none. A key without the member is passed
    // over: 2.1.0 meets 2.0.0 with only a note and falls back to 1.0.0, hence 0.5.0. A wrong type,
    // compared with its case, or a wrong format empties the result even though a default exists.
    const std::vector<Case> cases = {
        {"between 2 and 10", configWith(kThreeVersions), "2.5.0", "1.9.0"},
        {"above all", configWith(kThreeVersions), "10.0.1", "9.0.0"},
        {"exactly a key", configWith(kThreeVersions), "1.2.0", "1.1.0"},
        {"below all, default", withDefault, "1.0.0", "0.9.0"},
        {"below all, no default", configWith(kThreeVersions), "1.0.0", ""},
        {"key without member", configWith("    1.0.0:\n      last_valid_version: 0.5.0\n    2.0.0:\n      note: x\n"),
         "2.1.0", "0.5.0"},
        {"numeric meta version",
         "meta:\n  version: 1\n  type: config\nconfig:\n  default:\n    last_valid_version: 3.0.0\n", "1.0.0", "3.0.0"},
        {"type Config", "meta:\n  version: 1\n  type: Config\nconfig:\n  default:\n    last_valid_version: 3.0.0\n",
         "1.0.0", ""},
        {"format 2", "meta:\n  version: 2\n  type: config\nconfig:\n  default:\n    last_valid_version: 3.0.0\n",
         "1.0.0", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lastValid(c.yaml, c.version), c.expected) << c.name;
    }
    EXPECT_TRUE(logged("server config version:1, type:Config mismatch. Startup with src default values"));
}

TEST_F(ServerConfigTest, VersionTextsThatCannotBeComparedRequireNoUpdateAndAreReported) {
    EXPECT_EQ(lastValid(configWith(kThreeVersions), "2.0.0-beta"), "");
    EXPECT_EQ(lastValid(configWith("    next:\n      last_valid_version: 1.0.0\n"), "2.0.0"), "");
    // The first document has three keys, yet both reads together add two reports, so an unreadable
    // running version is not reported once per key.
    EXPECT_EQ(reports(), 2u);
    EXPECT_EQ(lastValid("meta:\n  version: \"1\"\n  type: config\n", "2.0.0"), "");

    EXPECT_FALSE(LWVersionCheck::isUpdateRequired("2.0.0-beta", "2.1.0"));
    EXPECT_TRUE(logged("Version texts cannot be compared (current:2.0.0-beta, required:2.1.0); no update required"));
    // Missing parts count as zero, so 1.40 asks for no more than 1.40.0. The empty text is what
    // lastValidVersion gives when no entry applies, and it must not force an update.
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"1.40.0", "1.41", true}, {"1.40.0", "1.40", false}, {"1.40.0", "1.39.9", false}, {"1.40.0", "", false}};
    for (const auto& [current, required, expected] : cases) {
        EXPECT_EQ(LWVersionCheck::isUpdateRequired(current, required), expected) << current << " " << required;
    }
}

TEST_F(ServerConfigTest, ALastValidVersionThatIsNoTextFailsTheRead) {
    LWServerConfig config;
    EXPECT_THROW(config.read(YAML::Load(configWith("    1.0.0:\n      last_valid_version: 2\n")), "1.0.0"),
                 FormatException);
    // The quotes alone make the difference: the bare 2 above is refused, while the quoted one is
    // text and is taken over as it stands.
    EXPECT_EQ(lastValid(configWith("    1.0.0:\n      last_valid_version: \"2\"\n"), "1.0.0"), "2");
}

TEST_F(ServerConfigTest, TheDocumentIsFetchedFromTheSelectedAssetHost) {
    http->answers = {{200, configWith(kThreeVersions)}};
    Task<std::optional<YAML::Node>> task = load(EnvironmentKey::staging);
    ASSERT_TRUE(task.result().has_value());
    ASSERT_EQ(http->sent.size(), 1u);
    EXPECT_EQ(http->sent[0].url, "https://assets.staging.test/lwconfig/online_lorewell_config.yaml");
    EXPECT_TRUE(http->sent[0].headers.empty());
    LWServerConfig config;
    config.read(*task.result(), "2.5.0");
    EXPECT_EQ(config.lastValidVersion(), "1.9.0");
}

TEST_F(ServerConfigTest, NoDocumentWhenOfflineMissingUnreachableOrBroken) {
    const std::string url = "https://assets.production.test/lwconfig/online_lorewell_config.yaml";
    connectivity->online = false;
    EXPECT_FALSE(load(EnvironmentKey::production).result().has_value());
    EXPECT_TRUE(http->sent.empty());
    connectivity->online = true;

    http->answers = {{404, "<html/>"}};
    EXPECT_FALSE(load(EnvironmentKey::production).result().has_value());
    // A 404 is a final answer and is not tried again, unlike the transport failures below, which
    // take three requests.
    EXPECT_EQ(http->sent.size(), 1u);
    EXPECT_TRUE(logged("[LWServerConfig] Missing response from " + url));
    EXPECT_TRUE(logged("[LWServerConfig] Loading server config from server failed"));

    http->sent.clear();
    const SteadyTime start = time.now();
    EXPECT_FALSE(load(EnvironmentKey::production).result().has_value());  // no answers: transport failures
    EXPECT_EQ(http->sent.size(), 3u);
    EXPECT_GE(time.now() - start, std::chrono::seconds(3));
    // One report covers the offline, 404 and unreachable loads together, so the three attempts are
    // not reported singly.
    EXPECT_EQ(reports(), 1u);

    http->answers = {{200, "meta: [unclosed"}};
    EXPECT_FALSE(load(EnvironmentKey::production).result().has_value());
    EXPECT_EQ(reports(), 2u);
}

TEST_F(ServerConfigTest, TheDialogOffersContinueOnlyInDeveloperMode) {
    const auto plain = LWVersionCheckScreenModel::create("1.40.0", "1.41.0", false);
    EXPECT_EQ(plain.title, "Update required");
    EXPECT_EQ(plain.text,
              "Your current Lorewell version is 1.40.0.\nFor the best experience and latest features, please update "
              "to version 1.41.0 or newer. Thank you!");
    EXPECT_EQ(plain.buttons, (std::vector<LWVersionCheckScreenModel::Button>{{"Close Lorewell", false}}));
    EXPECT_TRUE(plain.centred);
    const auto developer = LWVersionCheckScreenModel::create("1.40.0", "1.41.0", true);
    EXPECT_EQ(developer.buttons,
              (std::vector<LWVersionCheckScreenModel::Button>{{"Continue", true}, {"Close Lorewell", false}}));
    // The buttons are centred when Close stands alone, and no longer once Continue joins it.
    EXPECT_FALSE(developer.centred);
}

}  // namespace
}  // namespace lw::test
