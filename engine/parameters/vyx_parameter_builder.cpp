/*
 * Turns a model's declared parameters into active ones bound to a playback node. build asks the
 * owner for the declarations and passes each to createActiveParameter, which for a reference
 * parameter calls createDestination for its declared destinations. That step resolves the
 * destination's plug-in path to a definition in the owner's model, then has the owner search the
 * node's tree for the playing instance of that definition, so the node must stay alive while this
 * runs. A null from either create method means refusal, and the caller skips that item and carries
 * on.
 */
#include "parameters/vyx_parameter_builder.h"

#include "dsp/vyx_play_plugin.h"
#include "foundation/vyx_log_defines.h"
#include "model/vyx_model.h"
#include "model/vyx_model_finder.h"
#include "model/vyx_parameter.h"
#include "render/vyx_playback.h"

namespace Vyx::Cre {

// ---- owner ----

VyxPlaybackParameterOwner::VyxPlaybackParameterOwner(VyxPlaybackI* node)
    : m_node(node), m_model(node != nullptr ? node->getModel() : nullptr) {}

std::vector<std::shared_ptr<VyxParameter>> VyxPlaybackParameterOwner::getParameters() {
    // Parameters declared on patterns never become active: only projects, pages and
    // modules hand theirs out.
    auto container = Vyx::Cre::getParameters(m_model);
    // Without a container the empty list makes build return null, so such a node gets no active
    // parameter list at all.
    if (!container) return {};
    return container->getParameters();
}

std::shared_ptr<VyxPlayPlugin> VyxPlaybackParameterOwner::findPlayPlugin(const std::shared_ptr<VyxPlugin>& definition) {
    return findPlayPluginTopDown(m_node, definition);
}

std::shared_ptr<VyxPlayPlugin> VyxPlaybackParameterOwner::findPlayPluginTopDown(
    VyxPlaybackI* node, const std::shared_ptr<VyxPlugin>& definition) {
    if (!definition || node == nullptr) return nullptr;
    // This node's own plug-ins are tried before its children, so a definition that plays both here
    // and deeper down resolves to the instance here.
    if (auto plugins = node->getPlugins()) {
        for (const auto& plugin : plugins->getPlugins())
            if (plugin && plugin->getDefinition() == definition) return plugin;
    }
    // The first hit ends the search: with matches under children 1 and 2, the one under child 1 is
    // returned even if it sits deeper.
    for (size_t i = 0; i < node->count(); ++i)
        if (auto found = findPlayPluginTopDown(node->at(i), definition)) return found;
    return nullptr;
}

// ---- builder ----

std::shared_ptr<VyxActiveParameters> VyxParameterBuilder::build(const std::shared_ptr<VyxOwner>& owner) {
    if (!owner) return nullptr;
    const auto parameters = owner->getParameters();
    if (parameters.empty()) return nullptr;
    auto result = std::make_shared<VyxActiveParameters>();
    // A null here is a refused parameter that has already been traced; leaving it out keeps null
    // entries out of the list.
    for (const auto& parameter : parameters)
        if (auto active = createActiveParameter(owner, parameter, true)) result->add(active);
    return result;
}

std::shared_ptr<VyxActiveParameter> VyxParameterBuilder::createActiveParameter(
    const std::shared_ptr<VyxOwner>& owner, const std::shared_ptr<VyxParameter>& parameter, bool createDestinations) {
    if (!parameter) {
        VYX_PARAMETERclient->traces(VyxSeverity::Error,
                                    std::string("createActiveParameters Parameter definition null!"));
        return nullptr;
    }
    switch (parameter->getType()) {
        case VyxParameter::Reference: {
            auto model = std::dynamic_pointer_cast<VyxReferenceParameter>(parameter);
            // Made before its destinations, so a reference parameter whose destinations are all
            // refused still comes back active, only with nothing attached. The cast above gives
            // null when the object's class does not match its reported type; the destination loop
            // is then skipped.
            auto active = std::make_shared<VyxActiveRefParameter>(owner, model, 0.0f);
            if (createDestinations && model) {
                for (const auto& destination : model->getDestinations()) {
                    if (auto created = createDestination(owner, destination)) {
                        active->addDestination(std::move(created));
                    } else {
                        VYX_PARAMETERclient->traces(
                            VyxSeverity::Warning,
                            "createActiveParameter destination invalid ! Parameter:" + model->toString() +
                                " Destination:" + (destination ? destination->toString() : std::string("null")));
                    }
                }
            }
            return active;
        }
        // Value parameters get no destinations, so createDestinations plays no part in this case.
        case VyxParameter::Value:
            return std::make_shared<VyxActiveValueParameter>(
                owner, std::dynamic_pointer_cast<VyxValueParameter>(parameter), 0.0f);
        default:
            VYX_PARAMETERclient->traces(VyxSeverity::Warning, std::string("createActiveParameter not supported type"));
            return nullptr;
    }
}

std::unique_ptr<VyxActiveDestination> VyxParameterBuilder::createDestination(
    const std::shared_ptr<VyxOwner>& owner, const std::shared_ptr<VyxParameterDestination>& destination) {
    if (!destination) {
        VYX_PARAMETERclient->traces(VyxSeverity::Error,
                                    std::string("createActiveParameters Parameter definition null!"));
        return nullptr;
    }
    auto pathDestination = std::dynamic_pointer_cast<VyxParameterDestinationPluginParameterPath>(destination);
    // Both the reported type and the class must fit: the plug-in path and parameter id used below
    // are read through the cast pointer, which is null for a destination of another class.
    if (destination->getType() != VyxParameterDestination::PluginParameter || !pathDestination) {
        VYX_PARAMETERclient->traces(VyxSeverity::Warning, std::string("createDestination not supported type"));
        return nullptr;
    }
    std::shared_ptr<VyxPlayPlugin> plugin;
    // Two lookups in a row: path to definition in the model, then definition to playing instance
    // in the node's tree. A null owner, an unknown path and a definition without an instance all
    // leave plugin null and share the refusal below.
    if (owner) {
        VyxModelFinder finder;
        if (auto definition = finder.findPlugin(owner->getModel(), pathDestination->getPluginPath()))
            plugin = owner->findPlayPlugin(definition);
    }
    if (!plugin) {
        VYX_PARAMETERclient->traces(VyxSeverity::Warning,
                                    "createDestination destination plugin not found " + destination->toString());
        return nullptr;
    }
    return std::make_unique<VyxActiveDestinationPluginParameter>(destination, plugin,
                                                                 pathDestination->getPluginParameterId());
}

}  // namespace Vyx::Cre
