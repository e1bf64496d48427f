// The account state holder and the catalogue metadata against the stand-in backend on
// loopback: real HTTP through Qt Network, tokens from its identity endpoint, the users and
// aliases in a real encrypted database.

#include <gtest/gtest.h>

#include <QFile>
#include <QSslCertificate>

#include "backend/keycloak_authenticator.h"
#include "backend/user_bloc.h"
#include "backend/vorn_asset_metadata_service.h"
#include "backend_stand_in.h"
#include "backend_test_support.h"
#include "catalogue/alias_schema.h"
#include "database/vault_startup.h"
#include "fake_asset_file_manager.h"
#include "services/service_locator.h"
#include "storage/vault.h"
#include "test_support.h"
#include "vorn_catalogue_builder.h"

namespace lw::test {
namespace {

class BackendAccountIntegration : public AppTest {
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
        // The test keeps its own pointer to the monitor and can go offline later by changing its
        // flag.
        Util::setConnectivityMonitor(connectivity);

        VaultConfiguration config;
        config.schemas = VaultStartup::latestSchemaList();
        config.path = home + "/account.vault";
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = {7, 1, 4};
        vault = Vault::open(config);
        // Clears what an earlier test may have registered. The vault is registered before the
        // stores below are made, as most of them are constructed without being handed one.
        ServiceLocator::instance().reset();
        ServiceLocator::instance().registerSingleton<Vault>(vault);

        auto qt = std::make_shared<QtHttpClient>();
        if (!standIn->caFile().empty()) {
            QFile ca(QString::fromStdString(standIn->caFile()));
            ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
            qt->addCaCertificates(QSslCertificate::fromData(ca.readAll(), QSsl::Pem));
        }
        const BackendStandInAccount anonymous = standIn->anonymousAccount();
        // The user factory and the API share this one object, so filling it in here reaches the
        // factory although that was constructed earlier.
        environments->production.clientId = standIn->clientId();
        environments->production.clientSecret = standIn->clientSecret();
        environments->production.anonymousUserName = anonymous.username;
        environments->production.anonymousUserPassword = anonymous.password;
        environments->production.vornTacUrl = standIn->httpBase();
        environments->production.vornAuthUrl = standIn->httpBase();

        userStore = std::make_shared<VaultUserDataProvider>(vault, factory);
        users = std::make_shared<UserRepository>(userStore, factory);
        // The authenticator gets the bare Qt client and not the one built next, which itself needs
        // the authenticator. Its token requests thus do not pass through the interceptors below.
        auto authenticator = std::make_shared<KeycloakAuthenticator>(qt, users, environments);
        // Requests made through the API carry device, token and content type data added by the
        // interceptors, and one response interceptor deals with HTTP errors. The token interceptor
        // shares the user repository with the authenticator.
        auto client = std::make_shared<HttpRemoteClient>(
            qt, authenticator,
            std::vector<std::shared_ptr<IRequestInterceptor>>{std::make_shared<DeviceInterceptor>(device),
                                                              std::make_shared<TokenInterceptor>(users),
                                                              std::make_shared<ContentTypeInterceptor>()},
            std::vector<std::shared_ptr<IResponseInterceptor>>{std::make_shared<HttpErrorInterceptor>()});
        api = std::make_shared<VornApi>(client, environments);

