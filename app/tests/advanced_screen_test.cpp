/*
 * Follows feedback from the advanced screen down to the process that opens the mail composer. The
 * delivery fixture calls deliverFeedback directly: the email sender is tried first through a
 * launcher, the upload callback takes over when that attempt fails, and the failure callback gets
 * the error text when the upload fails as well. The widget fixture opens the real screen in a test
 * window and clicks through its dialogs. Most work here is asynchronous, so the tests pump, settle
 * or flush time before they read a result or look for a widget.
 */
#include "menus/advanced_screen.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "backend/lwsih.h"
#include "content/file_managers.h"
#include "fake_cloud_platform.h"
#include "menus_test_support.h"
#include "services/local_cloud_platform.h"
#include "services/service_locator.h"
#include "uikit/buttons.h"

namespace lw::test {
namespace {

// Records what would be run; answers with the given exit code, or fails to start.
class FakeLauncher : public IProgramLauncher {
public:
    // A coroutine, so the exception for a failed start goes into the Task and appears where its
    // result is read, not at the call. The command is recorded before that, so a launch that fails
    // still counts in runs.
    Task<int> run(QString program, QStringList arguments) override {
        // A blank follows the program and a bar separates the arguments, so an argument with
        // blanks in it can still be told apart: "--body" and "no sound" become "--body|no sound".
        runs.push_back(program.toStdString() + " " + arguments.join(QLatin1Char('|')).toStdString());
        if (!starts) throw std::runtime_error("Could not start " + program.toStdString());
        co_return exitCode;
    }
    std::vector<std::string> runs;
    int exitCode = 0;
    bool starts = true;
};

class FeedbackDeliveryTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        files = std::make_shared<FeedbackFileManager>(home + "/feedback");
    }
    std::shared_ptr<FeedbackFileManager> files;
    // Shared with the senders built in the tests, so a test can set its answer before a delivery
    // and read its runs afterwards.
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    std::vector<std::string> uploads;
    std::vector<std::string> failures;
    bool uploadFails = false;

    // Runs one delivery to its end with a fixed screenshot. It returns void because ASSERT_TRUE
    // can only be used in such functions, and the final result() call makes an exception that
    // escaped from deliverFeedback fail the test instead of getting lost.
    void deliver(std::string text) {
        // The entry is written before the throw, so a refused upload is counted too. The size
        // shows that the screenshot came along: an empty text gives " (9 bytes)".
        FeedbackUpload upload = [this](std::string t, QByteArray png) -> Task<void> {
            uploads.push_back(t + " (" + std::to_string(png.size()) + " bytes)");
            if (uploadFails) throw std::runtime_error("storage unreachable");
            co_return;
        };
        // The explicit length counts one byte for \x89 and eight for "PNG-shot".
        Task<void> run = deliverFeedback({std::move(text), QByteArray("\x89PNG-shot", 9)},
                                         std::make_shared<EmailSender>(files, launcher, "help@example.org"), upload,
                                         [this](const QString& m) { failures.push_back(m.toStdString()); });
        ASSERT_TRUE(pumpUntil([&] { return run.isDone(); }));
        run.result();
    }
};

// Whole milliseconds print three digits, and a time with finer parts prints six. A zero fraction
// is not dropped but written as ".000".
TEST(EmailSenderNames, TheScreenshotIsNamedByTheUtcTimeWithMicrosecondsOnlyWhenThereAreAny) {
    using namespace std::chrono;
    // A whole second, so the fraction in each expected name is exactly what is added to it.
    const auto base = system_clock::from_time_t(1772874302);  // 2026-03-07 09:05:02 UTC
    EXPECT_EQ(EmailSender::screenshotName(base + milliseconds(123)), "2026-03-07 09:05:02.123Z");
    EXPECT_EQ(EmailSender::screenshotName(base + microseconds(123456)), "2026-03-07 09:05:02.123456Z");
    EXPECT_EQ(EmailSender::screenshotName(base), "2026-03-07 09:05:02.000Z");
}

