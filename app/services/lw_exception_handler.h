#pragma once

// The one place where the application's errors are reported.
//
// reportError wraps an error into an LWException, decides whether it is ignored or
// severe, logs it, restarts the 500 ms debounce of the log upload and crash report, and
// queues it for presentation. The hosting screen listens to LWExceptionOccurredCubit and
// calls LWExceptionPresentation::showException, which shows one dialog at a time.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <typeindex>
#include <vector>

#include "runtime/task.h"
#include "runtime/time_source.h"
#include "services/bloc.h"
#include "services/lw_error.h"
#include "services/lw_exceptions.h"
#include "services/stack_trace.h"

namespace lw {

class LWExceptionFilterData {
public:
    template <class E>
    static LWExceptionFilterData ofType() {
        LWExceptionFilterData data;
        data.m_type = std::type_index(typeid(E));
        return data;
    }
    static LWExceptionFilterData ofText(const std::string& pattern);

    // The exact runtime type, or a match of the pattern anywhere in the error's text.
    bool matches(const Error& error) const;

private:
    std::optional<std::type_index> m_type;
    std::optional<std::regex> m_regex;
};

class LWExceptionFilter {
public:
    LWExceptionFilter() = default;
    explicit LWExceptionFilter(std::vector<LWExceptionFilterData> entries) : m_entries(std::move(entries)) {}
    void add(LWExceptionFilterData entry) { m_entries.push_back(std::move(entry)); }
    bool matches(const Error& error) const;

private:
    std::vector<LWExceptionFilterData> m_entries;
};

struct LWExceptionData {
    int id = 0;
    Error error;
    StackTrace stack;
    std::shared_ptr<LWException> exception;
    std::string message;

    std::string toString() const;
};

// The cloud platform's crash reporting (log upload to storage and crash reports).
class ICrashReports {
public:
    virtual ~ICrashReports() = default;
    virtual Task<void> uploadLogToStorage() = 0;
    virtual Task<void> uploadLogToStorageAndCrashReport(Error error, StackTrace stack) = 0;
};

enum class DevErrorDialogChoice { ignoreThisType, ignoreAll, ok };
enum class SevereErrorDialogChoice { quit, continueRunning };

// The dialogs of the hosting screen; each completes when its dialog closes.
class IExceptionDialogs {
public:
    virtual ~IExceptionDialogs() = default;
    virtual Task<DevErrorDialogChoice> showDevErrorDialog(std::shared_ptr<const LWExceptionData> data) = 0;
    virtual Task<SevereErrorDialogChoice> showSevereErrorDialog(std::shared_ptr<const LWExceptionData> data,
                                                                bool databaseVariant) = 0;
};

class LWExceptionOccurredCubit;

class LWExceptionPresentation {
public:
    void addToShow(std::shared_ptr<LWExceptionData> data);
    // Shows the next queued error, if any. While a dialog is open further calls return at
    // once; when it closes, the counter is refreshed if another error waits to be shown.
    Task<void> showException(IExceptionDialogs& dialogs);

    void setCounter(LWExceptionOccurredCubit* counter) { m_counter = counter; }
    LWExceptionOccurredCubit* counter() const { return m_counter; }
    // Tells the database's own exceptions apart for the severe dialog's database variant.
    void setDatabaseErrorTest(std::function<bool(const Error&)> test) { m_isDatabaseError = std::move(test); }

    const std::deque<std::shared_ptr<LWExceptionData>>& queue() const { return m_queue; }
    bool ignoreAll() const { return m_ignoreAll; }
    bool isShowing() const { return m_showing; }

private:
    bool isIgnored(const LWExceptionData& data) const;
    bool isToBeShown(const LWExceptionData& data) const;
    void refreshCounter();

    std::deque<std::shared_ptr<LWExceptionData>> m_queue;
    std::vector<std::shared_ptr<LWExceptionData>> m_ignored;
    bool m_ignoreAll = false;
    bool m_showing = false;
    LWExceptionOccurredCubit* m_counter = nullptr;
    std::function<bool(const Error&)> m_isDatabaseError;
};

class LWExceptionHandler {
public:
    static LWExceptionHandler& instance();

    explicit LWExceptionHandler(std::shared_ptr<ICrashReports> crashReports = nullptr);
    ~LWExceptionHandler();
    LWExceptionHandler(const LWExceptionHandler&) = delete;
    LWExceptionHandler& operator=(const LWExceptionHandler&) = delete;

    // Installs the hooks, then runs the application's body in the guarded zone.
    void runGuarded(std::function<Task<void>()> body);

    void reportError(Error error, std::string message = {}, std::optional<StackTrace> stack = std::nullopt);
    std::shared_ptr<LWExceptionData> process(Error error, StackTrace stack, std::string message);
    void contractsFailedCallback(const std::string& message);
    // Errors that escape the toolkit's event handling (the host's event dispatch).
    void reportToolkitError(Error error, StackTrace stack);
    void sendToCloud();

    void setCrashReports(std::shared_ptr<ICrashReports> crashReports) { m_crashReports = std::move(crashReports); }
    LWExceptionPresentation& presentation() { return m_presentation; }
    LWExceptionFilter& severeFilter() { return m_severeFilter; }
    LWExceptionFilter& ignoreFilter() { return m_ignoreFilter; }
    bool isDebounceRunning() const { return m_debounce.isActive(); }

private:
    void handleTopLevelError(std::exception_ptr error);
    void startDebounce();

    LWExceptionFilter m_severeFilter;
    LWExceptionFilter m_ignoreFilter;
    LWExceptionPresentation m_presentation;
    Timer m_debounce;
    std::optional<Error> m_lastError;
    StackTrace m_lastStack;
    std::shared_ptr<ICrashReports> m_crashReports;
    int m_nextId = 1;
    bool m_hooksInstalled = false;
    Lifetime m_lifetime;
};

// Counts refreshes so that the hosting screen looks at the queue again.
class LWExceptionOccurredCubit : public Cubit<int> {
public:
    explicit LWExceptionOccurredCubit(
        LWExceptionPresentation& presentation = LWExceptionHandler::instance().presentation());
    ~LWExceptionOccurredCubit() override;
    void refresh() { emit(state() + 1); }

private:
    LWExceptionPresentation& m_presentation;
};

}  // namespace lw
