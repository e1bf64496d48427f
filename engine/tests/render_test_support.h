#pragma once

// Builds small model trees and their render trees for the render-tree tests, with
// clips over the fake source reader (every sample's value is its content position),
// and drives blocks the way the top render does: the processor root updates the
// render nodes and sequencers, then every stack's root mix renders the block.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/vyx_audio_clip.h"
#include "audio/vyx_source_reader_fake.h"
#include "foundation/vyx_audio_buffer.h"
#include "model/vyx_model.h"
#include "render/vyx_playback_render_element.h"
#include "render/vyx_playback_render_pattern.h"
#include "render/vyx_playback_render_root.h"
#include "render/vyx_render_control.h"
#include "render/vyx_render_processor_root.h"
#include "render/vyx_top_render.h"

namespace Vyx::Cre::testing {

inline constexpr uint64_t U = kVyxRenderUndefined;

inline VyxAudioClipI* fakeClip(uint64_t frames, int channels = 2) {
    return new VyxAudioClip(new VyxSourceReaderFake(frames, channels), 1024);
}

inline VyxRegion region(uint64_t begin, uint64_t end, uint8_t group = 0, float fade = 1.0f) {
    VyxRegion r(begin, end, group);
    r.fadePercentage = fade;
    return r;
}

inline VyxAllowZone zone(uint64_t begin, uint64_t end, uint64_t length, int8_t group = 0) {
    VyxAllowZone z(begin, end);
    z.length = length;
    z.group = group;
    return z;
}

struct PatternSpec {
    std::string id;
    VyxPattern::PatternType type = VyxPattern::Main;
    VyxLoop loop{true, 0, 96000, 0, 0};
    std::vector<VyxRegion> in;
    std::vector<VyxRegion> out;
    std::vector<VyxAllowZone> zones;
    uint8_t group = 0;
    uint64_t frames = 0;  // clip length; 0: loop end + 48000
};

inline std::shared_ptr<VyxPattern> makePattern(const PatternSpec& spec) {
    auto pattern = std::make_shared<VyxPattern>();
    pattern->setId(spec.id);
    pattern->setPatternType(spec.type);
    pattern->setLoop(spec.loop);
    pattern->setGroup(spec.group);
    for (const auto& r : spec.in) pattern->getInRegions().push_back(r);
    for (const auto& r : spec.out) pattern->getOutRegions().push_back(r);
    for (const auto& z : spec.zones) pattern->getAllowZones().push_back(z);
    return pattern;
}

// A render tree that owns its nodes, wired as the control-side playbacks wire it.
class RenderTree {
public:
    ~RenderTree() {
        for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it) (*it)->deInit();
        if (m_project) m_project->destroy();
        for (auto& model : m_models) model->destroy();
    }

    VyxPlaybackRenderElement* project(const std::string& id = "project") {
        m_project = std::make_shared<VyxProject>();
        m_project->setId(id);
        return own(std::make_unique<VyxPlaybackRenderElement>(m_project));
    }

    VyxPlaybackRenderElement* page(VyxPlaybackRenderElement* parent, const std::string& id) {
        auto model = std::make_shared<VyxPage>();
        model->setId(id);
        if (parent != nullptr && m_project) add(m_project, model);
        m_models.push_back(model);
        auto* node = own(std::make_unique<VyxPlaybackRenderElement>(model));
        if (parent != nullptr) link(parent, node);
        return node;
    }

    VyxPlaybackRenderElement* module(VyxPlaybackRenderElement* page, const std::string& id) {
        auto model = std::make_shared<VyxModule>();
        model->setId(id);
        if (auto pageModel = std::static_pointer_cast<VyxPage>(page->getModel())) add(pageModel, model);
        m_models.push_back(model);
        auto* node = own(std::make_unique<VyxPlaybackRenderElement>(model));
        link(page, node);
        return node;
    }

    VyxPlaybackRenderPattern* pattern(VyxPlaybackRenderElement* module, const PatternSpec& spec) {
        auto model = makePattern(spec);
        if (module != nullptr) add(std::static_pointer_cast<VyxModule>(module->getModel()), model);
        m_models.push_back(model);
        const uint64_t frames = spec.frames != 0 ? spec.frames : spec.loop.end + 48000;
        auto* node = own(std::make_unique<VyxPlaybackRenderPattern>(model, fakeClip(frames)));
        if (module != nullptr) link(module, node);
        return node;
    }

    static void link(VyxPlaybackRenderI* parent, VyxPlaybackRenderI* child) {
        parent->add(child);
        parent->getConnection()->connect(child->getConnection());
    }

