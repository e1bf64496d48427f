/*
 * Shows the collected banners one at a time in a web view above an "Ok" button. The constructor
 * takes the first banner and queues the creation of the view, which then opens whatever address is
 * current. Each "Ok" reports the display time to the banner holder, then moves on to the next
 * banner and loads its page. The screen does not close itself after the last one: it waits for the
 * holder to emit its confirmed state. If no view can be created, the button and the walk through
 * the banners still work without a page.
 */
#include "shell/lw_web_view_screen.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "menus/menu_routes.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/stack_trace.h"
#include "services/usage_tracker.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/popup.h"
#include "uikit/responsive.h"
#include "uikit/url_opener.h"

namespace lw {

namespace {

constexpr int kOkGap = 20;
constexpr int kMargin = 16;

void lwWebViewScreenTrace(const std::string& text) {
    Logger::instance().trace(LogModule::banner, "LWWebViewScreen: " + text);
}
// The log has no debug level: debug lines go out as info.
void lwWebViewScreenDebug(const std::string& text) { Logger::instance().info(LogModule::banner, text); }
void lwWebViewScreenError(const std::string& text) { Logger::instance().error(LogModule::banner, text); }

std::string platformName() { return QGuiApplication::platformName().toStdString(); }

std::string urlText(const QUrl& url) { return url.toString().toStdString(); }

}  // namespace

// The scheme is put in front so that QUrl reads the setting as host and port: "localhost:8080"
// gives "localhost". Text that does not parse, or gives no host, comes back unchanged. The result
// is compared with QUrl::host(), which never carries a port.
std::string bannerSiteHost(const std::string& site) {
    const QUrl url(QStringLiteral("https://") + QString::fromStdString(site), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() ? url.host().toStdString() : site;
}

LWWebViewScreen::LWWebViewScreen(LWWebViewScreenContext context, QWidget* parent)
    : QWidget(parent), m_context(std::move(context)), m_shownSince(timeSource().now()) {
    setObjectName(QStringLiteral("lw_web_view_screen"));
    lwWebViewScreenTrace("Constructed");
    lwWebViewScreenTrace("enter initState");
    // A factory given by the caller wins. The fallback may be empty too, and createWebView then
    // logs the failure.
    if (!m_context.webViews) m_context.webViews = availableWebViewFactory();
    auto* ok = new RoundTextButton(QStringLiteral("Ok"), [this] { onOk(); });
    ok->setParent(this);
    ok->setObjectName(QStringLiteral("banner_screen_ok_button_key"));
    m_ok = ok;
    // With nothing collected the type stays unknown, the address stays empty and the screen starts
    // as done.
    if (!m_context.banners->collected().empty()) takeBanner(0);
    m_done = m_context.banners->collected().empty();
    // No view exists yet, so this call only writes the trace line; createWebView passes the
    // address to the factory itself.
    if (!m_done) loadAddress();
    m_subscription = m_context.banners->bannerStates().listen(this, [this](const LWBannerActiveStates& state) {
        if (state == LWBannerActiveStates::confirmed) closeRouteOf(this, true);
    });
    // Once the first frame is drawn; the desktop needs no preparation of the environment.
    QPointer<LWWebViewScreen> self(this);
    // The queued call runs from the event loop after the constructor has returned. m_mayCreate
    // must be set before createWebView, which does nothing while it is false.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            self->m_mayCreate = true;
            self->createWebView();
            self->update();
        },
        Qt::QueuedConnection);
}

LWWebViewScreen::~LWWebViewScreen() = default;

Task<RouteResult> LWWebViewScreen::show(const QWidget* context, LWWebViewScreen* screen) {
    return showKitDialog(context, screen, false);
}

// Copies the banner's type and address into the members, because onOk and createWebView need them
// later. The position must be below collected().size(), otherwise at() throws; both callers check
// this first. Types other than the two below are displayed without a usage event.
void LWWebViewScreen::takeBanner(std::size_t position) {
    const auto& [type, data] = m_context.banners->collected().at(position);
    m_position = position;
    m_type = type;
    m_address = data.pageAddress;
    if (type == LWBannerType::assetReportInfo) {
        UsageTracker::instance().report(UsageEvent::BannerShown,
                                        std::make_shared<UsageTrackerBanner>("asset_report_info"));
    } else if (type == LWBannerType::windowsInfo) {
        UsageTracker::instance().report(UsageEvent::BannerShown, std::make_shared<UsageTrackerBanner>("windows_info"));
    }
}

