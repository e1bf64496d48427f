/*
 * Checks how a configuration document is read, stored in the vault, chosen as the current one and
 * announced to listeners. The fixture opens a vault in the test's home directory, puts a store on
 * top of it and supplies a default document as a fake asset. Repository tests fill the store
 * first, then load or reapply the default, and compare the stored records, the published ids, the
 * log lines and two application-wide lengths. Those lengths are process-wide state that taking a
 * configuration can change, so they are set before and after each test.
 */
#include "model/configuration_repository.h"

#include <gtest/gtest.h>

#include <QFile>

#include "database/vault_startup.h"
#include "model/configuration_bloc.h"
#include "model/model_json.h"
#include "services/build_info.h"
#include "services/lw_exception_handler.h"
#include "services/service_locator.h"
#include "test_support.h"

namespace lw::test {
namespace {

using Json = OrderedJson;

const Json kConfigurationRepositoryCurve{
    {"type", "none"}, {"constantNames", Json::array()}, {"constantValues", Json::array()}};

// The extra key beside "config" must not disturb the reading.
Json document(Json config) { return Json{{"config", std::move(config)}, {"ignored", true}}; }

// The default id is in upper case so that a test can see it lowered on reading. Neither length is
// set, so both read as unset unless a test adds them.
Json config(std::string id = "3F4B2A10-8C1E-11EE-B9D1-0242AC120002") {
    return Json{{"id", std::move(id)},
                {"targetCurves",
                 {{"music", kConfigurationRepositoryCurve},
                  {"combatMusic", kConfigurationRepositoryCurve},
                  {"locals", kConfigurationRepositoryCurve},
                  {"globals", kConfigurationRepositoryCurve}}}};
}

class ConfigurationTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        // These starting values differ from the 7 and 30 of the default document below, so a test
        // can tell whether that document has been applied.
        appMusicHistoryLength = 5;
        appPlaylistLength = 20;
        VaultConfiguration vaultConfig;
        vaultConfig.schemas = VaultStartup::latestSchemaList();
        vaultConfig.path = home + "/config.vault";
        vaultConfig.schemaVersion = VaultStartup::latestValidSchemaVersion;
        vaultConfig.encryptionKey = {7};
        vault = Vault::open(vaultConfig);
        // Registered before the store is made, since the store is not handed a vault of its own.
        ServiceLocator::instance().registerSingleton<Vault>(vault);
        store = std::make_shared<VaultConfigurationDataProvider>();
        Json defaults = config("default-id");
        // Lengths are written as texts in a document; a plain number is refused with a TypeError.
        defaults["musicHistoryLength"] = "7";
        defaults["playlistLength"] = "30";
        assets.assets[ConfigurationRepository::defaultConfigAsset] = document(defaults).dump();
    }
    void TearDown() override {
        // The store goes before the locator is reset, so that it does not outlive the registration
        // of the vault.
        store.reset();
        ServiceLocator::instance().reset();
        appMusicHistoryLength = 5;
        appPlaylistLength = 20;
        AppTest::TearDown();
    }

    // Pumps until the task is done instead of flushing once. If it never finishes, the expectation
    // fails before the result is asked for.
    template <class T>
    T finish(Task<T> task) {
        EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
        return task.result();
    }

    // Builds a configuration with the package data an installation adds. Without a hash it
    // resembles the bundle's own or one imported from a file. Only the music history length is
    // set, and the variant id is 42 every time, so two such records share it.
    static ConfigurationAsset installed(std::string id, std::optional<std::string> hash, std::string length) {
        Json values = config(std::move(id));
        values["musicHistoryLength"] = length;
        return ConfigurationAsset::fromJson(document(values)).copyWith(std::move(hash), 42, "CFG-1");
    }

    std::vector<std::string> configLines() const {
        std::vector<std::string> found;
        for (const std::string& line : logLines()) {
            const auto at = line.find("[Config] ");
            if (at != std::string::npos) {
                // Skips the 9 characters of "[Config] ", leaving just the message.
                found.push_back(line.substr(at + 9));
            }
        }
        return found;
    }

    std::shared_ptr<Vault> vault;
    std::shared_ptr<VaultConfigurationDataProvider> store;
};

