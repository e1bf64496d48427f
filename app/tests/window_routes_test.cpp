// The screens of the main menu in the running program: each one, opened with real clicks
// from a menu opened by its button, lies in front, answers Escape before the menu under it,
// fits the window after a resize, and lets an error reported meanwhile show above it.

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "bridge/audio_device_service.h"
#include "catalogue/universe_repository.h"
#include "lorewell_app_fixture.h"
#include "menus_test_support.h"
#include "selection_fakes.h"
#include "services/lw_exception_handler.h"
#include "services/lw_exceptions.h"
#include "shell/exception_handler_dialog.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"
#include "uikit/raised_buttons.h"

namespace lw::test {
namespace {

// The engine's output devices, for the board and Settings a chosen universe brings up.
class OneDevice : public IAudioDeviceService {
public:
    std::vector<VyxAudioDeviceInfo> enumerateDevices() override { return {{"dummy", {'d', 'u'}, true}}; }
    SelectedAudioDevice resolveSelection(const std::vector<VyxAudioDeviceInfo>&) override { return {}; }
    Task<void> persistSelection(std::optional<VyxAudioDeviceInfo>) override { co_return; }
};

class WindowRoutesTest : public LorewellAppTest, public ::testing::WithParamInterface<QSize> {
protected:
    // The window's rectangle of `widget`.
    QRect inWindow(const QWidget* widget) const { return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()); }
    // Whether the widget a pointer meets at `widget`'s centre belongs to it.
    bool underItsCentre(const QWidget* widget) const {
        const QWidget* hit = window->childAt(inWindow(widget).center());
        return hit != nullptr && (hit == widget || widget->isAncestorOf(hit));
    }
    QWidget* shown(const char* name) const {
        OverlayRoute* top = topRoute();
        if (top == nullptr) return nullptr;
        QWidget* found = top->findChild<QWidget*>(QString::fromLatin1(name));
        return found != nullptr && found->isVisible() ? found : nullptr;
    }
    void pressEscape() {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "a route takes the focus when it is shown";
        QTest::keyClick(focus, Qt::Key_Escape);
    }
    // A few rounds of the loop, for what must not happen.
    void idle() {
        int rounds = 0;
        settleUntil([&] { return ++rounds > 10; });
    }
    // The program on home at the size the test runs at, with no route open. One universe, so
    // that the chooser is a screen of its own and not the question asked when there is none.
    void startOnHomeWithNoRoute() {
        finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
        const Universe fantasy = testUniverse(1, "fantasy");
        finish(VaultUniverseDataProvider().create(fantasy.id().text(), fantasy));
        ServiceLocator::instance().registerSingleton<IAudioDeviceService>(std::make_shared<OneDevice>());
        start();
        window->resize(GetParam());
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(settleUntil([&] { return homeShows("universe_tile_fantasy"); })) << lastLog();
        removeAllRoutes();
        ASSERT_TRUE(settleUntil([&] { return topRoute() == nullptr; }));
    }
    bool closeQuestionShown() const {
        OverlayRoute* top = topRoute();
        return top != nullptr && findText<QLabel>(top, QStringLiteral("Do you really want to close LW?")) != nullptr;
    }
};

TEST_P(WindowRoutesTest, EachScreenOfTheMenuLiesInFrontAnswersEscapeFirstAndFitsTheWindow) {
    ASSERT_NO_FATAL_FAILURE(startOnHomeWithNoRoute());
    const QSize size = GetParam();
    const QSize other = size.width() < 600 ? QSize(1280, 720) : QSize(375, 667);
    SoundboardScaffold* scaffold = soundboardScaffoldKey();
    ASSERT_NE(scaffold, nullptr);
    auto* menuButton = scaffold->findChild<RoundRaisedButton*>(QStringLiteral("hamburger_menu_button_key"));
    ASSERT_NE(menuButton, nullptr);

    for (const DrawerEntry& c : kDrawerEntries) {
        SCOPED_TRACE(c.entry);
        // The board holds the focus, as after a click on it; the menu button takes none.
        scaffold->setFocus(Qt::MouseFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), scaffold);
        QTest::mouseClick(menuButton->face(), Qt::LeftButton, {}, menuButton->face()->rect().center());
        ASSERT_TRUE(settleUntil([&] { return shown("hamburger_menu_key") != nullptr; }));
        OverlayRoute* menu = topRoute();
        QWidget* entry = menu->findChild<QWidget*>(QString::fromLatin1(c.entry));
        ASSERT_NE(entry, nullptr);
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
        ASSERT_TRUE(settleUntil([&] { return shown(c.screen) != nullptr; })) << lastLog();
        QWidget* screen = shown(c.screen);
        OverlayRoute* route = topRoute();
        EXPECT_TRUE(underItsCentre(screen));

        // A window of the other class, and back: the screen stays inside it.
        for (const QSize& s : {other, size}) {
            window->resize(s);
            settleUntil([&] { return window->size() == s; });
            idle();
            EXPECT_TRUE(window->rect().contains(inWindow(screen)))
                << s.width() << "x" << s.height() << ": " << inWindow(screen).x() << "," << inWindow(screen).y() << " "
                << screen->width() << "x" << screen->height();
        }

        // A severe error reported while the screen is open shows above it with its buttons in the
        // window; "Continue" leaves the screen open, without asking to quit.
        LWExceptionHandler::instance().reportError(Error::of(VyxApiErrorException("while a screen is open")));
        ASSERT_TRUE(settleUntil(
            [&] { return topRoute() != nullptr && topRoute()->objectName() == ExceptionHandlerDialog::kOverlayName; }));
        OverlayRoute* error = topRoute();
        auto* panel = error->findChild<QWidget*>(QStringLiteral("exception_dialog_panel"));
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(underItsCentre(panel));
        for (const QString& label : {QStringLiteral("Quit"), QStringLiteral("Continue")}) {
            RoundTextButton* button = findText<RoundTextButton>(error, label);
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(window->rect().contains(inWindow(button))) << label.toStdString();
            EXPECT_TRUE(underItsCentre(button)) << label.toStdString();
        }
        // A dialog opened while the error shows goes in below it.
        auto* later = new QWidget;
        later->resize(120, 60);
        Task<RouteResult> laterShown = showKitDialog(screen, later, true, 0);
        idle();
        ASSERT_EQ(topRoute(), error);
        click(findText<RoundTextButton>(error, QStringLiteral("Continue")));
        ASSERT_TRUE(settleUntil([&] { return topRoute() != error; }));
        ASSERT_TRUE(later->isVisible());
        OverlayNavigator::of(window).pop();
        ASSERT_TRUE(settleUntil([&] { return topRoute() == route; }));
        idle();
        EXPECT_EQ(topRoute(), route);
        EXPECT_FALSE(closeQuestionShown());
        EXPECT_TRUE(shutDowns.empty());

        // Escape closes the screen, and only the screen; the next one the menu.
        pressEscape();
        ASSERT_TRUE(settleUntil([&] { return topRoute() == menu; }));
        EXPECT_NE(shown("hamburger_menu_key"), nullptr);
        pressEscape();
        ASSERT_TRUE(settleUntil([&] { return topRoute() == nullptr; }));
        EXPECT_FALSE(scaffold->isDrawerOpen());
    }
    EXPECT_TRUE(shutDowns.empty());
}

