#pragma once

// The info banners in an embedded web view, one page after the other with an "Ok" under
// them. Pages of the banner site load in the view; links to other hosts over http(s),
// mail and telephone open in the desktop's own application and the view stays where it
// is. Each "Ok" confirms the banner on display with the whole seconds it was shown; the
// holder's confirmed state closes the dialog.

#include <QUrl>
#include <QWidget>

#include <memory>
#include <string>

#include "runtime/reactive.h"
#include "runtime/task.h"
#include "runtime/time_source.h"
#include "shell/lw_banner.h"
#include "uikit/navigator.h"
#include "uikit/web_view.h"

namespace lw {

struct LWWebViewScreenContext {
    ILWBannerActive* banners = nullptr;
    // The host from which the banner pages are served (see bannerSiteHost).
    std::string bannerHost;
    // webViewFactory() when empty.
    WebViewFactory webViews;
};

// The host part of the banner site setting. The setting names the site as its pages are
// reached, so a site served on a port of its own (the stand-in backend on loopback) carries
// the port there, while the host of a page's address never does; a plain host stays as it is.
std::string bannerSiteHost(const std::string& site);

class LWWebViewScreen : public QWidget {
public:
    explicit LWWebViewScreen(LWWebViewScreenContext context, QWidget* parent = nullptr);
    ~LWWebViewScreen() override;

    // `screen` in a dialog over a blurred backdrop that only the holder's confirmation closes.
    static Task<RouteResult> show(const QWidget* context, LWWebViewScreen* screen);

    // The navigation rule: true loads the address in the view.
    bool shouldNavigate(const QUrl& url);
    void onOk();

    const std::string& address() const { return m_address; }
    LWBannerType bannerType() const { return m_type; }
    bool isDone() const { return m_done; }
    bool mayCreateWebView() const { return m_mayCreate; }
    IWebView* webView() const { return m_webView.get(); }
    QWidget* okButton() const { return m_ok; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void takeBanner(std::size_t position);
    void loadAddress();
    void createWebView();
    void layoutParts();

    LWWebViewScreenContext m_context;
    std::string m_address;
    LWBannerType m_type = LWBannerType::unknown;
    std::size_t m_position = 0;
    bool m_done = false;
    SteadyTime m_shownSince;
    bool m_mayCreate = false;
    std::unique_ptr<IWebView> m_webView;
    QWidget* m_ok;
    Subscription m_subscription;
};

}  // namespace lw