TEST_F(ConfigurationTest, TheDocumentReadsItsLengthsAsTextsAndItsPlaybackWithDefaults) {
    struct Case {
        const char* name;
        Json length;
        std::optional<std::int64_t> read;
    };
    // A text that is no number gives an unset length and not an error. Blanks around the number
    // are dropped, and 0x1A reads as 16 + 10 = 26.
    const std::vector<Case> cases = {
        {"a number text", "12", 12},
        {"blanks around", " 12 ", 12},
        {"a sign", "-5", -5},
        {"hexadecimal", "0x1A", 26},
        {"zero", "0", 0},
        {"no number", "twelve", std::nullopt},
        {"empty", "", std::nullopt},
        {"absent", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        Json values = config();
        // A null stands for a document without the two keys; writing it into them would test
        // something else.
        if (!c.length.is_null()) {
            values["musicHistoryLength"] = c.length;
            values["playlistLength"] = c.length;
        }
        const ConfigurationAsset asset = ConfigurationAsset::fromJson(document(values));
        EXPECT_EQ(asset.musicHistoryLength(), c.read) << c.name;
        EXPECT_EQ(asset.playlistLength(), c.read) << c.name;
    }
    const ConfigurationAsset asset = ConfigurationAsset::fromJson(document(config()));
    EXPECT_EQ(asset.id().text(), "3f4b2a10-8c1e-11ee-b9d1-0242ac120002");
    EXPECT_EQ(asset.playback(), AppPlaybackConfig::defaults());
    // A document carries no kind of its own, so the stored field stays empty, while the type asked
    // for on the next line is fixed.
    EXPECT_FALSE(asset.kind().has_value());
    EXPECT_EQ(asset.getAssetVariantType(), AssetVariantType::lwconfig);
}

TEST_F(ConfigurationTest, MalformedDocumentsFailWithTheirErrors) {
    Json numeric = config();
    // A number where a text is expected fails, whereas an unreadable text is only taken as unset.
    numeric["musicHistoryLength"] = 20;
    EXPECT_THROW(ConfigurationAsset::fromJson(document(numeric)), TypeError);
    EXPECT_THROW(ConfigurationAsset::fromJson(Json::array()), TypeError);
    EXPECT_THROW(ConfigurationAsset::fromJson(Json{{"other", 1}}), TypeError);
    Json noCurves = config();
    noCurves.erase("targetCurves");
    // Caught by hand and not with EXPECT_THROW, because the message has to name the block in which
    // the field is missing.
    try {
        ConfigurationAsset::fromJson(document(noCurves));
        FAIL();
    } catch (const NoFieldInBlockException& error) {
        EXPECT_NE(error.message().find("config"), std::string::npos) << error.message();
    }
    Json noId = config();
    noId.erase("id");
    EXPECT_THROW(ConfigurationAsset::fromJson(document(noId)), NoFieldInBlockException);
}

TEST_F(ConfigurationTest, TheTextFormShowsFourLinesWithNullForUnsetValues) {
    // An id that is not in UUID form is kept as it stands.
    const ConfigurationAsset asset = ConfigurationAsset::fromJson(document(config("c1")));
    EXPECT_EQ(asset.toString(),
              "uuid:c1, musicHistoryLength:null, playlistLength:null\n"
              "vornHash:null, AVId:null, PC:null\n"
              "Playback: decisiveTransitions:{duration: 4000}, indecisiveTransitions:{duration: 15000}, "
              "shuffle:" +
                  ModelJson::displayText(AppPlaybackShuffleConfig::defaults().toJson()) +
                  ", smoothing:{duration: 2000, interval: 50}, stackVolume:{duration: 2000, interval: 500}, "
                  "maxAmount:{locals: 3, music: 2}\n"
                  "Target curves: " +
                  ModelJson::displayText(asset.targetCurves().toJson()));
    // The document gives neither an initial volume nor a mood factor, yet both show as 1.0, the
    // values filled in on reading.
    EXPECT_NE(asset.toString().find(
                  "\nTarget curves: {music: {initialVolume: 1.0, type: none, moodFactor: 1.0, constantNames: []"),
              std::string::npos);
    // Adding the package data also sets the kind, which was empty before.
    const ConfigurationAsset stamped = asset.copyWith("hash-1", 9, "PC-9");
    EXPECT_EQ(stamped.kind(), AssetVariantType::lwconfig);
    EXPECT_NE(stamped.toString().find("\nvornHash:hash-1, AVId:9, PC:PC-9\n"), std::string::npos);
}

TEST_F(ConfigurationTest, TheStoreCreatesOnceUpdatesInPlaceAndFindsByVariantId) {
    const ConfigurationAsset first = installed("c1", std::nullopt, "9");
    // The key passed in has no effect: the record is filed under the configuration's own id. That
    // is why creating c1 again fails even though the first call used another key.
    finish(store->create("ignored", first));
    EXPECT_THROW(finish(store->create("c1", first)), VaultException);
    finish(store->create("", installed("c2", "h", "3")));
    // An update keeps the record's place, so c1 still comes first in the list below.
    finish(store->update("", installed("c1", "h-new", "4")));

    const std::vector<ConfigurationAsset> all = finish(store->readAll());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id().text(), "c1");
    EXPECT_EQ(all[0].vornAssetVariantHash(), "h-new");
    EXPECT_EQ(all[0].kind(), AssetVariantType::lwconfig) << "the kind survives as its backend text";
    EXPECT_EQ(vault->find<ConfigurationSchema>(std::string("c1"))->vornAssetVariantType, "LWConfig");
    // Both records carry variant id 42; the first of them is returned.
    EXPECT_EQ(finish(store->getVornAssetVariantId(42))->id().text(), "c1");
    EXPECT_FALSE(finish(store->getVornAssetVariantId(43)).has_value());
    finish(store->remove("c1"));
    // Removing an id that is not stored passes without an error.
    finish(store->remove("unknown"));
    EXPECT_FALSE(finish(store->read("c1")).has_value());
    EXPECT_EQ(finish(store->read("c2"))->musicHistoryLength(), 3);

    // A record with nothing but an id cannot be turned into a configuration, and this one record
    // makes the whole read fail.
    ConfigurationSchema incomplete;
    incomplete.id = "broken";
    vault->write([&] { vault->add(incomplete); });
    EXPECT_THROW(finish(store->readAll()), std::runtime_error);
}

