#pragma once

// The application's one router: route addresses to pages, the redirect of shared-preset
// file addresses, the splash page for addresses that match no route, and the back guard
// of the home route. Pages navigate by address (go, push, pop).

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "runtime/task.h"

namespace lw {

struct RouteState {
    // The address as navigated: path and query.
    std::string location;
    std::string path;
    // Decoded query parameters in order.
    std::vector<std::pair<std::string, std::string>> query;
    // The navigation's extra value (for "/content_update": the demo's plan result).
    std::any extra;

    std::optional<std::string> queryParameter(const std::string& name) const;
    static RouteState parse(std::string location, std::any extra = {});
};

// The router's view: shows the page of the top route, full size.
class LoreWellRouter : public QWidget {
public:
    using PageBuilder = std::function<QWidget*(const RouteState&)>;
    using Redirect = std::function<std::optional<std::string>(const RouteState&)>;
    using ErrorPageBuilder = std::function<QWidget*(const RouteState&, const std::string& error)>;

    explicit LoreWellRouter(QWidget* parent = nullptr);

    void addRoute(std::string path, PageBuilder builder);
    void setRedirect(Redirect redirect) { m_redirect = std::move(redirect); }
    void setErrorPageBuilder(ErrorPageBuilder builder) { m_errorPage = std::move(builder); }

    // Replaces the whole stack with the page of `location`; the dialogs open over the
    // window close with the pages they belonged to.
    void go(std::string location, std::any extra = {});
    // Puts the page of `location` above the current one.
    void push(std::string location, std::any extra = {});
    // Removes the top page; the last page stays.
    void pop();
    // A dialog of the window or a pushed page lies above the bottom route.
    bool canPop() const;

    const RouteState& current() const { return m_stack.back().state; }
    QWidget* currentPage() const { return m_stack.empty() ? nullptr : m_stack.back().page.data(); }
    std::size_t depth() const { return m_stack.size(); }

    // The platform's back request (Escape on the desktop): the top page's guard decides,
    // or a page above the first is popped.
    void handleBackRequest();
    // The guard of the pages of `path`: called for back requests the route does not pop.
    void setBackGuard(std::string path, std::function<void()> guard);
    // Told of every page shown by go or push, after the redirect.
    void setNavigationObserver(std::function<void(const RouteState&)> observer) { m_observer = std::move(observer); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Entry {
        RouteState state;
        QPointer<QWidget> page;
    };
    Entry build(std::string location, std::any extra);
    void show();
    void closeDialogs();

    std::map<std::string, PageBuilder> m_routes;
    std::map<std::string, std::function<void()>> m_backGuards;
    Redirect m_redirect;
    ErrorPageBuilder m_errorPage;
    std::function<void(const RouteState&)> m_observer;
    bool m_closingDialogs = false;
    std::vector<Entry> m_stack;
};

// Whether `widget` lies on a page the router still shows, or on no page of a router at all.
// A replaced or popped page is gone at once, though Qt deletes it only later: its timers
// and listeners ask this before they act, as a page that is no longer shown must not.
bool isShownRoute(const QWidget* widget);

// The first route: "/splash_screen", unless the platform supplies another than "/".
std::string initialLocation(const std::optional<std::string>& platformRoute);

// Shared-preset addresses ("content://", "file://") become "/shared_preset_screen" with
// the address as "filePath"; anything else is not redirected.
std::optional<std::string> sharedPresetRedirect(const RouteState& state);

// The pages of the routes, built by the screens' own folders.
struct LoreWellRoutePages {
    LoreWellRouter::PageBuilder home;
    // The splash page; also the page of every unmatched address.
    LoreWellRouter::PageBuilder splash;
    // `presetPC` from the query, the plan result from the extra value.
    LoreWellRouter::PageBuilder contentUpdate;
    LoreWellRouter::PageBuilder demoMode;
    LoreWellRouter::PageBuilder sharedPreset;
};

// The routes, the redirect and the unmatched-address page of the application.
void configureLoreWellRoutes(LoreWellRouter& router, LoreWellRoutePages pages);

// What the back guard of "/" needs of the screens around it.
struct HomeBackGuardHooks {
    std::function<bool()> homeInTree;
    std::function<bool()> isDrawerOpen;
    std::function<void()> closeDrawer;
    // Edit mode on the board is left as its cancel button leaves it (asking first when
    // something was changed); true when edit mode was on.
    std::function<bool()> leaveEditMode;
    // The close confirmation; true closes the application.
    std::function<Task<bool>()> confirmClose;
    std::function<Task<void>()> cancelAllDownloads;
    std::function<void()> shutDown;
};

// A back request on the home route that nothing popped: the dialog or pushed page above
// it goes first, then the soundboard's drawer, then edit mode, then the close confirmation; a confirmed
// close cancels the downloads before the forced shut-down.
class HomeBackGuard {
public:
    HomeBackGuard(LoreWellRouter& router, HomeBackGuardHooks hooks) : m_router(&router), m_hooks(std::move(hooks)) {}
    Task<void> onBackRequest();

private:
    QPointer<LoreWellRouter> m_router;
    HomeBackGuardHooks m_hooks;
};

// The close confirmation: "ATTENTION!", "Do you really want to close LW?", "Yes" / "No";
// a tap outside does not dismiss it.
Task<bool> showCloseConfirmation(const QWidget* context);

}  // namespace lw
