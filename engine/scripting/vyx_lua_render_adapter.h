#pragma once

// What a script's engine functions act on: the playback tree below the script's own
// node. Paths name nodes relative to that node; parameters and plug-ins are the last
// segment of a path. The adapter changes the render tree directly, so it runs only on
// the thread that owns the tree: for the script's chunk on the installing thread before
// the node is rendered, and for prepare, init and update when the render thread applies
// what the call recorded (VyxLuaRecorder). It takes no lock of its own.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/vyx_tp_items.h"

namespace Vyx::Cre {

class VyxPlaybackI;
class VyxPlaybackRenderI;

class VyxLuaParameterI {
public:
    virtual ~VyxLuaParameterI() = default;
    virtual void setParameter(const std::string& path, float value) = 0;
    virtual float getParameter(const std::string& path) = 0;
};

class VyxLuaSelectPathI {
public:
    virtual ~VyxLuaSelectPathI() = default;
    virtual void selectModuleAdaptive(const std::string& path, bool fast) = 0;
    virtual void selectModuleInstant(const std::string& path, uint16_t fadeMs) = 0;
    virtual void selectPatternAdaptive(const std::string& path) = 0;
    virtual void selectPatternInstant(const std::string& path, uint16_t fadeMs) = 0;
    virtual void selectPatternWalkAdaptive(const std::string& path, const std::vector<std::string>& ids) = 0;
};

class VyxLuaPlayI {
public:
    virtual ~VyxLuaPlayI() = default;
    virtual void setVolume(const std::string& path, float volume, int fadeMs) = 0;
    virtual void setPan(const std::string& path, float pan, int fadeMs) = 0;
    virtual void setWidth(const std::string& path, float width, int fadeMs) = 0;
    virtual void setPluginParameter(const std::string& path, uint8_t index, float value, int fadeMs) = 0;
    virtual void setPluginParameterValue(const std::string& path, uint8_t index, float value, int fadeMs) = 0;
};

class VyxLuaAdapterI : public VyxLuaParameterI, public VyxLuaSelectPathI, public VyxLuaPlayI {};

class VyxLuaRenderAdapter : public VyxLuaAdapterI {
public:
    // The node is not owned.
    explicit VyxLuaRenderAdapter(VyxPlaybackI* node) : m_node(node) {}

    void setParameter(const std::string& path, float value) override;
    float getParameter(const std::string& path) override;
    void setVolume(const std::string& path, float volume, int fadeMs) override;
    void setPan(const std::string& path, float pan, int fadeMs) override;
    void setWidth(const std::string& path, float width, int fadeMs) override;
    void setPluginParameter(const std::string& path, uint8_t index, float value, int fadeMs) override;
    void setPluginParameterValue(const std::string& path, uint8_t index, float value, int fadeMs) override;
    void selectModuleAdaptive(const std::string& path, bool fast) override;
    void selectModuleInstant(const std::string& path, uint16_t fadeMs) override;
    void selectPatternAdaptive(const std::string& path) override;
    void selectPatternInstant(const std::string& path, uint16_t fadeMs) override;
    void selectPatternWalkAdaptive(const std::string& path, const std::vector<std::string>& ids) override;

    // An empty path or the own node's id: the own node; a path with ".": ids below the
    // own node, not counting it; otherwise an id searched depth first.
    VyxPlaybackI* findPlayback(const std::string& path) const;
    static VyxPlaybackI* findPlaybackById(VyxPlaybackI* node, const std::string& id);
    static VyxPlaybackI* findPlaybackByPath(VyxPlaybackI* node, const std::string& prefix, const std::string& path);

    VyxPlaybackI* getNode() const { return m_node; }

private:
    VyxPlaybackRenderI* findRenderOrWarn(const std::string& path) const;
    void setPlugin(const std::string& path, uint8_t index, float value, bool normalised);
    void select(const std::string& path, int32_t type, uint32_t fadeMs, bool fast);

    VyxPlaybackI* m_node;
};

}  // namespace Vyx::Cre
