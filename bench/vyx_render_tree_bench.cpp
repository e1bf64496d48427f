// What the render tree costs per block: one page whose module plays a main pattern
// and 31 layer patterns at once, each looping its clip with a cross-fade and running
// a filter, summed and sent through the top render's master chain. Clips read the
// fake source, so decoding is left out. The realtime_factor counter is seconds of
// audio rendered per second of CPU time.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "audio/vyx_audio_clip.h"
#include "audio/vyx_source_reader_fake.h"
#include "dsp/vyx_play_plugin.h"
#include "dsp/vyx_plugins_builder.h"
#include "model/vyx_model.h"
#include "model/vyx_plugin.h"
#include "render/vyx_playback_render_element.h"
#include "render/vyx_playback_render_pattern.h"
#include "render/vyx_render_control.h"
#include "render/vyx_top_render.h"

using namespace Vyx::Cre;

namespace {

constexpr int kPatterns = 32;
constexpr int kFilterPlugin = 62;

std::shared_ptr<VyxPlayPlugins> filter() {
    auto definitions = std::make_shared<VyxPlugins>();
    definitions->add(std::make_shared<VyxPlugin>("filter", kFilterPlugin));
    return VyxPluginsBuilder::build(definitions);
}

void renderPageOf32LoopingPatterns(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    VyxTopRender top(2, VyxThread::Normal);
    top.init();
    top.prepareToPlay(block, 48000.0);
    auto control = std::make_unique<VyxPlaybackRenderControl>(&top, true);

    auto pageModel = std::make_shared<VyxPage>();
    pageModel->setId("page");
    auto moduleModel = std::make_shared<VyxModule>();
    moduleModel->setId("module");
    add(pageModel, moduleModel);
    auto page = std::make_unique<VyxPlaybackRenderElement>(pageModel);
    auto module = std::make_unique<VyxPlaybackRenderElement>(moduleModel);
    page->add(module.get());
    page->getConnection()->connect(module->getConnection());

    std::vector<std::unique_ptr<VyxPlaybackRenderPattern>> patterns;
    for (int i = 0; i < kPatterns; ++i) {
        auto model = std::make_shared<VyxPattern>();
        model->setId("p" + std::to_string(i));
        model->setPatternType(i == 0 ? VyxPattern::Main : VyxPattern::Layer);
        // Loops of different lengths, so the seams fall in different blocks.
        model->setLoop(VyxLoop(true, 0, 48000 + 997 * static_cast<uint64_t>(i), 480, 0));
        add(moduleModel, model);
        auto node =
            std::make_unique<VyxPlaybackRenderPattern>(model, new VyxAudioClip(new VyxSourceReaderFake(200000), 1024));
        node->setPlugins(filter());
        module->add(node.get());
        module->getConnection()->connect(node->getConnection());
        if (i > 0) module->addLayer(node.get());
        patterns.push_back(std::move(node));
    }
    page->init();
    module->init();
    for (auto& node : patterns) node->init();
    control->install(true, nullptr, page.get());
    control->select(page.get(), true, VyxTransition::instant(0));

    VyxAudioBuffer<float> out(2, block);
    for (auto _ : state) {
        top.renderBuffer(out);
        benchmark::DoNotOptimize(out.getWritePointer(0));
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["blocks_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block / 48000.0, benchmark::Counter::kIsRate);

    control->install(false, nullptr, page.get());
    for (auto& node : patterns) node->deInit();
    module->deInit();
    page->deInit();
    pageModel->destroy();
}

}  // namespace

BENCHMARK(renderPageOf32LoopingPatterns)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond);