        aliasStore = std::make_shared<VaultAliasDataProvider>();
        aliasRepository = std::make_shared<AliasRepository>(aliasStore);
        stores.ambience = std::make_shared<VaultGlobalAssetDataProvider>();
        stores.location = std::make_shared<VaultLocalAssetDataProvider>();
        stores.sound = std::make_shared<VaultSoundAssetDataProvider>();
        stores.music = std::make_shared<VaultMusicAssetDataProvider>();
        stores.skin = std::make_shared<VaultSkinAssetDataProvider>();
        stores.preset = std::make_shared<VaultPresetDataDataprovider>();
        stores.configuration = std::make_shared<VaultConfigurationDataProvider>();
        // The music maps start out empty and are linked to the same alias store that the
        // repository uses, so both see the same aliases.
        stores.musicMap = std::make_shared<LocSitMusicMapAssetDataProvider>(
            std::vector<LocSitMusicMapAsset>{}, std::make_shared<LocSitMapAliasStoreLinks>(aliasStore));
        stores.universe = std::make_shared<VaultUniverseDataProvider>();
        std::filesystem::create_directories(home + "/content");
        // The alias repository is passed twice because it fills two of the service's roles.
        aliasService = std::make_shared<AliasService>(std::make_shared<AliasFactory>(stores), aliasRepository,
                                                      std::make_shared<FolderAssetFileManager>(home + "/content"),
                                                      aliasRepository);
        bloc = std::make_unique<UserBloc>(aliasService, api, factory, users);
        // Collects the states in the order they arrive. Tests clear the list before the step they
        // want to look at.
        subscription = bloc->stream().listen([this](const UserStatePtr& state) { states.push_back(state); });
    }
    void TearDown() override {
        // The callback writes to this fixture, so the subscription ends before anything else.
        // Bloc, services, repositories and stores follow, and the vault is closed after they have
        // been let go.
        subscription = {};
        bloc.reset();
        aliasService.reset();
        stores = {};
        aliasRepository.reset();
        aliasStore.reset();
        users.reset();
        userStore.reset();
        Util::setConnectivityMonitor(nullptr);
        if (standIn) {
            standIn->reset();
        }
        ServiceLocator::instance().reset();
        if (vault) {
            vault->close();
        }
        AppTest::TearDown();
    }

