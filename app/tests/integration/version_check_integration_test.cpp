// The start's version check against the server configuration the stand-in backend serves:
// a document the check cannot read never keeps the program on the splash page.

#include "backend/lw_server_config.h"
#include "stand_in_root_fixture.h"

namespace lw::test {
namespace {

class VersionCheckIntegration : public StandInRootTest {};

TEST_F(VersionCheckIntegration, AnUnquotedLastValidVersionIsReportedAndTheStartGoesOnHome) {
    // An operator's `1.41` is read by YAML as a number, not as a version text.
    standIn->setServerConfig(
        "meta:\n  version: 1\n  type: config\nconfig:\n  default:\n    last_valid_version: 1.41\n");
    finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; }, std::chrono::seconds(60))) << page() << "\n"
                                                                                              << lastLog(40);
    EXPECT_EQ(standIn->requests().to(LWServerConfigProvider::kPath).size(), 1u);
    EXPECT_TRUE(logged("last_valid_version is no text")) << lastLog(60);
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("version_check_title")), nullptr) << "no update is asked for";
}

}  // namespace
}  // namespace lw::test
