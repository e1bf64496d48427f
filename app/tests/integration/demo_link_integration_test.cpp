// The root screen against the stand-in backend, reached through the backend settings file
// as the program would be: a forwarded demo link leads through its page to demo mode.

#include <openssl/evp.h>

#include <QByteArray>

#include "stand_in_root_fixture.h"

namespace lw::test {
namespace {

// The link tool's side: AES-256-CBC with PKCS#7 under the tests' key, as Base64.
std::string encryptForLink(const std::string& plain) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    std::string out(plain.size() + 32, '\0');
    int written = 0;
    int last = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(kLinkKey),
                       reinterpret_cast<const unsigned char*>(kLinkIv));
    EVP_EncryptUpdate(context.get(), bytes, &written, reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(context.get(), bytes + written, &last);
    out.resize(static_cast<std::size_t>(written + last));
    return QByteArray::fromStdString(out).toBase64().toStdString();
}

class DemoLinkIntegration : public StandInRootTest {};

TEST_F(DemoLinkIntegration, AForwardedDemoLinkLogsTheDemoAccountInAndEntersDemoMode) {
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; }, std::chrono::seconds(60))) << page();
    EXPECT_TRUE(logged("Backend settings from "));
    if (!standIn->caFile().empty()) {
        // The version check read the configuration from the asset host over HTTPS.
        const auto fetched = standIn->requests().to("/lwconfig/online_lorewell_config.yaml");
        ASSERT_FALSE(fetched.empty());
        EXPECT_TRUE(fetched.front().tls);
        EXPECT_EQ(fetched.front().status, 200);
    }

    const BackendStandInAccount alice = standIn->account("gm_alice");
    DesktopDeepLinkService::instance().receive("lorewell://demo_mode?version=2&user=" + alice.username +
                                               "&password=" + encryptForLink(alice.password));
    ASSERT_TRUE(settleUntil([&] { return page() == "demo_mode_page"; }));
    auto* screen = dynamic_cast<DemoModeScreen*>(app->content());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->parseResult().valid) << screen->parseResult().description;
    click(screen->continueButton());

    auto demo = app->providers().read<DemoModeBloc>();
    ASSERT_TRUE(settleUntil([&] { return dynamic_cast<const DemoEnabled*>(demo->state().get()) != nullptr; },
                            std::chrono::seconds(90)));
    EXPECT_TRUE(settleUntil([&] { return page() == "content_update_page"; }));
    EXPECT_EQ(store->values[PersistentStorageKeys::demoModeCubitState], "true");
    EXPECT_TRUE(logged("Desktop demo mode deep link received."));
    EXPECT_TRUE(logged("Demo mode enabled for user: "));
    // The demo account logged in with the decrypted password.
    bool passwordGrant = false;
    for (const BackendStandInRequest& request : standIn->requests().to(standIn->tokenPath())) {
        for (const auto& [key, value] : request.form()) {
            passwordGrant |= key == "username" && value == alice.username;
        }
    }
    EXPECT_TRUE(passwordGrant);
    auto user = app->providers().read<UserBloc>();
    const auto* ready = dynamic_cast<const UserReadyState*>(user->state().get());
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->user.email, alice.email);
    // The password never reaches the log.
    for (const std::string& line : logLines()) {
        EXPECT_EQ(line.find(alice.password), std::string::npos) << line;
    }
}

// The open main menu follows demo mode: once demo mode is entered, "Quit Demo" shows in the
// same menu and the account button goes.
TEST_F(DemoLinkIntegration, TheOpenMainMenuOffersQuitDemoOnceDemoModeIsEntered) {
    finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; }, std::chrono::seconds(60))) << page();
    removeAllRoutes();
    const QPointer<QWidget> menu = openMainMenu();
    ASSERT_NE(menu, nullptr);
    const auto shown = [&](const char* key) {
        QWidget* entry = menu ? menu->findChild<QWidget*>(QString::fromLatin1(key)) : nullptr;
        return entry != nullptr && entry->isVisibleTo(menu);
    };
    EXPECT_FALSE(shown("demo_mode_quit_button_key"));
    EXPECT_TRUE(shown("login_button_key"));

    auto demo = app->providers().read<DemoModeBloc>();
    demo->add(DemoEnableRequested(User{}, "/demo_mode"));
    ASSERT_TRUE(settleUntil([&] { return demo->isEnabled(); }, std::chrono::seconds(90))) << lastLog();
    ASSERT_EQ(shownMainMenu(), menu.data()) << "the same menu, not one opened again";
    EXPECT_TRUE(shown("demo_mode_quit_button_key"));
    EXPECT_FALSE(shown("login_button_key"));
}

}  // namespace
}  // namespace lw::test
