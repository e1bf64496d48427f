#include "uikit/web_engine_view.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <stdexcept>

#include <unistd.h>

// Qt's process-wide shared OpenGL context (exported by Qt GUI, declared in its private
// headers, which this build does not use).
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace lw {

namespace {

// The web engine draws through Qt's shared OpenGL context, which Qt makes only when asked
// to before the application object exists. The product opens this library long after
// that (only when a web page is first shown; making the context at every start costs
// tens of milliseconds on X11), so it makes the context here, once, before the first
// view; without it the engine fails to create its first view.
void ensureSharedGraphicsContext() {
    if (QGuiApplication::instance() == nullptr || qt_gl_global_share_context() != nullptr) {
        return;
    }
    auto* context = new QOpenGLContext(QGuiApplication::instance());
    // Without OpenGL (the offscreen platform) the engine draws in software; the context
    // still has to be there.
    context->create();
    qt_gl_set_global_share_context(context);
}

QString levelName(QWebEnginePage::JavaScriptConsoleMessageLevel level) {
    switch (level) {
        case QWebEnginePage::InfoMessageLevel: return QStringLiteral("info");
        case QWebEnginePage::WarningMessageLevel: return QStringLiteral("warning");
        case QWebEnginePage::ErrorMessageLevel: return QStringLiteral("error");
    }
    return QStringLiteral("info");
}

QString domainName(QWebEngineLoadingInfo::ErrorDomain domain) {
    switch (domain) {
        case QWebEngineLoadingInfo::NoErrorDomain: return QStringLiteral("none");
        case QWebEngineLoadingInfo::InternalErrorDomain: return QStringLiteral("internal");
        case QWebEngineLoadingInfo::ConnectionErrorDomain: return QStringLiteral("connection");
        case QWebEngineLoadingInfo::CertificateErrorDomain: return QStringLiteral("certificate");
        case QWebEngineLoadingInfo::HttpErrorDomain: return QStringLiteral("http");
        case QWebEngineLoadingInfo::FtpErrorDomain: return QStringLiteral("ftp");
        case QWebEngineLoadingInfo::DnsErrorDomain: return QStringLiteral("dns");
        case QWebEngineLoadingInfo::HttpStatusCodeDomain: return QStringLiteral("http status");
    }
    return QStringLiteral("unknown");
}

// Whether the certificate authorities of Qt's default configuration vouch for a page's
// chain. A developer's or a test's backend settings add the authority of their own server
// there (the stand-in backend on loopback), and the program's requests trust it; the web
// engine reads only the system's store, so it would refuse the banner pages of that server.
bool vouchedForByTheDefaultAuthorities(const QWebEngineCertificateError& error) {
    if (error.type() != QWebEngineCertificateError::CertificateAuthorityInvalid) return false;
    QList<QSslCertificate> chain = error.certificateChain();
    // The authority itself is looked up in the configuration, never taken from the chain.
    while (chain.size() > 1 && chain.last().isSelfSigned()) chain.removeLast();
    return !chain.isEmpty() && QSslCertificate::verify(chain, error.url().host()).isEmpty();
}

class BannerPage : public QWebEnginePage {
public:
    BannerPage(const WebViewEvents& events, QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent), m_events(events) {
        QObject::connect(this, &QWebEnginePage::certificateError, this, [](QWebEngineCertificateError error) {
            if (vouchedForByTheDefaultAuthorities(error)) {
                error.acceptCertificate();
            } else {
                error.rejectCertificate();
            }
        });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        return !m_events.shouldNavigate || m_events.shouldNavigate(url);
    }
    // A link that opens a new window (target="_blank", window.open) goes by the same rule as
    // any other: without a page here the engine would drop it before the rule is asked.
    QWebEnginePage* createWindow(WebWindowType) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int,
                                  const QString&) override {
        if (m_events.onConsoleMessage) m_events.onConsoleMessage(levelName(level), message);
    }

private:
    const WebViewEvents& m_events;
};

// The page of a new window for its first request only: it never shows. What the rule lets
// load inside the view loads in the banner's own page; the rest the rule sends away.
class NewWindowRequest : public QWebEnginePage {
public:
    NewWindowRequest(BannerPage* opener, const WebViewEvents& events)
        : QWebEnginePage(opener->profile(), opener), m_opener(opener), m_events(events) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (m_decided) return false;
        m_decided = true;
        const bool inside = !m_events.shouldNavigate || m_events.shouldNavigate(url);
        if (inside && m_opener && !url.isEmpty()) m_opener->load(url);
        deleteLater();
        return false;
    }

private:
    QPointer<BannerPage> m_opener;
    const WebViewEvents& m_events;
    bool m_decided = false;
};

