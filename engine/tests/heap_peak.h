#pragma once

// The largest growth of the heap over a stretch of a test, counted by the sanitizer
// allocator's own hooks. Only the sanitizer builds have them; elsewhere a test that
// needs the figure skips.

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The allocator's hook interface; the compiler's sanitizer headers do not declare it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* pointer);
#endif

namespace Vyx::Cre::testing {

class HeapPeak {
public:
    static bool available() {
#if defined(__SANITIZE_ADDRESS__)
        return true;
#else
        return false;
#endif
    }

    // Counts from now on; allocations of every thread count.
    HeapPeak() {
        installHooks();
        current().store(0);
        peak().store(0);
        counting().store(true);
    }
    ~HeapPeak() { counting().store(false); }
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    // The most bytes held at once beyond what was held when counting started.
    std::ptrdiff_t bytes() const { return peak().load(); }

private:
    static std::atomic<std::ptrdiff_t>& current() {
        static std::atomic<std::ptrdiff_t> value{0};
        return value;
    }
    static std::atomic<std::ptrdiff_t>& peak() {
        static std::atomic<std::ptrdiff_t> value{0};
        return value;
    }
    static std::atomic<bool>& counting() {
        static std::atomic<bool> value{false};
        return value;
    }

#if defined(__SANITIZE_ADDRESS__)
    static void onMalloc(const volatile void*, size_t size) {
        if (!counting().load(std::memory_order_relaxed)) return;
        const std::ptrdiff_t now =
            current().fetch_add(static_cast<std::ptrdiff_t>(size)) + static_cast<std::ptrdiff_t>(size);
        std::ptrdiff_t seen = peak().load();
        while (now > seen && !peak().compare_exchange_weak(seen, now)) {
        }
    }
    static void onFree(const volatile void* pointer) {
        if (!counting().load(std::memory_order_relaxed) || pointer == nullptr) return;
        // Blocks from before counting started are freed too; the figure may go below 0.
        current().fetch_sub(static_cast<std::ptrdiff_t>(__sanitizer_get_allocated_size(pointer)));
    }
#endif

    // The allocator takes a few hook pairs per process and never removes one.
    static void installHooks() {
#if defined(__SANITIZE_ADDRESS__)
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
        (void)installed;
#endif
    }
};

}  // namespace Vyx::Cre::testing
