/*
 * Checks that settings stored in encoded form come back as readable text through the handler made
 * by getSIH, and that the database key among them still opens an older vault. Tests that pass a
 * ProtectedSettingsProvider choose both the seed used for encoding and the seed reported for
 * decoding, while those calling getSIH() without arguments read the store that comes with the
 * build. The fixture clears the one-handler-per-process mark around each test, collects contract
 * failures instead of letting them pass unseen, and drives tasks by flushing the test clock.
 */
#include "backend/lwsih.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "backend/additive_chaotic_map.h"
#include "backend/environment.h"
#include "backend/user_schema.h"
#include "database/vault_startup.h"
#include "storage/db_key.h"
#include "storage/vault.h"
#include "test_support.h"

namespace lw::test {
namespace {

// Entries encoded with one seed, reporting another when asked.
class ProtectedSettingsProvider : public ILWSIProvider {
public:
    // Equal seeds give a readable store; 0.3 with 0.71 gives one whose entries decode to other
    // text.
    ProtectedSettingsProvider(double encodedWith, double reported) : m_encodedWith(encodedWith), m_reported(reported) {}
    std::vector<int> entry(LWSIKey key) const override {
        // The check entry holds the same sentence that referenceSentence() returns, so a decoder
        // with the right seed finds the two equal.
        const std::string text = key == LWSIKey::SavetyCheck ? kSentence : "value of " + toString(key);
        return AdditiveChaoticMapCoding::encode(text, m_encodedWith);
    }
    LWObfuscatingAlgorithm algorithm() const override { return LWObfuscatingAlgorithm::AdditiveChaoticMap; }
    double seed() const override { return m_reported; }
    std::string referenceSentence() const override { return kSentence; }

    static constexpr const char* kSentence = "The reference sentence.";

private:
    double m_encodedWith;
    double m_reported;
};

class ProtectedSettingsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Without this reset, a handler made by an earlier test in the same process would make
        // getSIH fail here.
        LWSIHTesting::resetInstanceCreated();
        Contracts::setFailureCallback([this](const std::string& message) { contractFailures.push_back(message); });
    }
    void TearDown() override {
        LWSIHTesting::resetInstanceCreated();
        // The key holder is shared by the whole process, so a key loaded by one test must not
        // reach the next.
        dbKey().clear();
        AppTest::TearDown();
    }
    template <class T>
    T done(Task<T> task) {
        time.flush();
        EXPECT_TRUE(task.isDone());
        // A task that ended in an exception throws it here, in the test's own thread of control.
        return task.result();
    }

    std::vector<std::string> contractFailures;
};

TEST_F(ProtectedSettingsTest, GetAndGetSyncYieldTheSameDecodedText) {
    auto sih = done(getSIH(std::make_shared<ProtectedSettingsProvider>(0.3, 0.3)));
    for (LWSIKey key : {LWSIKey::VornProduction, LWSIKey::DbKey, LWSIKey::DeveloperMenuKey}) {
        EXPECT_EQ(sih->getSync(key), "value of " + toString(key));
        EXPECT_EQ(done(sih->get(key)), sih->getSync(key));
    }
    EXPECT_TRUE(contractFailures.empty());
}

TEST_F(ProtectedSettingsTest, ASecondHandlerInOneProcessIsRefused) {
    done(getSIH(std::make_shared<ProtectedSettingsProvider>(0.3, 0.3)));
    // The call itself stands outside the try block because the refusal is kept in the task and
    // surfaces only at result().
    Task<std::shared_ptr<ILWSIH>> second = getSIH(std::make_shared<ProtectedSettingsProvider>(0.3, 0.3));
    time.flush();
    try {
        second.result();
        FAIL() << "a second handler was created";
    } catch (const LWException& error) {
        EXPECT_EQ(error.message(), "LWSIH: Only one instance allowed.");
    }
}

