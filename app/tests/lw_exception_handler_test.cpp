/*
 * Checks how the exception handler treats a reported error: whether it is ignored or logged, when
 * the debounce timer sends an upload, and how the error waits in a queue until a dialog is asked
 * for. The tests drive the fixture's own handler with a fake crash-report cloud and, where dialogs
 * matter, fake dialogs that answer without waiting. Timers run on the test clock, so
 * `time.advance` and `time.flush` decide when work happens. The cloud and developer menu switches
 * live in `GlobalData` and are set before the report they affect.
 */
#include "services/lw_exception_handler.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "test_support.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

class FakeCrashReports : public ICrashReports {
public:
    Task<void> uploadLogToStorage() override {
        uploads.push_back("log");
        co_return;
    }
    Task<void> uploadLogToStorageAndCrashReport(Error error, StackTrace) override {
        // Recorded before the delay and the throw, so a failing upload still appears in `uploads`.
        // The 10 ms are test-clock time: the caller sees the end only after the clock has moved
        // on.
        uploads.push_back("log and crash report: " + error.text());
        co_await delay(10ms);
        if (failing) {
            throw std::runtime_error("offline");
        }
    }
    std::vector<std::string> uploads;
    bool failing = false;
};

// Answers every dialog at once and records what was shown.
class FakeDialogs : public IExceptionDialogs {
public:
    Task<DevErrorDialogChoice> showDevErrorDialog(std::shared_ptr<const LWExceptionData> data) override {
        shown.push_back("dev: " + data->error.text());
        co_return devChoice;
    }
    Task<SevereErrorDialogChoice> showSevereErrorDialog(std::shared_ptr<const LWExceptionData> data, bool) override {
        shown.push_back("severe: " + data->error.text());
        co_return SevereErrorDialogChoice::continueRunning;
    }
    std::vector<std::string> shown;
    DevErrorDialogChoice devChoice = DevErrorDialogChoice::ok;
};

// Shows that severity goes by the exact type: this subtype of the engine API error is treated as
// an ordinary error.
class DerivedApiError : public VyxApiErrorException {
public:
    using VyxApiErrorException::VyxApiErrorException;
};

class ExceptionHandlerTest : public AppTest {
protected:
    std::shared_ptr<FakeCrashReports> cloud = std::make_shared<FakeCrashReports>();
    // The fixture owns its handler, so the queue, the ids and the ignored types start fresh in
    // each test.
    LWExceptionHandler handler{cloud};

    std::vector<std::string> linesContaining(const std::string& part) const {
        std::vector<std::string> found;
        for (const std::string& line : logLines()) {
            if (line.find(part) != std::string::npos) {
                // `substr` throws for a line shorter than the 16 characters cut here, so `part`
                // should match complete log lines only. What is left begins like "A I: ".
                found.push_back(line.substr(16));  // without the time
            }
        }
        return found;
    }

    // The stack is taken inside this helper, so errors reported through it share the same place
    // whatever their text. The test on ignoring a type depends on that.
    void reportFrom(const std::string& text) {
        handler.reportError(Error::of(std::runtime_error(text)), "", StackTrace::current());
    }
};

TEST_F(ExceptionHandlerTest, AnIgnoredErrorIsOnlyLogged) {
    initLogger();
    handler.reportError(Error::of(LWNetworkException(Error("socket closed"), StackTrace())));
    EXPECT_EQ(linesContaining("Exception ignored"),
              (std::vector<std::string>{
                  "A I: Exception ignored. Type: LWNetworkException, Text: Wrapped exception: socket closed"}));
    EXPECT_FALSE(handler.isDebounceRunning());
    EXPECT_TRUE(handler.presentation().queue().empty());
    EXPECT_TRUE(linesContaining("Error/Exception").empty());
}

TEST_F(ExceptionHandlerTest, APlainErrorIsLoggedTimedQueuedAndDroppedWithoutDialog) {
    initLogger();
    handler.reportError(Error::of(std::runtime_error("plain")), "while loading");
    EXPECT_EQ(linesContaining("Error/Exception").size(), 1u);
    EXPECT_EQ(linesContaining("Debounce timer started"),
              (std::vector<std::string>{"A I: [Logger] Debounce timer started"}));
    EXPECT_TRUE(handler.isDebounceRunning());
    ASSERT_EQ(handler.presentation().queue().size(), 1u);
    FakeDialogs dialogs;
    // The developer menu is not switched on here, so a plain error is taken off the queue without
    // a dialog.
    Task<void> show = handler.presentation().showException(dialogs);
    time.flush();
    EXPECT_TRUE(show.isDone());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(handler.presentation().queue().empty());
}

