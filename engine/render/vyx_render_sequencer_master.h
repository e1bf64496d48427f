#pragma once

// The sequencers of a playback stack's upper levels, held by the stack's render
// control: one for nodes of the root model, one for projects, and one for pages,
// which is linked (one page at a time, pages following each other on their sync
// points: the music stack) or unlinked (pages side by side: ambiences and sounds).
//
// Real-time contract: every operation runs on the render worker (update, node
// reports) or inside render commands under the top render's lock. The entry lists
// reserve their room up front; no lock other than the listener lists'.

#include <memory>
#include <vector>

#include "render/vyx_render_sequencer.h"

namespace Vyx::Cre {

// What the three page-level sequencers leave empty.
class VyxRenderSequencerStackBase : public VyxRenderSequencerBase, public VyxPlaybackRenderI::VyxPlayackRenderStatus {
public:
    void select(bool selected, VyxPlaybackRenderI* node, const VyxTransition& transition) override = 0;
    void select(const VyxTPItems<VyxPlaybackRenderI>&) override {}
    void init() override {}
    void deInit() override {}
    void prepare() override {}
    void start(uint64_t, const VyxStartData&) override {}
    void stop(uint64_t, const VyxStopData&) override {}
    void reset() override {}
    uint64_t getStartAbs() override { return 0; }
    uint64_t getStopAbs() override { return kVyxRenderUndefined; }
    uint64_t getSyncInAbs() override { return 0; }
    uint64_t getSyncInLength(bool) override { return 0; }
};

// Any number of nodes play side by side; a selected node that ends is started again.
class VyxRenderSequencerUnLinked : public VyxRenderSequencerStackBase {
public:
    struct Entry {
        VyxPlaybackRenderI* node = nullptr;
        VyxTransition transition{};
        bool selected = false;
        bool running = false;
        bool dirty = false;
    };

    VyxRenderSequencerUnLinked();

    void install(VyxPlaybackRenderI* node, bool on) override;
    void select(bool selected, VyxPlaybackRenderI* node, const VyxTransition& transition) override;
    void update(uint64_t now) override;
    uint64_t getSyncOutAbs() override { return 0; }
    void renderStateChanged(VyxPlaybackRenderI* node, uint64_t now, VyxRenderState state) override;

    const std::vector<Entry>& getEntries() const { return m_entries; }
    bool isPending() const { return m_pending; }

protected:
    virtual void startEntry(uint64_t now, Entry& entry);
    virtual void stopEntryInstant(uint64_t now, Entry& entry, uint64_t fade);
    // Whether the listeners hear that a node stopped.
    virtual bool reportsStop(VyxPlaybackRenderI* node) const;
    virtual bool preparesOnSelect() const { return false; }
    virtual bool preparesOnStart() const { return true; }
    Entry* findEntry(VyxPlaybackRenderI* node);

    std::vector<Entry> m_entries;
    bool m_pending = false;
};

// A selection that retriggers is a one-shot (a sound): it leaves at its first
// out-region, as an intro does, and once it has ended it is no longer selected, so it
// is reported stopped once and not started again. Without that stop a pattern that
// does not loop would play silence for ever and its playback would never end.
class VyxRenderSequencerUnLinkedV2 : public VyxRenderSequencerUnLinked {
public:
    uint64_t getSyncOutAbs() override { return kVyxRenderUndefined; }
    void renderStateChanged(VyxPlaybackRenderI* node, uint64_t now, VyxRenderState state) override;

protected:
    void startEntry(uint64_t now, Entry& entry) override;
    void stopEntryInstant(uint64_t now, Entry& entry, uint64_t fade) override;
    bool reportsStop(VyxPlaybackRenderI*) const override { return true; }
    bool preparesOnSelect() const override { return true; }
    bool preparesOnStart() const override { return false; }
};

// One page plays at a time; a new selection follows the current page at its next
// out-region (adaptive) or cross-fades with it (instant).
class VyxRenderSequencerLinked : public VyxRenderSequencerStackBase {
public:
    class VyxLinkedSelections {
    public:
        struct Selection {
            VyxPlaybackRenderI* node = nullptr;
            VyxTransition transition{};
            bool selected = false;
        };

        VyxLinkedSelections() { m_items.reserve(64); }
        void select(bool selected, VyxPlaybackRenderI* node, const VyxTransition& transition);
        Selection* find(VyxPlaybackRenderI* node);
        void remove(VyxPlaybackRenderI* node);
        const std::vector<Selection>& items() const { return m_items; }
        bool empty() const { return m_items.empty(); }
        const Selection& newest() const { return m_items.back(); }

    private:
        std::vector<Selection> m_items;
    };

    void install(VyxPlaybackRenderI* node, bool on) override;
    void select(bool selected, VyxPlaybackRenderI* node, const VyxTransition& transition) override;
    void update(uint64_t now) override;
    uint64_t getSyncOutAbs() override { return kVyxRenderUndefined; }
    void renderStateChanged(VyxPlaybackRenderI* node, uint64_t now, VyxRenderState state) override;
    virtual void onRequest() {}

    const VyxTPItems<VyxPlaybackRenderI>& getActive() const { return m_active; }
    const VyxLinkedSelections& getSelections() const { return m_selections; }
    VyxPlaybackRenderI* getTarget() const { return m_target; }

    void stopAllInstantExecpt(uint64_t now, uint64_t fade, float shape, VyxPlaybackRenderI* kept);

private:
    void startAdaptive(uint64_t now, VyxPlaybackRenderI* node, const VyxTransition& transition);
    void dropScheduled(uint64_t now);

    VyxTPItems<VyxPlaybackRenderI> m_active;
    VyxPlaybackRenderI* m_target = nullptr;
    VyxLinkedSelections m_selections;
    bool m_pending = false;
};

class VyxRenderSequencerMaster {
public:
    explicit VyxRenderSequencerMaster(bool linked);
    virtual ~VyxRenderSequencerMaster();

    VyxRenderSequencerMaster(const VyxRenderSequencerMaster&) = delete;
    VyxRenderSequencerMaster& operator=(const VyxRenderSequencerMaster&) = delete;

    virtual void install(VyxPlaybackRenderI* node, bool on);
    virtual void select(bool selected, VyxPlaybackRenderI* node, const VyxTransition& transition);

    // The sequencer responsible for the node's level (or its parent's); none for
    // modules and patterns, whose elements sequence them.
    VyxRenderSequencerI* findSequencer(VyxPlaybackRenderI* node, bool parent = false) const;
    VyxRenderSequencerI* getSequencer(int index) const { return m_sequencers[static_cast<size_t>(index)].get(); }
    static constexpr int kSequencerCount = 3;

private:
    std::unique_ptr<VyxRenderSequencerI> m_sequencers[kSequencerCount];
};

}  // namespace Vyx::Cre
