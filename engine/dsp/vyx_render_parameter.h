#pragma once

// Effect parameters: a numeric id, a display name, a unit suffix, a current value in
// the parameter's own units, a default, a normalised 0..1 form and text conversions.
//
// Threads: the render thread reads the current value with getValue() (one atomic
// load, no lock, no allocation). Other threads write it with setValue() or
// setNormalized(), which exchange the value atomically and then notify the listeners
// under the parameter's critical section, on the writing thread; notifications of
// one parameter therefore never overlap. Listeners are not owned. Never call a
// setter from the render thread: it takes the listener section.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "dsp/vyx_normalisable_range.h"
#include "foundation/vyx_listener_list.h"
#include "foundation/vyx_string_array.h"

namespace Vyx::Cre {

class VyxRenderParameterI {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void parameterChanged(VyxRenderParameterI* parameter, float value) = 0;
    };

    virtual void addListener(Listener* listener) = 0;
    virtual void removeListener(Listener* listener) = 0;
    virtual ~VyxRenderParameterI() = default;
    virtual int32_t getId() const = 0;
    virtual std::string getName() const = 0;
    virtual int32_t getType() const = 0;
    virtual float getValue() const = 0;
    virtual void setValue(float value) = 0;
    virtual float getNormalised() const = 0;
    virtual void setNormalized(float proportion) = 0;
    virtual float getDefault() const = 0;
    virtual std::string valueToString(float value, int32_t maximumLength) const = 0;
    virtual float stringToValue(const std::string& text) const = 0;
    virtual std::string getSuffix() const = 0;
    virtual VyxNormalisableRange<float> getNormalisableRange() const = 0;
};

using VyxValueToTextFunction = std::function<std::string(float value, int32_t maximumLength)>;
using VyxTextToValueFunction = std::function<float(const std::string& text)>;

// Shared display conversions: fixed notation with two decimals, cut to the maximum
// length when it is positive; and the text's leading decimal number (0 when none).
std::string valueToString(float value, int32_t maximumLength);
float stringToValue(const std::string& text);

class VyxRenderParameter : public VyxRenderParameterI {
public:
    VyxRenderParameter(int32_t id, std::string name, std::string suffix, VyxValueToTextFunction valueToText,
                       VyxTextToValueFunction textToValue);
    VyxRenderParameter(const VyxRenderParameter&) = delete;
    VyxRenderParameter& operator=(const VyxRenderParameter&) = delete;

    void addListener(Listener* listener) override { m_listeners.add(listener); }
    void removeListener(Listener* listener) override { m_listeners.remove(listener); }
    int32_t getId() const override { return m_id; }
    std::string getName() const override { return m_name; }
    int32_t getType() const override { return 1; }
    std::string valueToString(float value, int32_t maximumLength) const override;
    float stringToValue(const std::string& text) const override;
    std::string getSuffix() const override { return m_suffix; }

protected:
    void notify(float value);

private:
    VyxListenerList<Listener> m_listeners;
    int32_t m_id;
    std::string m_name;
    std::string m_suffix;
    VyxValueToTextFunction m_valueToText;
    VyxTextToValueFunction m_textToValue;
};

// A value limited to a range, with a normalised form through that range.
class VyxRenderParameterRanged : public VyxRenderParameter {
public:
    VyxRenderParameterRanged(std::string name, int32_t id, float minimum, float maximum, float defaultValue,
                             std::string suffix = {}, VyxValueToTextFunction valueToText = {},
                             VyxTextToValueFunction textToValue = {});
    VyxRenderParameterRanged(std::string name, int32_t id, const VyxNormalisableRange<float>& range, float defaultValue,
                             std::string suffix = {}, VyxValueToTextFunction valueToText = {},
                             VyxTextToValueFunction textToValue = {});

    float getValue() const override { return m_value.load(std::memory_order_relaxed); }
    void setValue(float value) override;
    float getNormalised() const override { return m_range.convertTo0to1(getValue()); }
    void setNormalized(float proportion) override;
    float getDefault() const override { return m_default; }
    VyxNormalisableRange<float> getNormalisableRange() const override { return m_range; }

private:
    VyxNormalisableRange<float> m_range;
    std::atomic<float> m_value;
    float m_default;
};

// One of a list of named choices; the value is the choice's index.
class VyxRenderParameterChoise : public VyxRenderParameter {
public:
    VyxRenderParameterChoise(std::string name, int32_t id, const VyxStringArray& choices, int32_t defaultIndex,
                             std::string suffix = {});

    float getValue() const override { return m_value.load(std::memory_order_relaxed); }
    void setValue(float value) override;
    float getNormalised() const override { return m_range.convertTo0to1(getValue()); }
    void setNormalized(float proportion) override;
    float getDefault() const override { return m_default; }
    VyxNormalisableRange<float> getNormalisableRange() const override { return m_range; }
    const VyxStringArray& getChoices() const { return m_choices; }

private:
    VyxStringArray m_choices;
    VyxNormalisableRange<float> m_range;
    std::atomic<float> m_value;
    float m_default;
};

// An unnamed, unlimited value whose normalised form is the value itself.
class VyxRenderParameterSimple : public VyxRenderParameter {
public:
    VyxRenderParameterSimple(int32_t id, float value);

    float getValue() const override { return m_value.load(std::memory_order_relaxed); }
    void setValue(float value) override;
    float getNormalised() const override { return getValue(); }
    void setNormalized(float proportion) override;
    float getDefault() const override { return m_default; }
    VyxNormalisableRange<float> getNormalisableRange() const override { return {0.0f, 1.0f}; }

private:
    std::atomic<float> m_value;
    float m_default;
};

}  // namespace Vyx::Cre
