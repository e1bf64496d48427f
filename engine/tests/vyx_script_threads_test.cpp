#include "scripting/vyx_script_threads.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "foundation/vyx_script_time_share.h"
#include "foundation/vyx_semaphore.h"
#include "foundation/vyx_thread.h"

#include "scripting_test_support.h"
#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using testing::ProbedContext;
using testing::TraceCapture;

// A call handed to a script thread that throws instead of returning, or returns.
class ThrowingJob : public VyxScriptJob {
public:
    explicit ThrowingJob(bool throws) : m_throws(throws) {}
    void runScript() override {
        if (m_throws) throw std::runtime_error("the engine's own failure around the call");
        ran = true;
    }
    void scriptReturned() override { returned.post(); }

    bool ran = false;
    VyxSemaphore returned;

private:
    bool m_throws;
};

// Hands `job` over once a thread is free: calls of earlier tests may still hold some.
bool handOverWhenFree(VyxScriptJob& job) {
    for (int i = 0; i < 10000; ++i) {
        if (VyxScriptThreads::instance().handOver(&job)) return true;
        VyxThread::sleep(1);
    }
    return false;
}

// An exception out of a call ends that call, not the process: the caller hears of the return
// and the thread serves the next call.
TEST(VyxScriptThreadsTest, ACallThatThrowsEndsAsAReturn) {
    ThrowingJob throwing(true);
    ASSERT_TRUE(handOverWhenFree(throwing));
    ASSERT_TRUE(throwing.returned.waitFor(std::chrono::seconds(10)));
    ThrowingJob ordinary(false);
    ASSERT_TRUE(handOverWhenFree(ordinary));
    ASSERT_TRUE(ordinary.returned.waitFor(std::chrono::seconds(10)));
    EXPECT_TRUE(ordinary.ran);
}

// The process ends while a script's call is stuck for good (its write stalls in the trace's
// output): nothing waits for that call on the way out.
TEST(VyxScriptThreadsDeathTest, TheProcessEndsWhileACallIsStuck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* capture = new TraceCapture({VYX_LUAclient});
            capture->holdLinesStartingWith("held");
            auto* probed = new ProbedContext("function update() print('held') end");
            probed->context->init();
            probed->context->prepare();
            {
                const VyxScriptTimeShare pass(std::chrono::milliseconds(1));
                probed->context->update();
            }
            if (!capture->waitUntilHolding(std::chrono::seconds(10))) std::_Exit(2);
            // Guards the test against a process that never ends, which is the fault.
            alarm(5);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace Vyx::Cre
