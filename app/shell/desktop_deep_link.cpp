/*
 * Keeps links until someone listens and then passes them on through one stream. The first listen
 * call switches receive from storing to publishing and schedules what has gathered so far; the
 * listener object then sorts the links by whether they yield a demo route.
 */
#include "shell/desktop_deep_link.h"

#include <QTimer>
#include <QUrl>

#include <utility>

#include "services/logger.h"
#include "shell/lw_url_parameters.h"

namespace lw {

DesktopDeepLinkService& DesktopDeepLinkService::instance() {
    static DesktopDeepLinkService service;
    return service;
}

// Clearing the flag arms the delivery again: the next call of listen gets this link, not those
// already listening.
void DesktopDeepLinkService::setInitialLink(std::optional<std::string> link) {
    m_initialLink = std::move(link);
    m_initialDelivered = false;
}

void DesktopDeepLinkService::receive(std::string link) {
    if (!m_listened) {
        m_waiting.push_back(std::move(link));
        return;
    }
    m_links.add(std::move(link));
}

Subscription DesktopDeepLinkService::listen(QObject* context, std::function<void(const std::string&)> onLink) {
    // The callback is copied here because the cold-start delivery below may move it. That link
    // goes straight to this callback, not through the stream, so other listeners do not get it.
    Subscription subscription = m_links.listen(context, onLink);
    if (m_initialLink && !m_initialDelivered) {
        m_initialDelivered = true;
        // After the listener's own construction, as any other delivery.
        QTimer::singleShot(0, context, [onLink = std::move(onLink), link = *m_initialLink] { onLink(link); });
    }
    if (!m_listened) {
        m_listened = true;
        // Broadcast once the listeners made in the same turn are all listening.
        QTimer::singleShot(0, context, [this, links = std::exchange(m_waiting, {})] {
            for (const std::string& link : links) {
                m_links.add(link);
            }
        });
    }
    return subscription;
}

void DesktopDeepLinkService::reset() {
    m_initialLink.reset();
    m_initialDelivered = false;
    m_listened = false;
    m_waiting.clear();
}

DesktopDeepLinkListener::DesktopDeepLinkListener(DesktopDeepLinkService& service, std::function<void(std::string)> go,
                                                 QObject* parent)
    : QObject(parent), m_go(std::move(go)) {
    m_subscription = service.listen(this, [this](const std::string& link) { onLink(link); });
    Logger::instance().info(LogModule::deeplink, "Desktop deep link listener started.");
}

DesktopDeepLinkListener::~DesktopDeepLinkListener() = default;

void DesktopDeepLinkListener::onLink(const std::string& link) {
    if (const std::optional<std::string> route = demoRouteForLink(link)) {
        Logger::instance().info(LogModule::deeplink, "Desktop demo mode deep link received.");
        if (m_go) {
            m_go(*route);
        }
        return;
    }
    const QUrl url(QString::fromStdString(link));
    // Only scheme, host and path are logged; the query, which may carry parameters, is left out.
    Logger::instance().info(LogModule::deeplink, "Desktop deep link ignored: " + url.scheme().toStdString() + "://" +
                                                     url.host().toStdString() + url.path().toStdString());
}

}  // namespace lw