TEST_F(ExceptionHandlerTest, TheDataTextNamesTypesTextMessageAndStack) {
    auto data = handler.process(Error::of(std::runtime_error("boom")), StackTrace("#0      f (m:0x1)"), "context");
    EXPECT_EQ(data->toString(),
              "Error/Exception (id=1):\n - Error type : runtime_error\n - Exception type : LWWrappedException\n"
              " - Text :\n boom\ncontext\n - StackTrace :\n#0      f (m:0x1)");
    // Ids count up within a handler, so the second error processed by this one gets 2.
    EXPECT_EQ(handler.process(Error("second"), StackTrace(), "")->id, 2);
}

TEST_F(ExceptionHandlerTest, TheEngineApiErrorOpensTheSevereDialog) {
    handler.reportError(Error::of(VyxApiErrorException("API call error (Engine.init): operation failed")));
    handler.reportError(Error::of(DerivedApiError("a subtype is not severe")));
    FakeDialogs dialogs;
    // Two errors are queued, so `showException` is called twice, with a flush to let each call
    // finish. Only the first gives a dialog.
    Task<void> first = handler.presentation().showException(dialogs);
    time.flush();
    Task<void> second = handler.presentation().showException(dialogs);
    time.flush();
    EXPECT_EQ(dialogs.shown,
              (std::vector<std::string>{"severe: Exception: API call error (Engine.init): operation failed"}));
}

TEST_F(ExceptionHandlerTest, ABurstIsDebouncedIntoOneUploadWithTheLastError) {
    initLogger();
    GlobalData::instance().cloud.core = true;
    reportFrom("first");
    time.advance(200ms);
    reportFrom("second");
    time.advance(200ms);
    reportFrom("third");
    // The reports come at 0, 200 and 400 ms and each restarts the 500 ms timer, so it is due at
    // 900 ms. This step ends at 899 ms, still silent; the next millisecond sends one upload
    // carrying the third error.
    time.advance(499ms);
    EXPECT_TRUE(cloud->uploads.empty());
    time.advance(1ms);
    EXPECT_EQ(cloud->uploads, (std::vector<std::string>{"log and crash report: third"}));
    // The line is there while the fake upload is still in its 10 ms delay, so "Log sent" means
    // started, not finished.
    EXPECT_EQ(linesContaining("Debounce timer elapsed"),
              (std::vector<std::string>{"A I: [Logger] Debounce timer elapsed: Log sent"}));
    time.advance(5s);
    EXPECT_EQ(cloud->uploads.size(), 1u);
}

TEST_F(ExceptionHandlerTest, WithoutTheCloudNothingIsSent) {
    initLogger();
    reportFrom("offline error");
    time.advance(500ms);
    EXPECT_TRUE(cloud->uploads.empty());
    EXPECT_EQ(linesContaining("Debounce timer elapsed"),
              (std::vector<std::string>{"A I: [Logger] Debounce timer elapsed: Cloud not initialized, log not sent"}));
}

TEST_F(ExceptionHandlerTest, AFailedUploadIsLoggedAsAWarning) {
    initLogger();
    GlobalData::instance().cloud.core = true;
    cloud->failing = true;
    reportFrom("error");
    // 500 ms for the debounce plus the 10 ms the fake waits before it throws.
    time.advance(510ms);
    EXPECT_EQ(linesContaining("Log upload failed"), (std::vector<std::string>{"A W: Log upload failed: offline"}));
}

TEST_F(ExceptionHandlerTest, ReportingWithAMessagePutsItBeforeTheOldOne) {
    // Message "B" reported with an exception holding "A" gives "B", a line feed, then "A"; without
    // a message no line feed is added either.
    const auto withMessage = handler.process(Error::of(LWException("A")), StackTrace(), "B");
    EXPECT_EQ(withMessage->exception->message(), "B\nA");
    const auto without = handler.process(Error::of(LWException("A")), StackTrace(), "");
    EXPECT_EQ(without->exception->message(), "A");
    // The exception object is changed in place.
    EXPECT_EQ(withMessage->error.text(), "B\nA");
}

TEST_F(ExceptionHandlerTest, AWrappedErrorIsSevereWhenWhatItWrapsIs) {
    const StackTrace inner("#0      inner (m:0x2)");
    const auto data = handler.process(Error::of(LWWrappedException(Error::of(VyxEngineNotCreatedException()), inner)),
                                      StackTrace("#0      outer (m:0x3)"), "");
    EXPECT_TRUE(data->exception->severe());
    // The stack kept in the wrapper wins over the one passed to `process`, so the data points at
    // the inner failure.
    EXPECT_EQ(data->stack, inner);
    EXPECT_TRUE(handler.process(Error::of(LWSevereErrorException("s")), StackTrace(), "")->exception->severe());
    EXPECT_FALSE(handler.process(Error::of(LWException("n")), StackTrace(), "")->exception->severe());
}

