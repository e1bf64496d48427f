/*
 * A screen test derives from MenuWidgetTest, which shows one 1280 by 720 window and tears its
 * routes down again afterwards. What the screen does is read back from plain vectors: notices as
 * text with duration, account events as strings. Account states go the other way, through
 * StubUserBloc::set, which sends them through the bloc as an event. Call settle() after an action,
 * so that queued work has run before anything is checked.
 */
#pragma once

// What the menu screens' tests share: a window with its navigator, recorded notices, and
// state holders whose states the test sets.

#include <QCoreApplication>
#include <QWidget>

#include <string>
#include <vector>

#include "backend/user_bloc.h"
#include "menus/menu_parts.h"
#include "test_support.h"
#include "uikit/navigator.h"

namespace lw::test {

class RecordingNotices : public INoticeSink {
public:
    void showNotice(const QWidget*, const QString& text, int milliseconds) override {
        // The widget the notice was raised for is dropped, so a test can check text, duration and
        // order, but not the place.
        notices.emplace_back(text.toStdString(), milliseconds);
    }
    std::vector<std::pair<std::string, int>> notices;
};

// The account holder as the screen sees it: the test sets its states and reads the events.
class StubUserBloc : public Bloc<UserStatePtr> {
public:
    struct Set {
        UserStatePtr state;
    };
    StubUserBloc() : Bloc<UserStatePtr>(std::make_shared<const UserInitial>()) {
        // The state is emitted as given, so a test can jump to any account state without going
        // through a login.
        on<Set>([](const Set& e, Emit& emit) -> Task<void> {
            emit(e.state);
            co_return;
        });
        on<UserIndividualLoggedIn>([this](const UserIndividualLoggedIn& e, Emit&) -> Task<void> {
            events.push_back("login " + e.loginName + " " + e.password);
            co_return;
        });
        on<UserAnonymousLoggedIn>([this](const UserAnonymousLoggedIn&, Emit&) -> Task<void> {
            events.push_back("logout");
            co_return;
        });
    }
    void set(UserStatePtr state) { add(Set{std::move(state)}); }
    std::vector<std::string> events;
};

inline User namedUser(std::string email = "ada@example.org", std::optional<std::string> name = "Ada") {
    User user;
    user.id = "42";
    user.email = std::move(email);
    user.password = "secret-1";
    user.userName = std::move(name);
    return user;
}

inline User anonymousUser() {
    User user;
    user.id = "1";
    user.email = "anonymous_lwa";
    user.password = "x";
    user.isAnonymous = true;
    return user;
}

// Each entry of the drawer, by its key, and the screen it opens.
struct DrawerEntry {
    const char* entry;
    const char* screen;
};
inline constexpr DrawerEntry kDrawerEntries[] = {{"menu_universe_button_key", "universe_screen"},
                                                 {"menu_presets_button_key", "scene_preset_screen"},
                                                 {"menu_skins_button_key", "skin_screen"},
                                                 {"login_button_key", "login_screen_key"},
                                                 {"menu_content_library_key", "content_library_screen"},
                                                 {"menu_tutorial_button_key", "tutorial_screen"},
                                                 {"menu_about_button_key", "about_screen"},
                                                 {"menu_settings_button", "settings_screen"},
                                                 {"menu_advanced_button_key", "advanced_screen"}};

class MenuWidgetTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        window.resize(1280, 720);
        window.show();
    }
    void TearDown() override {
        // top() is asked again on each round because removing a route changes it. This must happen
        // here, while the window still exists: the members are destroyed after TearDown.
        while (OverlayNavigator::of(&window).top())
            OverlayNavigator::of(&window).removeRoute(OverlayNavigator::of(&window).top());
        settle();
        AppTest::TearDown();
    }
    void settle() {
        // One queue can feed another, as when a timer starts a task that ends in deleteLater(), so
        // a single pass is not enough. The fixed count also ends when some work keeps posting
        // itself again.
        for (int i = 0; i < 4; ++i) {
            time.flush();
            Dispatcher::instance().runPending();
            QCoreApplication::processEvents();
            // processEvents() alone does not carry out deleteLater() outside a running event loop,
            // so these deletions are sent explicitly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    std::vector<std::string> noticeTexts() const {
        std::vector<std::string> texts;
        for (const auto& n : notices.notices) texts.push_back(n.first);
        return texts;
    }
    OverlayRoute* top() { return OverlayNavigator::of(&window).top(); }

    QWidget window;
    RecordingNotices notices;
    // Declared after notices: members are destroyed in reverse order, so the sink outlives the
    // scope that was built from it.
    ScopedNoticeSink noticeScope{notices};
};

}  // namespace lw::test
