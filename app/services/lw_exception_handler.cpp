/*
 * Collects errors from direct reports, contract failures, the dispatcher and the top level, and
 * sends them through process(). That step attaches an LWException, settles severity and either
 * stops at the ignore filter or logs the error, restarts the upload timer and queues the record
 * for a dialog. The latest error and trace are kept in the handler until the timer fires and
 * sendToCloud() uploads them. The presentation part works through its queue one entry per
 * showException() call and uses the counter to ask for the next call.
 */
#include "services/lw_exception_handler.h"

#include <csignal>
#include <fstream>

#include "runtime/dispatcher.h"
#include "services/cloud_uploads.h"
#include "services/contracts.h"
#include "services/global_data.h"
#include "services/logger.h"
#include "services/shutdown.h"
#include "services/util.h"

namespace lw {

namespace {

// Reads the tracer's process id from the Linux proc file system, where 0 means that no process is
// tracing this one. If the file cannot be opened, the loop does not run and the answer is false.
bool debuggerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0) {
            // The label is ten characters long and stoi skips the white space after it, so
            // "TracerPid:\t0" gives 0 and therefore false.
            return std::stoi(line.substr(10)) != 0;
        }
    }
    return false;
}

// The handler's own lines are dropped, not held, until the logger is initialised.
void handlerLog(Level level, const std::string& text) {
    Logger& logger = Logger::instance();
    if (logger.isInitialised()) {
        logger.level(level).log(text);
    }
}

void handlerModuleLog(const std::string& text) {
    Logger& logger = Logger::instance();
    if (logger.isInitialised()) {
        logger.info(LogModule::logger, text);
    }
}

// Gives frame 0 of the trace, or an empty string when there is none; isIgnored() relies on the
// empty string to skip the comparison.
std::string firstFrame(const StackTrace& stack) {
    const auto frames = Util::getStackTraceAsMap(stack);
    auto it = frames.find(0);
    return it == frames.end() ? std::string() : it->second;
}

// The parameters are taken by value so that the coroutine owns them while suspended, even if a
// newer error replaces the handler's last one. A failure is only logged and not reported, because
// a report would start the timer again and lead to another upload.
Task<void> uploadToCloud(std::shared_ptr<ICrashReports> reports, std::optional<Error> error, StackTrace stack) {
    try {
        if (!reports) {
            // Thrown inside the try block so that a missing service ends in the same warning as a
            // failed upload.
            throw std::runtime_error("no crash report service");
        }
        if (error) {
            co_await reports->uploadLogToStorageAndCrashReport(*error, stack);
        } else {
            co_await reports->uploadLogToStorage();
        }
    } catch (const TaskCancelled&) {
        // Cancellation has to reach whoever runs the task and must not be logged as a failed
        // upload.
        throw;
    } catch (...) {
        handlerLog(Level::warning, "Log upload failed: " + Error(std::current_exception()).text());
    }
}

}  // namespace

LWExceptionFilterData LWExceptionFilterData::ofText(const std::string& pattern) {
    LWExceptionFilterData data;
    // A malformed pattern makes the std::regex constructor throw std::regex_error, so the mistake
    // shows when the filter is built and not when an error is matched.
    data.m_regex.emplace(pattern, std::regex::ECMAScript);
    return data;
}

bool LWExceptionFilterData::matches(const Error& error) const {
    if (m_type && error.type() == *m_type) {
        return true;
    }
    if (m_regex) {
        const std::string text = error.text();
        return std::regex_search(text, *m_regex);
    }
    return false;
}

bool LWExceptionFilter::matches(const Error& error) const {
    for (const auto& entry : m_entries) {
        if (entry.matches(error)) {
            return true;
        }
    }
    return false;
}

std::string LWExceptionData::toString() const {
    return "Error/Exception (id=" + std::to_string(id) + "):\n - Error type : " + error.typeName() +
           "\n - Exception type : " + (exception ? typeName(*exception) : std::string("null")) + "\n - Text :\n " +
           error.text() + "\n" + message + "\n - StackTrace :\n" + stack.text();
}

// An error that matches an ignored one is dropped, but the counter is refreshed either way, so a
// listener can be called while the queue is empty; showException() then returns at once.
void LWExceptionPresentation::addToShow(std::shared_ptr<LWExceptionData> data) {
    if (!isIgnored(*data)) {
        m_queue.push_back(std::move(data));
    }
    refreshCounter();
}

// Two errors count as the same when their first frames are equal or their texts are equal. The
// same fault with a changing text is thus still recognised by its place, and the same text from
// another place by its wording.
bool LWExceptionPresentation::isIgnored(const LWExceptionData& data) const {
    const std::string frame = firstFrame(data.stack);
    const std::string text = data.error.text();
    for (const auto& entry : m_ignored) {
        // A trace without frames matches no other trace.
        if (!frame.empty() && frame == firstFrame(entry->stack)) {
            return true;
        }
        if (text == entry->error.text()) {
            return true;
        }
    }
    return false;
}

// A developer sees whatever has not been ignored; other users see severe errors only.
bool LWExceptionPresentation::isToBeShown(const LWExceptionData& data) const {
    return !isIgnored(data) && ((data.exception && data.exception->severe()) || Util::isDeveloper());
}

