#pragma once

// Live parameters of a playback node: the values that projects, pages and modules
// declare, bound to the node when it is installed. A value parameter only holds its
// number; a reference parameter pushes every new value on to its destinations, the
// plug-in parameters it drives (through an optional value converter).
//
// Threads: values are written by the application's thread (through handles and
// paths) and by scripts on the render worker, and read by both, without a common
// lock; each value is one atomic 32-bit cell so no read sees a torn value. The
// destinations write render parameters, which are themselves atomic.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vyx::Cre {

class VyxBase;
class VyxParameter;
class VyxParameterDestination;
class VyxParameters;
class VyxPlayPlugin;
class VyxPlugin;
class VyxReferenceParameter;
class VyxValueParameter;

// Limits a value to [0, 1] in single precision; a NaN becomes 0.
inline float vyxClampUnit(float value) {
    if (!(value >= 0.0f)) return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

// The thing that owns a node's parameters, as the builder and the parameters see it.
class VyxOwner {
public:
    virtual ~VyxOwner() = default;
    virtual std::shared_ptr<VyxBase> getModel() = 0;
    virtual std::vector<std::shared_ptr<VyxParameter>> getParameters() = 0;
    virtual std::shared_ptr<VyxPlayPlugin> findPlayPlugin(const std::shared_ptr<VyxPlugin>& definition) = 0;
};

class VyxActiveParameter {
public:
    virtual ~VyxActiveParameter() = default;
    // 0 value parameter, 1 reference parameter.
    virtual int32_t getType() const = 0;
    virtual std::string getId() const = 0;
    virtual bool isPublic() const = 0;
    virtual void setValue(float value) = 0;
    virtual float getValue() const = 0;
    virtual float getDefaultValue() const = 0;
    virtual void init() = 0;
    virtual std::string toString() const = 0;
    virtual std::string getValueStr() const = 0;
};

class VyxActiveDestination {
public:
    virtual ~VyxActiveDestination() = default;
    virtual void setValue(float value) = 0;
    virtual std::string getValueStr() const = 0;
    virtual std::string toString() const = 0;
    virtual int32_t getType() const = 0;
};

// Writes the normalised value of one plug-in parameter of one play plug-in.
class VyxActiveDestinationPluginParameter : public VyxActiveDestination {
public:
    VyxActiveDestinationPluginParameter(std::shared_ptr<VyxParameterDestination> destination,
                                        std::shared_ptr<VyxPlayPlugin> plugin, int32_t pluginParameterIndex);

    void setValue(float value) override;
    std::string getValueStr() const override;
    std::string toString() const override;
    int32_t getType() const override;

    const std::shared_ptr<VyxPlayPlugin>& getPlayPlugin() const { return m_plugin; }
    int32_t getPluginParameterIndex() const { return m_pluginParameterIndex; }

private:
    std::shared_ptr<VyxParameterDestination> m_destination;
    std::shared_ptr<VyxPlayPlugin> m_plugin;
    int32_t m_pluginParameterIndex;
};

class VyxActiveValueParameter : public VyxActiveParameter {
public:
    VyxActiveValueParameter(std::shared_ptr<VyxOwner> owner, std::shared_ptr<VyxValueParameter> parameter,
                            float value = 0.0f);

    int32_t getType() const override { return 0; }
    std::string getId() const override;
    bool isPublic() const override;
    void setValue(float value) override { m_value.store(value, std::memory_order_relaxed); }
    float getValue() const override { return m_value.load(std::memory_order_relaxed); }
    float getDefaultValue() const override;
    void init() override;
    std::string toString() const override;
    std::string getValueStr() const override;

private:
    std::shared_ptr<VyxOwner> m_owner;
    std::shared_ptr<VyxValueParameter> m_parameter;
    std::atomic<float> m_value;
};

class VyxActiveRefParameter : public VyxActiveParameter {
public:
    VyxActiveRefParameter(std::shared_ptr<VyxOwner> owner, std::shared_ptr<VyxReferenceParameter> parameter,
                          float value = 0.0f);

    int32_t getType() const override { return 1; }
    std::string getId() const override;
    bool isPublic() const override;
    void setValue(float value) override;
    float getValue() const override { return m_value.load(std::memory_order_relaxed); }
    float getDefaultValue() const override;
    void init() override;
    std::string toString() const override;
    std::string getValueStr() const override;

    // Takes ownership; a null destination is ignored.
    void addDestination(std::unique_ptr<VyxActiveDestination> destination);
    const std::vector<std::unique_ptr<VyxActiveDestination>>& getDestinations() const { return m_destinations; }

private:
    std::shared_ptr<VyxOwner> m_owner;
    std::vector<std::unique_ptr<VyxActiveDestination>> m_destinations;
    std::shared_ptr<VyxReferenceParameter> m_parameter;
    std::atomic<float> m_value;
};

// The active parameters of one playback node, in the order of the model's list.
class VyxActiveParameters {
public:
    using Collection = std::vector<std::shared_ptr<VyxActiveParameter>>;

    void add(const std::shared_ptr<VyxActiveParameter>& parameter) { m_parameters.push_back(parameter); }
    const Collection& getParameters() const { return m_parameters; }
    size_t count() const { return m_parameters.size(); }
    bool empty() const { return m_parameters.empty(); }
    // Gives every parameter its first value, in list order (the node's initialisation).
    void init() {
        for (const auto& parameter : m_parameters)
            if (parameter) parameter->init();
    }
    Collection::const_iterator begin() const { return m_parameters.begin(); }
    Collection::const_iterator end() const { return m_parameters.end(); }

private:
    Collection m_parameters;
};

// The parameter container of a project, page or module; empty for every other object.
std::shared_ptr<VyxParameters> getParameters(const std::shared_ptr<VyxBase>& object);

}  // namespace Vyx::Cre
