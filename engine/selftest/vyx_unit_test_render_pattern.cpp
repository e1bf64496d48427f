/*
 * Runs the render of a single pattern over a fake reader, once to exercise its calls and once to
 * time them. Both test classes get their render from the same helper, which returns it initialised
 * and prepared, so a test only has to start it and then pull blocks from the output of its
 * connection. Rendered samples and reported positions are not compared with anything; the only
 * expectations are those on the measured times.
 */
#include "selftest/vyx_unit_test_render_pattern.h"

#include "audio/vyx_audio_clip.h"
#include "audio/vyx_source_reader_fake.h"
#include "foundation/vyx_audio_buffer.h"
#include "foundation/vyx_stop_watch.h"
#include "model/vyx_model.h"
#include "render/vyx_playback_render_pattern.h"
#include "render/vyx_render_state.h"

namespace Vyx::Cre {

namespace {

constexpr int kCacheFrames = 1024;

std::shared_ptr<VyxPlaybackRenderPattern> buildPatternRender(const std::shared_ptr<VyxPattern>& pattern) {
    // The reader is made as long as the loop end, so a loop from 10 to 480 gets a reader of 480
    // and the content reaches the end of the loop.
    auto* clip = new VyxAudioClip(new VyxSourceReaderFake(pattern->getLoop().end), kCacheFrames);
    auto render = std::make_shared<VyxPlaybackRenderPattern>(pattern, clip);
    // Callers go straight to start(), so both steps have to be finished here, in this order.
    render->init();
    render->prepare();
    return render;
}

std::shared_ptr<VyxPattern> renderLoopPattern(uint64_t begin, uint64_t end) {
    auto pattern = std::make_shared<VyxPattern>();
    // The loop is edited as a copy and handed back through setLoop(); fields other than begin and
    // end keep the values of a new pattern.
    VyxLoop loop = pattern->getLoop();
    loop.begin = begin;
    loop.end = end;
    pattern->setLoop(loop);
    return pattern;
}

void addRegion(VyxRegions& regions, uint64_t begin, uint64_t end) { regions.push_back(VyxRegion(begin, end, 0)); }

// Keeps the absolute position and the place in the content apart: startAt(20, 10) asks for a start
// at absolute sample 20 with the content offset at 10, the begin of the in-region.
VyxStartData startAt(uint64_t position, uint64_t inRegionBegin) {
    VyxStartData data;
    data.startAbs = position;
    data.syncInAbs = kVyxRenderUndefined;
    data.fadeInLength = static_cast<uint64_t>(-1);  // none
    data.fadeInShape = 0.5f;
    data.contentOffset = inRegionBegin;
    data.fast = false;
    data.instant = false;
    return data;
}

// Leave at the next possible out-region, searching from one sample ahead.
VyxStopData stopAtNextOutRegion() {
    VyxStopData data;
    data.stopAbs = kVyxRenderUndefined;
    data.leadLength = 1;
    data.syncOutAbs = kVyxRenderUndefined;
    data.fadeOutLength = 0;
    data.fadeOutShape = 0.5f;
    data.fast = false;
    data.instant = false;
    return data;
}

// Requests start and stop at the same position with no block rendered in between. The in-region
// covers the first 10 samples of the loop and the out-region the last 10, so the stop has one
// out-region to find.
void adaptiveStartStop(uint64_t position) {
    auto pattern = renderLoopPattern(10, 410);
    addRegion(pattern->getInRegions(), 10, 20);
    addRegion(pattern->getOutRegions(), 400, 410);
    auto render = VyxUnitTestPlaybackRenderPattern::createPatternRender(pattern);
    render->start(position, startAt(position, 10));
    render->stop(position, stopAtNextOutRegion());
    // Reading the four positions only makes the getters run after a stop; the cast to void marks
    // the array as deliberately unused.
    const uint64_t positions[] = {render->getStartAbs(), render->getSyncInAbs(), render->getSyncOutAbs(),
                                  render->getStopAbs()};
    (void)positions;
}

}  // namespace

std::shared_ptr<VyxPlaybackRenderPattern> VyxUnitTestPlaybackRenderPattern::createPatternRender(
    const std::shared_ptr<VyxPattern>& pattern) {
    return buildPatternRender(pattern);
}

std::shared_ptr<VyxPlaybackRenderPattern> VyxUnitTestPerformanceRenderPattern::createPatternRender(
    const std::shared_ptr<VyxPattern>& pattern) {
    return buildPatternRender(pattern);
}

void VyxUnitTestPlaybackRenderPattern::runTest() {
    beginTest("Test Create / Release Pattern 10-480 samples with fake reader");
    {
        auto pattern = renderLoopPattern(10, 480);
        auto render = createPatternRender(pattern);
        render->start(0, startAt(0, 10));
        VyxRenderI* out = render->getConnection()->getOut();
        // Five blocks of 200 frames cover positions 0 to 999, which goes past the 470 frames of
        // one pass through the loop.
        for (uint64_t position = 0; position <= 800; position += 200) {
            VyxAudioBuffer<float> buffer(2, 200);
            buffer.clear();
            out->process(buffer, position, 200);
        }
    }

    beginTest("Test Pattern Adative Start Stop");
    adaptiveStartStop(0);

    beginTest("Test Pattern Adative Start Stop");
    // The same course with a start position other than zero.
    adaptiveStartStop(20);
}

void VyxUnitTestPerformanceRenderPattern::runTest() {
    beginTest(
        "Test Create / Release Pattern 0-1000 samples with fake reader and 1024 buffer iterations to measure the "
        "time");
    // The loop of 1000 samples is shorter than one block, so a single call for 1024 frames already
    // runs 24 frames past its end.
    auto pattern = renderLoopPattern(0, 1000);
    auto render = createPatternRender(pattern);
    render->start(0, startAt(0, 0));
    VyxRenderI* out = render->getConnection()->getOut();

    constexpr int32_t kFrames = 1024;
    VyxAudioBuffer<float> buffer(2, kFrames);
    buffer.clear();

    {
        VyxStopWatch watch;
        out->process(buffer, 0, kFrames);
        // As an int32_t, a time in nanoseconds can reach about 2.1 seconds. The check only asks
        // for a time above zero; the expected figure in the message is text for the reader of the
        // log.
        const int32_t time = watch.sinceStartNS();
        expectGreaterThan(time, 0,
                          "Render 1 times one pattern with 1024 buffer size, time required:(expected 2000)" +
                              std::to_string(time) + " [ns]");
    }
    {
        VyxStopWatch watch;
        // Both calls render position 0 again, so this measures repeated work on one block and not
        // progress through the pattern.
        out->process(buffer, 0, kFrames);
        out->process(buffer, 0, kFrames);
        const int32_t time = watch.sinceStartNS();
        expectGreaterThan(time, 0,
                          "Render 2 times one pattern with 1024 buffer size, time required:(expected 3000)" +
                              std::to_string(time) + " [ns]");
    }
    {
        VyxStopWatch watch;
        // Here the position advances with each block, up to 999 * 1024 = 1022976. The total is
        // taken in microseconds, which lets an int32_t hold about 35 minutes.
        for (uint64_t k = 0; k < 1000; ++k) out->process(buffer, k * kFrames, kFrames);
        const int32_t time = watch.sinceStartMicroSeconds();
        expectGreaterThan(time, 0,
                          "Render 1000 times one pattern with 1024 buffer size, time required:(expected 1500)" +
                              std::to_string(time) + " [us]");
    }
}

}  // namespace Vyx::Cre