TEST_F(ExceptionHandlerTest, IgnoringATypeSkipsTheSameFrameOrText) {
    GlobalData::instance().general.setDevMenuEnabled(true);
    FakeDialogs dialogs;
    dialogs.devChoice = DevErrorDialogChoice::ignoreThisType;
    reportFrom("noisy");
    Task<void> show = handler.presentation().showException(dialogs);
    time.flush();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    // After the choice a `runtime_error` is skipped when either its place or its text matches:
    // this one has the place, the next has the text "noisy" from elsewhere. The last one differs
    // in both and is queued, so the type alone is not enough to be ignored.
    reportFrom("other text, same place");
    handler.reportError(Error::of(std::runtime_error("noisy")), "", StackTrace("#0      elsewhere (m:0x9)"));
    EXPECT_TRUE(handler.presentation().queue().empty());
    handler.reportError(Error::of(std::runtime_error("new")), "", StackTrace("#0      elsewhere (m:0x9)"));
    EXPECT_EQ(handler.presentation().queue().size(), 1u);
}

TEST_F(ExceptionHandlerTest, IgnoreAllShowsNothingMore) {
    GlobalData::instance().general.setDevMenuEnabled(true);
    FakeDialogs dialogs;
    dialogs.devChoice = DevErrorDialogChoice::ignoreAll;
    reportFrom("one");
    Task<void> first = handler.presentation().showException(dialogs);
    time.flush();
    // This type opens the severe dialog when nothing is ignored, so ignoring all covers severe
    // errors too.
    handler.reportError(Error::of(VyxApiErrorException("severe")));
    Task<void> second = handler.presentation().showException(dialogs);
    time.flush();
    EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"dev: one"}));
}

TEST_F(ExceptionHandlerTest, ErrorsBeforeTheLoggerAreQueuedButNotLogged) {
    reportFrom("early");
    EXPECT_TRUE(handler.isDebounceRunning());
    EXPECT_EQ(handler.presentation().queue().size(), 1u);
    initLogger();
    Logger::instance().info(LogModule::general, "after init");
    EXPECT_TRUE(linesContaining("early").empty());
}

TEST_F(ExceptionHandlerTest, DeveloperModePrintsTheErrorAndItsStack) {
    GlobalData::instance().general.setDevMenuEnabled(true);
    handler.reportError(Error::of(std::runtime_error("visible")), "", StackTrace("#0      here (m:0x1)"));
    EXPECT_EQ(consoleRecord.printed,
              (std::vector<std::string>{"An exception occurred: visible", "#0      here (m:0x1)"}));
}

TEST_F(ExceptionHandlerTest, GuardedZoneReportsContractsEscapesAndDispatcherErrors) {
    initLogger();
    // The body waits 10 ms. Meanwhile `require` reports its failure without throwing, and the
    // posted job runs during `advance` before the delay ends. That fixes the queue order:
    // contract, job, body. The lambda captures nothing, so its coroutine does not depend on the
    // closure still existing when it resumes.
    handler.runGuarded([]() -> Task<void> {
        co_await delay(10ms);
        throw std::runtime_error("escaped the body");
    });
    Contracts::require(false, "precondition");
    Dispatcher::instance().post([] { throw std::runtime_error("in a job"); });
    time.advance(10ms);

    const auto queue = handler.presentation().queue();
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0]->error.text(), "Assertion failed but not thrown");
    EXPECT_EQ(queue[0]->message, "precondition");
    EXPECT_EQ(queue[1]->error.text(), "in a job");
    EXPECT_EQ(queue[1]->message, "Platform dispatcher exception");
    EXPECT_EQ(queue[2]->error.text(), "escaped the body");
    EXPECT_EQ(queue[2]->message, "");
    EXPECT_EQ(linesContaining("Assertion failed. Message: precondition").size(), 1u);
    EXPECT_EQ(linesContaining("--- Error caught on top level: main function ---").size(), 1u);
}

TEST_F(ExceptionHandlerTest, ReportingNeverThrowsToTheCaller) {
    // Two inputs with no `what()` to read: an empty exception pointer and a thrown `int`.
    EXPECT_NO_THROW(handler.reportError(Error(std::exception_ptr())));
    EXPECT_NO_THROW(handler.reportError(Error(std::make_exception_ptr(7))));
}

}  // namespace
}  // namespace lw::test
