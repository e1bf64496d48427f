/*
 * Drives the quitting of demo mode, its confirmation dialog and the store button, with fakes for
 * the services behind them. The demo, user and update fakes write into one shared list of calls,
 * so a test can compare the order across all three. The plain fixture runs the quit operation by
 * itself; the widget fixture extends it with a real window, in which dialogs are reached through
 * the overlay navigator. Time moves only when a test advances the test clock, so login limits and
 * animations are checked at exact moments.
 */
#include "screens/app_bar_buttons.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTest>

#include "runtime/bounded_wait.h"
#include "test_support.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/indicators.h"
#include "uikit/navigator.h"
#include "uikit/url_opener.h"
#include "widget_queries.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

// Disabling clears the account at once, as leaving demo mode does. The quit has to read the
// previous account before it calls requestDisable(), or there is nothing left to log in with.
class FakeDemoMode : public IDemoModeHolder {
public:
    std::optional<PreviousAccount> demoEnabledAccount() const override { return account; }
    void requestDisable() override {
        calls->push_back("demo: disable");
        account.reset();
    }
    std::optional<PreviousAccount> account;
    std::shared_ptr<std::vector<std::string>> calls;
};

// With reply set, the answer enters the stream before the login call returns. Without it the login
// stays open until a test calls answerLater(), or for good.
class FakeUser : public IUserHolder {
public:
    void logInAnonymous() override { answer("user: anonymous login"); }
    void logInIndividual(const std::string& email, const std::string& password) override {
        answer("user: login " + email + " " + password);
    }
    Stream<Answer>& answers() override { return m_answers; }
    // An answer that comes after the login, as the backend's does.
    void answerLater(Answer answer) { m_answers.add(answer); }
    std::optional<Answer> reply;
    std::shared_ptr<std::vector<std::string>> calls;

private:
    void answer(std::string call) {
        // The call is recorded before the answer is sent, so a login stands in the list ahead of
        // whatever its answer sets off.
        calls->push_back(std::move(call));
        if (reply) {
            m_answers.add(*reply);
        }
    }
    Stream<Answer> m_answers;
};

// Records that a content update was asked for, which is expected only after a successful login.
class FakeContentUpdate : public IContentUpdateHolder {
public:
    void startPlainUpdate() override { calls->push_back("update: plain run"); }
    std::shared_ptr<std::vector<std::string>> calls;
};

class QuitDemoModeTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        // All three fakes point at the same vector. Tests therefore empty it with clear() and do
        // not replace it, or the fakes would go on writing to the old one.
        demo->calls = user->calls = update->calls = calls;
        holders = DemoModeHolders{demo, user, update};
    }
    // The operation's outcome: "done" or the failure's text.
    std::string run() {
        Task<void> quit = QuitDemoModeButton::quitDemoMode(holders);
        // 31 seconds is one past the login limit of 30, so a login that is never answered has
        // timed out by now. A quit that is still open after that is reported as text of its own
        // and not waited for.
        time.advance(31s);
        if (!quit.isDone()) {
            return "still running";
        }
        try {
            quit.result();
            return "done";
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // Each matching line is cut to start at the marker, so whatever the logger writes in front of
    // it plays no part in the comparison.
    std::vector<std::string> deeplinkLines() const {
        std::vector<std::string> found;
        for (const std::string& line : logLines()) {
            if (const auto at = line.find("Demo Mode Button"); at != std::string::npos) {
                found.push_back(line.substr(at));
            }
        }
        return found;
    }

    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<FakeDemoMode> demo = std::make_shared<FakeDemoMode>();
    std::shared_ptr<FakeUser> user = std::make_shared<FakeUser>();
    std::shared_ptr<FakeContentUpdate> update = std::make_shared<FakeContentUpdate>();
    DemoModeHolders holders;
};

// The table fixes the order of disable, login and content update. The update is missing when the
// login fails or never answers, and a quit with demo mode already off calls nothing at all.
TEST_F(QuitDemoModeTest, LeavingDemoModeLogsThePreviousAccountBackInWithinTheLimit) {
    struct Case {
        const char* name;
        std::optional<PreviousAccount> account;
        std::optional<IUserHolder::Answer> reply;
        std::string outcome;
        std::vector<std::string> calls;
        std::vector<std::string> lines;
    };
    using A = IUserHolder::Answer;
    // The first value picks the login: false leads to one with email and password, true to the
    // anonymous one.
    const PreviousAccount individual{false, "gm@example.org", "s3cret"};
    const std::vector<Case> cases = {
        {"demo mode is already off", std::nullopt, A::signedIn, "done", {}, {}},
        {"an individual account",
         individual,
         A::signedIn,
         "done",
         {"demo: disable", "user: login gm@example.org s3cret", "update: plain run"},
         {"Demo Mode Button: Trigger content download."}},
        {"the anonymous account",
         PreviousAccount{true, "", ""},
         A::signedIn,
         "done",
         {"demo: disable", "user: anonymous login", "update: plain run"},
         {"Demo Mode Button: Trigger content download."}},
        {"the login fails",
         individual,
         A::authorizedError,
         "Failed to restore previous user account.",
         {"demo: disable", "user: login gm@example.org s3cret"},
         {"Demo Mode Button: Re-login of previous user failed."}},
        {"the login never answers",
         individual,
         std::nullopt,
         "The previous account did not answer its login within 30 seconds.",
         {"demo: disable", "user: login gm@example.org s3cret"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls and log start afresh for each case, so the expected lists hold that case's entries
        // and none from the one before.
        calls->clear();
        Logger::resetInstance();
        initLogger();
        demo->account = c.account;
        user->reply = c.reply;
        EXPECT_EQ(run(), c.outcome);
        EXPECT_EQ(*calls, c.calls);
        EXPECT_EQ(deeplinkLines(), c.lines);
    }
    for (const std::string& line : logLines()) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << "the password is never logged";
    }
}

// Adds a window, the launcher icon and mouse helpers to the quit fixture, whose fakes and holders
// it goes on using.
class AppBarButtonsWidgetTest : public QuitDemoModeTest {
protected:
    void SetUp() override {
        QuitDemoModeTest::SetUp();
        // Debug lines, such as the quit failure's, are written in developer mode.
        Logger::resetInstance();
        initLogger(true);
        // The launcher icon the loading face's logo shows, as the program's assets hold it.
        QFile icon(QStringLiteral(":/") + QString::fromLatin1(kLauncherIconAsset));
        // A fatal failure here keeps the test body from running, so no test goes on to compare
        // pixels with a missing icon.
        ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
        const QByteArray bytes = icon.readAll();
        // The length is passed along because image data may contain zero bytes, at which a plain C
        // string would end. The icon is in place before the window is shown.
        assets.assets[kLauncherIconAsset] = std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        // The fixed size goes with the button geometry used in the tests: 400 wide at x 440 is the
        // middle of 1280.
        window.resize(1280, 720);
        window.show();
    }
    void TearDown() override {
        // Takes down routes that a test left open, for example after an early failure. The second
        // that follows lets their closing finish while the window still exists.
        while (OverlayNavigator::of(&window).top()) {
            OverlayNavigator::of(&window).pop();
        }
        settle(1s);
        QuitDemoModeTest::TearDown();
    }
    void settle(Microseconds span = 100ms) {
        // The order matters: the clock moves first, which may end animations and close routes;
        // then Qt's deferred deletions are delivered by hand, as no event loop is running here to
        // do it; last the dispatcher runs what is still pending.
        time.advance(span);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Dispatcher::instance().runPending();
    }
    // Sends press and release separately to the centre, with no clock movement in between. The
    // widget must not be null.
    static void tap(QWidget* widget) {
        QTest::mousePress(widget, Qt::LeftButton, {}, widget->rect().center());
        QTest::mouseRelease(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // Returns the first child of type W with this exact text, or null if there is none. The
    // callers hand the result straight to tap(), so a changed label shows up there.
    template <class W>
    W* buttonLabelled(QWidget* root, const QString& label) {
        for (W* w : childrenOf<W>(root)) {
            if (w->text() == label) {
                return w;
            }
        }
        return nullptr;
    }
    QWidget window;
};

// Follows one quit from the tap to a failed login. No reply is set, so the loading face stays up
// until the test itself sends the answer, which leaves time to measure and photograph it.
TEST_F(AppBarButtonsWidgetTest, TheQuitDialogShowsTheLoadingFaceAndClosesWhenTheQuitEnds) {
    demo->account = PreviousAccount{false, "gm@example.org", "s3cret"};
    auto* quit = new QuitDemoModeButton(holders, nullptr, &window);
    quit->setGeometry(440, 0, 400, 54);
    quit->show();
    EXPECT_EQ(quit->button()->objectName(), QStringLiteral("demo_mode_quit_button_key"));
    EXPECT_EQ(quit->button()->text(), QStringLiteral("Quit Demo"));
    tap(quit->button());
    settle();
    OverlayRoute* route = OverlayNavigator::of(&window).top();
    ASSERT_NE(route, nullptr);
    EXPECT_FALSE(route->options().barrierDismissible);
    EXPECT_EQ(route->options().backdropBlurSigma, 5);
    // An alpha of 77 out of 255 is black at about 30 percent.
    EXPECT_EQ(route->options().barrierColor, QColor(0, 0, 0, 77));
    auto* dialog = childOf<QuitDemoDialog>(route);
    ASSERT_NE(dialog, nullptr);
    // The point (5, 5) lies on the veil near the corner, well away from the dialog.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_EQ(OverlayNavigator::of(&window).top(), route) << "a tap outside does not close it";

    // The login is still on its way: the dialog shows its loading face meanwhile.
    tap(buttonLabelled<GradientElevatedButton>(dialog, "Confirm"));
    EXPECT_TRUE(dialog->isQuitting());
    settle();
    QApplication::processEvents();
    auto* logo = childOf<StatefulLWLogo>(dialog);
    auto* dots = childOf<DotsAnimatedText>(dialog);
    ASSERT_NE(logo, nullptr);
    ASSERT_NE(dots, nullptr);
    ASSERT_TRUE(logo->isVisible() && dots->isVisible());
    // Dialog, logo and text are all converted to window coordinates, because they are compared
    // with each other and with a picture of the whole window.
    const QRect face = dialog->geometry().translated(route->mapTo(&window, QPoint()));
    const QRect logoBox(logo->mapTo(&window, QPoint()), logo->size());
    const QRect textBox(dots->mapTo(&window, QPoint()), dots->size());
    // The whole column fits the face: the logo at its full 116, then 24, then the text.
    EXPECT_EQ(logo->height(), 116);
    EXPECT_TRUE(face.contains(logoBox)) << "logo cut by the dialog";
    EXPECT_TRUE(face.contains(textBox)) << "text cut by the dialog";
    // QRect::bottom() is the last row inside the box, hence the extra 1. A logo from 100 with a
    // height of 116 ends at row 215; text starting at 240 gives 240 - 215 - 1 = 24.
    EXPECT_EQ(textBox.top() - logoBox.bottom() - 1, 24);

    // The samples below use widget coordinates as pixel positions, which match in a picture taken
    // at a device pixel ratio of 1.
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The launcher icon, 50 across, in the middle of the logo's 116.
    const QImage icon = launcherLogo().scaled(50, 50, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ASSERT_FALSE(icon.isNull());
    int iconLike = 0;
    int iconOpaque = 0;
    // Samples an 8 by 8 grid, 5 to 40 in steps of 5, and so stays clear of the icon's outermost
    // edge.
    for (int y = 5; y < 45; y += 5) {
        for (int x = 5; x < 45; x += 5) {
            const QColor expected = icon.pixelColor(x, y);
            // A translucent pixel is mixed with whatever lies behind it, so its colour on screen
            // cannot be predicted from the icon alone.
            if (expected.alpha() < 255) continue;
            ++iconOpaque;
            // 116 less 16 for the circle's margin and 50 for the glow's room: the icon at 33.
            const QColor seen = shot.pixelColor(logoBox.topLeft() + QPoint(33 + x, 33 + y));
            // The comparison adds 1 when all three channels are less than 12 apart, which leaves
            // room for small differences in scaling and blending.
            iconLike += std::abs(seen.red() - expected.red()) < 12 && std::abs(seen.green() - expected.green()) < 12 &&
                        std::abs(seen.blue() - expected.blue()) < 12;
        }
    }
    // Without this, an icon with no opaque samples would pass the next check as 0 equal to 0.
    ASSERT_GT(iconOpaque, 10);
    EXPECT_EQ(iconLike, iconOpaque) << "the logo is painted";
    // "Loading" in white: bright pixels in the text's box, none in the same box just below it.
    const auto brightIn = [&shot](const QRect& box) { return brightPixelsIn(shot, box, 200); };
    EXPECT_GT(brightIn(textBox), 40) << "the text is painted";
    EXPECT_EQ(brightIn(textBox.translated(0, textBox.height() + 4)), 0);
    // No dialog background: a corner of the face looks like the veil outside it.
    EXPECT_EQ(shot.pixel(face.topLeft() + QPoint(2, 2)), shot.pixel(face.topLeft() + QPoint(-20, 2)));

    // The late answer ends the quit with a failure. The dialog has to close in that case too, and
    // the reason goes to the log.
    user->answerLater(IUserHolder::Answer::authorizedError);
    settle();
    EXPECT_EQ(OverlayNavigator::of(&window).top(), nullptr) << "closed after the failed quit";
    bool failureLogged = false;
    for (const std::string& line : logLines()) {
        failureLogged |= line.find("Quit demo failed: Failed to restore previous user account.") != std::string::npos;
    }
    EXPECT_TRUE(failureLogged);
    // The list ends with the login: after a failed login no content update is started.
    EXPECT_EQ(*calls, (std::vector<std::string>{"demo: disable", "user: login gm@example.org s3cret"}));
}

// No account is set here, so demo mode counts as off. Confirm then finishes at once, with no login
// to wait for, and the dialog closes without a call to any of the fakes.
TEST_F(AppBarButtonsWidgetTest, CancelClosesTheDialogAndConfirmOutsideDemoModeSendsNothing) {
    auto* quit = new QuitDemoModeButton(holders, nullptr, &window);
    quit->setGeometry(440, 0, 400, 54);
    quit->show();
    tap(quit->button());
    settle();
    auto* dialog = childOf<QuitDemoDialog>(OverlayNavigator::of(&window).top());
    tap(buttonLabelled<RoundTextButton>(dialog, "Cancel"));
    settle();
    EXPECT_EQ(OverlayNavigator::of(&window).top(), nullptr);

    tap(quit->button());
    settle();
    // The dialog is looked up again because the second tap opened a new one; the earlier pointer
    // belongs to the dialog that was cancelled.
    dialog = childOf<QuitDemoDialog>(OverlayNavigator::of(&window).top());
    tap(buttonLabelled<GradientElevatedButton>(dialog, "Confirm"));
    settle();
    EXPECT_EQ(OverlayNavigator::of(&window).top(), nullptr);
    EXPECT_TRUE(calls->empty());
}

// Keeps questions and openings apart: canOpen() records a URL even when it refuses, open() when
// the page is really opened. Comparing the two lists shows at which step the button stopped.
class RecordingOpener : public IUrlOpener {
public:
    bool canOpen(const QUrl& url) override {
        asked.push_back(url.toString());
        return allowed;
    }
    bool open(const QUrl& url, bool) override {
        opened.push_back(url.toString());
        return true;
    }
    bool allowed = true;
    std::vector<QString> asked;
    std::vector<QString> opened;
};

// The press's shadows take over in 80 ms: half-way they lie between the two sets (the
// legacy palette's sets differ in colour as well as in depth).
TEST_F(AppBarButtonsWidgetTest, TheStoreButtonsShadowsChangeOverTheirTime) {
    // The palette is shared by the whole program, so it is switched before the shadow sets are
    // read and switched back at the end.
    MainColors::applyPalette(true);
    auto* store = new StoreButton(nullptr, &window);
    store->setGeometry(440, 0, 400, 54);
    store->show();
    const std::vector<BoxShadow> unpressed = SubscribeButtonShadows::getUnpressedBoxShadow();
    const std::vector<BoxShadow> pressed = SubscribeButtonShadows::getPressedBoxShadow();
    // If both sets were the same, the checks on the change between them would prove nothing.
    ASSERT_NE(unpressed, pressed);
    QTest::mousePress(store, Qt::LeftButton, {}, store->rect().center());
    EXPECT_EQ(store->currentShadows(), unpressed) << "nothing jumps";
    // 40 of the 80 ms is a progress of 0.5, the factor given to lerpShadows below. The second 40
    // ms complete the change, and the result must equal the pressed set exactly.
    time.advance(std::chrono::milliseconds(40));
    const std::vector<BoxShadow> middle = store->currentShadows();
    EXPECT_EQ(middle, lerpShadows(unpressed, pressed, 0.5));
    ASSERT_FALSE(middle.empty());
    EXPECT_NE(middle.front().color, pressed.front().color);
    EXPECT_NE(middle.front().color, unpressed.front().color);
    time.advance(std::chrono::milliseconds(40));
    EXPECT_EQ(store->currentShadows(), pressed);
    // This test installs no opener, so the press is ended outside the button, where the release
    // does not count as a tap.
    QTest::mouseMove(store, QPoint(-50, -50));
    QTest::mouseRelease(store, Qt::LeftButton, {}, QPoint(-50, -50));
    settle();
    MainColors::applyPalette(false);
}

TEST_F(AppBarButtonsWidgetTest, TheStoreButtonOpensTheStorePageAndACancelledPressOpensNothing) {
    // Declared before the scope that installs it, so the opener is destroyed after that scope has
    // ended.
    RecordingOpener opener;
    ScopedUrlOpener scope(opener);
    auto* store = new StoreButton(nullptr, &window);
    store->setGeometry(440, 0, 400, 54);
    store->show();
    const QPoint centre = store->rect().center();
    QTest::mousePress(store, Qt::LeftButton, {}, centre);
    EXPECT_TRUE(store->isPressed());
    // 100 ms is longer than the 80 ms change, so the shadows have reached their final set, both
    // here and after the release.
    settle(100ms);
    EXPECT_EQ(store->currentShadows(), SubscribeButtonShadows::getPressedBoxShadow());
    QTest::mouseMove(store, QPoint(-50, -50));
    QTest::mouseRelease(store, Qt::LeftButton, {}, QPoint(-50, -50));
    settle(100ms);
    EXPECT_FALSE(store->isPressed());
    EXPECT_EQ(store->currentShadows(), SubscribeButtonShadows::getUnpressedBoxShadow());
    // Even the question whether the page can be opened is not asked for a cancelled press.
    EXPECT_TRUE(opener.asked.empty());

    tap(store);
    EXPECT_EQ(opener.opened, std::vector<QString>{QStringLiteral("https://lorewell.app/shop")});
    // From here the opener refuses. The second tap raises the questions to 2 while the openings
    // stay at 1, so the button respects the answer and does not try anyway.
    opener.allowed = false;
    tap(store);
    EXPECT_EQ(opener.asked.size(), 2u);
    EXPECT_EQ(opener.opened.size(), 1u) << "a page that cannot be opened is left alone";
}

}  // namespace
}  // namespace lw::test
