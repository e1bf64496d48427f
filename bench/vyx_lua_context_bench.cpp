// The cost of a script's per-block step on the render worker: one update() of a
// prepared context whose update reads and writes parameters, sets a volume and keeps
// a counter, as page scripts typically do.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "model/vyx_lua_scripts.h"
#include "scripting/vyx_lua_callbacks.h"
#include "scripting/vyx_lua_context.h"
#include "scripting/vyx_lua_render_adapter.h"

namespace {

using namespace Vyx::Cre;

class SilentAdapter : public VyxLuaAdapterI {
public:
    void setParameter(const std::string&, float value) override { m_value = value; }
    float getParameter(const std::string&) override { return m_value; }
    void setVolume(const std::string&, float, int) override {}
    void setPan(const std::string&, float, int) override {}
    void setWidth(const std::string&, float, int) override {}
    void setPluginParameter(const std::string&, uint8_t, float, int) override {}
    void setPluginParameterValue(const std::string&, uint8_t, float, int) override {}
    void selectModuleAdaptive(const std::string&, bool) override {}
    void selectModuleInstant(const std::string&, uint16_t) override {}
    void selectPatternAdaptive(const std::string&) override {}
    void selectPatternInstant(const std::string&, uint16_t) override {}
    void selectPatternWalkAdaptive(const std::string&, const std::vector<std::string>&) override {}

private:
    float m_value = 0.0f;
};

// The script of a page that follows the mood, as content scripts do once a block.
void prepareMoodScript(VyxLuaContext& context) {
    auto* callbacks = new VyxLuaCallbacksElement(nullptr);
    callbacks->installAdapter(new SilentAdapter);
    context.installCallbacks(callbacks);
    context.init();
    context.prepare();
}

const char* const kMoodScript =
    "blocks = 0\n"
    "function update(t)\n"
    "  blocks = blocks + 1\n"
    "  local mood = getParameter('mood')\n"
    "  setParameter('m1.intensity', (mood + 0.01) % 1)\n"
    "  setVolume('m1', 0.5 + 0.5 * math.sin(blocks / 100), 0)\n"
    "  if blocks % 200 == 0 then selectModuleAdaptive('m2') end\n"
    "end";

void BM_ScriptUpdatePerBlock(benchmark::State& state) {
    VyxLuaContext context("page", std::make_shared<VyxLuaScripts>(kMoodScript));
    prepareMoodScript(context);
    for (auto _ : state) context.update();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScriptUpdatePerBlock);

// One update of `script` a block, inside the block's share of script time, as the render
// worker runs it (a 1024-frame block at 48 kHz).
void updateInBlockShares(benchmark::State& state, const char* script) {
    VyxLuaContext context("page", std::make_shared<VyxLuaScripts>(script));
    prepareMoodScript(context);
    for (auto _ : state) {
        const VyxScriptTimeShare share(std::chrono::microseconds(10667));
        context.update();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ScriptUpdateInARenderPass(benchmark::State& state) { updateInBlockShares(state, kMoodScript); }
BENCHMARK(BM_ScriptUpdateInARenderPass);

// What the block pays to have a script called at all: an update that does nothing, so that
// the figure is the way there and back rather than the script's work.
void BM_ScriptHandOverPerBlock(benchmark::State& state) { updateInBlockShares(state, "function update(t) end"); }
BENCHMARK(BM_ScriptHandOverPerBlock);

// The same, for the first script of a block: the blocks come a device block apart, so the
// script thread has gone to sleep since the last one and the hand-over includes its wake-up.
void BM_ScriptHandOverAfterAnIdleThread(benchmark::State& state) {
    VyxLuaContext context("page", std::make_shared<VyxLuaScripts>("function update(t) end"));
    prepareMoodScript(context);
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.ResumeTiming();
        const VyxScriptTimeShare share(std::chrono::microseconds(10667));
        context.update();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScriptHandOverAfterAnIdleThread);

}  // namespace
