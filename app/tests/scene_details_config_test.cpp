/*
 * Checks how the scene details options load, store and report their values. The tests build a
 * SceneDetailsConfig on a PersistentStorage over an in-memory store and move a test clock by hand,
 * so a slow or failing read plays out the same way in each run. Blur starts on, a stored value
 * replaces it when the read returns, and a value the user set in the meantime wins over that read.
 */
#include "screens/scene_details_config.h"

#include <gtest/gtest.h>

#include "fake_secure_store.h"
#include "storage/persistent_storage.h"
#include "test_support.h"

namespace lw::test {
namespace {

class SceneDetailsConfigTest : public AppTest {
protected:
    std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
    PersistentStorage storage{store};
};

TEST_F(SceneDetailsConfigTest, BlurIsOnWithoutAStoredOptionAndATurnOffSurvivesARestart) {
    {
        SceneDetailsConfig config(&storage);
        time.flush();
        EXPECT_TRUE(config.blurEnabled());
        config.setBlurEnabled(false);
        time.flush();
        EXPECT_EQ(store->values.at("sceneBlurEnabled"), "false");
    }
    // Set after the first config is gone, so the delay meets the read of the second one, which
    // finds the "false" left in the shared store.
    store->latencies = {std::chrono::milliseconds(10)};
    SceneDetailsConfig next(&storage);
    int notified = 0;
    Subscription s = next.addListener([&] { ++notified; });
    EXPECT_TRUE(next.blurEnabled());  // until the read returns
    time.advance(std::chrono::milliseconds(10));
    EXPECT_FALSE(next.blurEnabled());
    EXPECT_EQ(notified, 1);
}

TEST_F(SceneDetailsConfigTest, TheFirstSetterCallWritesEvenAnUnchangedValueAndLaterOnlyChanges) {
    SceneDetailsConfig config(&storage);
    time.flush();
    // Emptied after the load, so the journal then holds only what the setter calls cause.
    store->journal.clear();
    config.setBlurEnabled(true);
    time.flush();
    EXPECT_EQ(store->values.at("sceneBlurEnabled"), "true");
    const std::size_t writes = store->journal.size();
    EXPECT_GT(writes, 0u);
    config.setBlurEnabled(true);
    time.flush();
    EXPECT_EQ(store->journal.size(), writes);
    config.setBlurEnabled(false);
    time.flush();
    EXPECT_EQ(store->values.at("sceneBlurEnabled"), "false");
}

TEST_F(SceneDetailsConfigTest, AStoredOptionArrivingAfterTheUserSetItIsIgnored) {
    store->values["sceneBlurEnabled"] = "false";
    store->latencies = {std::chrono::milliseconds(50)};
    SceneDetailsConfig config(&storage);
    config.setBlurEnabled(true);
    // 200 ms is well past the 50 ms read, so the stored "false" has had its chance to replace the
    // user's choice.
    time.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(config.blurEnabled());
    EXPECT_TRUE(config.blurEnabledSetByUser());
}

TEST_F(SceneDetailsConfigTest, AFailedReadLeavesBlurOn) {
    store->values["sceneBlurEnabled"] = "false";
    store->failing = {"read", "contains"};
    SceneDetailsConfig config(&storage);
    time.flush();
    EXPECT_TRUE(config.blurEnabled());
}

TEST_F(SceneDetailsConfigTest, SigmaIsClampedAndSettersNotifyEvenWithoutChange) {
    SceneDetailsConfig config(&storage);
    time.flush();
    int notified = 0;
    // Subscribed after the load, so only the calls below count: three for sigma, one for the
    // details and two for the mood make 6. The two toggles bring the mood filter back to off.
    Subscription s = config.addListener([&] { ++notified; });
    const struct { double in, out; } sigmas[] = {{12, 10}, {-1, 0}, {4.5, 4.5}};
    for (const auto& c : sigmas) {
        config.setBlurSigma(c.in);
        EXPECT_DOUBLE_EQ(config.blurSigma(), c.out) << c.in;
    }
    config.setShowDetails(false);
    config.toggleMoodDark();
    config.toggleMoodDark();
    time.flush();
    EXPECT_EQ(notified, 6);
    EXPECT_FALSE(config.filterMoodDark());
}

}  // namespace
}  // namespace lw::test