void LWExceptionPresentation::refreshCounter() {
    if (m_counter != nullptr) {
        m_counter->refresh();
    }
}

Task<void> LWExceptionPresentation::showException(IExceptionDialogs& dialogs) {
    // The entry stays at the front of the queue while its dialog is open, so without the m_showing
    // test a second call would show it twice.
    if (m_queue.empty() || m_ignoreAll || m_showing) {
        co_return;
    }
    std::shared_ptr<LWExceptionData> data = m_queue.front();
    if (isToBeShown(*data)) {
        m_showing = true;
        // Clears the flag when the block is left, also when a dialog throws. This happens before
        // the refresh at the end, so a listener that calls showException() from that refresh is
        // not turned away.
        struct ShowingFlag {
            bool& flag;
            ~ShowingFlag() { flag = false; }
        } showing{m_showing};
        if (data->exception->severe()) {
            // The database variant needs a developer, an installed test and a positive answer from
            // it; the empty function is checked first because calling it would throw.
            const bool databaseVariant = Util::isDeveloper() && m_isDatabaseError && m_isDatabaseError(data->error);
            const SevereErrorDialogChoice choice = co_await dialogs.showSevereErrorDialog(data, databaseVariant);
            if (choice == SevereErrorDialogChoice::quit) {
                if (databaseVariant) {
                    // The deletion is awaited before the application is told to quit, so that it
                    // is not cut short.
                    co_await Util::deleteDatabase();
                }
                Util::killApp().detach();
            }
        } else {
            const DevErrorDialogChoice choice = co_await dialogs.showDevErrorDialog(data);
            if (choice == DevErrorDialogChoice::ignoreThisType) {
                // This also affects errors that are already waiting, because isToBeShown() checks
                // the ignored list again for each of them.
                m_ignored.push_back(data);
            } else if (choice == DevErrorDialogChoice::ignoreAll) {
                m_ignoreAll = true;
            }
        }
    }
    if (!m_queue.empty()) {
        // Errors that arrived during the dialog were added at the back, so the front is still the
        // entry handled above. An entry that is not to be shown is removed here without a dialog.
        m_queue.pop_front();
    }
    // One refresh is enough, as the listener's next call handles the next entry. With a hidden
    // error A before a severe error B and no developer, the first call removes A and refreshes
    // because of B, and the second call shows B.
    for (const auto& waiting : m_queue) {
        if (isToBeShown(*waiting)) {
            refreshCounter();
            break;
        }
    }
}

// Built on the first call, so the crash report service is the one registered at that moment; a
// later one has to be passed through setCrashReports().
LWExceptionHandler& LWExceptionHandler::instance() {
    static LWExceptionHandler handler(CrashReports::exceptionHandlerService());
    return handler;
}

// Type entries compare the exact type, so a class derived from a listed one needs an entry of its
// own. In the text pattern "." does not match a line break, so both parts must stand on the same
// line of the error's text.
LWExceptionHandler::LWExceptionHandler(std::shared_ptr<ICrashReports> crashReports)
    : m_severeFilter({
          LWExceptionFilterData::ofType<VyxEngineNotCreatedException>(),
          LWExceptionFilterData::ofType<VyxEngineAlreadyInstantiated>(),
          LWExceptionFilterData::ofType<VyxApiErrorException>(),
      }),
      m_ignoreFilter({
          LWExceptionFilterData::ofType<LWTestException>(),
          LWExceptionFilterData::ofType<LWNetworkException>(),
          LWExceptionFilterData::ofType<LWNoInternetException>(),
          LWExceptionFilterData::ofText("Unable to load asset.*assets/images/universe"),
          LWExceptionFilterData::ofType<InvalidUserCredentialException>(),
      }),
      m_crashReports(std::move(crashReports)) {}

// The hooks capture this and must be gone before the object is. A handler that never ran
// runGuarded() leaves them alone, since they may belong to another handler.
LWExceptionHandler::~LWExceptionHandler() {
    if (m_hooksInstalled) {
        Contracts::setFailureCallback({});
        Dispatcher::instance().setErrorHook({});
        setUncaughtErrorHandler({});
    }
}

// The hooks are set before the body starts, so that errors during its start-up already reach
// process().
void LWExceptionHandler::runGuarded(std::function<Task<void>()> body) {
    m_hooksInstalled = true;
    Contracts::setFailureCallback([this](const std::string& message) { contractsFailedCallback(message); });
    Dispatcher::instance().setErrorHook([this](std::exception_ptr error) {
        process(Error(error), StackTrace::current(), "Platform dispatcher exception");
    });
    setUncaughtErrorHandler([this](std::exception_ptr error) { handleTopLevelError(error); });
    try {
        OwnerScope zone(nullptr);
        // An exception that leaves this call directly is treated like one from the uncaught-error
        // hook.
        body().detach();
    } catch (...) {
        handleTopLevelError(std::current_exception());
    }
}

