#pragma once

// The render control of one playback stack: owns the stack's render root (which
// feeds the top render), its master sequencer and a priority processor that updates
// every installed render node once per block; installs and removes render nodes,
// forwards selections to the sequencer responsible for a node, sets volumes, and
// passes the sequencers' state and selection events on to the control layer.
//
// Threads: entered only under the top render's render lock: through the proxy's
// commands from control threads, and by update() on the render thread. Construction
// and destruction run outside the lock (they register with the top render).

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "render/vyx_playback_render_control.h"
#include "render/vyx_playback_render_root.h"
#include "render/vyx_render_processor.h"
#include "render/vyx_render_sequencer_master.h"

namespace Vyx::Cre {

class VyxTopRender;

// Updates its processables in descending priority (equal priorities in install order).
class VyxPriorityProcessor : public VyxRenderProcessorableI {
public:
    explicit VyxPriorityProcessor(VyxRenderProcessorI* root);
    ~VyxPriorityProcessor() override;

    VyxPriorityProcessor(const VyxPriorityProcessor&) = delete;
    VyxPriorityProcessor& operator=(const VyxPriorityProcessor&) = delete;

    void install(int32_t priority, VyxRenderProcessorableI* processable);
    // Removes the first entry of the processable.
    void uninstall(VyxRenderProcessorableI* processable);
    void update(uint64_t sampleTime, int frames) override;

    const std::vector<std::pair<int32_t, VyxRenderProcessorableI*>>& getEntries() const { return m_entries; }

private:
    std::vector<std::pair<int32_t, VyxRenderProcessorableI*>> m_entries;
    VyxRenderProcessorI* m_root;
};

// Walks a render subtree, parent before children in pre-order mode.
class VyxPlaybackRenderIterator {
public:
    explicit VyxPlaybackRenderIterator(bool preOrder) : m_preOrder(preOrder) {}
    virtual ~VyxPlaybackRenderIterator() = default;
    void iterate(VyxPlaybackRenderI* node);
    virtual void execute(VyxPlaybackRenderI* node) = 0;

protected:
    bool m_preOrder;
    bool m_stop = false;
};

class VyxPlaybackRenderInstaller : public VyxPlaybackRenderIterator {
public:
    VyxPlaybackRenderInstaller(bool install, VyxPriorityProcessor& processor, VyxRenderSequencerMaster& master)
        : VyxPlaybackRenderIterator(true), m_install(install), m_processor(processor), m_master(master) {}
    void execute(VyxPlaybackRenderI* node) override;

private:
    bool m_install;
    VyxPriorityProcessor& m_processor;
    VyxRenderSequencerMaster& m_master;
};

class VyxPlaybackRenderControl : public VyxPlaybackRenderControlI,
                                 public VyxRenderProcessorableI,
                                 public VyxRenderSequencerI::Listener {
public:
    VyxPlaybackRenderControl(VyxTopRender* topRender, bool linked);
    ~VyxPlaybackRenderControl() override;

    VyxPlaybackRenderControl(const VyxPlaybackRenderControl&) = delete;
    VyxPlaybackRenderControl& operator=(const VyxPlaybackRenderControl&) = delete;

    void addListener(VyxPlaybackRenderI* render, VyxRenderStatusListenerI* listener) override;
    void removeListener(VyxPlaybackRenderI* render, VyxRenderStatusListenerI* listener) override;
    void install(bool install, VyxPlaybackRenderI* parent, VyxPlaybackRenderI* child) override;
    void select(VyxPlaybackRenderI* render, bool selected, const VyxTransition& transition) override;
    void reset(VyxPlaybackRenderI*) override {}
    void setVolume(VyxPlaybackRenderI* render, float volume, uint16_t fadeMs) override;
    void setVolume(VyxPlaybackRenderI* render, int layerIndex, float volume, uint16_t fadeMs) override;
    void setPan(VyxPlaybackRenderI* render, float pan, uint16_t fadeMs) override;
    void setWidth(VyxPlaybackRenderI* render, float width, uint16_t fadeMs) override;
    std::shared_ptr<VyxPlayPlugins> getPlugins() override { return nullptr; }
    std::shared_ptr<VyxBase> getModel() override { return nullptr; }
    VyxStartData getStartData() override;
    VyxStopData getStopData() override;

    void update(uint64_t sampleTime, int frames) override;

    void stateChanged(VyxRenderSequencerI* sequencer, VyxPlaybackRenderI* render, VyxRenderState state,
                      bool flag) override;
    void selectionChanged(VyxRenderSequencerI* sequencer, VyxPlaybackRenderI* render, bool selected) override;

    VyxPlaybackRenderRootV2& getRoot() { return *m_root; }
    VyxRenderSequencerMaster& getMaster() { return m_master; }
    VyxPriorityProcessor& getPriorityProcessor() { return m_priorityProcessor; }
    int getBlockSize() const { return m_blockSize; }

private:
    VyxRenderStatusListenerI* findListener(VyxPlaybackRenderI* render) const;

    double m_sampleRate = 48000.0;
    int m_blockSize = 1024;
    VyxPriorityProcessor m_priorityProcessor;
    VyxRenderSequencerMaster m_master;
    std::unique_ptr<VyxPlaybackRenderRootV2> m_root;
    VyxTopRender* m_topRender;
    std::vector<std::pair<VyxPlaybackRenderI*, VyxRenderStatusListenerI*>> m_listeners;
};

// Default records as the control layer reads them: every position undefined, the
// fade shape 0.5, the flags clear.
VyxStartData vyxUndefinedStartData();
VyxStopData vyxUndefinedStopData();

}  // namespace Vyx::Cre