QWebEnginePage* BannerPage::createWindow(WebWindowType) { return new NewWindowRequest(this, m_events); }

class WebEngineView : public IWebView {
public:
    // Each view has a profile of its own, off the record: its cache lives in memory only,
    // starts empty and goes with the view.
    WebEngineView(const QUrl& initial, WebViewEvents events, QWidget* parent)
        : m_events(std::move(events)), m_profile(std::make_unique<QWebEngineProfile>()) {
        m_view = new QWebEngineView(parent);
        m_view->setObjectName(QStringLiteral("web_engine_view"));
        auto* page = new BannerPage(m_events, m_profile.get(), m_view);
        m_view->setPage(page);
        QObject::connect(page, &QWebEnginePage::loadingChanged, m_view, [this](const QWebEngineLoadingInfo& info) {
            switch (info.status()) {
                case QWebEngineLoadingInfo::LoadStartedStatus:
                    if (m_events.onLoadStart) m_events.onLoadStart(info.url());
                    break;
                case QWebEngineLoadingInfo::LoadSucceededStatus:
                    if (m_events.onLoadStop) m_events.onLoadStop(info.url());
                    break;
                case QWebEngineLoadingInfo::LoadFailedStatus:
                    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
                        if (m_events.onReceivedHttpError)
                            m_events.onReceivedHttpError(info.url(), info.errorCode(), info.errorString());
                    } else if (m_events.onReceivedError) {
                        m_events.onReceivedError(info.url(), domainName(info.errorDomain()), info.errorString());
                    }
                    if (m_events.onLoadStop) m_events.onLoadStop(info.url());
                    break;
                case QWebEngineLoadingInfo::LoadStoppedStatus:
                    if (m_events.onLoadStop) m_events.onLoadStop(info.url());
                    break;
            }
        });
        if (initial.isValid()) m_view->load(initial);
    }

    // The page goes before its profile.
    ~WebEngineView() override { delete m_view.data(); }

    QWidget* widget() const override { return m_view; }
    void load(const QUrl& url) override {
        if (!m_view) throw std::runtime_error("The web view is gone");
        m_view->load(url);
    }
    QUrl url() const override { return m_view ? m_view->url() : QUrl(); }
    void clearAllCache() override {
        if (!m_view) throw std::runtime_error("The web view is gone");
        // The view's own off-the-record profile has no disk cache and began empty with the
        // view, so there is nothing to remove. Its clearHttpCache() is not called: on Qt 6.4
        // a clearing that overlaps the page's first load can stall that load for good.
    }

private:
    WebViewEvents m_events;
    std::unique_ptr<QWebEngineProfile> m_profile;
    QPointer<QWebEngineView> m_view;
};

// Loading the library makes the view the process's web view.
[[maybe_unused]] const bool g_registered = [] {
    registerWebEngineView();
    return true;
}();

}  // namespace

std::unique_ptr<IWebView> createWebEngineView(const QUrl& initial, WebViewEvents events, QWidget* parent) {
    ensureSharedGraphicsContext();
    return std::make_unique<WebEngineView>(initial, std::move(events), parent);
}

void prepareWebEngine() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

void registerWebEngineView() { webViewFactory() = &createWebEngineView; }

}  // namespace lw
