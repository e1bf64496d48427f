#pragma once

// The engine's own small unit-test framework. A test derives from VyxUnitTest and
// registers itself by being constructed; a runner runs registered tests, groups
// their checks into named sections and writes every report line through a logger.
//
// Threads: a run executes entirely on the calling thread. Tests are constructed and
// destroyed on one thread, never while a run walks the registry. The runner's
// results have their own plain lock; pass and failure lines are logged while it is
// held, so a logger must not call back into the runner.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_stop_watch.h"
#include "foundation/vyx_string_array.h"
#include "selftest/vyx_test_entry.h"

namespace Vyx::Cre {

template <typename T>
using VyxOwnedArray = std::vector<std::unique_ptr<T>>;

class VyxUnitTestRunner;

class VyxUnitTest {
public:
    VyxUnitTest(const std::string& name, const std::string& category);
    virtual ~VyxUnitTest();

    VyxUnitTest(const VyxUnitTest&) = delete;
    VyxUnitTest& operator=(const VyxUnitTest&) = delete;

    virtual std::string getDescription() const { return {}; }
    virtual void initialise() {}
    virtual void shutdown() {}
    virtual void runTest() = 0;

    const std::string& getName() const { return m_name; }
    const std::string& getCategory() const { return m_category; }

    // The registry holds the live tests in construction order; it is never freed.
    static void add(VyxUnitTest* test);
    static void remove(VyxUnitTest* test);
    static std::vector<VyxUnitTest*>& getAllTests();
    // An empty category gives every test; otherwise an exact, case-sensitive match.
    static std::vector<VyxUnitTest*> getTestsInCategory(const std::string& category);
    static VyxStringArray getAllCategories();

    void performTest(VyxUnitTestRunner* runner);

    void beginTest(const std::string& sectionName);
    void expect(bool result, const std::string& message = {});
    void expectGreaterThan(int32_t value, int32_t bound, const std::string& failureMessage = {});
    void expectResultAndPrint(int32_t value, int32_t compared, bool result, const std::string& comparison,
                              std::string failureMessage);
    void logMessage(const std::string& text);

private:
    friend class VyxUnitTestRunner;

    std::string m_name;
    std::string m_category;
    VyxUnitTestRunner* m_runner = nullptr;
};

class VyxUnitTestLogger {
public:
    virtual ~VyxUnitTestLogger() = default;
    virtual void writeToLog(const std::string& text) = 0;
};

// Writes each line at Info on VYX_TEST, as text (a per-cent sign is printed as is).
class VyxUnitTestLoggerTrace : public VyxUnitTestLogger {
public:
    void writeToLog(const std::string& text) override;
};

class VyxUnitTestRunner {
public:
    struct TestResult {
        std::string testName;
        std::string sectionName;
        std::string description;
        int32_t passes = 0;
        int32_t failures = 0;
        int32_t duration = 0;  // microseconds, set when the section closes
        std::vector<std::string> messages;
    };

    VyxUnitTestRunner() = default;
    virtual ~VyxUnitTestRunner();

    VyxUnitTestRunner(const VyxUnitTestRunner&) = delete;
    VyxUnitTestRunner& operator=(const VyxUnitTestRunner&) = delete;

    // Takes the logger; none drops every line.
    void setLogger(VyxUnitTestLogger* logger) { m_logger.reset(logger); }
    void setAssertOnFailure(bool assertOnFailure) { m_assertOnFailure = assertOnFailure; }
    void setPassesAreLogged(bool passesAreLogged) { m_passesAreLogged = passesAreLogged; }
    bool getAssertOnFailure() const { return m_assertOnFailure; }

    void runAllTests();
    void runTestsInCategory(const std::string& category);
    void runTests(const std::vector<VyxUnitTest*>& tests);

    void beginNewTest(VyxUnitTest* test, const std::string& sectionName);
    void addPass(const std::string& message);
    void addFail(const std::string& message);
    void endTest();

    int getNumResults() const { return static_cast<int>(m_results.size()); }
    const TestResult* getResult(int index) const;

    int32_t getTotalPasses() const { return m_totalPasses; }
    int32_t getTotalFailures() const { return m_totalFailures; }

    // "<n> [us]" up to 1000 microseconds, "<ms with six decimals> [ms]" from 1001 on.
    static std::string durationText(int32_t microseconds);

    // Hooks a derived runner may replace.
    virtual void resultsUpdated() {}
    virtual void logMessage(const std::string& text);
    virtual bool shouldAbortTests() { return false; }

private:
    // A check that arrives before any section of the run opens one for the test that
    // is running, so it is counted and reported instead of being lost.
    void openImplicitSection();

    std::unique_ptr<VyxUnitTestLogger> m_logger;
    VyxStopWatch m_sectionWatch;
    VyxOwnedArray<TestResult> m_results;
    VyxCriticalSection m_resultsLock;
    bool m_assertOnFailure = true;
    bool m_passesAreLogged = false;
    int32_t m_totalPasses = 0;
    int32_t m_totalFailures = 0;
    bool m_sectionOpen = false;
    VyxUnitTest* m_currentTest = nullptr;
};

// Runs every registered test with a fresh runner that logs passes and never stops
// on a failure; takes the logger (none: nothing is written).
void runAllUnitTests(VyxUnitTestLogger* logger);

// Constructs the engine's six built-in tests, runs them with the trace logger and
// destroys them again.
extern "C" {
VYX_TEST_ENTRY void runTests();
VYX_TEST_ENTRY void vyxtest();
}  // extern "C"

}  // namespace Vyx::Cre
