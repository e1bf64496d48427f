#pragma once

// Installs or uninstalls the active parameters of every node of a playback tree,
// parents before children: installing builds each node's parameters and registers
// them at the stack's parameter manager; uninstalling unregisters what a node holds.
// Runs on the control thread that changes the stack's tree.

#include "control/vyx_playback_iterator.h"

namespace Vyx::Cre {

class VyxParameterMananager;
class VyxPlaybackBuilder;

class VyxPlaybackInstaller : public VyxPlaybackIterator {
public:
    VyxPlaybackInstaller(bool install, VyxParameterMananager& parameters, const VyxPlaybackBuilder& builder)
        : VyxPlaybackIterator(true), m_install(install), m_parameters(parameters), m_builder(builder) {}

    void execute(VyxPlaybackI* node) override;

private:
    bool m_install;
    VyxParameterMananager& m_parameters;
    const VyxPlaybackBuilder& m_builder;
};

}  // namespace Vyx::Cre
