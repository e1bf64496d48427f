/*
 * Runs registered tests and turns their checks into counted, logged results. A runner takes a list
 * of tests, gives each a pointer back to itself and calls initialise, runTest and shutdown. Checks
 * made through expect go over that pointer to addPass or addFail, which count them in the newest
 * result entry. Opening a section closes the one before, and the end of the run closes the last.
 */
#include "selftest/vyx_unit_test.h"

#include <algorithm>
#include <cstdio>

#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

namespace {

const std::string kSectionLine(65, '-');
const std::string kRunLine(66, '=');

}  // namespace

// ---- test -------------------------------------------------------------------

VyxUnitTest::VyxUnitTest(const std::string& name, const std::string& category) : m_name(name), m_category(category) {
    // Stores a plain pointer, so the registry owns nothing and the destructor must take the entry
    // out again. The derived part does not exist yet here; a test can be run only once its own
    // constructor has finished.
    add(this);
}

VyxUnitTest::~VyxUnitTest() { remove(this); }

// Created at the first call, so tests that are static objects in other files can register whatever
// their initialisation order.
std::vector<VyxUnitTest*>& VyxUnitTest::getAllTests() {
    // Never destroyed: a test that outlives static destruction can still leave it.
    static std::vector<VyxUnitTest*>* registry = new std::vector<VyxUnitTest*>();
    return *registry;
}

void VyxUnitTest::add(VyxUnitTest* test) { getAllTests().push_back(test); }

void VyxUnitTest::remove(VyxUnitTest* test) {
    auto& tests = getAllTests();
    tests.erase(std::remove(tests.begin(), tests.end(), test), tests.end());
}

std::vector<VyxUnitTest*> VyxUnitTest::getTestsInCategory(const std::string& category) {
    if (category.empty()) return getAllTests();
    std::vector<VyxUnitTest*> result;
    for (VyxUnitTest* test : getAllTests())
        if (test->m_category == category) result.push_back(test);
    return result;
}

VyxStringArray VyxUnitTest::getAllCategories() {
    VyxStringArray categories;
    for (VyxUnitTest* test : getAllTests())
        if (!test->m_category.empty()) categories.addIfNotExisting(test->m_category);
    return categories;
}

// Without a runner the test still runs, but its checks and log lines are dropped. An exception
// goes on to the caller, while runTests counts it as a failure.
void VyxUnitTest::performTest(VyxUnitTestRunner* runner) {
    m_runner = runner;
    initialise();
    runTest();
    shutdown();
}

void VyxUnitTest::beginTest(const std::string& sectionName) {
    if (m_runner) m_runner->beginNewTest(this, sectionName);
}

void VyxUnitTest::expect(bool result, const std::string& message) {
    if (!m_runner) return;
    if (result)
        m_runner->addPass(message);
    else
        m_runner->addFail(message);
}

void VyxUnitTest::expectGreaterThan(int32_t value, int32_t bound, const std::string& failureMessage) {
    expectResultAndPrint(value, bound, value > bound, "greater than", failureMessage);
}

void VyxUnitTest::expectResultAndPrint(int32_t value, int32_t compared, bool result, const std::string& comparison,
                                       std::string failureMessage) {
    // expectGreaterThan(3, 5, "count") fails with "count -- Expected value greater than: 5, Actual
    // value: 3". A check that holds passes the caller's text on unchanged.
    if (!result) {
        if (!failureMessage.empty()) failureMessage += " -- ";
        failureMessage += "Expected value";
        if (!comparison.empty()) failureMessage += " " + comparison;
        failureMessage += ": " + std::to_string(compared) + ", Actual value: " + std::to_string(value);
    }
    expect(result, failureMessage);
}

void VyxUnitTest::logMessage(const std::string& text) {
    if (m_runner) m_runner->logMessage(text);
}

// ---- logger -----------------------------------------------------------------

void VyxUnitTestLoggerTrace::writeToLog(const std::string& text) {
    if (VYX_TESTclient->isValid(VyxSeverity::Info)) VYX_TESTclient->traces(VyxSeverity::Info, text);
}

// ---- runner -----------------------------------------------------------------

VyxUnitTestRunner::~VyxUnitTestRunner() = default;

void VyxUnitTestRunner::logMessage(const std::string& text) {
    if (m_logger) m_logger->writeToLog(text);
}

std::string VyxUnitTestRunner::durationText(int32_t microseconds) {
    if (microseconds < 1001) return std::to_string(microseconds) + " [us]";
    char text[64];
    // 1000 stays "1000 [us]", while 1500 becomes "1.500000 [ms]".
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(static_cast<float>(microseconds) / 1000.0f));
    return std::string(text) + " [ms]";
}

const VyxUnitTestRunner::TestResult* VyxUnitTestRunner::getResult(int index) const {
    // The lock covers only the lookup. The returned pointer stays valid until the next runTests
    // clears the results, as each entry is held by its own unique_ptr and does not move when the
    // list grows.
    VyxScopedLock lock(m_resultsLock);
    if (index < 0 || index >= static_cast<int>(m_results.size())) return nullptr;
    return m_results[static_cast<size_t>(index)].get();
}

