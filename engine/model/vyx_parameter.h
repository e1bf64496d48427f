#pragma once

// Parameters of a model object: named values that the caller or the scripts set and
// that drive plug-in parameters through destinations and value converters. Filled
// while a document is read, read-only afterwards; no locks.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vyx::Cre {

class VyxValueConverter {
public:
    enum VyxValueConverterType : int32_t { Inverter = 0, Mapping = 1 };

    virtual ~VyxValueConverter() = default;
    virtual VyxValueConverterType getType() const = 0;
    virtual float convert(float value) const = 0;
};

// Piecewise-linear over points sorted by input.
class VyxValueConverterMapping : public VyxValueConverter {
public:
    VyxValueConverterType getType() const override { return Mapping; }
    float convert(float value) const override;

    // A repeated input keeps the last output.
    void setPoint(float from, float to) { m_points[from] = to; }
    const std::map<float, float>& getPoints() const { return m_points; }

private:
    std::map<float, float> m_points;
};

class VyxValueConverterInverter : public VyxValueConverter {
public:
    VyxValueConverterType getType() const override { return Inverter; }
    float convert(float value) const override;
};

class VyxParameterDestination {
public:
    enum VyxDestinationType : int32_t { PluginParameter = 1 };

    virtual ~VyxParameterDestination() = default;
    virtual VyxDestinationType getType() const = 0;
    // An empty pointer removes the converter.
    virtual void setConverter(const std::shared_ptr<VyxValueConverter>& converter) { m_converter = converter; }
    virtual std::string toString() const = 0;

    const std::shared_ptr<VyxValueConverter>& getConverter() const { return m_converter; }

private:
    std::shared_ptr<VyxValueConverter> m_converter;
};

class VyxParameterDestinationPluginParameterPath : public VyxParameterDestination {
public:
    VyxDestinationType getType() const override { return PluginParameter; }
    std::string toString() const override;

    // Dotted path from the parameter's object to a plug-in definition.
    const std::string& getPluginPath() const { return m_pluginPath; }
    void setPluginPath(const std::string& path) { m_pluginPath = path; }
    int32_t getPluginParameterId() const { return m_pluginParameterId; }
    void setPluginParameterId(int32_t id) { m_pluginParameterId = id; }

private:
    std::string m_pluginPath;
    int32_t m_pluginParameterId = -1;
};

class VyxParameter {
public:
    enum VyxParameterType : int32_t { Undefined = -1, Value = 0, Reference = 1 };

    virtual ~VyxParameter() = default;
    virtual VyxParameterType getType() const = 0;
    virtual float getDefault() const { return m_default; }
    // Limited to 0..1; a NaN is kept as it is.
    virtual void setDefault(float value);
    // -1 marks "no default"; a NaN counts as present (verification rejects it).
    virtual bool existsDefault() const { return m_default != -1.0f; }
    virtual std::string toString() const = 0;

    const std::string& getId() const { return m_id; }
    void setId(const std::string& id) { m_id = id; }
    bool isPublic() const { return m_public; }
    void setPublic(bool isPublic) { m_public = isPublic; }

private:
    std::string m_id;
    bool m_public = false;
    float m_default = -1.0f;
};

class VyxValueParameter : public VyxParameter {
public:
    VyxParameterType getType() const override { return Value; }
    std::string toString() const override;
};

class VyxReferenceParameter : public VyxParameter {
public:
    using Destinations = std::vector<std::shared_ptr<VyxParameterDestination>>;

    VyxParameterType getType() const override { return Reference; }
    std::string toString() const override;
    virtual void addDestination(const std::shared_ptr<VyxParameterDestination>& destination) {
        m_destinations.push_back(destination);
    }

    const Destinations& getDestinations() const { return m_destinations; }

private:
    Destinations m_destinations;
};

class VyxParameters {
public:
    using Collection = std::vector<std::shared_ptr<VyxParameter>>;

    virtual ~VyxParameters() = default;

    // Refuses an empty pointer and a repeated id, keeping the first parameter.
    bool add(const std::shared_ptr<VyxParameter>& parameter);
    const Collection& getParameters() const { return m_parameters; }
    size_t count() const { return m_parameters.size(); }
    Collection::const_iterator begin() const { return m_parameters.begin(); }
    Collection::const_iterator end() const { return m_parameters.end(); }

private:
    Collection m_parameters;
};

}  // namespace Vyx::Cre