void LWExceptionHandler::handleTopLevelError(std::exception_ptr error) {
    // A cancelled task is a normal end, so it is neither logged nor queued.
    if (isCancellation(error)) {
        return;
    }
    handlerLog(Level::error, "--- Error caught on top level: main function ---");
    process(Error(error), StackTrace::current(), "");
}

void LWExceptionHandler::reportError(Error error, std::string message, std::optional<StackTrace> stack) {
    try {
        // A trace given by the caller takes precedence, as it was taken nearer to the failure;
        // otherwise one is captured here.
        process(std::move(error), stack ? std::move(*stack) : StackTrace::current(1), std::move(message));
    } catch (...) {
        // Reporting never fails its caller.
    }
}

void LWExceptionHandler::reportToolkitError(Error error, StackTrace stack) {
    reportError(std::move(error), "Toolkit framework exception", std::move(stack));
}

void LWExceptionHandler::contractsFailedCallback(const std::string& message) {
    // By default SIGTRAP ends a process that has no debugger, so it is raised only when one is
    // attached and can stop at the failed contract.
    if (debuggerAttached()) {
        std::raise(SIGTRAP);
    }
    process(Error(std::string("Assertion failed but not thrown")), StackTrace::current(1), message);
}

// Returns the finished record for ignored errors too. An LWException is changed in place, so its
// new message and severity are visible through each Error that refers to the same object.
std::shared_ptr<LWExceptionData> LWExceptionHandler::process(Error error, StackTrace stack, std::string message) {
    auto data = std::make_shared<LWExceptionData>();
    // This copy shares ownership of the thrown object, which keeps the raw pointers returned by
    // as() valid for as long as the record needs them.
    auto keepAlive = std::make_shared<Error>(error);
    std::shared_ptr<LWException> exception;
    StackTrace kept = stack;
    // The wrapped type must be tested first, because it derives from LWException and the next
    // branch would catch it as well.
    if (auto* wrapped = error.as<LWWrappedException>()) {
        // The aliasing constructor points at the exception but shares the ownership of keepAlive,
        // so the exception is not deleted on its own.
        exception = std::shared_ptr<LWException>(keepAlive, wrapped);
        // The severe filter looks at the inner error, since the wrapper's own type says nothing
        // about the cause.
        if (!wrapped->severe() && m_severeFilter.matches(wrapped->error())) {
            wrapped->setSevere(true);
        }
        // The wrapper's trace belongs to the original failure and replaces the one taken at the
        // report.
        kept = wrapped->stack();
    } else if (auto* own = error.as<LWException>()) {
        exception = std::shared_ptr<LWException>(keepAlive, own);
        if (!own->severe() && m_severeFilter.matches(error)) {
            own->setSevere(true);
        }
    } else {
        // A foreign error gets a wrapper to carry severity and message, while the record keeps the
        // original error and so its type name.
        exception = std::make_shared<LWWrappedException>(error, stack);
        exception->setSevere(m_severeFilter.matches(error));
    }
    if (!message.empty()) {
        const std::string old = exception->message();
        // The newer context goes first: "Save failed" reported for an exception with the message
        // "Disk full" gives the two lines "Save failed" and "Disk full".
        exception->setMessage(old.empty() ? message : message + "\n" + old);
    }

    data->id = m_nextId++;
    data->error = error;
    data->stack = kept;
    data->exception = exception;
    data->message = message;

    // Tested after the message was added, so a text pattern also sees that message when the error
    // is an LWException. A match ends here without upload or dialog.
    if (m_ignoreFilter.matches(error)) {
        handlerLog(Level::info, "Exception ignored. Type: " + error.typeName() + ", Text: " + error.text());
        return data;
    }
    handlerLog(Level::error, data->toString());
    m_lastError = error;
    m_lastStack = kept;
    startDebounce();
    if (Util::isDeveloper()) {
        Util::print("An exception occurred: " + error.text());
        Util::print(kept.text());
    }
    m_presentation.addToShow(data);
    return data;
}

void LWExceptionHandler::startDebounce() {
    // Errors at 0, 200 and 400 ms lead to one upload at about 900 ms, which carries the last of
    // them.
    m_debounce.start(std::chrono::milliseconds(500), [this] { sendToCloud(); });
    handlerModuleLog("Debounce timer started");
}

void LWExceptionHandler::sendToCloud() {
    if (GlobalData::instance().cloud.core) {
        spawn(m_lifetime, [&] { return uploadToCloud(m_crashReports, m_lastError, m_lastStack); });
        handlerModuleLog("Debounce timer elapsed: Log sent");
    } else {
        handlerModuleLog("Debounce timer elapsed: Cloud not initialized, log not sent");
    }
}

LWExceptionOccurredCubit::LWExceptionOccurredCubit(LWExceptionPresentation& presentation)
    : Cubit<int>(0), m_presentation(presentation) {
    // The newest cubit takes over as the counter that the presentation refreshes.
    m_presentation.setCounter(this);
}

LWExceptionOccurredCubit::~LWExceptionOccurredCubit() {
    // If a newer cubit has registered since, it must stay registered when this one goes away.
    if (m_presentation.counter() == this) {
        m_presentation.setCounter(nullptr);
    }
}

}  // namespace lw