TEST_F(ConfigurationTest, AFirstLoadStoresAndPublishesTheBuiltInDefault) {
    // The defaults take their lengths from the application-wide values at the time of the call: 5
    // here, and 30 for the playlist once the load has applied the bundle.
    const ConfigurationAsset early = ConfigurationAsset::defaults();
    EXPECT_EQ(early.musicHistoryLength(), 5);
    ConfigurationRepository repository(store);
    std::vector<std::string> published;
    Subscription subscription = repository.dataStream().listen(
        [&](const ConfigurationAsset& asset) { published.push_back(asset.id().text()); });

    const ConfigurationAsset loaded = finish(repository.load());
    time.flush();
    EXPECT_EQ(loaded.id().text(), "default-id");
    EXPECT_EQ(repository.current().id().text(), "default-id");
    // Exactly one publication is expected, even though the load both stores the default and makes
    // it current.
    EXPECT_EQ(published, std::vector<std::string>{"default-id"});
    EXPECT_TRUE(finish(store->read("default-id")).has_value());
    EXPECT_EQ(appMusicHistoryLength, 7);
    EXPECT_EQ(appPlaylistLength, 30);
    EXPECT_EQ(ConfigurationAsset::defaults().playlistLength(), 30);
    const auto lines = configLines();
    // Two lines are needed because the one before the last, holding the document that was read, is
    // looked up by its position.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].rfind("LWConfig: {config: {id: default-id, ", 0), 0u) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "LWConfig: Created config from bundle default.lwconfig");
}

TEST_F(ConfigurationTest, WithStoredRecordsTheLastOneIsCurrentAndTheDefaultIsNeverRead) {
    finish(store->create("", installed("c1", "h1", "11")));
    // Zero is a readable length but is not applied. The 11 of the first record is not applied
    // either, because only the last record counts.
    finish(store->create("", installed("c2", "h2", "0")));
    // With the asset gone, an attempt to read the default would fail the load.
    assets.assets.clear();
    ConfigurationRepository repository(store);
    const ConfigurationAsset loaded = finish(repository.load());
    EXPECT_EQ(loaded.id().text(), "c2");
    EXPECT_EQ(appMusicHistoryLength, 5) << "0 leaves the application-wide value alone";
    EXPECT_EQ(configLines().back(), "LWConfig: Loaded config from database");
}

TEST_F(ConfigurationTest, AFailingDefaultFailsTheLoadAndKeepsTheCurrentConfiguration) {
    // This is valid JSON but not an object, so the failure comes from reading the document and not
    // from parsing the text.
    assets.assets[ConfigurationRepository::defaultConfigAsset] = "[1, 2]";
    ConfigurationRepository repository(store);
    const std::string before = repository.current().id().text();
    EXPECT_THROW(finish(repository.load()), TypeError);
    EXPECT_EQ(repository.current().id().text(), before);
    // The default is checked before it is stored, so a bad one leaves no record behind.
    EXPECT_EQ(finish(store->readAll()).size(), 0u);
}