TEST_F(FeedbackDeliveryTest, TheEmailCarriesTheStoredScreenshotAndTheTextAsArgumentsNotThroughAShell) {
    // The device id becomes part of the subject, so it is set before the delivery starts.
    DeviceIdStorage::instance().setDeviceId("dev-1234");
    deliver("Sound stops; rm -rf ~ \"quoted\"");
    ASSERT_EQ(launcher->runs.size(), 1u);
    // With position 0, rfind can match only at the very start, so this is a "starts with" check.
    // The prefix stops at the directory and the next check picks up at ".png", which leaves the
    // file name between them open.
    EXPECT_EQ(launcher->runs[0].rfind("xdg-email --utf8|--subject|Lorewell app feedback, Device Id: dev-1234|--body|"
                                      "Sound stops; rm -rf ~ \"quoted\"|--attach|" +
                                          home + "/feedback/Lorewell/feedbacks/",
                                      0),
              0u)
        << launcher->runs[0];
    EXPECT_NE(launcher->runs[0].find(".png|help@example.org"), std::string::npos) << launcher->runs[0];
    EXPECT_TRUE(uploads.empty());
    EXPECT_TRUE(failures.empty());
    int stored = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home + "/feedback/Lorewell/feedbacks")) {
        // Binary mode and the stream buffer iterator take the bytes as they are, without skipping
        // whitespace, so the stored file must equal the nine bytes that were handed in.
        std::ifstream in(entry.path(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("\x89PNG-shot", 9));
        ++stored;
    }
    EXPECT_EQ(stored, 1);
}

// A composer that exits with a code other than 0 and one that cannot start are handled alike: exit
// code 3 gives one upload and no message, just as a failed start does. A message appears only in
// the last row, where the upload fails too.
TEST_F(FeedbackDeliveryTest, AFailedEmailFallsBackToTheUploadAndAFailedUploadIsShown) {
    struct Case {
        const char* name;
        bool starts;
        // Not reached when starts is false, because the fake throws first; those rows just carry
        // 0.
        int exitCode;
        bool uploadFails;
        std::size_t uploads;
        std::size_t failures;
    };
    const std::vector<Case> cases = {
        {"composer accepts", true, 0, false, 0, 0},
        {"composer refuses", true, 3, false, 1, 0},
        {"no composer", false, 0, false, 1, 0},
        {"no composer, upload fails", false, 0, true, 1, 1},
    };
    for (const Case& c : cases) {
        launcher->starts = c.starts;
        launcher->exitCode = c.exitCode;
        uploadFails = c.uploadFails;
        // The recorders are fixture members and outlive a pass of the loop, so without clearing
        // them the counts of earlier cases would add up.
        uploads.clear();
        failures.clear();
        deliver("");
        EXPECT_EQ(uploads.size(), c.uploads) << c.name;
        EXPECT_EQ(failures.size(), c.failures) << c.name;
        if (c.uploads == 1) {
            EXPECT_EQ(uploads[0], " (9 bytes)") << c.name;
        }
        if (c.failures == 1) {
            EXPECT_EQ(failures[0], "storage unreachable") << c.name;
        }
    }
}

TEST_F(FeedbackDeliveryTest, TheSupportAddressIsTheProtectedSettingAndWithoutItTheUploadTakesOver) {
    // The deployment's protected settings carry the address; the build's development file
    // holds the one the feedback has always gone to.
    LWSIHTesting::resetInstanceCreated();
    Task<std::shared_ptr<ILWSIH>> sih = getSIH();
    // Lets the Task finish, since its result is read just below.
    time.flush();
    ServiceLocator::instance().reset();
    ServiceLocator::instance().registerSingleton<ILWSIH>(sih.result());
    EXPECT_EQ(EmailSender::supportAddressSetting(), "support@lorewell.app");
    ServiceLocator::instance().reset();
    LWSIHTesting::resetInstanceCreated();

    // No store: no address, so no composer is started and the upload carries the feedback.
    const std::string none = EmailSender::supportAddressSetting();
    EXPECT_EQ(none, "");
    std::vector<std::string> uploaded;
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine, so it
    // and the list must outlive the run. The pump below waits for that.
    FeedbackUpload upload = [&](std::string t, QByteArray) -> Task<void> {
        uploaded.push_back(t);
        co_return;
    };
    Task<void> run =
        deliverFeedback({"no sound", QByteArray("\x89PNG", 4)}, std::make_shared<EmailSender>(files, launcher, none),
                        upload, [](const QString&) {});
    ASSERT_TRUE(pumpUntil([&] { return run.isDone(); }));
    run.result();
    // A launch that was tried and failed would still have left an entry, so an empty list shows
    // that the launcher was not called at all.
    EXPECT_TRUE(launcher->runs.empty());
    EXPECT_EQ(uploaded, std::vector<std::string>{"no sound"});
}

