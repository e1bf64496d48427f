#pragma once

// The registry through which the programming interface reaches the active
// parameters of one playback stack: every parameter gets a dotted path and a handle;
// values are read and written by path; callers expose parameters under names of
// their own so that one call moves several parameters together.
//
// Threads: every operation holds the manager's lock for its whole run. Calls come
// from the application's thread (through the stack's user control, whose lock is
// taken first) and from the thread that installs and removes playbacks. Scripts on
// the render worker and handles write the same parameters without this lock; the
// parameters' atomic values make that safe.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vyx_critical_section.h"
#include "parameters/vyx_active_parameter.h"

namespace Vyx::Cre {

class VyxPlaybackI;

// A parameter handle of the programming interface.
class VyxUserParameterI {
public:
    virtual ~VyxUserParameterI() = default;
    virtual std::string getId() const = 0;
    virtual void setValue(float value) = 0;
    virtual float getValue() const = 0;
    virtual float getDefaultValue() const = 0;
    virtual std::string getValueStr() const = 0;
};

using VyxUserParameterList = std::vector<std::shared_ptr<VyxUserParameterI>>;

class VyxParameterControlI {
public:
    virtual ~VyxParameterControlI() = default;
    virtual VyxUserParameterList getParameters(VyxPlaybackI* node, bool recursive) = 0;
    virtual VyxUserParameterList getAllParameters() = 0;
    virtual std::vector<std::string> getParameterPaths(bool isPublic) = 0;
    virtual void setParameterValue(const std::string& path, bool isPublic, float value) = 0;
    virtual float getParameterValue(const std::string& path) = 0;
    virtual float getParameterDefaultValue(const std::string& path) = 0;
    virtual std::vector<std::string> getExposedParameters(bool isPublic) = 0;
    virtual void setExposedParameter(const std::string& name, float value, bool isPublic) = 0;
    // The exposed name comes first, the registry path second.
    virtual void exposeParameter(const std::string& name, const std::string& path, bool isPublic) = 0;
    virtual void unExposeParameter(const std::string& name, const std::string& path, bool isPublic) = 0;
};

class VyxParameterMananager : public VyxParameterControlI {
public:
    class VyxUserParameter : public VyxUserParameterI {
    public:
        explicit VyxUserParameter(std::shared_ptr<VyxActiveParameter> parameter) : m_parameter(std::move(parameter)) {}
        std::string getId() const override;
        // Passed on unchanged: this road does not clamp.
        void setValue(float value) override;
        float getValue() const override;
        float getDefaultValue() const override;
        std::string getValueStr() const override;

        const std::shared_ptr<VyxActiveParameter>& getParameter() const { return m_parameter; }

    private:
        std::shared_ptr<VyxActiveParameter> m_parameter;
    };

    // One registry entry. The node is not owned; it is only compared and walked.
    class VyxData {
    public:
        VyxData(std::string path, std::shared_ptr<VyxBase> model, std::shared_ptr<VyxActiveParameter> parameter,
                VyxPlaybackI* node);
        virtual ~VyxData() = default;

        std::string path;
        std::shared_ptr<VyxBase> model;
        std::shared_ptr<VyxActiveParameter> parameter;
        std::shared_ptr<VyxUserParameter> handle;
        VyxPlaybackI* node;
    };

    // Exposed name (byte order) to its parameters, in the order they were exposed.
    struct VyxExposedParameter {
        std::map<std::string, std::vector<std::shared_ptr<VyxActiveParameter>>> names;
    };

    VyxParameterMananager() = default;
    ~VyxParameterMananager() override;

    VyxParameterMananager(const VyxParameterMananager&) = delete;
    VyxParameterMananager& operator=(const VyxParameterMananager&) = delete;

    void registerParameter(VyxPlaybackI* node, const std::shared_ptr<VyxBase>& model,
                           const std::shared_ptr<VyxActiveParameters>& parameters);
    void unRegisterParameter(VyxPlaybackI* node, const std::shared_ptr<VyxActiveParameters>& parameters);
    static std::string generateParmaterPath(const std::shared_ptr<VyxBase>& model,
                                            const std::shared_ptr<VyxActiveParameter>& parameter);

    VyxUserParameterList getParameters(VyxPlaybackI* node, bool recursive) override;
    // The handles of the node's own entries, in registration order.
    VyxUserParameterList getParameters(VyxPlaybackI* node);
    void collectParameters(VyxPlaybackI* node, bool recursive, VyxUserParameterList& out);
    VyxUserParameterList getAllParameters() override;
    std::vector<std::string> getParameterPaths(bool isPublic) override;
    void setParameterValue(const std::string& path, bool isPublic, float value) override;
    float getParameterValue(const std::string& path) override;
    float getParameterDefaultValue(const std::string& path) override;
    std::vector<std::string> getExposedParameters(bool isPublic) override;
    void setExposedParameter(const std::string& name, float value, bool isPublic) override;
    void exposeParameter(const std::string& name, const std::string& path, bool isPublic) override;
    void unExposeParameter(const std::string& name, const std::string& path, bool isPublic) override;

private:
    // Callers hold m_lock.
    VyxData* findFirst(const std::string& path);
    void collectLocked(VyxPlaybackI* node, bool recursive, VyxUserParameterList& out) const;
    VyxExposedParameter& table(bool isPublic) { return isPublic ? m_public : m_private; }

    std::vector<std::unique_ptr<VyxData>> m_entries;
    VyxExposedParameter m_public;
    VyxExposedParameter m_private;
    VyxCriticalSection m_lock;
};

}  // namespace Vyx::Cre