    // Sends an event a second after the last one: the newest user record is the current
    // account, and records made in the same virtual instant would tie.
    template <class E>
    void send(E event) {
        time.advance(std::chrono::seconds(1));
        bloc->add(std::move(event));
    }
    // Runs events until the holder reaches a state that is not on the way.
    void settle() {
        // The state is at rest when it is none of these three types, which stand for work still
        // going on.
        const auto quiet = [this] {
            const UserStatePtr& state = bloc->state();
            return dynamic_cast<const UserLoadingState*>(state.get()) == nullptr &&
                   dynamic_cast<const UserIndividualLogging*>(state.get()) == nullptr &&
                   dynamic_cast<const UserAnonymousLogging*>(state.get()) == nullptr;
        };
        // Taken from the real clock: answers come over real sockets, and the virtual clock does
        // not move by itself.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // At least one round runs before the state is looked at. A state from before the event
        // also counts as quiet, so checking first could return too early. A quiet state is not
        // enough either while the dispatcher still has work pending.
        do {
            waitForEvents();
            Dispatcher::instance().runPending();
            time.flush();
        } while (!(quiet() && !Dispatcher::instance().hasPending()) && std::chrono::steady_clock::now() < deadline);
        ASSERT_TRUE(quiet());
    }
    // Runs events until the task is done or 60 real seconds have passed, then hands out its
    // result. It suits tasks expected to succeed; a test that wants the error pumps the events
    // itself.
    template <class T>
    T drive(Task<T> task) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!task.isDone() && std::chrono::steady_clock::now() < deadline) {
            waitForEvents();
            Dispatcher::instance().runPending();
            time.flush();
        }
        EXPECT_TRUE(task.isDone());
        return task.result();
    }
    // Names the dynamic type of each state, so a whole sequence can be compared in one check and a
    // failure prints readable names.
    std::vector<std::string> stateNames() const {
        std::vector<std::string> names;
        for (const UserStatePtr& state : states) names.push_back(typeName(typeid(*state)));
        return names;
    }
    // Throws instead of using ASSERT, which needs a function returning void; the message names the
    // state actually found. The reference points into the current state object, so read it before
    // sending the next event and clearing the list.
    template <class S>
    const S& stateAs() const {
        const auto* state = dynamic_cast<const S*>(bloc->state().get());
        if (state == nullptr) throw std::runtime_error("the state is " + typeName(typeid(*bloc->state())));
        return *state;
    }
    // Reads the records straight from the vault, past the repository, so that leftover accounts
    // show up as well.
    std::vector<std::string> storedUserIds() const {
        std::vector<std::string> ids;
        for (const UserSchema& record : vault->all<UserSchema>()) ids.push_back(record.id);
        return ids;
    }
    // Compares line endings, so whatever the logger puts in front of the message does not matter.
    // The whole log is searched, including lines from earlier steps of the same test.
    bool logged(const std::string& ending) const {
        const auto lines = logLines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.ends_with(ending); });
    }
    // Brings the bloc to a named account the way the app does, starting it and then logging in. It
    // clears the states and requests afterwards, so a test sees just what it causes itself.
    void logInAs(const std::string& username) {
        const BackendStandInAccount account = standIn->account(username);
        send(UserInitiated());
        settle();
        send(UserIndividualLoggedIn(account.email, account.password));
        settle();
        // The login is made with the email address, while the state carries the user name.
        ASSERT_EQ(stateAs<UserReadyState>().user.userName, username);
        states.clear();
        standIn->clearRequests();
    }
    // Stores one alias marked private, with no asset behind it. The count is checked right away,
    // so that a later count of 0 proves a deletion.
    void savePrivateAlias() {
        AliasModel::Named named;
        named.aliasIsPrivate = true;
        drive(aliasRepository->saveAlias(
            Alias(AliasModel("PC-P", "Private Door", std::nullopt, {"aliasProductionCode=PRIV"}, named), nullptr)));
        ASSERT_EQ(vault->count<AliasSchema>(), 1);
    }

    std::optional<BackendStandIn> standIn;
    std::shared_ptr<BackendConnectivity> connectivity = std::make_shared<BackendConnectivity>();
    std::shared_ptr<BackendFixedEnvironments> environments = std::make_shared<BackendFixedEnvironments>();
    std::shared_ptr<UserFactory> factory = std::make_shared<UserFactory>(environments);
    std::shared_ptr<const IDeviceInfoProvider> device = std::make_shared<BackendDevice>();
    std::shared_ptr<Vault> vault;
    std::shared_ptr<VaultUserDataProvider> userStore;
    std::shared_ptr<UserRepository> users;
    std::shared_ptr<VornApi> api;
    std::shared_ptr<VaultAliasDataProvider> aliasStore;
    std::shared_ptr<AliasRepository> aliasRepository;
    AliasFactoryStores stores;
    std::shared_ptr<AliasService> aliasService;
    std::unique_ptr<UserBloc> bloc;
    Subscription subscription;
    std::vector<UserStatePtr> states;
};

TEST_F(BackendAccountIntegration, AFreshInstallationIsAnonymousWithoutARequest) {
    send(UserInitiated());
    settle();
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"UserInitializing", "UserReadyState"}));
    const User& user = stateAs<UserReadyState>().user;
    EXPECT_EQ(user.id, "a45c22be-1564-43b2-b89b-b15a4c48abb0");
    EXPECT_TRUE(user.isAnonymous);
    EXPECT_TRUE(user.isAnonymousUser()) << "its user name carries the anonymous label";
    EXPECT_TRUE(standIn->requests().requests.empty());
    EXPECT_EQ(storedUserIds(), std::vector<std::string>{User::kAnonymousId});
    EXPECT_TRUE(logged("[User] Last user name  : null"));
    EXPECT_TRUE(logged("[User] Last user email : null"));

    // Started again with the anonymous account stored: still no request.
    states.clear();
    send(UserInitiated());
    settle();
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"UserInitializing", "UserReadyState"}));
    EXPECT_TRUE(standIn->requests().requests.empty());
    // The first start logged null as the last user name; this one finds the account which that
    // start stored.
    EXPECT_TRUE(logged("[User] Last user name  : " + standIn->anonymousAccount().username));
}