// Pins the split that FakeLauncher imitates: a program that ran gives its exit code as a value,
// even when it is not 0, while one that cannot start makes result() throw.
TEST_F(FeedbackDeliveryTest, TheProcessLauncherReportsExitCodesAndProgramsThatCannotStart) {
    ProcessLauncher real;
    Task<int> fails = real.run(QStringLiteral("false"), {});
    ASSERT_TRUE(pumpUntil([&] { return fails.isDone(); }));
    EXPECT_EQ(fails.result(), 1);
    Task<int> missing = real.run(QStringLiteral("/nonexistent/xdg-email"), {});
    ASSERT_TRUE(pumpUntil([&] { return missing.isDone(); }));
    EXPECT_THROW(missing.result(), std::runtime_error);
}

class AdvancedScreenWidgetTest : public MenuWidgetTest {
protected:
    // Shows a new screen whose reset callback only counts, so no database is touched. The dialog's
    // Task is detached because nothing here waits for it, and settle() lets the screen appear
    // before the pointer is used.
    AdvancedScreen* open() {
        AdvancedScreenContext context;
        context.resetDatabase = [this] { ++resets; };
        context.openFeedbackOverlay = [this](const QWidget*, std::function<void(FeedbackRecord)> deliver) {
            overlayDelivery = std::move(deliver);
        };
        auto* screen = new AdvancedScreen(context);
        showKitDialog(&window, screen, true).detach();
        settle();
        return screen;
    }
    int resets = 0;
    std::function<void(FeedbackRecord)> overlayDelivery;
};

// Developer mode is switched on between two openings, so each button list comes from a newly built
// screen; the first screen is popped before the second is shown. Cancel closes the dialog and
// leaves the count at 0, while delete raises it to 1 and keeps the dialog open.
TEST_F(AdvancedScreenWidgetTest, TheResetIsOfferedOnlyInDeveloperModeAndCancelLeavesTheDatabase) {
    EXPECT_EQ(open()->buttonLabels(), (std::vector<QString>{"Send Lorewell Log", "Feedback"}));
    OverlayNavigator::of(&window).pop();
    settle();
    GlobalData::instance().general.setDevMenuEnabled(true);
    AdvancedScreen* screen = open();
    EXPECT_EQ(screen->buttonLabels(), (std::vector<QString>{"Send Lorewell Log", "Feedback", "Reset Database"}));
    screen->openResetDialog();
    settle();
    QTest::mouseClick(top()->findChild<QWidget*>("database_reset_cancel_button"), Qt::LeftButton);
    settle();
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(top()->findChild<QWidget*>("database_reset_dialog"), nullptr);
    screen->openResetDialog();
    settle();
    QTest::mouseClick(top()->findChild<QWidget*>("database_reset_delete_button"), Qt::LeftButton);
    settle();
    EXPECT_EQ(resets, 1);
    // The dialog stays until the process ends.
    EXPECT_NE(top()->findChild<QWidget*>("database_reset_dialog"), nullptr);
}

// An empty field is submitted as an empty string rather than held back, and the same form can
// submit again afterwards.
TEST_F(AdvancedScreenWidgetTest, TheFormSubmitsItsTextAlsoWhenEmpty) {
    std::vector<QString> submitted;
    auto* form = new CustomFeedbackForm([&](const QString& text) { submitted.push_back(text); });
    showKitDialog(&window, new PopupDialogLayout(nullptr, {form}), true).detach();
    settle();
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    form->textField()->setPlainText("Crackles on the left");
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    EXPECT_EQ(submitted, (std::vector<QString>{"", "Crackles on the left"}));
    EXPECT_EQ(form->textField()->objectName(), "text_input_field");
}

