#pragma once

// The script of one project, page or module playback: one embedded interpreter that
// runs that script with the engine functions registered as globals. The script
// follows its node's life through up to three global entry functions, prepare, init
// and update; the node's render node drives them.
//
// Threads: init() (which runs the script's chunk) runs on the thread that installs
// the playback, before the node is rendered. prepare(), reset() and update() come
// from the render tree under the top render's lock, on the render worker or inside a
// render command; close() runs after the node has left the render tree.
//
// No entry call runs on the thread that drives the node: prepare, init and update are
// handed to a script thread (VyxScriptThreads), and the driving thread waits for the call
// at most what is left of its pass's share (VyxScriptTimeShare; without a share open,
// until the call returns). A call still running when the share ends leaves its node as
// it was for this block, and the node's later visits pass it over until it returns. What
// the call did to the render tree is recorded (VyxLuaRecorder) and applied by the driving
// thread once the call has returned, in the order the script made it.
//
// A script never stops rendering: every failure is traced on the script channel and
// the context carries on. Scripts come with content, so the interpreter offers no
// file, process or module-loading access, loads only source text, and each call into
// the script has a generous instruction budget, a running time on its thread's CPU clock
// and the interpreter a memory ceiling: a script that never returns, or that hoards
// memory, fails its call with a traced error. A call is failed only for what it did itself,
// never because its block came late or the machine is busy.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_script_time_share.h"
#include "foundation/vyx_semaphore.h"
#include "scripting/vyx_script_threads.h"

struct lua_State;

namespace Vyx::Cre {

class VyxBase;
class VyxLuaCallbacks;
class VyxLuaRecorder;
class VyxLuaScripts;

// The name of an interpreter result code as the traces print it.
const char* vyxLuaStatusName(int status);

// Whether the interpreter's memory ceiling leaves room for `bytes` more: what the engine
// copies for a script counts against it. A state without the engine's ceiling has room.
bool vyxLuaMayHold(lua_State* state, size_t bytes);

class VyxLuaContext : public VyxScriptJob, public std::enable_shared_from_this<VyxLuaContext> {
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
        // The call's running time, on the script thread's own CPU clock: waiting (for a
        // pipe, for the machine) is not running.
        std::chrono::nanoseconds cpuAtStart{0};
        std::chrono::steady_clock::time_point started;
        std::chrono::steady_clock::time_point nextClockCheck;
        // When the instruction hook last ran: its interval shrinks while instructions run slow.
        std::chrono::steady_clock::time_point lastHook;
        // What print may still write to the trace, and when it was last refilled.
        int64_t printBytesLeft = 0;
        std::chrono::steady_clock::time_point printRefilled;
        int64_t printDropped = 0;
    };

    static constexpr size_t kMemoryLimit = 64u * 1024u * 1024u;
    static constexpr int64_t kInstructionBudget = 20'000'000;
    // A small multiple of the time a plain endless loop takes to spend the instruction
    // budget: a call that does real work on a busy machine keeps room to finish, and one that
    // runs away in library code still ends within a few blocks.
    static constexpr std::chrono::milliseconds kTimeBudget{250};

    VyxLuaContext(std::string name, std::shared_ptr<VyxLuaScripts> script);
    ~VyxLuaContext() override;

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
    // Whether an entry call handed to a script thread has not been settled yet.
    bool isCallPending() const { return m_call.load(std::memory_order_acquire) != kIdle; }

    void runScript() override;
    void scriptReturned() override;

private:
    enum class Job : uint8_t { None, Prepare, Init, Update };
    enum class Handed { Returned, Running, NoThread };
    static constexpr int kIdle = 0;
    static constexpr int kRunning = 1;
    static constexpr int kReturned = 2;
    static constexpr int kCloseOwed = 3;

    // Hands `job` to a script thread and waits for it as the pass allows.
    Handed run(Job job);
    // Applies a returned call and does its entry's bookkeeping; false while a call runs.
    bool settle();
    // Waits until no script thread works on this context (not for the render thread).
    void waitForScriptThread();
    void closeState();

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
    std::unique_ptr<VyxLuaRecorder> m_recorder;

    // The hand-over: the call's entry and result belong to the script thread from the
    // hand-over until m_call reads returned, and to the driving thread otherwise.
    std::atomic<int> m_call{kIdle};
    // Script threads that have not yet let go of the context.
    std::atomic<int> m_scriptThreadsInside{0};
    Job m_job = Job::None;
    bool m_jobResult = false;
    // prepare came while a call was still running: it runs at the node's next visit.
    bool m_prepareOwed = false;
    VyxSemaphore m_returned;
    // Keeps the context alive while a script thread works on it.
    std::shared_ptr<VyxLuaContext> m_keepAlive;
};

class VyxLuaFactory {
public:
    // A context for a project, page or module whose script has source text; empty
    // for every other object.
    static std::shared_ptr<VyxLuaContext> createContext(const std::shared_ptr<VyxBase>& object);
};

}  // namespace Vyx::Cre