// Does nothing before the queued call has allowed it or once a view exists. On failure m_webView
// stays null, which loadAddress and layoutParts both check.
void LWWebViewScreen::createWebView() {
    if (m_webView || !m_mayCreate) return;
    WebViewEvents events;
    events.shouldNavigate = [this](const QUrl& url) { return shouldNavigate(url); };
    events.onLoadStart = [](const QUrl& url) {
        lwWebViewScreenDebug("Webpage::onLoadStart url:" + urlText(url) + " platform:" + platformName());
    };
    events.onLoadStop = [](const QUrl& url) {
        lwWebViewScreenDebug("Webpage::onLoadStop url:" + urlText(url) + " platform:" + platformName());
    };
    events.onConsoleMessage = [](const QString& level, const QString& message) {
        lwWebViewScreenDebug("Webpage::OnConsole " + level.toStdString() + " " + message.toStdString());
    };
    events.onReceivedError = [](const QUrl& url, const QString& type, const QString& description) {
        lwWebViewScreenError("Webpage::onReceivedError platform:" + platformName() + " url:" + urlText(url) +
                             " type:" + type.toStdString() + " description:" + description.toStdString());
    };
    events.onReceivedHttpError = [](const QUrl& url, int status, const QString& reason) {
        lwWebViewScreenError("Webpage::onReceivedHttpError platform:" + platformName() + " url:" + urlText(url) +
                             " status:" + std::to_string(status) + " reason:" + reason.toStdString());
    };
    try {
        // Thrown inside the try so that a missing factory takes the same logged path as a factory
        // that fails.
        if (!m_context.webViews) throw std::runtime_error("No web view is available in this build");
        // Uses the address current at this moment: if "Ok" was pressed before the view existed,
        // the later banner's page opens.
        m_webView = m_context.webViews(QUrl(QString::fromStdString(m_address)), std::move(events), this);
    } catch (const std::exception& e) {
        lwWebViewScreenError(std::string("Creating the web view failed: ") + e.what() + "\n" +
                             StackTrace::current().toString());
        m_webView.reset();
        return;
    }
    // Qt keeps a child hidden when it is added to a parent that is already visible, so it has to
    // be shown explicitly.
    m_webView->widget()->show();
    // A cache that cannot be cleared is only logged; the view stays in use.
    try {
        m_webView->clearAllCache();
    } catch (const std::exception& e) {
        lwWebViewScreenError(std::string("clearAllCache failed: ") + e.what() + "\n" +
                             StackTrace::current().toString());
    }
    // The resize that placed the button may have come before the view existed, so the view is
    // placed here.
    layoutParts();
}

// The host must match exactly, so a subdomain of the banner host counts as external. The host
// check comes before the scheme check, otherwise the banner site's own https pages would be sent
// to the desktop.
bool LWWebViewScreen::shouldNavigate(const QUrl& url) {
    if (url.isEmpty()) return true;
    if (url.host() == QString::fromStdString(m_context.bannerHost)) return true;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto") ||
        scheme == QLatin1String("tel")) {
        lwWebViewScreenDebug("Open external url " + urlText(url));
        try {
            // Whether opening fails or throws, the navigation is still refused below, so the
            // banner page stays on display.
            if (!urlOpener().open(url, true)) {
                Logger::instance().warning(LogModule::banner, "Failed to launch external url " + urlText(url));
            }
        } catch (...) {
            LWExceptionHandler::instance().reportError(std::current_exception());
        }
        return false;
    }
    // Schemes not listed above, such as about:, load in the view.
    return true;
}

void LWWebViewScreen::onOk() {
    lwWebViewScreenTrace("ok pressed");
    // The cast cuts off fractions: 2.9 seconds are reported as 2.
    const auto shown = std::chrono::duration_cast<std::chrono::seconds>(timeSource().now() - m_shownSince);
    // The banner on display is marked shown before the next one comes on display and reports
    // its own usage event. The holder may confirm, which closes (and deletes) this screen
    // later, not here.
    m_context.banners->markAsShown(m_type, static_cast<int>(shown.count()));
    // With two banners, the first "Ok" gives 1, which is below 2, and shows the second; the next
    // gives 2 and sets m_done, leaving the last page in place.
    const std::size_t next = m_position + 1;
    if (next < m_context.banners->collected().size()) {
        takeBanner(next);
    } else {
        m_done = true;
    }
    // Restarts the count so that the next banner's time does not include this one's.
    m_shownSince = timeSource().now();
    if (!m_done) loadAddress();
}

void LWWebViewScreen::loadAddress() {
    lwWebViewScreenTrace("load url " + m_address);
    if (!m_webView) return;
    try {
        m_webView->load(QUrl(QString::fromStdString(m_address)));
    } catch (...) {
        LWExceptionHandler::instance().reportError(std::current_exception());
    }
}

QSize LWWebViewScreen::sizeHint() const {
    const QSizeF window = Responsive::windowSize(this);
    return QSize(static_cast<int>(PopupWidth::of(window)), static_cast<int>(window.height() * 0.8));
}

// Places the button first, since the view's height is derived from it. At a height of 600 with a
// button 40 high, the button starts at 544 and the view gets 544 - 20 - 16 = 508, from 16 to 524.
void LWWebViewScreen::layoutParts() {
    const QSize button = m_ok->sizeHint();
    m_ok->setGeometry((width() - button.width()) / 2, height() - kMargin - button.height(), button.width(),
                      button.height());
    if (m_webView) {
        m_webView->widget()->setGeometry(kMargin, kMargin, width() - 2 * kMargin, m_ok->y() - kOkGap - kMargin);
    }
}

void LWWebViewScreen::resizeEvent(QResizeEvent*) { layoutParts(); }

void LWWebViewScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(shape, QColor::fromRgba(MainColors::middle1));
}

}  // namespace lw
