// The banner web view on the real Qt WebEngine, showing a banner page that the stand-in
// backend serves on loopback: the page is drawn, a link to another page of the banner site
// loads in the view, a link to another host and a mail link go to the desktop instead.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include <QSslConfiguration>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "backend/backend_server.h"
#include "banner_test_support.h"
#include "menus_test_support.h"
#include "shell/lw_web_view_screen.h"
#include "uikit/url_opener.h"
#include "uikit/web_engine_view.h"

namespace lw::test {
namespace {

// Before the test runner starts the application and with it the web engine.
[[maybe_unused]] const bool g_asRoot = [] {
    prepareWebEngine();
    return true;
}();

class BannerOpener : public IUrlOpener {
public:
    bool canOpen(const QUrl&) override { return true; }
    bool open(const QUrl& url, bool) override {
        opened.push_back(url.toString());
        return true;
    }
    std::vector<QString> opened;
};

class BannerWebViewIntegration : public MenuWidgetTest {
protected:
    void SetUp() override {
        MenuWidgetTest::SetUp();
        initLogger(true);
        registerWebEngineView();
        server = std::make_unique<LwBackend::StandIn>(LwBackend::Settings());
        server->start();
        base = QString::fromStdString(server->httpBase());
    }
    void TearDown() override {
        MenuWidgetTest::TearDown();
        server->stop();
    }
    QWebEngineView* engineView(LWWebViewScreen* screen) {
        return screen->webView() ? qobject_cast<QWebEngineView*>(screen->webView()->widget()) : nullptr;
    }
    bool waitFor(const std::function<bool()>& condition) {
        return pumpUntil(
            [&] {
                settle();
                return condition();
            },
            std::chrono::seconds(60));
    }
    // A mouse click on the element as a person makes it: Chromium hands mail links to the
    // desktop only on a user's gesture, which a click from script is not.
    void click(QWebEngineView* view, const QString& id) {
        // A script sent while a navigation (back, a new page) is still settling can be dropped
        // with its world, its answer never coming: it is sent again until one answers.
        auto box = std::make_shared<QVariant>();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!box->isValid() && std::chrono::steady_clock::now() < deadline) {
            view->page()->runJavaScript(
                QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                               "return [r.left + r.width / 2, r.top + r.height / 2];})()")
                    .arg(id),
                [box](const QVariant& result) { *box = result; });
            pumpUntil(
                [&] {
                    settle();
                    return box->isValid();
                },
                std::chrono::seconds(5));
        }
        ASSERT_TRUE(box->isValid()) << "no answer from the page for #" << id.toStdString();
        const QVariantList centre = box->toList();
        ASSERT_EQ(centre.size(), 2);
        const QPoint at(qRound(centre[0].toDouble()), qRound(centre[1].toDouble()));
        QWidget* target = view->focusProxy() ? view->focusProxy() : view;
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
    }

    struct ShownBanner {
        LWWebViewScreen* screen = nullptr;
        std::optional<Task<RouteResult>> route;
        QWebEngineView* view = nullptr;
    };
    // Shows the banner's page on a screen of its own and waits until the page is drawn: its
    // band, 64 high and amber, at the top of the view under its 32 padding.
    void show(MemoryBanners& banners, ShownBanner& shown) {
        LWWebViewScreenContext context;
        context.banners = &banners;
        context.bannerHost = QUrl(base).host().toStdString();
        shown.screen = new LWWebViewScreen(std::move(context));
        shown.route.emplace(LWWebViewScreen::show(&window, shown.screen));
        ASSERT_TRUE(waitFor([&] { return engineView(shown.screen) != nullptr; }));
        QWebEngineView* view = engineView(shown.screen);
        QString title;
        ASSERT_TRUE(waitFor([&] {
            title = view->title();
            return title == "Report a problem with content";
        })) << title.toStdString();
        QColor band;
        ASSERT_TRUE(waitFor([&] {
            const QImage image = view->grab().toImage();
            band = image.pixelColor(image.width() / 2, 32 + 30);
            return std::abs(band.red() - 0xff) < 12 && std::abs(band.green() - 0xb7) < 12 &&
                   std::abs(band.blue() - 0x4d) < 12;
        })) << band.name().toStdString();
        shown.view = view;
    }
    void close(ShownBanner& shown) {
        shown.screen->onOk();
        ASSERT_TRUE(waitFor([&] { return shown.route->isDone(); }));
    }

    std::unique_ptr<LwBackend::StandIn> server;
    QString base;
    BannerOpener opener;
    ScopedUrlOpener openerScope{opener};
};

