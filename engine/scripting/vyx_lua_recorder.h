#pragma once

// What a script's call does to the render tree, kept until the render thread applies it.
// A call runs on a script thread while the render tree goes on rendering, so the script
// functions that change the tree (selections, walks, volumes, parameters, plug-in values)
// are recorded in the order the script made them and handed to the real adapter by the
// thread that owns the tree once the call has returned. Reads see the call's own writes
// first, then the tree.
//
// The record's copies of paths and ids count against the interpreter's memory ceiling,
// as what the script builds itself does: a script cannot make the engine hold more for it
// than the ceiling allows.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "scripting/vyx_lua_render_adapter.h"

namespace Vyx::Cre {

class VyxLuaRecorder : public VyxLuaAdapterI {
public:
    // `memoryUsed` and `memoryLimit` are the interpreter's own account.
    VyxLuaRecorder(size_t& memoryUsed, const size_t& memoryLimit) : m_used(memoryUsed), m_limit(memoryLimit) {}
    ~VyxLuaRecorder() override;

    // While recording, the script functions are kept; otherwise they go straight to the
    // adapter (the script's chunk runs on the installing thread before its node renders).
    void setRecording(bool recording) { m_recording = recording; }
    void setTarget(VyxLuaAdapterI* target) { m_target = target; }

    // Hands what was recorded to the adapter, in order. Called by the render tree's thread.
    void apply();
    // Forgets the record and gives its memory back to the account. Script thread, or a
    // thread that owns the context while no call runs.
    void clear();
    // From now on reads do not reach the tree (its nodes are going away).
    void detach();
    void attach();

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

    size_t recordedActions() const { return m_actions.size(); }

private:
    enum class Kind : uint8_t {
        Parameter,
        Volume,
        Pan,
        Width,
        Plugin,
        PluginValue,
        ModuleAdaptive,
        ModuleInstant,
        PatternAdaptive,
        PatternInstant,
        Walk
    };
    struct Action {
        Kind kind;
        std::string path;
        float value = 0.0f;
        int fade = 0;
        uint8_t index = 0;
        bool fast = false;
        std::vector<std::string> ids;
    };

    // Takes `bytes` from the account, or throws when the ceiling refuses them.
    void reserve(size_t bytes);
    void record(Kind kind, const std::string& path, float value = 0.0f, int fade = 0, uint8_t index = 0,
                bool fast = false);

    size_t& m_used;
    const size_t& m_limit;
    size_t m_held = 0;
    bool m_recording = false;
    VyxLuaAdapterI* m_target = nullptr;
    std::vector<Action> m_actions;
    std::mutex m_treeLock;
    bool m_detached = false;
};

}  // namespace Vyx::Cre
