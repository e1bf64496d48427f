#pragma once

// Turns the parameters that a playback node's model object declares into active
// parameters bound to that node. Runs on the thread that installs the playback,
// before the node joins the render tree; no locks. Every refusal is a trace on the
// parameter channel and leaves out only the one parameter or destination concerned.

#include <memory>
#include <vector>

#include "parameters/vyx_active_parameter.h"

namespace Vyx::Cre {

class VyxPlaybackI;

// The owner of one playback node's parameters. The node is not owned: it is reached
// only while the parameters are built. The model object is taken from the node when
// the owner is made, so an active parameter that outlives its node (held by a handle
// or an exposure) never reaches back into a destroyed node.
class VyxPlaybackParameterOwner : public VyxOwner {
public:
    explicit VyxPlaybackParameterOwner(VyxPlaybackI* node);

    std::shared_ptr<VyxBase> getModel() override { return m_model; }
    std::vector<std::shared_ptr<VyxParameter>> getParameters() override;
    std::shared_ptr<VyxPlayPlugin> findPlayPlugin(const std::shared_ptr<VyxPlugin>& definition) override;

    // Depth first from the node: the node's own play plug-ins, then its children's in
    // child order. Plug-ins are matched by the identity of their definition.
    static std::shared_ptr<VyxPlayPlugin> findPlayPluginTopDown(VyxPlaybackI* node,
                                                                const std::shared_ptr<VyxPlugin>& definition);

private:
    VyxPlaybackI* m_node;
    std::shared_ptr<VyxBase> m_model;
};

class VyxParameterBuilder {
public:
    // Empty when the owner's model declares no parameters; a list whose parameters
    // were all refused is returned empty but present.
    static std::shared_ptr<VyxActiveParameters> build(const std::shared_ptr<VyxOwner>& owner);
    static std::shared_ptr<VyxActiveParameter> createActiveParameter(const std::shared_ptr<VyxOwner>& owner,
                                                                     const std::shared_ptr<VyxParameter>& parameter,
                                                                     bool createDestinations);
    static std::unique_ptr<VyxActiveDestination> createDestination(
        const std::shared_ptr<VyxOwner>& owner, const std::shared_ptr<VyxParameterDestination>& destination);
};

}  // namespace Vyx::Cre