// A long feedback once became an object name longer than a file name may be: the upload
// failed with "File name too long" and the typed text was gone.
TEST_F(AdvancedScreenWidgetTest, ALongFeedbackIsUploadedWholeAndAFailedOneIsKeptForTheNextForm) {
    QString text;
    while (text.size() < 300) text += QStringLiteral("The left speaker crackles when the storm starts. ");
    // The sentence with its blank has 49 characters, so the loop stops after seven copies at 343
    // and this cuts them to 300. That is longer than the 255 bytes allowed for the object's file
    // name below.
    text.truncate(300);
    // The connectivity monitor and the cloud platform are global settings. Both go back to null at
    // the end so that later tests do not inherit them.
    Util::setConnectivityMonitor(std::make_shared<FixedConnectivity>(std::vector<std::string>{"online"}));
    auto launcher = std::make_shared<FakeLauncher>();
    // No composer can start, so each submission ends up at the upload.
    launcher->starts = false;
    // Opens the screen and its form, submits, and returns the text the form opened with. The long
    // text is typed only into an empty field, so text kept from an earlier failure is sent as it
    // stands and can be seen in the return value.
    const auto submit = [&] {
        AdvancedScreenContext context;
        context.makeSender = [this, launcher] {
            return std::make_shared<EmailSender>(std::make_shared<FeedbackFileManager>(home + "/feedback"), launcher,
                                                 "help@example.org");
        };
        auto* screen = new AdvancedScreen(context);
        showKitDialog(&window, screen, true).detach();
        settle();
        screen->sendFeedback();
        settle();
        auto* field = top()->findChild<QPlainTextEdit*>("text_input_field");
        // EXPECT and an explicit return stand in for ASSERT, which cannot be used in a lambda that
        // returns a value.
        EXPECT_NE(field, nullptr);
        if (field == nullptr) return QString();
        const QString shown = field->toPlainText();
        if (shown.isEmpty()) field->setPlainText(text);
        QTest::mouseClick(top()->findChild<QWidget*>("submit_feedback_button"), Qt::LeftButton);
        settle();
        return shown;
    };

    const std::string root = home + "/cloud";
    auto local = std::make_shared<LocalCloudPlatform>(root);
    setCloudPlatform(local);
    EXPECT_EQ(submit(), QString());
    std::vector<std::string> stored;
    const std::filesystem::path feedback = std::filesystem::path(root) / "storage" / "feedback";
    ASSERT_TRUE(pumpUntil([&] {
        // Each poll lists the directory from scratch, so files seen before are not counted twice.
        // The directory may not exist until the first object is written.
        stored.clear();
        if (!std::filesystem::exists(feedback)) return false;
        for (const auto& e : std::filesystem::recursive_directory_iterator(feedback))
            if (e.is_regular_file()) stored.push_back(e.path().filename().string());
        return stored.size() == 2;
    }));
    // Directory iteration has no fixed order, so the indices below need the sort.
    std::sort(stored.begin(), stored.end());
    EXPECT_TRUE(stored[0].ends_with(".txt")) << stored[0];
    EXPECT_TRUE(stored[1].starts_with("Text-")) << stored[1];
    EXPECT_LE(stored[1].size(), 255u);
    EXPECT_EQ(top()->findChild<QWidget*>("feedback_upload_failed_dialog"), nullptr);
    // The name may be shortened, but the .txt object must hold all 300 characters.
    for (const auto& e : std::filesystem::recursive_directory_iterator(feedback)) {
        if (e.path().extension() != ".txt") continue;
        std::ifstream in(e.path());
        const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(whole, text.toStdString());
    }
    while (top()) OverlayNavigator::of(&window).removeRoute(top());
    settle();

    // Storage that refuses every object.
    auto refusing = std::make_shared<RecordingCloudPlatform>();
    refusing->failByteUploads = true;
    setCloudPlatform(refusing);
    submit();
    EXPECT_TRUE(pumpUntil([&] { return top() && top()->findChild<QWidget*>("feedback_upload_failed_dialog"); }));
    while (top()) OverlayNavigator::of(&window).removeRoute(top());
    settle();
    // The next form opens with the text that could not be sent.
    setCloudPlatform(std::make_shared<RecordingCloudPlatform>());
    // The kept text fills the form, so submit() sends it again unchanged. Once this platform has
    // taken it, nothing may remain as unsent.
    EXPECT_EQ(submit(), text);
    EXPECT_TRUE(FeedbackOverlay::unsentText().empty());
    setCloudPlatform(nullptr);
    Util::setConnectivityMonitor(nullptr);
}

}  // namespace
}  // namespace lw::test