// Follows one account through three steps: a login that replaces the anonymous user, a restart
// that verifies the stored account, and a repeated login that is skipped.
TEST_F(BackendAccountIntegration, ANamedLoginReplacesTheAccountAndThePrivateAliases) {
    send(UserInitiated());
    settle();
    // Saved while the anonymous account is in use, so the alias belongs to the account that is
    // about to be replaced.
    savePrivateAlias();
    states.clear();

    const BackendStandInAccount alice = standIn->account("gm_alice");
    send(UserIndividualLoggedIn(alice.email, alice.password));
    settle();
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"UserIndividualLogging", "UserReadyState"}));
    const User& user = stateAs<UserReadyState>().user;
    EXPECT_EQ(user.id, alice.id);
    EXPECT_EQ(user.userName, "gm_alice");
    EXPECT_FALSE(user.isAnonymousUser());
    // The list holds alice alone: the anonymous record is removed, not kept beside hers.
    EXPECT_EQ(storedUserIds(), std::vector<std::string>{alice.id});
    EXPECT_EQ(vault->count<AliasSchema>(), 0) << "the previous account's private aliases went";
    // The bloc remembers what was typed into the login, here the email address and not the user
    // name.
    EXPECT_EQ(bloc->lastLoginName(), alice.email);
    // The tokens are those of the password grant, which the stand-in still accepts.
    const auto grants = standIn->requests().to(KeycloakAuthenticator::kTokenPath);
    // One token request is enough for the whole login; the body is then checked for the password
    // grant.
    ASSERT_EQ(grants.size(), 1u);
    ASSERT_TRUE(user.accessToken.has_value());
    EXPECT_NE(grants[0].body.find("grant_type=password"), std::string::npos);
    EXPECT_TRUE(logged("[User] Login: Dedicated user logged-in:"));

    // The next start verifies the stored account with one customer request.
    states.clear();
    // Drops the token request of the login, so that the count below covers the restart alone.
    standIn->clearRequests();
    send(UserInitiated());
    settle();
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"UserInitializing", "UserReadyState"}));
    EXPECT_EQ(standIn->requests().to("/api/v1/customer").size(), 1u);
    EXPECT_TRUE(logged("[User] Verifying stored credentials"));

    // A login as the account in use changes nothing and asks nothing.
    states.clear();
    standIn->clearRequests();
    // Uses the user name this time and a password that is wrong. Neither leads to an error,
    // because the name already matches the current user and the login ends before any request.
    send(UserIndividualLoggedIn("gm_alice", "whatever"));
    settle();
    EXPECT_TRUE(states.empty());
    EXPECT_TRUE(standIn->requests().requests.empty());
    EXPECT_TRUE(logged("[User] Login skipped: currentUser matches loggingUser"));
}

// A failed login must not cost the account in use. The state turns into an error, but the stored
// record and the repository's current user are still bob's.
TEST_F(BackendAccountIntegration, AWrongPasswordKeepsThePreviousAccount) {
    logInAs("gm_bob");
    const std::string bob = standIn->account("gm_bob").id;
    const BackendStandInAccount alice = standIn->account("gm_alice");
    send(UserIndividualLoggedIn(alice.email, "not-her-password"));
    settle();
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"UserIndividualLogging", "UserAuthorizedError"}));
    const auto& failed = stateAs<UserAuthorizedError>();
    // The temporary user appears in the state only: the stored ids checked below hold just bob's.
    EXPECT_EQ(failed.user.id, User::kTempId) << "the error carries the temporary user";
    EXPECT_NE(failed.error.as<InvalidUserCredentialException>(), nullptr) << failed.errorMessage();
    EXPECT_EQ(storedUserIds(), std::vector<std::string>{bob});
    EXPECT_EQ(drive(users->getCurrentUser()).id, bob);
    // The error is reported twice, once in the state for the screen and once to the handler for
    // uncaught exceptions.
    ASSERT_EQ(uncaught.size(), 1u) << "the failure goes on to the exception handler";
    EXPECT_NE(Error(uncaught[0]).as<InvalidUserCredentialException>(), nullptr);
    // The rejected password is remembered too, as typed.
    EXPECT_EQ(bloc->lastLoginPassword(), "not-her-password");
}

