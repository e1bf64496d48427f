/*
 * Turns an address into a page widget and keeps the resulting pages on a stack whose last entry is
 * visible. An address passes through parsing, at most one redirect and the lookup by path before
 * its page joins the stack, and going to an address replaces the stack while pushing adds to it. A
 * page that is removed is marked and hidden at once but deleted later, so code still holding it
 * can ask whether it counts. Back requests go to the guard of the bottom route, to the top dialog
 * or to a pop, depending on the stack's depth.
 */
#include "shell/lorewell_router.h"

#include <QKeyEvent>
#include <QUrl>
#include <QUrlQuery>

#include "services/logger.h"
#include "uikit/dialogs.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"

namespace lw {

namespace {

constexpr const char* kGoneProperty = "lw_route_gone";

// Deletion waits for the event loop because the navigation may come from a handler of this very
// page, which still has to return.
void leave(QWidget* page) {
    page->setProperty(kGoneProperty, true);
    page->hide();
    page->deleteLater();
}

}  // namespace

// The mark sits on the page itself, so the walk over the parents finds it from a widget at any
// depth. A page merely covered by a pushed one is hidden but unmarked, and still counts as shown.
bool isShownRoute(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (w->property(kGoneProperty).toBool()) {
            return false;
        }
    }
    return true;
}

// The first of several equal names wins; a parameter present without a value gives an empty
// string, not nullopt.
std::optional<std::string> RouteState::queryParameter(const std::string& name) const {
    for (const auto& [key, value] : query) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// Splits at the first question mark: "/content_update?presetPC=1" gives the path "/content_update"
// and one pair, while "?a=1" gives the path "/".
RouteState RouteState::parse(std::string location, std::any extra) {
    RouteState state;
    state.location = std::move(location);
    state.extra = std::move(extra);
    const std::size_t question = state.location.find('?');
    state.path = state.location.substr(0, question);
    if (state.path.empty()) {
        state.path = "/";
    }
    if (question != std::string::npos) {
        const QUrlQuery query(QString::fromStdString(state.location.substr(question + 1)));
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
            state.query.emplace_back(key.toStdString(), value.toStdString());
        }
    }
    return state;
}

LoreWellRouter::LoreWellRouter(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

void LoreWellRouter::addRoute(std::string path, PageBuilder builder) { m_routes[std::move(path)] = std::move(builder); }

LoreWellRouter::Entry LoreWellRouter::build(std::string location, std::any extra) {
    RouteState state = RouteState::parse(std::move(location), std::move(extra));
    if (m_redirect) {
        if (std::optional<std::string> target = m_redirect(state)) {
            // The redirected state starts without the navigation's extra value, and its address is
            // not offered to the redirect again.
            state = RouteState::parse(std::move(*target));
        }
    }
    QWidget* page = nullptr;
    auto route = m_routes.find(state.path);
    if (route != m_routes.end()) {
        page = route->second(state);
    } else if (m_errorPage) {
        page = m_errorPage(state, "no routes for location: " + state.location);
    }
    // Reached when a builder returned null or no error page is set; a blank widget keeps the stack
    // entry valid.
    if (page == nullptr) {
        page = new QWidget();
    }
    // Qt hides a widget when its parent is set, so the page stays invisible until show() runs.
    page->setParent(this);
    return Entry{std::move(state), page};
}

void LoreWellRouter::go(std::string location, std::any extra) {
    if (m_closingDialogs) {
        // A dialog of the page being replaced answered its closing with a navigation of
        // its own; the navigation that closes it wins.
        Logger::instance().warning(LogModule::route, "Navigation while leaving a page ignored: " + location);
        return;
    }
    closeDialogs();
    // Built before the old pages are left, so a builder that throws leaves the stack as it was.
    Entry entry = build(std::move(location), std::move(extra));
    for (Entry& old : m_stack) {
        if (old.page) {
            leave(old.page);
        }
    }
    m_stack.clear();
    m_stack.push_back(std::move(entry));
    show();
    if (m_observer) {
        m_observer(m_stack.back().state);
    }
}

void LoreWellRouter::push(std::string location, std::any extra) {
    m_stack.push_back(build(std::move(location), std::move(extra)));
    show();
    if (m_observer) {
        m_observer(m_stack.back().state);
    }
}

void LoreWellRouter::pop() {
    if (m_stack.size() <= 1) {
        return;
    }
    if (m_stack.back().page) {
        leave(m_stack.back().page);
    }
    m_stack.pop_back();
    show();
}

void LoreWellRouter::closeDialogs() {
    // The dialogs of the page being replaced go with it; otherwise a dialog whose button
    // navigates would stay over the next page.
    m_closingDialogs = true;
    OverlayNavigator& navigator = OverlayNavigator::of(this);
    // A copy, since removing routes changes the navigator's own list during the loop.
    std::vector<OverlayRoute*> routes = navigator.routes();
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
        // The error dialogs are the application's, not the page's: they wait for their answer
        // whatever page comes next.
        if (!(*it)->options().aboveAll) {
            navigator.removeRoute(*it);
        }
    }
    m_closingDialogs = false;
}

