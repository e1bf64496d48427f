// A generated project (document and bank written by the fixture tools, read back by
// the document reader) played through the render worker: the page's main pattern
// loops inside its clip for a minute, and its loop seam must not click.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "audio/vyx_audio_clip.h"
#include "control/vyx_playback_v2.h"
#include "document_test_support.h"
#include "fixtures/vyx_fixture_project.h"
#include "playback_test_doubles.h"
#include "render/vyx_playback_render_element.h"
#include "render/vyx_playback_render_pattern.h"
#include "render/vyx_render_control_proxy.h"
#include "render/vyx_render_worker.h"
#include "render/vyx_top_render.h"
#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using testing::ForwardingPlaybackControl;
using testing::OwningReader;
using testing::TraceCapture;

// Builds the control-side playback tree of a page as the playback builder does,
// leaving out the layers.
std::unique_ptr<VyxPlaybackI> buildPlayback(const std::shared_ptr<VyxBase>& model, VyxPlaybackControlI& control) {
    std::unique_ptr<VyxPlaybackI> node;
    if (model->getType() == VyxBase::Type::Pattern) {
        auto pattern = std::static_pointer_cast<VyxPattern>(model);
        // Only the looping main pattern may sound, so the seam is heard alone.
        if (pattern->getPatternType() == VyxPattern::Layer) return nullptr;
        VyxSourceReader* reader = pattern->createReader();
        if (reader == nullptr) return nullptr;
        auto* render = new VyxPlaybackRenderPattern(pattern, new VyxAudioClip(reader, 1024));
        return std::make_unique<VyxPlaybackPatternV2>(model, control, render);
    }
    if (model->getType() != VyxBase::Type::Page && model->getType() != VyxBase::Type::Module) return nullptr;
    node = std::make_unique<VyxPlaybackElementV2>(model, control, new VyxPlaybackRenderElement(model));
    for (const auto& child : *model)
        if (auto built = buildPlayback(child, control)) node->add(built.release());
    return node;
}

// The largest sample-to-sample jumps of a rendered main pattern: around its loop
// seams, and in its steady material between them.
struct SeamJumps {
    int seams = 0;
    float atSeam = 0.0f;
    float inside = 0.0f;
};

