// The product's web view comes from a library of its own beside the App's, which the App
// opens when the first web page is to be shown: loading the App's library alone does not
// bring the web engine in, and the view made after the application object exists works.
// This program links only the App's shared library, as the host program uses it.

#include <gtest/gtest.h>

#include <QUrl>
#include <QWidget>

#include <dlfcn.h>
#include <unistd.h>

#include <memory>

#include "uikit/web_view.h"

namespace lw::test {
namespace {

// Before the test runner makes the application object: Chromium's sandbox cannot run as
// root, as CI containers do.
[[maybe_unused]] const bool g_asRoot = [] {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}();

bool webEngineLoaded() {
    void* handle = dlopen("libQt6WebEngineCore.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle);
    return true;
}

TEST(WebViewLibrary, TheWebEngineComesInWithTheFirstViewAndTheViewIsMade) {
    EXPECT_FALSE(webEngineLoaded()) << "the App's library must not bring the web engine in";
    const WebViewFactory factory = availableWebViewFactory();
    ASSERT_TRUE(factory);
    QWidget parent;
    std::unique_ptr<IWebView> view;
    ASSERT_NO_THROW(view = factory(QUrl(QStringLiteral("about:blank")), WebViewEvents{}, &parent));
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->widget(), nullptr);
    EXPECT_TRUE(webEngineLoaded());
    // A second ask takes the registered view without opening anything again.
    EXPECT_TRUE(availableWebViewFactory());
}

}  // namespace
}  // namespace lw::test
