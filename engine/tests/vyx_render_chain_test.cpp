/*
 * Exercises a chain that passes one audio block through its stages in reverse order of adding,
 * while preparation and reset run in the order added. Probes write their calls into a shared log,
 * so the tests can compare whole call sequences. The chain answers like a stage itself: it has an
 * id and positions, and makes up its channels and count from its children.
 */
#include "dsp/vyx_render_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace_capture.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

namespace {

// Records the order in which stages run; writes its own number into frame 0.
class Probe : public VyxRenderBase {
public:
    // The log is held by reference, so it must outlive the probe; the tests declare it first.
    Probe(std::string name, std::vector<std::string>& log, int32_t channels = 2)
        : m_name(std::move(name)), m_log(log), m_channels(channels) {}
    std::string getId() const override { return m_name; }
    int32_t getChannels() const override { return m_channels; }
    void prepareToPlay(double, int32_t blockSize) override {
        m_log.push_back("prepare " + m_name + " " + std::to_string(blockSize));
    }
    void reset() override {
        // Without the base call the log would still be filled, but start and end would keep their
        // values, and the check on b's end after the chain's reset would fail.
        VyxRenderBase::reset();
        m_log.push_back("reset " + m_name);
    }
    void process(VyxAudioBuffer<float>&, uint64_t, int32_t) override { m_log.push_back(m_name); }
    // Two per probe makes three probes add up to 6, which tells a sum of counts from a number of
    // stages.
    int32_t count() const override { return 2; }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    int32_t m_channels;
};

}  // namespace

TEST(VyxRenderChain, RunsFromTheLastAppendedToTheFirst) {
    std::vector<std::string> log;
    Probe strip("strip", log), env("env", log), loop("loop", log);
    VyxRenderChain chain;
    chain.add(&strip);
    chain.add(&env);
    chain.add(&loop);
    VyxAudioBuffer<float> buffer(2, 16);
    chain.process(buffer, 0, 16);
    EXPECT_EQ(log, (std::vector<std::string>{"loop", "env", "strip"}));
    EXPECT_EQ(chain.count(), 6);
    EXPECT_EQ(chain.getId(), "VyxRenderChain");
}

TEST(VyxRenderChain, AStageThatHasEndedStopsTheWalk) {
    std::vector<std::string> log;
    Probe first("first", log), middle("middle", log), last("last", log);
    VyxRenderChain chain;
    chain.add(&first);
    chain.add(&middle);
    chain.add(&last);
    VyxAudioBuffer<float> buffer(2, 16);

    // The middle stage ends where the block begins. The last one has already run by then, and the
    // first is not reached although it has no end itself.
    middle.setEnd(100);
    chain.process(buffer, 100, 16);
    EXPECT_EQ(log, (std::vector<std::string>{"last"}));

    log.clear();
    last.setEnd(100);
    chain.process(buffer, 100, 16);
    EXPECT_TRUE(log.empty());

    log.clear();
    // The block covers 99 to 114 and crosses the end at 100, yet runs: only its first frame is
    // compared with the end.
    chain.process(buffer, 99, 16);  // both still active
    EXPECT_EQ(log, (std::vector<std::string>{"last", "middle", "first"}));
}

TEST(VyxRenderChain, ForwardsPositionsPreparationAndReset) {
    std::vector<std::string> log;
    Probe a("a", log), b("b", log);
    VyxRenderChain chain;
    chain.add(&a);
    chain.add(&b);
    chain.setStart(480);
    chain.setEnd(960);
    EXPECT_EQ(chain.getStart(), 480u);
    EXPECT_EQ(a.getStart(), 480u);
    EXPECT_EQ(b.getEnd(), 960u);
    chain.prepareToPlay(48000.0, 512);
    chain.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"prepare a 512", "prepare b 512", "reset a", "reset b"}));
    EXPECT_EQ(chain.getStart(), VyxRenderPositions::kVyxUndefinedPosition);
    EXPECT_EQ(b.getEnd(), VyxRenderPositions::kVyxUndefinedPosition);
}

TEST(VyxRenderChain, ChannelsAreTheWidestStageAndAtLeastTwo) {
    std::vector<std::string> log;
    VyxRenderChain chain;
    // An empty chain already answers 2, so a lone mono stage cannot lower it.
    EXPECT_EQ(chain.getChannels(), 2);
    EXPECT_TRUE(chain.empty());
    Probe mono("mono", log, 1), wide("wide", log, 6);
    chain.add(&mono);
    EXPECT_EQ(chain.getChannels(), 2);
    chain.add(&wide);
    EXPECT_EQ(chain.getChannels(), 6);
    EXPECT_FALSE(chain.empty());
}

TEST(VyxRenderChain, RemovingAnAbsentStageIsAnError) {
    TraceCapture capture({VYX_RENDERclient});
    std::vector<std::string> log;
    Probe a("a", log), b("b", log);
    VyxRenderChain chain;
    chain.add(&a);
    chain.add(&a);  // no duplicate check
    chain.remove(&b);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "Child render remove not existing in chain render !!!");
    EXPECT_EQ(lines[0].severity, VyxSeverity::Error);
    EXPECT_EQ(lines[0].channel, "VYX_RENDER");

    chain.remove(&a);  // the first entry only
    VyxAudioBuffer<float> buffer(2, 4);
    chain.process(buffer, 0, 4);
    // One of the two entries for a is left, so it runs once.
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
}
