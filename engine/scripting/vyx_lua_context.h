#pragma once

// The script of one project, page or module playback: one embedded interpreter that
// runs that script with the engine functions registered as globals. The script
// follows its node's life through up to three global entry functions, prepare, init
// and update; the node's render node drives them.
//
// Threads: init() (which runs the script's chunk) runs on the thread that installs
// the playback, before the node is rendered. prepare(), reset() and update() come
// from the render tree under the top render's lock, on the render worker or inside a
// render command; close() runs after the node has left the render tree. Entry calls
// take no lock; the context's lock guards only its listener list. Every context has
// its own interpreter; interpreters share nothing.
//
// A script never stops rendering: every failure is traced on the script channel and
// the context carries on, and inside a render pass scripts run only for the pass's share
// of time (VyxScriptTimeShare). Scripts come with content, so the interpreter offers no
// file, process or module-loading access, loads only source text, and each call into
// the script has a generous instruction budget, a running time and the interpreter a
// memory ceiling: a script that never returns, or that hoards memory, fails its call
// with a traced error instead of stalling or exhausting the engine. The time matters
// where instructions say little: library functions loop in C over long arguments, and
// one instruction compares long strings or walks a long chain of metatables.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_script_time_share.h"

struct lua_State;

namespace Vyx::Cre {

class VyxBase;
class VyxLuaCallbacks;
class VyxLuaScripts;

// The name of an interpreter result code as the traces print it.
const char* vyxLuaStatusName(int status);

class VyxLuaContext {
public:
    // Told whenever the render node sets or clears the context's prepared mark.
    class VyxListener {
    public:
        virtual ~VyxListener() = default;
        virtual void preparedChanged(VyxLuaContext* context, bool prepared) = 0;
    };

    // Bounds of one interpreter. Only script code running inside one of the
    // context's calls is bounded; the engine's own work around the calls is not.
    struct VyxLimits {
        size_t memoryUsed = 0;
        size_t memoryLimit = 0;
        int64_t instructionsLeft = 0;
        // Set once the budget has failed the call: every instruction fails from then on,
        // with this message.
        bool budgetSpent = false;
        const char* spentMessage = nullptr;
        bool active = false;
        // The call's running time: wall time until its first probe of the thread's CPU
        // clock (a system call that would double the cost of an ordinary update), the
        // thread's CPU time after it, so that a render thread the system holds back is
        // not blamed for the wait.
        std::chrono::steady_clock::time_point started;
        std::chrono::steady_clock::time_point nextClockCheck;
        std::chrono::nanoseconds wallBeforeProbe{0};
        std::chrono::nanoseconds cpuAtProbe{-1};
        // When the instruction hook last ran: its interval shrinks while instructions run slow.
        std::chrono::steady_clock::time_point lastHook;
        // The render pass's share the call runs in, if any.
        VyxScriptTimeShare* share = nullptr;
    };

    static constexpr size_t kMemoryLimit = 64u * 1024u * 1024u;
    static constexpr int64_t kInstructionBudget = 20'000'000;
    // A small multiple of the time a plain endless loop takes to spend the instruction
    // budget: a call that does real work on a busy machine keeps room to finish, and one that
    // runs away in library code still ends within a few blocks.
    static constexpr std::chrono::milliseconds kTimeBudget{250};

    VyxLuaContext(std::string name, std::shared_ptr<VyxLuaScripts> script);
    ~VyxLuaContext();

    VyxLuaContext(const VyxLuaContext&) = delete;
    VyxLuaContext& operator=(const VyxLuaContext&) = delete;

    // Takes ownership of the callbacks.
    void installCallbacks(VyxLuaCallbacks* callbacks);
    VyxLuaCallbacks* getCallbacks() const { return m_callbacks.get(); }

    void init();
    bool loadScript(const std::string& text);
    bool initScripts();
    void executePrepare();
    void executeInit();
    bool executeUpdate();
    // The per-block step while the render node plays.
    void update();
    void registerLuaFunctions();
    void unRegisterLuaFunctions();

    // The render node's preparation: resets a prepared context, runs prepare, marks it
    // prepared.
    void prepare();
    // The render node's reset: clears prepared and initDone.
    void reset();
    // Closes the interpreter (the render node's de-initialisation).
    void close();

    void addListener(VyxListener* listener);
    void removeListener(VyxListener* listener);

    const std::string& getName() const { return m_name; }
    bool hasPrepare() const { return m_hasPrepare; }
    bool hasInit() const { return m_hasInit; }
    bool hasUpdate() const { return m_hasUpdate; }
    bool isInitDone() const { return m_initDone; }
    bool isPrepared() const { return m_prepared; }
    bool hasInterpreter() const { return m_state != nullptr; }
    const std::shared_ptr<VyxLuaScripts>& getScript() const { return m_script; }
    lua_State* getState() const { return m_state; }

private:
    enum class Entry { Prepare, Init, Update };
    // 0 called; 1 not a function; otherwise the interpreter's status.
    int callEntry(Entry entry);
    // Gives the call about to run a fresh instruction budget.
    void armLimits();
    // Ends the bounded call that returned `status`, and gives the status it is reported as.
    int disarmLimits(int status);
    bool isGlobalFunction(const char* name);
    void setPrepared(bool prepared);
    std::string errorText() const;

    std::string m_name;
    bool m_hasPrepare = false;
    bool m_hasInit = false;
    bool m_hasUpdate = false;
    bool m_initDone = false;
    std::shared_ptr<VyxLuaScripts> m_script;
    std::unique_ptr<VyxLuaCallbacks> m_callbacks;
    lua_State* m_state = nullptr;
    VyxCriticalSection m_lock;
    std::vector<VyxListener*> m_listeners;
    bool m_prepared = false;
    VyxLimits m_limits;
};

class VyxLuaFactory {
public:
    // A context for a project, page or module whose script has source text; empty
    // for every other object.
    static std::shared_ptr<VyxLuaContext> createContext(const std::shared_ptr<VyxBase>& object);
};

}  // namespace Vyx::Cre