// The opposite direction of the named login: bob's record and his private alias both go, and the
// one record left is the anonymous user.
TEST_F(BackendAccountIntegration, SwitchingToAnonymousDeletesTheNamedAccountAndPrivateAliases) {
    logInAs("gm_bob");
    savePrivateAlias();
    send(UserAnonymousLoggedIn());
    settle();
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"UserAnonymousLogging", "UserReadyState"}));
    EXPECT_EQ(storedUserIds(), std::vector<std::string>{User::kAnonymousId});
    EXPECT_EQ(vault->count<AliasSchema>(), 0);
    EXPECT_TRUE(stateAs<UserReadyState>().user.isAnonymousUser());
}

TEST_F(BackendAccountIntegration, RefusedStoredCredentialsAskForANewLoginAndKeepTheRecord) {
    logInAs("gm_bob");
    BackendStandInAccount bob = standIn->account("gm_bob");
    bob.password = "changed-elsewhere";
    standIn->setAccount(bob);
    // Without this the stored token could still be accepted, and the start would not get as far as
    // asking for a new login.
    standIn->revokeTokens("gm_bob");
    send(UserInitiated());
    settle();
    // Refused credentials end in a state of their own that carries the stored user, not in an
    // error. The record stays in the vault, and nothing reaches the handler for uncaught
    // exceptions.
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"UserInitializing", "UserReLoginState"}));
    EXPECT_EQ(stateAs<UserReLoginState>().message, "Session expired. Please login again.");
    EXPECT_EQ(stateAs<UserReLoginState>().user.id, bob.id);
    EXPECT_EQ(storedUserIds(), std::vector<std::string>{bob.id});
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(BackendAccountIntegration, OfflineAtStartWithANamedAccountIsAnInitialError) {
    logInAs("gm_bob");
    // Goes offline after the login, which needs the network. A named account is verified at the
    // start, so that start now fails, while an anonymous one asks for nothing.
    connectivity->online = false;
    send(UserInitiated());
    settle();
    const auto& failed = stateAs<UserInitialError>();
    EXPECT_NE(failed.error.as<LWNetworkException>(), nullptr) << failed.errorMessage();
    // Unlike refused credentials, a missing network does go on to the exception handler.
    EXPECT_EQ(uncaught.size(), 1u);
}

// -- the catalogue metadata -------------------------------------------------------------

class CatalogueMetadataIntegration : public BackendAccountIntegration {};

TEST_F(CatalogueMetadataIntegration, ADanglingVariantIdFailsTheUpdateWithItsError) {
    // Alias 101 is sound and points to variant 11. Alias 102 points to variant 77, which no asset
    // or variant here defines.
    VornCatalogueBuilder catalogue;
    catalogue.asset(1, "Location", {11})
        .variant(11, 1, {101})
        .alias(101, 11, {"aliasProductionCode=L"})
        .alias(102, 77, {"aliasProductionCode=X"});
    standIn->loadCatalogue(catalogue.json());
    VornAssetMetadataService service(api);
    Task<void> update = service.updateData();
    // Pumps events by hand instead of calling drive, because drive goes on to fetch the result,
    // while this test wants to examine the error of the failed task.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!update.isDone() && std::chrono::steady_clock::now() < deadline) {
        waitForEvents();
        Dispatcher::instance().runPending();
        time.flush();
    }
    ASSERT_TRUE(update.hasError());
    const auto* failure = Error(update.error()).as<LWException>();
    ASSERT_NE(failure, nullptr) << Error(update.error()).text();
    EXPECT_EQ(failure->message(), "Vorn alias 102 refers to the missing asset variant 77");
    // One bad alias fails the update as a whole: no query is published, not even for the valid
    // alias 101.
    EXPECT_FALSE(service.hasQuery());
}

