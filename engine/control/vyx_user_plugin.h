#pragma once

// A play plug-in (the master chain's limiter, clipper and dither) and its parameters
// as the engine's clients see them: the objects behind the plug-in and plug-in
// parameter handles of the programming interface.
//
// Threads: control threads only. A wrapper keeps its plug-in alive; the parameter
// wrappers keep no share of it and are valid while a plug-in wrapper or the plug-in
// lives. Values are written straight into the render parameters, which the render
// side reads without a lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vyx::Cre {

class VyxPlayPlugin;
class VyxRenderParameterI;

class VyxUserPluginParameterImpl {
public:
    explicit VyxUserPluginParameterImpl(VyxRenderParameterI& parameter) : m_parameter(parameter) {}

    std::string getName() const;
    int32_t getIndex() const;
    void setValue(float value);
    float getValue() const;
    float getDefaultValue() const;
    float getMin() const;
    float getMax() const;
    float getInterval() const;
    float getValueForText(const std::string& text) const;
    std::string getText(float value, int32_t maximumLength) const;
    std::string getUnitSufix() const;
    float convertTo0to1(float value) const;
    float convertFrom0to1(float proportion) const;

private:
    VyxRenderParameterI& m_parameter;
};

class VyxUserPluginImpl {
public:
    explicit VyxUserPluginImpl(std::shared_ptr<VyxPlayPlugin> plugin);

    std::string getName() const;
    int32_t countParameters() const { return static_cast<int32_t>(m_parameters.size()); }
    // None for an index outside 0..count-1.
    std::shared_ptr<VyxUserPluginParameterImpl> getParameter(int32_t index) const;

private:
    std::shared_ptr<VyxPlayPlugin> m_plugin;
    std::vector<std::shared_ptr<VyxUserPluginParameterImpl>> m_parameters;
};

}  // namespace Vyx::Cre