class RenderProjectSlowTest : public testing::DocumentFolderTest {
protected:
    // Plays the generated project's first page through the render worker for a minute
    // with only its looping main pattern audible; `xfade` replaces the pattern's
    // cross-fade length when given.
    void renderMainLoop(std::optional<int32_t> xfade, SeamJumps& result) {
        Fixtures::ProjectSpec spec;
        spec.id = "loops";
        spec.pages = 1;
        spec.modulesPerPage = 1;
        const std::string document = Fixtures::writeProject(path(xfade ? "resources-xfade" : "resources"), spec);
        ASSERT_FALSE(document.empty());
        OwningReader reader(true);
        std::string error;
        const auto status = reader.read(document, VyxDataFileReader::ModelRootType::Project, error);
        ASSERT_EQ(status.word(), 0u) << error;
        const auto project = reader.getProject("loops");
        ASSERT_NE(project, nullptr);
        const VyxBasePtr page = project->find("page0");
        ASSERT_NE(page, nullptr);
        if (xfade) {
            auto pattern = std::static_pointer_cast<VyxPattern>(page->getAt(0)->find("main1"));
            ASSERT_NE(pattern, nullptr);
            VyxLoop loop = pattern->getLoop();
            loop.xfade = *xfade;
            pattern->setLoop(loop);
        }

        constexpr int kDeviceBlock = 512;
        VyxTopRender top(2, VyxThread::Normal);
        top.init();
        top.prepareToPlay(kDeviceBlock, 48000.0);
        VyxPlaybackRenderControlProxy proxy(nullptr, top, true);
        ForwardingPlaybackControl control(proxy);

        auto playback = buildPlayback(page, control);
        ASSERT_NE(playback, nullptr);
        VyxPlaybackI* module = playback->at(0);
        VyxPlaybackRenderPattern* main = nullptr;
        for (VyxPlaybackI* child : module->getChilds()) {
            auto pattern = std::static_pointer_cast<VyxPattern>(child->getModel());
            auto* render = static_cast<VyxPlaybackRenderPattern*>(child->getRender());
            if (pattern->getId() == "main1") main = render;
        }
        ASSERT_NE(main, nullptr);
        const VyxLoop loop = main->getLoopRender().getLoop();
        ASSERT_TRUE(loop.enabled);
        ASSERT_EQ(loop.xoffset, 0);

        playback->init();
        control.install(true, nullptr, playback.get());
        control.select(playback.get(), true, VyxTransition::adaptive(false));

        TraceCapture capture({VYX_RENDERclient});
        VyxRenderWorker worker(VyxThread::Normal, &top, "Render Worker");
        worker.prepareToPlay(kDeviceBlock, 48000.0);
        worker.start();

        constexpr uint64_t kFrames = 60ull * 48000ull;
        std::vector<float> left;
        left.reserve(kFrames + kDeviceBlock);
        VyxAudioBuffer<float> out(2, kDeviceBlock);
        uint64_t mainStart = kVyxRenderUndefined;
        for (uint64_t block = 0; left.size() < kFrames; ++block) {
            // The worker renders ahead: once the block after this one is rendered, this
            // one is in the ring.
            const uint64_t needed = (block + 2) * kDeviceBlock;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (top.getSampleTime() < needed && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            ASSERT_GE(top.getSampleTime(), needed) << "the render worker stalled";
            worker.read(out);
            left.insert(left.end(), out.getReadPointer(0), out.getReadPointer(0) + kDeviceBlock);
            if (mainStart == kVyxRenderUndefined) {
                // Read under the render lock: the worker changes the tree between blocks.
                VyxScopedLock lock(top.getRenderLock());
                mainStart = main->getStartAbs();
            }
        }
        worker.stop();

        for (const auto& line : capture.messages()) EXPECT_EQ(line.find("No samples left"), std::string::npos) << line;
        ASSERT_NE(mainStart, kVyxRenderUndefined);
        const uint64_t entry = main->getStartData().contentOffset;
        ASSERT_LT(entry, loop.end);

        // Absolute sample t plays content t - mainStart + entry until the first wrap;
        // the loop then starts over every loop length.
        const uint64_t length = loop.end - loop.begin;
        const uint64_t guard = static_cast<uint64_t>(std::max(loop.xfade, 0)) + 64;
        auto jump = [&](uint64_t t) { return std::fabs(left[t] - left[t - 1]); };
        for (uint64_t seam = mainStart + (loop.end - entry); seam + length < kFrames; seam += length) {
            ++result.seams;
            for (uint64_t t = seam - 64; t < seam + guard; ++t) result.atSeam = std::max(result.atSeam, jump(t));
            for (uint64_t t = seam + guard; t < seam + length - 64; ++t)
                result.inside = std::max(result.inside, jump(t));
        }

        control.install(false, nullptr, playback.get());
        playback->deInit();
    }
};

TEST_F(RenderProjectSlowTest, LoopingPageHasNoClickAtTheLoopSeam) {
    SeamJumps crossFaded;
    ASSERT_NO_FATAL_FAILURE(renderMainLoop(std::nullopt, crossFaded));
    EXPECT_GE(crossFaded.seams, 50);
    EXPECT_GT(crossFaded.inside, 0.001f) << "the clip sounds";
    // Half-way through the equal-power cross-fade both gains are about 0.703, so two
    // tones of equal level whose phases differ at the seam may briefly sum to 1.406
    // times the level: that is the fade's own bound, not a click.
    EXPECT_LE(crossFaded.atSeam, 1.41f * crossFaded.inside)
        << "seam " << crossFaded.atSeam << " inside " << crossFaded.inside;
}

// Shows that the seams are where the test looks: the generated loop is not a whole
// number of periods, so without its cross-fade every wrap is a step.
TEST_F(RenderProjectSlowTest, LoopWithoutCrossFadeClicksAtTheSeam) {
    SeamJumps hard;
    ASSERT_NO_FATAL_FAILURE(renderMainLoop(0, hard));
    EXPECT_GE(hard.seams, 50);
    EXPECT_GT(hard.atSeam, 4.0f * hard.inside) << "seam " << hard.atSeam << " inside " << hard.inside;
}

}  // namespace
}  // namespace Vyx::Cre
