#pragma once

// Depth-first walks over a control-side playback tree. Children are visited in the
// order they were added. Threads: as the tree itself (vyx_playback.h).

#include <cstddef>

#include "render/vyx_playback.h"

namespace Vyx::Cre {

class VyxPlaybackIterator {
public:
    // Pre-order visits a node before its children, post-order after them.
    explicit VyxPlaybackIterator(bool preOrder = true) : m_preOrder(preOrder) {}
    virtual ~VyxPlaybackIterator() = default;

    void iterate(VyxPlaybackI* node);
    // May set m_stop to end the walk.
    virtual void execute(VyxPlaybackI* node) = 0;

    VyxPlaybackI* getStart() const { return m_start; }
    bool isStopped() const { return m_stop; }

protected:
    VyxPlaybackI* m_start = nullptr;
    bool m_preOrder;
    bool m_stop = false;
};

// The largest number of layers any render node of a subtree carries.
class VyxPlaybackLayerCount : public VyxPlaybackIterator {
public:
    VyxPlaybackLayerCount() : VyxPlaybackIterator(true) {}
    void execute(VyxPlaybackI* node) override;
    size_t getCount() const { return m_count; }

private:
    size_t m_count = 0;
};

}  // namespace Vyx::Cre