// An error dialog on top answers a back request itself, and nothing under it does: neither
// the feedback sheet the user was writing nor home, which would ask to quit. The severe error
// closes as its "Continue" does and the developer's error as its "OK"; the database's severe
// error, whose only answer is "Quit", stays.
TEST_P(WindowRoutesTest, AnErrorDialogAnswersEscapeItself) {
    ASSERT_NO_FATAL_FAILURE(startOnHomeWithNoRoute());
    FeedbackCapture* feedback = &app->feedback();
    feedback->open([](FeedbackRecord) {});
    ASSERT_TRUE(feedback->isOpen());
    auto data = std::make_shared<LWExceptionData>();
    data->error = Error::of(VyxApiErrorException("on home"));
    data->exception = std::make_shared<LWException>("on home");
    ExceptionHandlerDialog errorDialogs(app);
    std::optional<SevereErrorDialogChoice> severe;
    std::optional<DevErrorDialogChoice> dev;
    const auto showSevere = [&](bool database) -> Task<void> {
        severe = co_await errorDialogs.showSevereErrorDialog(data, database);
    };
    const auto showDev = [&]() -> Task<void> { dev = co_await errorDialogs.showDevErrorDialog(data); };
    struct Case {
        const char* name;
        std::function<Task<void>()> show;
        bool closes;
    };
    const std::vector<Case> cases = {
        {"severe error", [&] { return showSevere(false); }, true},
        {"developer's error", showDev, true},
        {"database error", [&] { return showSevere(true); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.show().detach();
        ASSERT_TRUE(settleUntil(
            [&] { return topRoute() != nullptr && topRoute()->objectName() == ExceptionHandlerDialog::kOverlayName; }));
        OverlayRoute* error = topRoute();
        pressEscape();
        idle();
        EXPECT_FALSE(closeQuestionShown());
        EXPECT_TRUE(feedback->isOpen());
        if (c.closes) {
            EXPECT_TRUE(settleUntil([&] { return topRoute() == nullptr; }));
        } else {
            EXPECT_EQ(topRoute(), error);
        }
    }
    EXPECT_EQ(severe, SevereErrorDialogChoice::continueRunning);
    EXPECT_EQ(dev, DevErrorDialogChoice::ok);
    feedback->dismiss();
    removeAllRoutes();
    settleUntil([&] { return topRoute() == nullptr; });
    EXPECT_TRUE(shutDowns.empty());
}

INSTANTIATE_TEST_SUITE_P(BothWindowClasses, WindowRoutesTest, ::testing::Values(QSize(375, 667), QSize(1280, 720)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

}  // namespace
}  // namespace lw::test