TEST_F(BannerWebViewIntegration, TheBannerPageShowsAndOnlyTheBannerSiteLoadsInside) {
    MemoryBanners banners({{LWBannerType::assetReportInfo, (base + "/in-app-subscriber-production").toStdString()}});
    ShownBanner shown;
    ASSERT_NO_FATAL_FAILURE(show(banners, shown));
    QWebEngineView* view = shown.view;

    click(view, QStringLiteral("external"));
    ASSERT_TRUE(waitFor([&] { return !opener.opened.empty(); }));
    EXPECT_EQ(opener.opened.front(), "https://www.example.org/help");
    click(view, QStringLiteral("mail"));
    ASSERT_TRUE(waitFor([&] { return opener.opened.size() == 2; }));
    EXPECT_EQ(opener.opened.back(), "mailto:support@lorewell.app");
    EXPECT_EQ(view->url().path(), "/in-app-subscriber-production");
    // Links that open a window of their own go by the same rule.
    click(view, QStringLiteral("blank"));
    ASSERT_TRUE(waitFor([&] { return opener.opened.size() == 3; }));
    EXPECT_EQ(opener.opened.back(), "https://www.example.org/news");
    click(view, QStringLiteral("popup"));
    ASSERT_TRUE(waitFor([&] { return opener.opened.size() == 4; }));
    EXPECT_EQ(opener.opened.back(), "https://www.example.org/shop");
    EXPECT_EQ(view->url().path(), "/in-app-subscriber-production");
    click(view, QStringLiteral("more"));
    ASSERT_TRUE(waitFor([&] { return view->title() == "More news"; }));
    EXPECT_EQ(view->url().path(), "/banner-more");
    EXPECT_EQ(opener.opened.size(), 4u);
    ASSERT_NO_FATAL_FAILURE(close(shown));
    ASSERT_EQ(banners.marked.size(), 1u);
    EXPECT_EQ(banners.marked.front().first, LWBannerType::assetReportInfo);

    // A link of the banner site that asks for a window of its own loads in the view as well.
    // The banner is shown anew for it: a page loaded again in the same view is drawn from the
    // last one's picture at first, and a click in that while is lost.
    MemoryBanners anew({{LWBannerType::assetReportInfo, (base + "/in-app-subscriber-production").toStdString()}});
    ShownBanner again;
    ASSERT_NO_FATAL_FAILURE(show(anew, again));
    click(again.view, QStringLiteral("blank-more"));
    ASSERT_TRUE(waitFor([&] { return again.view->title() == "More news"; }));
    EXPECT_EQ(again.view->url().path(), "/banner-more");
    EXPECT_EQ(opener.opened.size(), 4u);
    ASSERT_NO_FATAL_FAILURE(close(again));
}

// A banner site on HTTPS whose certificate only the backend settings' own authority signs, as
// the stand-in on loopback that tools/lw run points the program at: the program's requests
// trust that authority through Qt's default configuration, and the banner's view must too.
// Without it the page stays refused.
TEST_F(BannerWebViewIntegration, ASiteSignedByTheConfiguredAuthorityLoadsAndIsRefusedWithoutIt) {
    const char* tls = std::getenv("LW_BACKEND_TEST_TLS");
    ASSERT_NE(tls, nullptr) << "LW_BACKEND_TEST_TLS names the folder of make_test_ca.sh";
    LwBackend::Settings settings;
    settings.certificateFile = std::string(tls) + "/server.pem";
    settings.keyFile = std::string(tls) + "/server.key";
    LwBackend::StandIn secure(settings);
    secure.start();
    const std::string page = secure.httpsBase() + "/in-app-subscriber-production";
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();

    // Opens the banner and answers whether its page loaded, and with what title.
    const auto load = [&](bool& loaded, QString& title) {
        MemoryBanners banners({{LWBannerType::assetReportInfo, page}});
        LWWebViewScreenContext context;
        context.banners = &banners;
        context.bannerHost = bannerSiteHost(secure.httpsBase().substr(std::string("https://").size()));
        auto* screen = new LWWebViewScreen(std::move(context));
        Task<RouteResult> route = LWWebViewScreen::show(&window, screen);
        ASSERT_TRUE(waitFor([&] { return engineView(screen) != nullptr; }));
        QWebEngineView* view = engineView(screen);
        std::optional<bool> finished;
        QObject::connect(view->page(), &QWebEnginePage::loadFinished, view, [&finished](bool ok) { finished = ok; });
        ASSERT_TRUE(waitFor([&] { return finished.has_value(); }));
        loaded = *finished;
        title = view->title();
        screen->onOk();
        ASSERT_TRUE(waitFor([&] { return route.isDone(); }));
    };

    bool loaded = true;
    QString title;
    load(loaded, title);
    EXPECT_FALSE(loaded) << title.toStdString();

    QSslConfiguration trusting = before;
    trusting.addCaCertificates(QSslCertificate::fromPath(QString::fromUtf8(tls) + "/ca.pem", QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(trusting);
    load(loaded, title);
    QSslConfiguration::setDefaultConfiguration(before);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(title, "Report a problem with content");
    secure.stop();
}

}  // namespace
}  // namespace lw::test
