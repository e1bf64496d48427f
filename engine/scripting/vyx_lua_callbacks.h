#pragma once

// The sixteen engine functions a script calls, registered as globals of its
// interpreter. Each reads and checks its arguments on the interpreter's stack and
// hands the request to the adapter of the script's own playback node.
//
// Threads: called only from inside a script call (see vyx_lua_context.h). The
// interpreter unwinds errors with longjmp, so a function raises its script errors
// only while no object with a destructor is alive in its frame, and catches the
// engine's own failures before it raises them as script errors.

#include <memory>

struct lua_State;

namespace Vyx::Cre {

class VyxLuaAdapterI;
class VyxPlaybackI;

class VyxLuaCallbacks {
public:
    virtual ~VyxLuaCallbacks() = default;
    virtual void registerCallbacks(lua_State* state) = 0;
    // Removes nothing: the functions stay until the interpreter is closed.
    virtual void unRegisterCallbacks(lua_State* state) = 0;
    // Takes ownership of the adapter.
    virtual void installAdapter(VyxLuaAdapterI* adapter) = 0;
    // From now on the script functions reach the adapter through `route` (not owned; none:
    // directly). Returns the installed adapter, which `route` hands the calls on to.
    virtual VyxLuaAdapterI* routeThrough(VyxLuaAdapterI*) { return nullptr; }
};

// The plain function the interpreter calls for one script function: finds the
// callbacks object in the state's extra space and calls the member.
template <typename T, int (T::*Member)(lua_State*)>
int dispatchT(lua_State* state);

class VyxLuaCallbacksBase : public VyxLuaCallbacks {
public:
    // The node is not owned.
    explicit VyxLuaCallbacksBase(VyxPlaybackI* node);
    ~VyxLuaCallbacksBase() override;

    VyxLuaCallbacksBase(const VyxLuaCallbacksBase&) = delete;
    VyxLuaCallbacksBase& operator=(const VyxLuaCallbacksBase&) = delete;

    void registerCallbacks(lua_State* state) override;
    void unRegisterCallbacks(lua_State* state) override;
    void installAdapter(VyxLuaAdapterI* adapter) override;
    VyxLuaAdapterI* routeThrough(VyxLuaAdapterI* route) override;

    VyxLuaAdapterI* getAdapter() const { return m_adapter.get(); }
    VyxPlaybackI* getNode() const { return m_node; }

    int getRngInt(lua_State* state);
    int setParameter(lua_State* state);
    int getParameter(lua_State* state);
    int setVolumeSelf(lua_State* state);
    int setPanSelf(lua_State* state);
    int setVolume(lua_State* state);
    int setPan(lua_State* state);
    int setWidth(lua_State* state);
    int setPluginParameter(lua_State* state);
    int setPluginParameterValue(lua_State* state);
    int selectModuleAdaptive(lua_State* state);
    int selectModuleAdaptiveFast(lua_State* state);
    int selectModuleInstant(lua_State* state);
    int selectPatternAdaptive(lua_State* state);
    int selectPatternInstant(lua_State* state);
    int selectPatternWalk(lua_State* state);

private:
    int setLevel(lua_State* state, int kind, bool self);
    int setPlugin(lua_State* state, bool normalised);
    int selectModule(lua_State* state, bool fast);

    VyxLuaAdapterI* target() const { return m_route != nullptr ? m_route : m_adapter.get(); }

    VyxPlaybackI* m_node;
    std::unique_ptr<VyxLuaAdapterI> m_adapter;
    VyxLuaAdapterI* m_route = nullptr;
};

// The callbacks the playback builder gives every script context.
class VyxLuaCallbacksElement : public VyxLuaCallbacksBase {
public:
    explicit VyxLuaCallbacksElement(VyxPlaybackI* node) : VyxLuaCallbacksBase(node) {}
    void registerCallbacks(lua_State* state) override;
};

}  // namespace Vyx::Cre
