#pragma once

// Flushes denormal results and operands to zero for the lifetime of the object, then
// restores the thread's previous floating-point mode. Recursive filters decay into
// the denormal range after their input falls silent, and on x86 every operation on
// a denormal costs around a hundred cycles: enough to miss a block deadline.
// Render-thread safe: two register accesses, nothing else.

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace Vyx::Cre {

class VyxScopedNoDenormals {
public:
    VyxScopedNoDenormals() {
#if defined(__SSE__) || defined(__x86_64__)
        m_saved = _mm_getcsr();
        _mm_setcsr(m_saved | 0x8040u);  // flush-to-zero and denormals-are-zero
#elif defined(__aarch64__)
        asm volatile("mrs %0, fpcr" : "=r"(m_saved));
        const uint64_t flushed = m_saved | (uint64_t{1} << 24);
        asm volatile("msr fpcr, %0" : : "r"(flushed));
#endif
    }

    ~VyxScopedNoDenormals() {
#if defined(__SSE__) || defined(__x86_64__)
        _mm_setcsr(m_saved);
#elif defined(__aarch64__)
        asm volatile("msr fpcr, %0" : : "r"(m_saved));
#endif
    }

    VyxScopedNoDenormals(const VyxScopedNoDenormals&) = delete;
    VyxScopedNoDenormals& operator=(const VyxScopedNoDenormals&) = delete;

private:
#if defined(__aarch64__)
    uint64_t m_saved = 0;
#else
    uint32_t m_saved = 0;
#endif
};

}  // namespace Vyx::Cre
