#pragma once

// Links the operating system hands to the program: the one it was started with (cold) and
// those a later start forwarded to this one (warm). The listener sits around the router
// and turns demo links into the demo mode route; every other link is logged and left
// alone (shared presets reach the router through its redirect and the splash page).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "runtime/reactive.h"

namespace lw {

class DesktopDeepLinkService {
public:
    static DesktopDeepLinkService& instance();

    // The link of a cold start; it is also delivered to the first listener.
    void setInitialLink(std::optional<std::string> link);
    const std::optional<std::string>& initialLink() const { return m_initialLink; }
    // A link forwarded by a later start. Links that arrive before anyone listens (while
    // the program is still starting) wait for the first listeners.
    void receive(std::string link);
    // `onLink` receives the cold-start link (first listener only) and every later link,
    // the waiting ones included.
    [[nodiscard]] Subscription listen(QObject* context, std::function<void(const std::string&)> onLink);

    // Tests: forgets the links and the listeners.
    void reset();

private:
    std::optional<std::string> m_initialLink;
    bool m_initialDelivered = false;
    bool m_listened = false;
    std::vector<std::string> m_waiting;
    Stream<std::string> m_links;
};

class DesktopDeepLinkListener : public QObject {
public:
    // `go` is the router's go.
    DesktopDeepLinkListener(DesktopDeepLinkService& service, std::function<void(std::string)> go,
                            QObject* parent = nullptr);
    ~DesktopDeepLinkListener() override;

private:
    void onLink(const std::string& link);

    std::function<void(std::string)> m_go;
    Subscription m_subscription;
};

}  // namespace lw