    // Parents before children, as the control-side playback tree initialises.
    void init() {
        for (auto& node : m_nodes) node->init();
    }

private:
    template <typename T>
    T* own(std::unique_ptr<T> node) {
        T* raw = node.get();
        m_nodes.push_back(std::move(node));
        return raw;
    }

    std::shared_ptr<VyxProject> m_project;
    std::vector<std::shared_ptr<VyxBase>> m_models;
    std::vector<std::unique_ptr<VyxPlaybackRenderI>> m_nodes;
};

// A render node whose answers the test sets: it records every start and stop request
// and takes simple positions from them, so sequencer rules can be checked alone.
class FakeRenderNode : public VyxPlaybackRenderRootV2 {
public:
    explicit FakeRenderNode(std::shared_ptr<VyxBase> model)
        : VyxPlaybackRenderRootV2(nullptr), m_model(std::move(model)) {}

    std::shared_ptr<VyxBase> getModel() override { return m_model; }
    void start(uint64_t now, const VyxStartData& request) override {
        starts.push_back(request);
        if (request.instant) {
            startAbs = request.startAbs == U ? now : request.startAbs;
        } else if (request.syncInAbs != U) {
            startAbs = request.syncInAbs - syncInLength;
            syncInAbs = request.syncInAbs;
        } else if (request.startAbs != U && request.startAbs == startAbs) {
            // a repeated start keeps the positions
        } else {
            startAbs = request.startAbs == U ? now : std::max(request.startAbs, now);
            syncInAbs = startAbs + syncInLength;
        }
        stopAbs = U;
    }
    void stop(uint64_t, const VyxStopData& request) override {
        stops.push_back(request);
        if (request.stopAbs == U) {
            stopAbs = nextStop;
            syncOutAbs = nextSyncOut;
        } else {
            stopAbs = request.stopAbs;
            syncOutAbs = request.stopAbs - std::min(request.stopAbs, request.fadeOutLength);
        }
    }
    void prepare() override { ++prepares; }
    void reset() override {
        ++resets;
        setReset();
    }
    void setReset() override {
        startAbs = U;
        stopAbs = U;
    }
    uint64_t getStartAbs() override { return startAbs; }
    uint64_t getStopAbs() override { return stopAbs; }
    uint64_t getSyncInAbs() override { return syncInAbs; }
    uint64_t getSyncOutAbs() override { return syncOutAbs; }
    uint64_t getSyncInLength(bool fast) override { return fast ? 0 : syncInLength; }

    std::vector<VyxStartData> starts;
    std::vector<VyxStopData> stops;
    int prepares = 0;
    int resets = 0;
    uint64_t startAbs = U;
    uint64_t stopAbs = U;
    uint64_t syncInAbs = U;
    uint64_t syncOutAbs = U;
    uint64_t syncInLength = 0;
    // Where an adaptive stop leaves and where its sync-out lies.
    uint64_t nextStop = U;
    uint64_t nextSyncOut = U;

private:
    std::shared_ptr<VyxBase> m_model;
};

// One playback stack on a top render, stepped block by block by hand.
class StackHarness {
public:
    explicit StackHarness(bool linked, int block = 480) : m_top(2, VyxThread::Normal), m_block(block) {
        m_top.init();
        m_control = std::make_unique<VyxPlaybackRenderControl>(&m_top, linked);
        m_buffer.init(2, block);
    }

    VyxPlaybackRenderControl& control() { return *m_control; }
    uint64_t now() const { return m_now; }
    int block() const { return m_block; }

    // Updates the tree with the block's time, then renders the block.
    const VyxAudioBuffer<float>& step() {
        m_buffer.clear();
        m_top.getProcessorRoot()->process(m_buffer, m_now);
        m_control->getRoot().getMix().process(m_buffer, m_now, m_block);
        m_now += static_cast<uint64_t>(m_block);
        return m_buffer;
    }

    // Steps until `until` (absolute sample), keeping channel 0 of everything rendered.
    void runUntil(uint64_t until) {
        while (m_now < until) {
            const auto& out = step();
            const float* left = out.getReadPointer(0);
            m_left.insert(m_left.end(), left, left + m_block);
        }
    }

    // Channel 0 at absolute sample t, as far as it was kept.
    float at(uint64_t t) const { return m_left.at(static_cast<size_t>(t - m_keptFrom)); }
    void keepFromNow() {
        m_left.clear();
        m_keptFrom = m_now;
    }
    const std::vector<float>& left() const { return m_left; }

private:
    VyxTopRender m_top;
    std::unique_ptr<VyxPlaybackRenderControl> m_control;
    VyxAudioBuffer<float> m_buffer;
    int m_block;
    uint64_t m_now = 0;
    uint64_t m_keptFrom = 0;
    std::vector<float> m_left;
};

}  // namespace Vyx::Cre::testing
