// A generated project (document and bank written by the fixture tools, read back by
// the document reader) played through the render worker: the page's main pattern
// loops its clip for a minute, and its loop seam must not click.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/vyx_audio_clip.h"
#include "document_test_support.h"
#include "fixtures/vyx_fixture_project.h"
#include "playback_test_doubles.h"
#include "render/vyx_playback_render_element.h"
#include "render/vyx_playback_render_pattern.h"
#include "render/vyx_playback_v2.h"
#include "render/vyx_render_control_proxy.h"
#include "render/vyx_render_worker.h"
#include "render/vyx_top_render.h"
#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using testing::ForwardingPlaybackControl;
using testing::OwningReader;
using testing::TraceCapture;

// Builds the control-side playback tree of a page as the playback builder does.
std::unique_ptr<VyxPlaybackI> buildPlayback(const std::shared_ptr<VyxBase>& model, VyxPlaybackControlI& control) {
    std::unique_ptr<VyxPlaybackI> node;
    if (model->getType() == VyxBase::Type::Pattern) {
        auto pattern = std::static_pointer_cast<VyxPattern>(model);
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

class RenderProjectSlowTest : public testing::DocumentFolderTest {};

TEST_F(RenderProjectSlowTest, LoopingPageHasNoClickAtTheLoopSeam) {
    Fixtures::ProjectSpec spec;
    spec.id = "loops";
    spec.pages = 1;
    spec.modulesPerPage = 1;
    const std::string document = Fixtures::writeProject(path("resources"), spec);
    ASSERT_FALSE(document.empty());
    OwningReader reader(true);
    std::string error;
    const auto status = reader.read(document, VyxDataFileReader::ModelRootType::Project, error);
    ASSERT_EQ(status.word(), 0u) << error;
    const auto project = reader.getProject("loops");
    ASSERT_NE(project, nullptr);
    const VyxBasePtr page = project->find("page0");
    ASSERT_NE(page, nullptr);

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
        // Only the looping main pattern may sound, so the seam is heard alone.
        if (pattern->getPatternType() == VyxPattern::Layer) render->setVolume(0.0f, 0);
    }
    ASSERT_NE(main, nullptr);
    const VyxLoop loop = main->getLoopRender().getLoop();
    ASSERT_TRUE(loop.enabled);
    ASSERT_GT(loop.xfade, 0);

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
        // The worker renders ahead: once the block after this one is rendered, this one
        // is in the ring.
        const uint64_t needed = (block + 2) * kDeviceBlock;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (top.getSampleTime() < needed && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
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

    for (const auto& line : capture.messages())
        EXPECT_EQ(line.find("No samples left"), std::string::npos) << line;
    ASSERT_NE(mainStart, kVyxRenderUndefined);
    ASSERT_EQ(main->getStartData().contentOffset, 0u) << "enters at the loop begin";

    // The content position of absolute sample t is t - mainStart; seams follow every
    // loop length after the first pass.
    const uint64_t length = loop.end - loop.begin;
    auto jump = [&](uint64_t t) { return std::fabs(left[t] - left[t - 1]); };
    float seamJump = 0.0f;
    float insideJump = 0.0f;
    int seams = 0;
    for (uint64_t seam = mainStart + loop.end; seam + length < kFrames; seam += length, ++seams) {
        for (uint64_t t = seam - 64; t < seam + static_cast<uint64_t>(loop.xfade) + 64; ++t)
            seamJump = std::max(seamJump, jump(t));
        for (uint64_t t = seam + 4800; t < seam + length - 4800; ++t) insideJump = std::max(insideJump, jump(t));
    }
    EXPECT_GE(seams, 50);
    EXPECT_GT(insideJump, 0.001f) << "the clip sounds";
    EXPECT_LE(seamJump, insideJump) << "seam " << seamJump << " inside " << insideJump;

    control.install(false, nullptr, playback.get());
    playback->deInit();
}

}  // namespace
}  // namespace Vyx::Cre
