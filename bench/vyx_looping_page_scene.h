#pragma once

// The page the render benchmarks play: one module with a main pattern and layers,
// each looping its clip of the fake source with a cross-fade through a filter. Loops
// have different lengths, so the seams fall in different blocks. Clips read the fake
// source, so decoding is left out.
//
// The tree is installed and removed by commands under the render lock, so the scene
// may be built while a render worker is already rendering.

#include <memory>
#include <string>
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
#include "render/vyx_render_processor.h"
#include "render/vyx_render_processor_root.h"
#include "render/vyx_top_render.h"

namespace Vyx::Cre {

class VyxLoopingPageScene {
public:
    static constexpr int kFilterPlugin = 62;

    VyxLoopingPageScene(VyxTopRender* top, int voices) : m_top(top) {
        m_control = std::make_unique<VyxPlaybackRenderControl>(top, true);
        m_pageModel = std::make_shared<VyxPage>();
        m_pageModel->setId("page");
        auto moduleModel = std::make_shared<VyxModule>();
        moduleModel->setId("module");
        add(m_pageModel, moduleModel);
        m_page = std::make_unique<VyxPlaybackRenderElement>(m_pageModel);
        m_module = std::make_unique<VyxPlaybackRenderElement>(moduleModel);
        m_page->add(m_module.get());
        m_page->getConnection()->connect(m_module->getConnection());
        for (int i = 0; i < voices; ++i) {
            auto model = std::make_shared<VyxPattern>();
            model->setId("p" + std::to_string(i));
            model->setPatternType(i == 0 ? VyxPattern::Main : VyxPattern::Layer);
            model->setLoop(VyxLoop(true, 0, 48000 + 997 * static_cast<uint64_t>(i), 480, 0));
            add(moduleModel, model);
            auto node = std::make_unique<VyxPlaybackRenderPattern>(
                model, new VyxAudioClip(new VyxSourceReaderFake(200000), 1024));
            auto definitions = std::make_shared<VyxPlugins>();
            definitions->add(std::make_shared<VyxPlugin>("filter", kFilterPlugin));
            node->setPlugins(VyxPluginsBuilder::build(definitions));
            m_module->add(node.get());
            m_module->getConnection()->connect(node->getConnection());
            if (i > 0) m_module->addLayer(node.get());
            m_patterns.push_back(std::move(node));
        }
        m_page->init();
        m_module->init();
        for (auto& node : m_patterns) node->init();
        run([this] {
            m_control->install(true, nullptr, m_page.get());
            m_control->select(m_page.get(), true, VyxTransition::instant(0));
        });
    }

    ~VyxLoopingPageScene() {
        run([this] { m_control->install(false, nullptr, m_page.get()); });
        for (auto& node : m_patterns) node->deInit();
        m_module->deInit();
        m_page->deInit();
        m_control.reset();
        m_pageModel->destroy();
    }

    VyxLoopingPageScene(const VyxLoopingPageScene&) = delete;
    VyxLoopingPageScene& operator=(const VyxLoopingPageScene&) = delete;

private:
    template <typename F>
    void run(F function) {
        struct Command : VyxRenderProcessorCommand {
            explicit Command(F& f) : f(f) {}
            void execute() override { f(); }
            F& f;
        } command(function);
        m_top->getProcessorRoot()->execute(command);
    }

    VyxTopRender* m_top;
    std::unique_ptr<VyxPlaybackRenderControl> m_control;
    std::shared_ptr<VyxPage> m_pageModel;
    std::unique_ptr<VyxPlaybackRenderElement> m_page;
    std::unique_ptr<VyxPlaybackRenderElement> m_module;
    std::vector<std::unique_ptr<VyxPlaybackRenderPattern>> m_patterns;
};

}  // namespace Vyx::Cre
