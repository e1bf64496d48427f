// A package that waits for the network, through the root as the program builds it, against
// the stand-in backend on loopback: the root hands the background downloader the change
// stream of the connectivity monitor in use, so the package is fetched again as soon as the
// monitor reports a connection, not only at the next periodic check.

#include <filesystem>
#include <fstream>
#include <sstream>

#include "services/global_data.h"
#include "shell/root_providers.h"
#include "stand_in_root_fixture.h"
#include "update/background_asset_downloader.h"

namespace lw::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A network that the test switches, with a change stream of its own.
class SwitchedNetwork : public IConnectivityMonitor {
public:
    Task<std::vector<std::string>> checkConnectivity() override { co_return kinds; }
    Stream<std::vector<std::string>>* connectivityChanges() override { return &changes; }

    void switchTo(std::vector<std::string> now) {
        kinds = now;
        changes.add(std::move(now));
    }

    std::vector<std::string> kinds{"none"};
    Stream<std::vector<std::string>> changes;
};

class DownloadNetworkReturn : public StandInRootTest {
protected:
    void SetUp() override {
        StandInRootTest::SetUp();
        if (IsSkipped()) return;
        Util::setConnectivityMonitor(network);
    }

    std::size_t linesWith(const std::string& part) const {
        const std::vector<std::string> lines = logLines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; }));
    }

    std::shared_ptr<SwitchedNetwork> network = std::make_shared<SwitchedNetwork>();
};

TEST_F(DownloadNetworkReturn, APackageWaitingForTheNetworkIsFetchedWhenTheMonitorReportsAConnection) {
    finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
    const std::string hash(64, '7');
    const std::string body = "the package that waited for the network";
    standIn->loadCatalogue(
        {{"aliases", nlohmann::json::array()},
         {"assetVariants", nlohmann::json::array()},
         {"assets", nlohmann::json::array()},
         {"packages",
          nlohmann::json::array(
              {{{"assetVariantId", 701}, {"productionCode", "AV-701"}, {"hash", hash}, {"content", body}}})}});
    BackendStandInFault fault;
    fault.path = "/" + hash;
    fault.status = 503;
    standIn->injectFault(fault);
    start();
    const fs::path downloads = GlobalData::instance().filePaths.downloadPath;
    ASSERT_FALSE(downloads.empty());
    std::shared_ptr<IAssetDownloader> downloader = app->providers().read<IAssetDownloader>();
    Task<AssetDownloadResult> download = downloader->download(
        AssetDownloadRequest{hash, standIn->httpBase() + "/" + hash, (downloads / hash).string(), "Waiting package"},
        {}, {});

    ASSERT_TRUE(pumpUntil([&] { return linesWith("retry 1 of 8 in 10 s") == 1; })) << lastLog();
    time.advance(10s);
    ASSERT_TRUE(pumpUntil([&] { return linesWith("waits up to 30 minutes for the network") == 1; })) << lastLog();
    EXPECT_EQ(standIn->requests().to("/" + hash).size(), 1u);

    // Back online well before the periodic check: virtual time stands still from here.
    network->switchTo({"wifi"});
    ASSERT_TRUE(pumpUntil([&] { return download.isDone(); }, 30s)) << lastLog();

    const AssetDownloadResult result = download.result();
    EXPECT_EQ(result.status, AssetDownloadStatus::complete) << result.error.value_or("");
    std::ifstream in(downloads / hash, std::ios::binary);
    std::stringstream fetched;
    fetched << in.rdbuf();
    EXPECT_EQ(fetched.str(), body);
    EXPECT_EQ(standIn->requests().to("/" + hash).size(), 2u);
    EXPECT_EQ(linesWith("Enqueueing Waiting package"), 1u) << lastLog();
}

}  // namespace
}  // namespace lw::test