TEST_F(ConfigurationTest, TheDefaultIsReappliedAfterAnUpdateUnlessAnInstalledConfigurationIsCurrent) {
    ConfigurationRepository repository(store);
    // The hash marks this record as coming from an installed package, which keeps the default from
    // being applied.
    finish(store->create("", installed("c1", "installed-hash", "3")));
    finish(repository.applyConfigDefaultConfigIfAllowed());
    EXPECT_EQ(configLines().back(), "LWConfig: Skip default.lwconfig user meta asset already applied");
    EXPECT_EQ(finish(store->readAll()).size(), 1u);
    EXPECT_EQ(appMusicHistoryLength, 3) << "taking the stored configuration copies its lengths";

    finish(store->remove("c1"));
    // This record has the bundle's id and no hash, so it counts as the default itself. Its 4 must
    // give way to the bundle's 7.
    finish(store->create("", installed("default-id", std::nullopt, "4")));
    std::vector<std::string> published;
    Subscription subscription = repository.dataStream().listen(
        [&](const ConfigurationAsset& asset) { published.push_back(asset.id().text()); });
    finish(repository.applyConfigDefaultConfigIfAllowed());
    time.flush();
    const auto lines = configLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "LWConfig: Applying default.lwconfig after app update"),
              lines.end());
    const std::vector<ConfigurationAsset> stored = finish(store->readAll());
    // One record, not two: the default is written over the old one under the same id.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].musicHistoryLength(), 7) << "the stored default was rewritten";
    EXPECT_EQ(published, std::vector<std::string>{"default-id"});
}

// A configuration package imported from a file has no backend hash; it is installed all the
// same, and an update of the program must not put the bundle's in its place.
TEST_F(ConfigurationTest, AnImportedConfigurationAfterTheDefaultIsNotReplacedByIt) {
    ConfigurationRepository repository(store);
    finish(store->create("", installed("default-id", std::nullopt, "4")));
    // Unlike the default's record this one has another id, and being the last stored it is the
    // current one. The id has to tell them apart, since neither has a hash.
    finish(store->create("", installed("imported-p", std::nullopt, "9")));
    finish(repository.applyConfigDefaultConfigIfAllowed());
    EXPECT_EQ(configLines().back(), "LWConfig: Skip default.lwconfig user meta asset already applied");
    const std::vector<ConfigurationAsset> stored = finish(store->readAll());
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].musicHistoryLength(), 4) << "the default's record is left as it was";
    EXPECT_EQ(appMusicHistoryLength, 9) << "the imported configuration's lengths hold";
}

TEST_F(ConfigurationTest, TheStateHolderReportsEachPublishedConfiguration) {
    auto repository = std::make_shared<ConfigurationRepository>(store);
    ConfigurationBloc bloc(repository);
    // Creating the state holder loads nothing by itself; the state stays initial until a load
    // event arrives.
    EXPECT_NE(dynamic_cast<const ConfigurationInitialState*>(bloc.state().get()), nullptr);

    bloc.add(ConfigurationLoadEvent());
    ASSERT_TRUE(
        pumpUntil([&] { return dynamic_cast<const ConfigurationLoadedState*>(bloc.state().get()) != nullptr; }));
    // This plain pointer looks into the state held by the bloc, so it must not be used once the
    // next event has replaced that state.
    const auto* loaded = dynamic_cast<const ConfigurationLoadedState*>(bloc.state().get());
    EXPECT_EQ(loaded->packageInfo.version, BuildInfoProvider::appVersion());
    EXPECT_EQ(loaded->label(), "Bloc:ConfigurationBloc");
    const auto lines = configLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "LWConfig: Applied:"), lines.end());
    const auto all = logLines();
    // The text form spans several lines, and its first line appears in the log as a line of its
    // own.
    EXPECT_NE(std::find(all.begin(), all.end(), ":uuid:default-id, musicHistoryLength:7, playlistLength:30"),
              all.end());

    assets.assets[ConfigurationRepository::defaultConfigAsset] = "not json";
    // The stored record has to go as well; otherwise the load would take it from the database and
    // never read the broken default.
    finish(store->remove("default-id"));
    bloc.add(ConfigurationLoadEvent());
    ASSERT_TRUE(
        pumpUntil([&] { return dynamic_cast<const ConfigurationFailedState*>(bloc.state().get()) != nullptr; }));
    const auto* failed = dynamic_cast<const ConfigurationFailedState*>(bloc.state().get());
    ASSERT_TRUE(failed->error().has_value());
    EXPECT_NE(failed->error()->text().find("FormatException"), std::string::npos) << failed->error()->text();
}

TEST_F(ConfigurationTest, TheBuiltInDefaultOfThePackageIsAValidDocument) {
    // This opens the real document compiled into the program as a Qt resource, not the fake asset
    // the other tests use.
    QFile file(QStringLiteral(":/assets/config/default.lwconfig"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const ConfigurationAsset asset = ConfigurationAsset::fromJson(Json::parse(file.readAll().toStdString()));
    EXPECT_EQ(asset.playback(), AppPlaybackConfig::defaults());
    EXPECT_EQ(asset.targetCurves().music().type(), FormulaType::none);
    EXPECT_EQ(asset.targetCurves().globals().type(), FormulaType::none);
    // An absent or unreadable length counts as 0 here and so fails the check too.
    EXPECT_GT(asset.musicHistoryLength().value_or(0), 0);
    EXPECT_GT(asset.playlistLength().value_or(0), 0);
}

}  // namespace
}  // namespace lw::test