TEST_F(ProtectedSettingsTest, AStoreGeneratedWithAnotherSeedFailsTheSafetyCheckButStartUpGoesOn) {
    auto sih = done(getSIH(std::make_shared<ProtectedSettingsProvider>(0.3, 0.71)));
    ASSERT_NE(sih, nullptr);
    // A wrong seed is reported through the contract callback, not thrown, so the handler is still
    // returned and usable.
    EXPECT_EQ(contractFailures, std::vector<std::string>{"Sensitive Information Handler: Safety check failed"});
    EXPECT_NE(sih->getSync(LWSIKey::DbKey), "value of LWSIKey.DbKey");
}

TEST_F(ProtectedSettingsTest, TheKeystreamCoversEveryByteAndRoundTrips) {
    std::string all;
    for (int c = 0; c < 256; ++c) {
        // The string includes the zero byte and the values above 127, so a decoder that stopped at
        // a terminator or mishandled the sign would fail the round trip.
        all.push_back(static_cast<char>(c));
    }
    const std::vector<int> stored = AdditiveChaoticMapCoding::encode(all, 0.6180339887498949);
    EXPECT_NE(stored, std::vector<int>(all.begin(), all.end()));
    for (int value : stored) {
        EXPECT_TRUE(value >= 0 && value < 256);
    }
    EXPECT_EQ(AdditiveChaoticMap(0.6180339887498949).decode(stored), all);
}

TEST_F(ProtectedSettingsTest, TheBuiltStorePassesItsSafetyCheckAndHoldsReadableSettings) {
    auto sih = done(getSIH());
    EXPECT_TRUE(contractFailures.empty());
    auto repository = std::make_shared<EnvironmentRepository>();
    // The service is a temporary that lives until the end of this statement, which is long enough
    // because done() flushes the clock within it.
    done(EnvironmentWriteService(repository, sih).loadAllEnvironmentData());
    for (EnvironmentKey key : {EnvironmentKey::production, EnvironmentKey::staging}) {
        const EnvironmentModel model = repository->getEnvironment(key).model;
        EXPECT_TRUE(model.vornTacUrl.starts_with("https://")) << toString(key);
        EXPECT_TRUE(model.vornAuthUrl.starts_with("https://")) << toString(key);
        EXPECT_FALSE(model.clientId.empty());
    }
    EXPECT_FALSE(sih->getSync(LWSIKey::VornProductionAssetUri).empty());
    EXPECT_FALSE(sih->getSync(LWSIKey::DeveloperMenuKey).empty());
}

// A database written by the release that kept the key in the source must open with the
// key the protected store holds now.
TEST_F(ProtectedSettingsTest, ADatabaseMadeWithTheFormerBuiltInKeyOpensWithTheProtectedKey) {
    const std::string copy = home + "/kept.vault";
    // The build names the sources' data folder: the build folder may be anywhere, so neither
    // the test program's place nor the working folder says where the sources are.
    const std::filesystem::path data = LW_APP_TEST_DATA_DIR;
    ASSERT_TRUE(std::filesystem::is_directory(data)) << data << " not found";
    // The vault is opened from a copy in the test's home, leaving the file in the source tree
    // unchanged.
    std::filesystem::copy_file(data / "vault_made_with_the_built_in_key.vault", copy);
    auto sih = done(getSIH());
    loadDbKeyFromProtectedSettings(*sih);
    ASSERT_EQ(dbKey().size(), 64u);

    VaultConfiguration config;
    config.schemas = VaultStartup::latestSchemaList();
    config.path = copy;
    config.schemaVersion = VaultStartup::latestValidSchemaVersion;
    config.encryptionKey = dbKey();
    auto vault = Vault::open(config);
    // An open that had dropped the old file and begun a new one would also succeed, so this flag
    // and the stored user together prove that the old data was read.
    EXPECT_FALSE(vault->discardedExistingFile());
    const auto user = vault->find<UserSchema>(std::string("made-before-the-key-moved"));
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->userName, "keeper");
    vault->close();

    // The check above means something only if another key is refused.
    config.encryptionKey = std::vector<int>(64, 7);
    // The wrong key also has 64 elements, so the refusal comes from its content, not its length.
    EXPECT_THROW(Vault::open(config), std::exception);
}

}  // namespace
}  // namespace lw::test
