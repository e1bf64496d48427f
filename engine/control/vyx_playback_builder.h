#pragma once

// Turns a model object and everything below it into a tree of control-side playback
// nodes, each with its render node, play plug-ins and script context; takes such
// trees apart again; builds a node's active parameters.
//
// Threads: runs on the control thread that changes the stack's tree (the player's
// caller). It allocates, reads clip headers and traces; never on the render thread.
// Every failure is an Error line on VYX_LOGIC and a none result; what was made for a
// failed node is discarded and its siblings are kept.

#include <memory>

#include "render/vyx_playback.h"

namespace Vyx::Cre {

class VyxActiveParameters;
class VyxAudioClipI;
class VyxBase;
class VyxLuaContext;
class VyxParameterMananager;
class VyxPattern;
class VyxPlaybackControlI;
class VyxRenderProcessorI;

class VyxPlaybackBuilder {
public:
    // Only the playback control is handed on, to every node the builder makes.
    VyxPlaybackBuilder(VyxParameterMananager& parameters, VyxPlaybackControlI& control, VyxRenderProcessorI* processor);
    virtual ~VyxPlaybackBuilder() = default;

    VyxPlaybackBuilder(const VyxPlaybackBuilder&) = delete;
    VyxPlaybackBuilder& operator=(const VyxPlaybackBuilder&) = delete;

    // The caller owns the tree. useReaderPool shares decoded clips through the
    // process-wide reader pool when one exists; useBankHash keys them by their place
    // in the bank file.
    VyxPlaybackI* buildPlayback(const std::shared_ptr<VyxBase>& model, bool useReaderPool, bool useBankHash) const;
    VyxPlaybackI* buildPlaybackRecursive(const std::shared_ptr<VyxBase>& model, bool useReaderPool,
                                         bool useBankHash) const;
    // One node (without children) for the model, or none.
    virtual VyxPlaybackI* createPlayback(const std::shared_ptr<VyxBase>& model, bool useReaderPool,
                                         bool useBankHash) const;
    std::shared_ptr<VyxLuaContext> createLua(VyxPlaybackI* node) const;
    // The clip a pattern's render node plays (the caller owns it), or none when no
    // reader can be made or the reader pool has no pool.
    static VyxAudioClipI* createClip(const std::shared_ptr<VyxPattern>& pattern, bool useReaderPool, bool useBankHash);

    // Takes the tree apart and deletes it; the caller's pointer is left as it was.
    void destroyPlayback(VyxPlaybackI** node) const;
    void destroyPlaybackRecursive(VyxPlaybackI* node) const;

    std::shared_ptr<VyxActiveParameters> buildParameters(VyxPlaybackI* node) const;
    void buildParameterRecursive(VyxPlaybackI* node) const;

    VyxParameterMananager& getParameterManager() const { return m_parameters; }
    VyxPlaybackControlI& getControl() const { return m_control; }
    VyxRenderProcessorI* getProcessor() const { return m_processor; }

private:
    VyxParameterMananager& m_parameters;
    VyxPlaybackControlI& m_control;
    VyxRenderProcessorI* m_processor;
};

}  // namespace Vyx::Cre