void VyxUnitTestRunner::beginNewTest(VyxUnitTest* test, const std::string& sectionName) {
    // Comes first because it reads the old section's duration from the watch that is restarted
    // below, and because it takes the results lock itself.
    endTest();
    const std::string testName = test ? test->getName() : std::string();
    const std::string description = test ? test->getDescription() : std::string();
    {
        VyxScopedLock lock(m_resultsLock);
        auto result = std::make_unique<TestResult>();
        result->testName = testName;
        result->sectionName = sectionName;
        result->description = description;
        m_results.push_back(std::move(result));
        m_sectionOpen = true;
    }
    logMessage(kSectionLine);
    std::string starting = "Starting test: " + testName + "/" + sectionName + "...";
    if (!description.empty()) starting += "\n" + description;
    logMessage(starting);
    m_sectionWatch.start();
    resultsUpdated();
}

void VyxUnitTestRunner::openImplicitSection() {
    if (!m_sectionOpen) beginNewTest(m_currentTest, std::string());
}

void VyxUnitTestRunner::addPass(const std::string& message) {
    // Must come before the lock, since beginNewTest takes the same one. Afterwards m_results has
    // at least one entry, so back() is valid.
    openImplicitSection();
    {
        VyxScopedLock lock(m_resultsLock);
        TestResult& result = *m_results.back();
        ++result.passes;
        ++m_totalPasses;
        if (m_passesAreLogged) {
            // Passes and failures share one numbering: after 2 passes and 1 failure the next pass
            // is "Test 4 passed".
            std::string line = "Test " + std::to_string(result.passes + result.failures) + " passed";
            if (!message.empty()) line += ": " + message;
            logMessage(line);
        }
    }
    // Called with the lock free, so that a derived runner's hook can read the results through
    // getResult.
    resultsUpdated();
}

void VyxUnitTestRunner::addFail(const std::string& message) {
    openImplicitSection();
    {
        VyxScopedLock lock(m_resultsLock);
        TestResult& result = *m_results.back();
        ++result.failures;
        ++m_totalFailures;
        std::string line = "!!! Test " + std::to_string(result.failures + result.passes) + " failed";
        if (!message.empty()) line += ": " + message;
        result.messages.push_back(line);
        logMessage(line);
    }
    resultsUpdated();
}

void VyxUnitTestRunner::endTest() {
    std::string line;
    {
        VyxScopedLock lock(m_resultsLock);
        // A section closes once: when the next one opens or the run ends.
        if (m_results.empty() || !m_sectionOpen) return;
        m_sectionOpen = false;
        TestResult& result = *m_results.back();
        result.duration = m_sectionWatch.sinceStartMicroSeconds();
        // Only failures decide: a section without a single check is reported as successful too.
        // With 2 passes and 1 failure the text says "1 test failed, out of a total of 3".
        if (result.failures == 0) {
            line = "All tests completed successfully. Duration:" + durationText(result.duration);
        } else {
            line = "!!TEST FAILED!!  " + std::to_string(result.failures) + (result.failures == 1 ? " test" : " tests") +
                   " failed, out of a total of " + std::to_string(result.passes + result.failures) +
                   ". Duration:" + durationText(result.duration);
        }
    }
    logMessage(line);
}

void VyxUnitTestRunner::runTests(const std::vector<VyxUnitTest*>& tests) {
    {
        VyxScopedLock lock(m_resultsLock);
        m_results.clear();
        // Cleared together with the results, as an open section promises an entry at the back of
        // the list.
        m_sectionOpen = false;
    }
    resultsUpdated();

    for (VyxUnitTest* test : tests) {
        // Asked before each test, so an abort does not interrupt a test that has begun; the last
        // section is still closed below.
        if (shouldAbortTests()) break;
        m_currentTest = test;
        test->m_runner = this;
        try {
            test->initialise();
            test->runTest();
            test->shutdown();
        } catch (...) {
            // A throw counts as one failure in the open section. The test's remaining steps,
            // shutdown included, are skipped and the next test runs.
            addFail("An unhandled exception was thrown!");
        }
    }
    m_currentTest = nullptr;
    endTest();
}

void VyxUnitTestRunner::runAllTests() {
    VyxStopWatch watch;
    logMessage("Start All Tests");
    logMessage(kRunLine);
    runTests(std::vector<VyxUnitTest*>(VyxUnitTest::getAllTests()));
    logMessage(kRunLine);
    logMessage("Tests Completed, time consumed:" + std::to_string(watch.sinceStartMS()) + "[ms], total checks : " +
               std::to_string(m_totalFailures + m_totalPasses) + " FAILED: " + std::to_string(m_totalFailures));
    logMessage(kRunLine);
}

void VyxUnitTestRunner::runTestsInCategory(const std::string& category) {
    VyxStopWatch watch;
    logMessage("Start Tests for Category:" + category);
    logMessage(category);
    logMessage(kRunLine);
    runTests(VyxUnitTest::getTestsInCategory(category));
    logMessage("Completed Tests,  time consumed:" + std::to_string(watch.sinceStartMS()) +
               "[ms], in Category:" + category + " ,total checks : " + std::to_string(m_totalFailures + m_totalPasses) +
               " ,FAILED: " + std::to_string(m_totalFailures));
    logMessage(kRunLine);
}

// ---- entries ----------------------------------------------------------------

void runAllUnitTests(VyxUnitTestLogger* logger) {
    VyxUnitTestRunner runner;
    runner.setAssertOnFailure(false);
    runner.setPassesAreLogged(true);
    // The runner deletes the logger when it goes out of scope, so it has to come from new and must
    // not be used afterwards.
    if (logger) runner.setLogger(logger);
    runner.runAllTests();
}

void vyxtest() {}

}  // namespace Vyx::Cre
