/*
 * Carries parameter values from the model to the plug-ins being rendered. A reference parameter
 * stores the raw value and hands it to its destinations; each of them applies its own converter
 * and writes the result to a render parameter found by index. Defaults enter through init(), which
 * reaches only the destinations added before it. A missing plug-in, layout or model parameter
 * leads to a skipped write or a fallback value, not to an error.
 */
#include "parameters/vyx_active_parameter.h"

#include "dsp/vyx_play_plugin.h"
#include "dsp/vyx_render_parameter_group.h"
#include "model/vyx_model.h"
#include "model/vyx_parameter.h"

namespace Vyx::Cre {

namespace {

// Follows plug-in, render object and layout, and gives up with null at the first missing link. The
// lookup is repeated for each access and nothing is cached, so callers test the result every time.
VyxRenderParameterI* findRenderParameter(const std::shared_ptr<VyxPlayPlugin>& plugin, int32_t index) {
    if (!plugin) return nullptr;
    VyxRenderI* render = plugin->getRender();
    if (render == nullptr) return nullptr;
    VyxRenderParameterGroupI* layout = render->getParameterLayout();
    if (layout == nullptr) return nullptr;
    return layout->findById(index);
}

}  // namespace

// Patterns carry a parameter container too, but they fall into the default case and yield null
// here.
std::shared_ptr<VyxParameters> getParameters(const std::shared_ptr<VyxBase>& object) {
    if (!object) return nullptr;
    switch (object->getType()) {
        case VyxBase::Type::Project:
        case VyxBase::Type::Page:
        case VyxBase::Type::Module:
            // VyxBase and VyxParameterContainer are separate bases of the same object, so only a
            // dynamic cast can cross from one to the other. The list it returns may itself be
            // null.
            if (auto* container = dynamic_cast<VyxParameterContainer*>(object.get())) return container->getParameters();
            return nullptr;
        default: return nullptr;
    }
}

// ---- destination ----

VyxActiveDestinationPluginParameter::VyxActiveDestinationPluginParameter(
    std::shared_ptr<VyxParameterDestination> destination, std::shared_ptr<VyxPlayPlugin> plugin,
    int32_t pluginParameterIndex)
    : m_destination(std::move(destination)),
      m_plugin(std::move(plugin)),
      m_pluginParameterIndex(pluginParameterIndex) {}

void VyxActiveDestinationPluginParameter::setValue(float value) {
    if (!m_plugin) return;
    // Only the local copy is converted, so the owning parameter keeps the raw value: with an
    // inverter, 0.25 is held there and 0.75 is written to the plug-in.
    if (m_destination && m_destination->getConverter()) value = m_destination->getConverter()->convert(value);
    if (VyxRenderParameterI* parameter = findRenderParameter(m_plugin, m_pluginParameterIndex))
        parameter->setNormalized(value);
}

std::string VyxActiveDestinationPluginParameter::getValueStr() const {
    VyxRenderParameterI* parameter = findRenderParameter(m_plugin, m_pluginParameterIndex);
    if (parameter == nullptr) return {};
    // The text comes from the render parameter's own current value, not from the number last
    // passed to setValue().
    return parameter->valueToString(parameter->getValue(), 0) + parameter->getSuffix();
}

std::string VyxActiveDestinationPluginParameter::toString() const {
    std::string text = "VyxActiveDestinationPluginParameter:{";
    if (m_plugin) {
        const auto& definition = m_plugin->getDefinition();
        text += "Plugin:{Id:";
        if (definition) text += definition->getId();
        text += "Plugin Parameter Id:" + std::to_string(m_pluginParameterIndex) + "}";
    } else {
        text += "null";
    }
    return text + "}";
}

// 0 stands for a missing model destination; it cannot be confused with a real type, as
// PluginParameter is 1.
int32_t VyxActiveDestinationPluginParameter::getType() const {
    return m_destination ? static_cast<int32_t>(m_destination->getType()) : 0;
}

// ---- value parameter ----

VyxActiveValueParameter::VyxActiveValueParameter(std::shared_ptr<VyxOwner> owner,
                                                 std::shared_ptr<VyxValueParameter> parameter, float value)
    : m_owner(std::move(owner)), m_parameter(std::move(parameter)), m_value(value) {}

std::string VyxActiveValueParameter::getId() const { return m_parameter ? m_parameter->getId() : std::string(); }

bool VyxActiveValueParameter::isPublic() const { return m_parameter && m_parameter->isPublic(); }

// A model parameter without a declared default gives the marker -1 here; 0 appears only when there
// is no model parameter.
float VyxActiveValueParameter::getDefaultValue() const { return m_parameter ? m_parameter->getDefault() : 0.0f; }

// Without a declared default the value given to the constructor stays, unlike in a reference
// parameter, whose value becomes -1.
void VyxActiveValueParameter::init() {
    if (m_parameter && m_parameter->existsDefault()) setValue(m_parameter->getDefault());
}

std::string VyxActiveValueParameter::toString() const {
    std::string text = "VyxActiveValueParameter:{id:" + getId();
    if (m_owner) {
        // The owner may have no model, in which case the text leaves the owner out.
        if (auto model = m_owner->getModel()) text += ", owner:" + model->getId();
    }
    text += ", Value:" + std::to_string(getValue());
    text += ", Default Value:" + std::to_string(getDefaultValue());
    return text + "}";
}

std::string VyxActiveValueParameter::getValueStr() const { return std::to_string(getValue()); }

// ---- reference parameter ----

VyxActiveRefParameter::VyxActiveRefParameter(std::shared_ptr<VyxOwner> owner,
                                             std::shared_ptr<VyxReferenceParameter> parameter, float value)
    : m_owner(std::move(owner)), m_parameter(std::move(parameter)), m_value(value) {}

std::string VyxActiveRefParameter::getId() const { return m_parameter ? m_parameter->getId() : std::string(); }

bool VyxActiveRefParameter::isPublic() const { return m_parameter && m_parameter->isPublic(); }

float VyxActiveRefParameter::getDefaultValue() const { return m_parameter ? m_parameter->getDefault() : 0.0f; }

void VyxActiveRefParameter::setValue(float value) {
    // The value is stored before the destinations are written, so getValue() on this thread
    // already returns the new number during the loop. Relaxed order promises other threads only an
    // untorn value, not that the plug-in parameters have changed along with it.
    m_value.store(value, std::memory_order_relaxed);
    for (const auto& destination : m_destinations) destination->setValue(value);
}

void VyxActiveRefParameter::init() {
    if (!m_parameter) return;
    // Without a declared default the value becomes the model's "no default" marker
    // and the plug-in parameters keep their own values.
    m_value.store(m_parameter->getDefault(), std::memory_order_relaxed);
    if (m_destinations.empty() || !m_parameter->existsDefault()) return;
    const float value = m_parameter->getDefault();
    // The destinations are called directly because the value is already stored above; their
    // converters apply to a default just as they do to a later value.
    for (const auto& destination : m_destinations) destination->setValue(value);
}

std::string VyxActiveRefParameter::toString() const {
    std::string text = "VyxActiveRefParameter:{";
    text += m_parameter ? m_parameter->toString() : std::string("null");
    text += ", Destinations:" + std::to_string(m_destinations.size());
    return text + "}";
}

// A value of 0.5 without destinations reads "0.500000->empty". A destination whose render
// parameter is not found adds just a space.
std::string VyxActiveRefParameter::getValueStr() const {
    std::string text = std::to_string(getValue()) + "->";
    if (m_destinations.empty()) return text + "empty";
    for (const auto& destination : m_destinations) text += destination->getValueStr() + " ";
    return text;
}

// Dropping null here is what lets the loops above call each destination unchecked. A new
// destination receives nothing until the next setValue() or init(), and the list has no lock, so
// it must be filled before other threads use the parameter.
void VyxActiveRefParameter::addDestination(std::unique_ptr<VyxActiveDestination> destination) {
    if (destination) m_destinations.push_back(std::move(destination));
}

}  // namespace Vyx::Cre