TEST_F(CatalogueMetadataIntegration, TheStatisticsBlockOfTheServedCatalogue) {
    // A small catalogue in which the counts per type and the totals differ. Alias 104 has no
    // aliasProductionCode, so it is counted as Disabled/Inactive, and variant 13, which has no
    // other alias, is left out of the Music lines. Locals show two aliases but one variant, since
    // 101 and 102 share variant 11. The Universe asset is listed under Meta.
    VornCatalogueBuilder catalogue;
    catalogue.asset(1, "Location", {11})
        .asset(2, "Music", {12, 13})
        .asset(3, "Preset", {14})
        .asset(4, "Universe", {15})
        .variant(11, 1, {101, 102})
        .variant(12, 2, {103})
        .variant(13, 2, {104})
        .variant(14, 3, {105})
        .variant(15, 4, {106})
        .alias(101, 11, {"aliasProductionCode=L1", "universe=Coast", "category=Factory"})
        .alias(102, 11, {"aliasProductionCode=L2", "universe=Coast", "era=old"})
        .alias(103, 12, {"aliasProductionCode=M1", "universe=Coast"})
        .alias(104, 13, {"universe=Coast"}, "Untitled")
        .alias(105, 14, {"aliasProductionCode=P1", "universe=Coast"})
        .alias(106, 15, {"aliasProductionCode=U1"});
    standIn->loadCatalogue(catalogue.json());
    VornAssetMetadataService service(api);
    drive(service.updateData());
    // The summary counts everything that was served. The types add up to 5 aliases and 4 variants,
    // while the summary has 6 and 5, because it includes alias 104 and variant 13. Of the four
    // different tag names, era is the one not known.
    const std::vector<std::string> expected = {"Vorn asset metadata",
                                               "  Locals",
                                               "    - Aliases  : 2",
                                               "    - Variants : 1",
                                               "  Music",
                                               "    - Aliases  : 1",
                                               "    - Variants : 1",
                                               "  Global",
                                               "    - Aliases  : 0",
                                               "    - Variants : 0",
                                               "  Sound",
                                               "    - Aliases  : 0",
                                               "    - Variants : 0",
                                               "  Skin",
                                               "    - Aliases  : 0",
                                               "    - Variants : 0",
                                               "  Preset",
                                               "    - Aliases  : 1",
                                               "    - Variants : 1",
                                               "  Meta",
                                               "    - Aliases  : 1",
                                               "    - Variants : 1",
                                               "  Disabled/Inactive",
                                               "    - Aliases  : 1",
                                               "  Alias tags:",
                                               "    Known to LW:",
                                               "      - aliasProductionCode",
                                               "      - category",
                                               "      - universe",
                                               "    Unknown to LW:",
                                               "      - era",
                                               "  Universes:",
                                               "    at Presets:",
                                               "      - Coast",
                                               "    at non-presets:",
                                               "      - ",
                                               "      - Coast",
                                               "  Summary :",
                                               "    - Assets                   : 4",
                                               "    - Asset variants           : 5",
                                               "    - Aliases                  : 6",
                                               "    - Tags (known)             : 3",
                                               "    - Tags (unknown)           : 1",
                                               "    - Universes (presets)      : 1",
                                               "    - Universes (non-presets)  : 2"};
    // Compares whole lines in order, so the indentation, the order of the sections and the sorting
    // of the tags are all fixed by this check.
    EXPECT_EQ(service.getStatistics(), expected);
    // Goes from the code M1 to alias 103 and on to its variant 12, whose hash in this catalogue is
    // "hash12".
    EXPECT_EQ(service.query()->getAssetVariantFromAliasPC("M1")->hash, "hash12");
}

}  // namespace
}  // namespace lw::test
