/*
 * Drives the error dialogs end to end on a real host window. Errors enter through the handler's
 * reportError, the counter's stream fires, and the fixture's listener asks the presentation to
 * show the next one as an overlay among the host's children. The tests then read its labels by
 * object name and click its buttons. Queued work has to run before a result is visible, so each
 * test reports, flushes and only then looks. The developer menu switch is set before reporting,
 * because it changes which errors get a dialog.
 */
#include "shell/exception_handler_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QWidget>

#include "services/shutdown.h"
#include "test_support.h"
#include "uikit/buttons.h"

namespace lw::test {
namespace {

// Puts the calls into one list in the order they arrive, so a test checks both what happened and
// in which sequence. The exit code becomes part of the text: exitProcess(0) is stored as "exit
// process 0".
class RecordingShutdown : public IDesktopShutdown {
public:
    void stopAudioDevice() override { steps.push_back("stop audio"); }
    void exitApplication() override { steps.push_back("exit application"); }
    void exitProcess(int code) override { steps.push_back("exit process " + std::to_string(code)); }
    std::vector<std::string> steps;
};

// Turns the awaited answer into a variable a plain test body can read. The target stays empty
// while the dialog is open and must outlive the detached task, which writes through the pointer
// when the answer comes.
Task<void> answerOf(Task<DevErrorDialogChoice> dialog, std::optional<DevErrorDialogChoice>* choice) {
    *choice = co_await std::move(dialog);
}

// A hosting window that shows the next error whenever the counter changes.
class ExceptionDialogWidgetTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        host.resize(800, 600);
        host.show();
        counter = std::make_unique<LWExceptionOccurredCubit>(handler.presentation());
        // The counter's value is ignored: an event only means that there may be an error to show.
        // Detaching lets the listener return while the dialog is still waiting for its answer.
        subscription = counter->stream().listen(
            &host, [this](const int&) { handler.presentation().showException(dialogs).detach(); });
    }
    void TearDown() override {
        // The subscription goes before the counter whose stream it listens to. The desktop
        // shutdown is cleared so that a recorder installed by one test is not seen by the next.
        subscription.cancel();
        counter.reset();
        Util::setDesktopShutdown(nullptr);
        AppTest::TearDown();
    }

    QList<QWidget*> openDialogs() const {
        // Searches direct children only, so the count is that of the overlays themselves. A
        // dismissed overlay must leave the host, not merely be hidden, for the list to become
        // empty.
        return host.findChildren<QWidget*>(ExceptionHandlerDialog::kOverlayName, Qt::FindDirectChildrenOnly);
    }
    QString title() const {
        // Needs an open dialog, so the tests assert the number of dialogs before they call this.
        return openDialogs().front()->findChild<QLabel*>(ExceptionHandlerDialog::kTitleName)->text();
    }
    void press(const QString& text) {
        // A failed ASSERT or FAIL here leaves only this helper, not the calling test, which goes
        // on with its next line.
        ASSERT_EQ(openDialogs().size(), 1);
        // The kit's buttons carry no meta-object of their own: findChildren would take any widget for one.
        for (QWidget* child : openDialogs().front()->findChildren<QWidget*>()) {
            auto* button = dynamic_cast<RoundTextButton*>(child);
            if (button != nullptr && button->text() == text) {
                QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
                // Flushing lets the answer take effect and a following dialog open before the test
                // looks again. The loop must end here, since the click may have destroyed the
                // widgets it walks over.
                time.flush();
                return;
            }
        }
        FAIL() << "no button " << text.toStdString();
    }

    QWidget host;
    LWExceptionHandler handler;
    // Declared after the host and therefore destroyed before it, so the pointer it was given stays
    // valid for its whole life.
    ExceptionHandlerDialog dialogs{&host};
    std::unique_ptr<LWExceptionOccurredCubit> counter;
    Subscription subscription;
};

TEST_F(ExceptionDialogWidgetTest, SevereErrorsAreShownOneAtATime) {
    handler.reportError(Error::of(VyxApiErrorException("first")));
    handler.reportError(Error::of(VyxApiErrorException("second")));
    time.flush();
    ASSERT_EQ(openDialogs().size(), 1);
    EXPECT_EQ(title(), "Severe Error");
    const QString body = openDialogs().front()->findChild<QLabel*>(ExceptionHandlerDialog::kBodyName)->text();
    EXPECT_TRUE(body.startsWith("A serious internal error has occurred.\n\nPlease quit and restart Lorewell"));
    EXPECT_EQ(openDialogs().front()->findChild<QLabel*>(ExceptionHandlerDialog::kDetailsName), nullptr);
    // The overlay's geometry is in host coordinates, so equality with the host's rectangle means
    // that it covers the whole window.
    EXPECT_EQ(openDialogs().front()->geometry(), host.rect());

    press("Continue");
    ASSERT_EQ(openDialogs().size(), 1);
    // The first error has left the queue and the second is on screen, yet the size is 1: an entry
    // stays queued until its own dialog has been answered.
    EXPECT_EQ(handler.presentation().queue().size(), 1u);
    press("Continue");
    EXPECT_TRUE(openDialogs().empty());
    EXPECT_TRUE(handler.presentation().queue().empty());
}

// Four reports that must be dropped rather than postponed, which is why the queue is checked as
// well as the window. The last one depends on the developer menu being off; with it on, a
// std::runtime_error does get a dialog.
TEST_F(ExceptionDialogWidgetTest, FilteredErrorsAreNotPresented) {
    handler.reportError(Error::of(LWNoInternetException()));
    handler.reportError(Error::of(InvalidUserCredentialException("POST /token")));
    handler.reportError(Error("Unable to load asset: assets/images/universe/a.png"));
    handler.reportError(Error::of(std::runtime_error("plain, outside developer mode")));
    time.flush();
    EXPECT_TRUE(openDialogs().empty());
    EXPECT_TRUE(handler.presentation().queue().empty());
}

