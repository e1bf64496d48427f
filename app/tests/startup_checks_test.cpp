/*
 * Exercises the start-up checks for the app version and the terms of use, and the cubit that
 * recognises a first installation, with real preferences and stubbed sources. The fixture gives
 * each test a freshly loaded preference store, and pump() drives a coroutine to its end so that
 * the tests read as sequential code. The version check gets its connectivity, version and server
 * configuration from sources(), which also counts configuration loads. The tables for the terms
 * and for the cubit wipe and rebuild the preferences per row, so that no row sees flags stored by
 * the one before.
 */
#include "shell/startup_checks.h"

#include <gtest/gtest.h>

#include "services/lw_exception_handler.h"
#include "storage/preferences.h"
#include "test_support.h"

namespace lw {
namespace {

using test::AppTest;

// The checks are built without a preferences argument, yet their effects are read back through
// `preferences`. That is why the static instance is reset before a new object is made and again
// after it is dropped.
class StartupChecksTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger(true);
        Preferences::resetInstance();
        preferences = std::make_unique<Preferences>();
        pump(preferences->load());
    }
    void TearDown() override {
        preferences.reset();
        Preferences::resetInstance();
        AppTest::TearDown();
    }
    // Waits until the task is done and hands out its result, which rethrows an exception the task
    // ended with. It serves Task<void> too, because returning a void expression is allowed when T
    // is void.
    template <class T>
    T pump(Task<T> task) {
        EXPECT_TRUE(test::pumpUntil([&] { return task.isDone(); }));
        return task.result();
    }
    // A substring match, so callers need not know what the logger puts around the message. It
    // depends on the initLogger() call in SetUp.
    bool logged(const std::string& part) const {
        for (const std::string& line : logLines()) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::unique_ptr<Preferences> preferences;
};

// Stubs for one version check. `loads` is kept as a raw pointer and must outlive the returned
// sources; it is raised before `yaml` is looked at, so an absent configuration counts as a load
// too.
VersionCheckSources sources(bool online, std::string current, std::optional<std::string> yaml, int* loads) {
    VersionCheckSources s;
    // A coroutine lambda reads its captures from the closure, not from the coroutine frame, so the
    // closure stored in `s` has to live until the task ends.
    s.hasInternetConnection = [online]() -> Task<bool> { co_return online; };
    s.currentVersion = std::move(current);
    s.loadServerConfig = [yaml, loads]() -> Task<std::optional<YAML::Node>> {
        ++*loads;
        if (!yaml) {
            co_return std::nullopt;
        }
        co_return YAML::Load(*yaml);
    };
    return s;
}

TEST_F(StartupChecksTest, VersionCheckTable) {
    struct Case {
        const char* current;
        const char* lastValid;
        bool passes;
    };
    // Components compare as numbers, and the fourth one counts: 1.40 beats 1.39.9 because 40 > 39,
    // while build 152703 is below 152704. An empty requirement passes.
    const std::vector<Case> cases = {
        {"1.40.0", "1.41", false},     {"1.40.0", "1.40", true},
        {"1.40.0", "1.39.9", true},    {"1.40.0.152703", "1.40.0.152704", false},
        {"2.0.0", "2.0.0-beta", true}, {"2.0.0-beta", "1.9", true},
        {"1.40.0", "", true},
    };
    for (const Case& c : cases) {
        int loads = 0;
        const std::string yaml =
            std::string("meta:\n  version: \"1\"\n  type: config\nconfig:\n  default:\n    last_valid_version: \"") +
            c.lastValid + "\"\n";
        LWStartupCheckVersion check(sources(true, c.current, yaml, &loads));
        EXPECT_EQ(pump(check.startupCheck()), c.passes) << c.current << " vs " << c.lastValid;
        EXPECT_EQ(check.result(), c.passes);
        EXPECT_EQ(loads, 1);
    }
    // Shows that the row 2.0.0 against 2.0.0-beta passed because the two could not be compared,
    // not because 2.0.0 was judged newer.
    EXPECT_TRUE(logged("cannot compare current:2.0.0 with required last valid:2.0.0-beta"));
}

TEST_F(StartupChecksTest, OfflineOrWithoutConfigurationTheVersionCheckPasses) {
    int loads = 0;
    // Offline, the check passes without asking for the configuration at all, which the untouched
    // load counter proves.
    LWStartupCheckVersion offline(sources(false, "1.0", std::string("last_valid_version: \"9\"\n"), &loads));
    EXPECT_TRUE(pump(offline.startupCheck()));
    EXPECT_EQ(loads, 0);

    LWStartupCheckVersion none(sources(true, "1.0", std::nullopt, &loads));
    EXPECT_TRUE(pump(none.startupCheck()));
    EXPECT_TRUE(logged("LWServerConfigLoader returned configMap which is null"));
}

TEST_F(StartupChecksTest, ARefusedResolutionShutsDownAndAnAcceptedOneStoresTheTerms) {
    int shutDowns = 0;
    int unused = 0;
    bool answer = false;
    // The dialog reads `answer` by reference, so flipping the variable changes what the same
    // resolver returns on the next call.
    const LWStartupCheck::Resolver dialog = [&answer]() -> Task<bool> { co_return answer; };
    const std::function<void()> shutDown = [&] { ++shutDowns; };
    LWStartupCheckVersion version(sources(true, "1.0", std::nullopt, &unused));
    version.setResolution(dialog, shutDown);
    EXPECT_FALSE(pump(version.startUpResolve()));
    EXPECT_EQ(shutDowns, 1);
    EXPECT_TRUE(logged("User close app on version check"));
    answer = true;
    EXPECT_TRUE(pump(version.startUpResolve()));
    // Still 1: an accepted resolution must not call the shutdown callback.
    EXPECT_EQ(shutDowns, 1);

    LWStartupCheckTOS terms;
    terms.setResolution(dialog, shutDown);
    answer = false;
    EXPECT_FALSE(pump(terms.startUpResolve()));
    EXPECT_EQ(shutDowns, 2);
    // A refusal must leave the stored terms untouched; acceptance writes both the flag and the
    // version.
    EXPECT_FALSE(preferences->tosAccepted());
    answer = true;
    EXPECT_TRUE(pump(terms.startUpResolve()));
    EXPECT_TRUE(preferences->tosAccepted());
    EXPECT_EQ(preferences->tosVersion(), "1.0");
}

TEST_F(StartupChecksTest, TermsCheckTable) {
    struct Case {
        const char* name;
        std::optional<bool> installedOnce;
        bool accepted;
        bool passes;
    };
    // The check fails in one row alone, where the app was installed once and the terms were not
    // accepted. A missing flag and a stored false both count as not yet installed.
    const std::vector<Case> cases = {
        {"fresh installation, never accepted", std::nullopt, false, true},
        {"installed once, never accepted", true, false, false},
        {"installed once, accepted", true, true, true},
        {"installed flag false, never accepted", false, false, true},
    };
    for (const Case& c : cases) {
        // The file is emptied through the old object before that object is dropped, so the new one
        // loads an empty store.
        pump(preferences->resetSharedPreferencesFile());
        preferences.reset();
        Preferences::resetInstance();
        preferences = std::make_unique<Preferences>();
        pump(preferences->load());
        // std::nullopt leaves the flag unwritten, which is a different stored state from false.
        if (c.installedOnce) {
            pump(preferences->setHasInstalledOnce(*c.installedOnce));
        }
        if (c.accepted) {
            pump(preferences->setTosAccepted());
            pump(preferences->setTosVersion());
        }
        LWStartupCheckTOS terms;
        EXPECT_EQ(pump(terms.startupCheck()), c.passes) << c.name;
    }
}

// Answers a read of whatever id with the default configuration when `stored` is set, and keeps the
// ids asked for so that the test can check them.
class FakeConfigurations : public IConfigurationDataProvider {
public:
    Task<void> create(std::string, ConfigurationAsset) override { co_return; }
    Task<void> update(std::string, ConfigurationAsset) override { co_return; }
    Task<std::optional<ConfigurationAsset>> read(std::string id) override {
        asked.push_back(id);
        if (!stored) {
            co_return std::nullopt;
        }
        co_return ConfigurationRepository::readDefaultConfig();
    }
    Task<std::vector<ConfigurationAsset>> readAll() override { co_return std::vector<ConfigurationAsset>{}; }
    Task<void> remove(std::string) override { co_return; }
    Task<std::optional<ConfigurationAsset>> getVornAssetVariantId(std::int64_t) override { co_return std::nullopt; }
    bool stored = false;
    std::vector<std::string> asked;
};

TEST_F(StartupChecksTest, StartupCubitTellsAFirstInstallationFromAnExistingDatabase) {
    const nlohmann::ordered_json curve{{"type", "none"},
                                       {"constantNames", nlohmann::ordered_json::array()},
                                       {"constantValues", nlohmann::ordered_json::array()}};
    const nlohmann::ordered_json document{
        {"config",
         {{"id", "3F4B2A10-8C1E-11EE-B9D1-0242AC120002"},
          {"targetCurves", {{"music", curve}, {"combatMusic", curve}, {"locals", curve}, {"globals", curve}}}}}};
    // Needed before the loop: the fake's read() and the expected id below both go through
    // readDefaultConfig(), which takes its document from this asset.
    assets.assets[ConfigurationRepository::defaultConfigAsset] = document.dump();

    struct Case {
        const char* name;
        std::optional<bool> installedOnce;
        bool databaseHasConfig;
        bool isDbEmpty;
        bool firstInstallation;
    };
    // A stored flag decides over the database: true with an empty database is no first
    // installation, and false with a filled one still is. Without a flag, the empty database
    // decides.
    const std::vector<Case> cases = {
        {"fresh", std::nullopt, false, true, true},
        {"database from an earlier version", std::nullopt, true, false, false},
        {"installed, database emptied", true, false, true, false},
        {"welcome page not finished", false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pump(preferences->resetSharedPreferencesFile());
        preferences.reset();
        Preferences::resetInstance();
        preferences = std::make_unique<Preferences>();
        pump(preferences->load());
        if (c.installedOnce) {
            pump(preferences->setHasInstalledOnce(*c.installedOnce));
        }
        auto configurations = std::make_shared<FakeConfigurations>();
        configurations->stored = c.databaseHasConfig;
        StartupCubit cubit(configurations);
        pump(cubit.checkDatabaseIsEmpty());
        // The database counts as empty when this single id is not found; no other read is made.
        EXPECT_EQ(configurations->asked,
                  std::vector<std::string>{ConfigurationRepository::readDefaultConfig().id().text()});
        EXPECT_EQ(cubit.state().isDbEmpty, c.isDbEmpty);
        EXPECT_EQ(cubit.state().isFirstInstallation, c.firstInstallation);
        // Holds for the rows that began without a flag too, so the check itself stores one.
        EXPECT_TRUE(preferences->hasInstalledOnceExists());
        if (c.firstInstallation) {
            pump(cubit.markInstallationCompleted());
            EXPECT_EQ(cubit.state().isFirstInstallation, false);
            EXPECT_TRUE(preferences->hasInstalledOnce());
        }
        cubit.toggleOverlay();
        EXPECT_TRUE(cubit.state().overlayVisible);
    }
}

}  // namespace
}  // namespace lw