bool LoreWellRouter::canPop() const { return m_stack.size() > 1 || OverlayNavigator::of(this).top() != nullptr; }

void LoreWellRouter::show() {
    for (std::size_t i = 0; i < m_stack.size(); ++i) {
        QWidget* page = m_stack[i].page;
        if (page == nullptr) {
            continue;
        }
        if (i + 1 == m_stack.size()) {
            page->setGeometry(rect());
            page->show();
            page->raise();
        } else {
            page->hide();
        }
    }
}

void LoreWellRouter::resizeEvent(QResizeEvent*) {
    if (QWidget* page = currentPage()) {
        // Covered pages keep their old size here; show() fits them when they become the top page
        // again.
        page->setGeometry(rect());
    }
}

void LoreWellRouter::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        handleBackRequest();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LoreWellRouter::setBackGuard(std::string path, std::function<void()> guard) {
    m_backGuards[std::move(path)] = std::move(guard);
}

void LoreWellRouter::handleBackRequest() {
    if (m_stack.empty()) {
        return;
    }
    // At depth one the guard comes before the dialogs, so a guard has to deal with an open dialog
    // itself, as HomeBackGuard does. With a pushed page on the stack the guard is passed over: the
    // top dialog goes first, then the page.
    auto guard = m_backGuards.find(m_stack.front().state.path);
    if (m_stack.size() == 1 && guard != m_backGuards.end()) {
        guard->second();
        return;
    }
    if (OverlayRoute* top = OverlayNavigator::of(this).top()) {
        top->handleBackRequest();
        return;
    }
    pop();
}

// A missing, empty or "/" route starts at the splash page; taking "/" literally would open the
// home page without it.
std::string initialLocation(const std::optional<std::string>& platformRoute) {
    if (platformRoute && !platformRoute->empty() && *platformRoute != "/") {
        return *platformRoute;
    }
    return "/splash_screen";
}

std::optional<std::string> sharedPresetRedirect(const RouteState& state) {
    const std::string& address = state.location;
    if (address.rfind("content://", 0) != 0 && address.rfind("file://", 0) != 0) {
        return std::nullopt;
    }
    Logger::instance().info(LogModule::route, "Opening shared preset (warm): " + address);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("filePath"),
                       QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(address))));
    return "/shared_preset_screen?" + query.toString(QUrl::FullyEncoded).toStdString();
}

void configureLoreWellRoutes(LoreWellRouter& router, LoreWellRoutePages pages) {
    router.addRoute("/", pages.home);
    router.addRoute("/splash_screen", pages.splash);
    router.addRoute("/content_update", pages.contentUpdate);
    router.addRoute("/demo_mode", pages.demoMode);
    router.addRoute("/shared_preset_screen", pages.sharedPreset);
    router.setRedirect(sharedPresetRedirect);
    router.setErrorPageBuilder([splash = pages.splash](const RouteState& state, const std::string& error) {
        Logger::instance().warning(LogModule::route, "Route not found: " + error);
        return splash ? splash(state) : nullptr;
    });
}

// The guard must outlive this coroutine, which reads the hooks again after each wait.
Task<void> HomeBackGuard::onBackRequest() {
    if (!m_hooks.homeInTree || !m_hooks.homeInTree()) {
        co_return;
    }
    if (m_router && m_router->canPop()) {
        if (OverlayRoute* top = OverlayNavigator::of(m_router).top()) {
            top->handleBackRequest();
        } else {
            m_router->pop();
        }
        co_return;
    }
    if (m_hooks.isDrawerOpen && m_hooks.isDrawerOpen()) {
        m_hooks.closeDrawer();
        co_return;
    }
    if (m_hooks.leaveEditMode && m_hooks.leaveEditMode()) {
        co_return;
    }
    const bool close = co_await m_hooks.confirmClose();
    if (!close) {
        co_return;
    }
    // Home is checked again because it may have gone while the question was open; the shut-down
    // follows either way.
    if (m_hooks.homeInTree() && m_hooks.cancelAllDownloads) {
        co_await m_hooks.cancelAllDownloads();
    }
    m_hooks.shutDown();
}

Task<bool> showCloseConfirmation(const QWidget* context) {
    QPointer<OverlayNavigator> navigator(&OverlayNavigator::of(context));
    auto* text = AttentionDialog::contentText(QStringLiteral("Do you really want to close LW?"));
    auto* dialog = AttentionDialog::interrogative(
        text,
        [navigator] {
            if (navigator) navigator->pop(QVariant(false));
        },
        [navigator] {
            if (navigator) navigator->pop(QVariant(true));
        });
    const RouteResult result = co_await showKitDialog(context, dialog, false);
    // A dialog that ends without a result counts as a refusal.
    co_return result && result->toBool();
}

}  // namespace lw
