/*
 * Checks where the device id, the model and the build information come from, using small files in
 * the test's home folder instead of the real machine's. writeSources() lays out those files,
 * readLinuxDeviceInfo() reads them and the provider answers from the result. The id also passes
 * through the shared DeviceIdStorage: a provider leaves its id there, and an id already held there
 * takes precedence over the machine's.
 */
#include "services/device_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/build_info.h"
#include "test_support.h"

namespace lw::test {
namespace {

class DeviceInfoTest : public AppTest {
protected:
    // An empty argument leaves its file unwritten, which is how a test stands for a machine
    // without that information. The second path, home + "/none", is not created here, so it offers
    // no id.
    DeviceInfoSources writeSources(const std::string& machineId, const std::string& product) {
        std::filesystem::create_directories(home + "/dmi");
        if (!machineId.empty()) {
            std::ofstream(home + "/machine-id") << machineId << "\n";
        }
        if (!product.empty()) {
            std::ofstream(home + "/dmi/product_name") << product << "\n";
        }
        return DeviceInfoSources{home + "/machine-id", home + "/none", home + "/dmi"};
    }
};

TEST_F(DeviceInfoTest, TheDeviceIdIsDerivedFromTheMachineIdNotTheMachineIdItself) {
    const std::string machineId = "0123456789abcdef0123456789abcdef";
    LinuxDeviceInfoProvider provider(readLinuxDeviceInfo(writeSources(machineId, "ThinkPad X1")));
    const std::string id = provider.deviceId();
    ASSERT_EQ(id.size(), 36u);
    // In the 8-4-4-4-12 text form index 14 opens the third group (8 + 1 + 4 + 1 = 14), where a
    // UUID carries its version digit.
    EXPECT_EQ(id[14], '4');
    EXPECT_EQ(id.find("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(id, applicationSpecificMachineId(machineId));
    EXPECT_EQ(DeviceIdStorage::instance().deviceId(), id);
    EXPECT_EQ(provider.deviceModel(), "ThinkPad X1");
    EXPECT_NE(applicationSpecificMachineId("ffffffffffffffffffffffffffffffff"), id);
    // Text that is not a machine id yields no id, not a hash of the text.
    EXPECT_EQ(applicationSpecificMachineId("not a machine id"), std::nullopt);
}

TEST_F(DeviceInfoTest, WithoutAMachineIdTheDeviceIsUnknown) {
    LinuxDeviceInfoProvider provider(readLinuxDeviceInfo(writeSources("", "")));
    EXPECT_EQ(provider.deviceId(), "unknown");
    EXPECT_EQ(DeviceIdStorage::instance().deviceId(), "unknown");
    EXPECT_EQ(provider.deviceModel(), "unknown");
}

TEST_F(DeviceInfoTest, AHeldIdWinsOverTheMachine) {
    DeviceIdStorage::instance().setDeviceId("held-id");
    LinuxDeviceInfoProvider provider(readLinuxDeviceInfo(writeSources("0123456789abcdef0123456789abcdef", "")));
    EXPECT_EQ(provider.deviceId(), "held-id");
}

TEST_F(DeviceInfoTest, DeviceInfoAddsTheMemoryLines) {
    LinuxDeviceInfoProvider provider(readLinuxDeviceInfo(writeSources("", "Model")), [] {
        return MemoryStatus{16ULL * 1024 * 1024 * 1024, 1536};
    });
    const TextMap info = provider.deviceInfo();
    ASSERT_GE(info.size(), 2u);
    // The memory lines are the last two, so they are read from the end whatever comes before them.
    // 16 × 1024³ bytes reads as 16.00 GB, and 1536 / 1024 gives 1.50 KB.
    EXPECT_EQ(info[info.size() - 2], std::make_pair(std::string("Total physical memory"), std::string("16.00 GB")));
    EXPECT_EQ(info.back(), std::make_pair(std::string("Free physical memory "), std::string("1.50 KB")));
}

TEST_F(DeviceInfoTest, TheFactoryKeepsTheProviderItCreated) {
    Task<std::shared_ptr<IDeviceInfoProvider>> created =
        DeviceInfoProviderFactory::instance().create(writeSources("", "M"));
    // Creation is a task; the flush lets it finish before its result is read.
    time.flush();
    EXPECT_EQ(created.result(), DeviceInfoProviderFactory::instance().provider());
}

TEST_F(DeviceInfoTest, BuildInfoNamesVersionsAndTheHeldDevice) {
    const TextMap general = BuildInfoProvider::instance().general();
    ASSERT_EQ(general.size(), 8u);
    EXPECT_EQ(general[0], std::make_pair(std::string("App version"), std::string("1.40.0.152703")));
    EXPECT_EQ(general[6], std::make_pair(std::string("VornDeviceid"), std::string("Unknown Device ID")));
    DeviceIdStorage::instance().setDeviceId("device-7");
    // general() reads the held id on each call, so the new id shows without rebuilding the
    // provider.
    EXPECT_EQ(BuildInfoProvider::instance().general()[6].second, "device-7");
    EXPECT_FALSE(BuildInfoProvider::instance().codeObfuscationEnabled());
    const TextMap all = BuildInfoProvider::instance().getBuildInfo();
    // The groups are joined in order, 20 entries in total, so index 8 + 4 = 12 is the first entry
    // after the first two groups.
    EXPECT_EQ(all.size(), 8u + 4u + 6u + 2u);
    EXPECT_EQ(all[8 + 4].first, "VyxEngine git hash");
}

}  // namespace
}  // namespace lw::test
