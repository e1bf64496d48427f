#pragma once

// An embedded web view behind an interface: it asks before every navigation (allow or
// cancel), clears its whole cache with the files on disk, loads an address on request and
// reports load start and stop, console messages, load errors and HTTP errors. The product
// registers the Qt WebEngine view from its own library; tests hand the screens a fake.

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace lw {

struct WebViewEvents {
    // Asked for every navigation inside the view; false cancels it. Absent: allowed.
    std::function<bool(const QUrl& url)> shouldNavigate;
    std::function<void(const QUrl& url)> onLoadStart;
    std::function<void(const QUrl& url)> onLoadStop;
    std::function<void(const QString& level, const QString& message)> onConsoleMessage;
    std::function<void(const QUrl& url, const QString& type, const QString& description)> onReceivedError;
    std::function<void(const QUrl& url, int status, const QString& reason)> onReceivedHttpError;
};

class IWebView {
public:
    virtual ~IWebView() = default;
    // The view's widget, owned by the parent it was created with.
    virtual QWidget* widget() const = 0;
    virtual void load(const QUrl& url) = 0;
    virtual QUrl url() const = 0;
    // Empties the HTTP cache, memory and disk; throws when the view cannot.
    virtual void clearAllCache() = 0;
};

// Creates a view under `parent` that starts loading `initial`; throws when it cannot.
using WebViewFactory =
    std::function<std::unique_ptr<IWebView>(const QUrl& initial, WebViewEvents events, QWidget* parent)>;

// The process-wide factory: empty until the web engine's library registers itself.
WebViewFactory& webViewFactory();

// The factory to create a view with. In the product the web engine lives in a library of
// its own beside the App's, opened only when the first web page is to be shown (loading
// it costs every start otherwise); this opens it when no factory is registered yet. When
// it cannot be opened, the factory returned throws, naming the reason.
WebViewFactory availableWebViewFactory();

}  // namespace lw
