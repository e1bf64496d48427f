#include "dsp/vyx_render_random.h"

#include <atomic>

namespace Vyx::Cre {

namespace {
// Stages are made on control threads, possibly several at once; a lock-free counter
// hands each generator its own starting point without a lock the render thread could
// ever meet.
std::atomic<uint64_t> g_nextSeed{0x6C6F7265ULL};
static_assert(std::atomic<uint64_t>::is_always_lock_free);
}  // namespace

// All states lie on one cycle of 2^64 draws; seeds a large odd step apart start the
// generators so far apart along it that their sequences practically never overlap.
VyxRenderRandom::VyxRenderRandom() : m_state(g_nextSeed.fetch_add(0xD1B54A32D192ED03ULL, std::memory_order_relaxed)) {}

}  // namespace Vyx::Cre
