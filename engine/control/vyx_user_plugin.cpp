/*
 * Wraps a play plug-in and its render parameters for clients. The plug-in wrapper collects the
 * parameters once, when it is built, and later calls pick from that fixed list. The parameter
 * wrappers store no values of their own: each call goes to the render parameter or its range.
 */
#include "control/vyx_user_plugin.h"

#include "dsp/vyx_play_plugin.h"
#include "dsp/vyx_render_parameter.h"
#include "dsp/vyx_render_parameter_group.h"

namespace Vyx::Cre {

std::string VyxUserPluginParameterImpl::getName() const { return m_parameter.getName(); }
// This is the render parameter's id, which need not be its position in the plug-in's list.
int32_t VyxUserPluginParameterImpl::getIndex() const { return m_parameter.getId(); }
// Passed on as it is; this wrapper does no clamping to getMin and getMax.
void VyxUserPluginParameterImpl::setValue(float value) { m_parameter.setValue(value); }
float VyxUserPluginParameterImpl::getValue() const { return m_parameter.getValue(); }
float VyxUserPluginParameterImpl::getDefaultValue() const { return m_parameter.getDefault(); }
float VyxUserPluginParameterImpl::getMin() const { return m_parameter.getNormalisableRange().minimum; }
float VyxUserPluginParameterImpl::getMax() const { return m_parameter.getNormalisableRange().maximum; }
float VyxUserPluginParameterImpl::getInterval() const { return m_parameter.getNormalisableRange().interval; }
// Converts only; the parameter's current value is not set.
float VyxUserPluginParameterImpl::getValueForText(const std::string& text) const {
    return m_parameter.stringToValue(text);
}
std::string VyxUserPluginParameterImpl::getText(float value, int32_t maximumLength) const {
    return m_parameter.valueToString(value, maximumLength);
}
std::string VyxUserPluginParameterImpl::getUnitSufix() const { return m_parameter.getSuffix(); }
float VyxUserPluginParameterImpl::convertTo0to1(float value) const {
    return m_parameter.getNormalisableRange().convertTo0to1(value);
}
float VyxUserPluginParameterImpl::convertFrom0to1(float proportion) const {
    return m_parameter.getNormalisableRange().convertFrom0to1(proportion);
}

// A missing plug-in, render or layout leaves a wrapper with no parameters. The body uses m_plugin
// because the argument has been moved from.
VyxUserPluginImpl::VyxUserPluginImpl(std::shared_ptr<VyxPlayPlugin> plugin) : m_plugin(std::move(plugin)) {
    VyxRenderI* render = m_plugin ? m_plugin->getRender() : nullptr;
    VyxRenderParameterGroupI* layout = render != nullptr ? render->getParameterLayout() : nullptr;
    if (layout == nullptr) return;
    for (int32_t index = 0; index < layout->count(); ++index) {
        // Ids without a parameter are skipped and later ones move up: if 0 and 2 exist out of
        // three, position 1 holds id 2.
        if (VyxRenderParameterI* parameter = layout->findById(index))
            m_parameters.push_back(std::make_shared<VyxUserPluginParameterImpl>(*parameter));
    }
}

std::string VyxUserPluginImpl::getName() const {
    return m_plugin && m_plugin->getDefinition() ? m_plugin->getDefinition()->getId() : std::string();
}

std::shared_ptr<VyxUserPluginParameterImpl> VyxUserPluginImpl::getParameter(int32_t index) const {
    // Tested before the cast, as a negative index would become a huge size_t.
    if (index < 0 || index >= countParameters()) return nullptr;
    return m_parameters[static_cast<size_t>(index)];
}

}  // namespace Vyx::Cre