TEST_F(ExceptionDialogWidgetTest, DeveloperDialogShowsDetailsAndCanIgnoreAll) {
    GlobalData::instance().general.setDevMenuEnabled(true);
    handler.reportError(Error::of(std::runtime_error("dev error")), "context");
    time.flush();
    ASSERT_EQ(openDialogs().size(), 1);
    EXPECT_EQ(title(), "Error (Dev)");
    auto* details = openDialogs().front()->findChild<QLabel*>(ExceptionHandlerDialog::kDetailsName);
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->text().startsWith("Error/Exception (id=1):"));
    press("Ignore all");
    // This exception type gets a dialog of its own in the severe error test, so the empty window
    // shows that "Ignore all" reaches beyond the type that was on screen.
    handler.reportError(Error::of(VyxApiErrorException("later")));
    time.flush();
    EXPECT_TRUE(openDialogs().empty());
}

// A trace of some thirty frames, as a real error brings, runs past the window: the details
// scroll, and the buttons stay where a click reaches them, at either window class.
TEST_F(ExceptionDialogWidgetTest, DeveloperDialogKeepsItsButtonsInTheWindowWhateverTheTraceRuns) {
    GlobalData::instance().general.setDevMenuEnabled(true);
    std::string trace;
    for (int i = 0; i < 30; ++i) {
        trace += "#" + std::to_string(i) + "     ?? (libLorewellApp.so.0.1.0:0x4f8b" + std::to_string(100 + i) + ")\n";
    }
    for (const QSize size : {QSize(1280, 720), QSize(375, 667)}) {
        SCOPED_TRACE(size.width());
        host.resize(size);
        // The data is built by hand and given straight to the dialog, past the handler, so the
        // length of the trace is under the test's control.
        auto data = std::make_shared<LWExceptionData>();
        data->error = Error::of(std::runtime_error("deep failure"));
        data->stack = StackTrace(trace);
        data->exception = std::make_shared<LWException>("deep failure");
        std::optional<DevErrorDialogChoice> choice;
        answerOf(dialogs.showDevErrorDialog(data), &choice).detach();
        time.flush();
        ASSERT_EQ(openDialogs().size(), 1);
        RoundTextButton* ok = nullptr;
        for (const QString& label :
             {QStringLiteral("Ignore this type"), QStringLiteral("Ignore all"), QStringLiteral("OK")}) {
            RoundTextButton* button = nullptr;
            for (QWidget* child : openDialogs().front()->findChildren<QWidget*>()) {
                auto* candidate = dynamic_cast<RoundTextButton*>(child);
                if (candidate != nullptr && candidate->text() == label) button = candidate;
            }
            ASSERT_NE(button, nullptr) << label.toStdString();
            // The button's rectangle in host coordinates. Containment requires the whole button to
            // be inside the window, not just its centre.
            const QRect inHost(button->mapTo(&host, QPoint(0, 0)), button->size());
            EXPECT_TRUE(host.rect().contains(inHost))
                << label.toStdString() << " at " << inHost.y() << "+" << inHost.height();
            // Being inside the window is not enough, as another widget could lie on top. The
            // widget found at the centre must be the button or something within it.
            const QWidget* hit = host.childAt(inHost.center());
            EXPECT_TRUE(hit == button || button->isAncestorOf(hit)) << label.toStdString();
            if (label == QStringLiteral("OK")) ok = button;
        }
        // The click goes to whatever widget lies at the centre of OK, as a user's would. Sending
        // it to the button directly would work even if the button were covered.
        QWidget* target = host.childAt(QRect(ok->mapTo(&host, QPoint(0, 0)), ok->size()).center());
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, {},
                          target->mapFrom(&host, QRect(ok->mapTo(&host, QPoint(0, 0)), ok->size()).center()));
        time.flush();
        EXPECT_EQ(choice, DevErrorDialogChoice::ok);
        EXPECT_TRUE(openDialogs().empty());
    }
}

// The exception type and the menu setting match the developer dialog test, so the title here has
// to come from the message text. The body repeats that message unchanged.
TEST_F(ExceptionDialogWidgetTest, HealthCheckFailuresGetTheirOwnTitle) {
    GlobalData::instance().general.setDevMenuEnabled(true);
    handler.reportError(Error::of(std::runtime_error("Health check failed: 2 missing files")));
    time.flush();
    ASSERT_EQ(openDialogs().size(), 1);
    EXPECT_EQ(title(), "Health Check Failed");
    EXPECT_EQ(openDialogs().front()->findChild<QLabel*>(ExceptionHandlerDialog::kBodyName)->text(),
              "Health check failed: 2 missing files");
    press("OK");
    EXPECT_TRUE(openDialogs().empty());
}

TEST_F(ExceptionDialogWidgetTest, QuitEndsTheApplication) {
    auto shutdown = std::make_shared<RecordingShutdown>();
    Util::setDesktopShutdown(shutdown);
    handler.reportError(Error::of(VyxApiErrorException("fatal")));
    time.flush();
    press("Quit");
    EXPECT_TRUE(openDialogs().empty());
    EXPECT_EQ(shutdown->steps, (std::vector<std::string>{"stop audio", "exit application"}));
    // Right after the click only two steps are recorded. The forced process exit comes later,
    // within three seconds of virtual time.
    time.advance(std::chrono::seconds(3));
    EXPECT_EQ(shutdown->steps.back(), "exit process 0");
}

}  // namespace
}  // namespace lw::test
