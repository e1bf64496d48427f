/*
 * Builds and registers the parameters of a node, or unregisters those it holds, once for each node
 * the inherited walk hands to execute().
 */
#include "control/vyx_playback_installer.h"

#include "control/vyx_playback_builder.h"
#include "parameters/vyx_parameter_manager.h"

namespace Vyx::Cre {

void VyxPlaybackInstaller::execute(VyxPlaybackI* node) {
    if (m_install) {
        auto parameters = m_builder.buildParameters(node);
        // A node without parameters is left untouched and unregistered.
        if (!parameters || parameters->empty()) return;
        node->setParameters(parameters);
        m_parameters.registerParameter(node, node->getModel(), parameters);
        return;
    }
    auto parameters = node->getParameters();
    if (parameters && !parameters->empty()) m_parameters.unRegisterParameter(node, parameters);
}

}  // namespace Vyx::Cre
