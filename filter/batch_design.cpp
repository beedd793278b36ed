// Veltrane's batch design: which unit it runs on, and the scalar fallback.
#include "batch_design.h"

#include "batch_choice.h"

#include <atomic>
#include <initializer_list>

#include "batch_units.h"

namespace veltrane::batch {

namespace {

void design_scalar(FilterType type, const RateFigures& rate, const float* freq,
                   const float* bandwidth, const float* gain, int32_t count, Coefficients* out)
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = veltrane::design(type, rate, freq[i], bandwidth[i], gain[i]);
}

using Kernel = void (*)(FilterType, const RateFigures&, const float*, const float*, const float*,
                        int32_t, Coefficients*);

Kernel kernel_of(Width width)
{
    switch (width) {
#if defined(VELTRANE_BATCH_X86)
    case Width::sse2: return &design_sse2;
    case Width::avx2: return &design_avx2;
#endif
    default: return &design_scalar;
    }
}

// Process-wide, like the tables: chosen at the first open (or by a test or a
// benchmark before it), then only read, on any thread. Atomic so that a read
// on an audio thread never meets a write half done; relaxed, since every value
// written is a complete, valid choice.
std::atomic<Width> chosen_width{Width::scalar};
std::atomic<Kernel> chosen_kernel{&design_scalar};
std::atomic<bool> chosen_once{false};

}  // namespace


bool supported(Width width)
{
    switch (width) {
    case Width::scalar: return true;
#if defined(VELTRANE_BATCH_X86)
    case Width::sse2: return true;  // every x86 build is built for SSE2
    case Width::avx2:
        // GCC's check includes the operating system's support (XSAVE of the
        // AVX registers), not only the CPU's.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#endif
    default: return false;
    }
}

Width widest_supported()
{
    for (Width w : {Width::avx2, Width::sse2})
        if (supported(w))
            return w;
    return Width::scalar;
}

void choose(Width width)
{
    if (!supported(width))
        width = widest_supported();
    chosen_width.store(width, std::memory_order_relaxed);
    chosen_kernel.store(kernel_of(width), std::memory_order_relaxed);
    chosen_once.store(true, std::memory_order_relaxed);
}

void choose_once()
{
    // The first open chooses; opens on other threads meanwhile wait for it.
    static const bool chosen = [] {
        if (!chosen_once.load(std::memory_order_relaxed))
            choose(widest_supported());
        return true;
    }();
    static_cast<void>(chosen);
}

Width chosen()
{
    return chosen_width.load(std::memory_order_relaxed);
}

void design(FilterType type, const RateFigures& rate, const float* freq, const float* bandwidth,
            const float* gain, int32_t count, Coefficients* out)
{
    chosen_kernel.load(std::memory_order_relaxed)(type, rate, freq, bandwidth, gain, count, out);
}

void design_on(Width width, FilterType type, const RateFigures& rate, const float* freq,
               const float* bandwidth, const float* gain, int32_t count, Coefficients* out)
{
    kernel_of(width)(type, rate, freq, bandwidth, gain, count, out);
}

}  // namespace veltrane::batch
