// The batch design on SSE2: two double lanes a register (filter/shared/lanes/sse2.h).
// Every x86 build has SSE2 (the DLL is built for it), so this unit needs no
// run-time check.
#if defined(__i386__) || defined(__x86_64__)
#include "filter/shared/lanes/sse2.h"

#include "filter/table/entries.h"
#include "filter/table/kernel.h"

namespace veltrane::batch {
namespace {

struct Sse2 : lanes::Sse2 {
    static constexpr bool rounds_by_mask = true;
    static constexpr bool stores_coefficients = false;
    static constexpr bool loads_segments = true;

    // Each lane's segment (its first value and difference, two doubles) as
    // one 16-byte load, the two split into the two registers.
    static void gather_segment(const double* segments, const int32_t* index, D& lo, D& span)
    {
        const __m128d first = _mm_loadu_pd(segments + 2 * index[0]);
        const __m128d second = _mm_loadu_pd(segments + 2 * index[1]);
        lo = _mm_unpacklo_pd(first, second);
        span = _mm_unpackhi_pd(first, second);
    }
    static constexpr bool rounds_toward_zero = false;  // SSE4.1's

    static void gather_pair(const float* table, const int32_t* index, D& lo, D& hi)
    {
        lo = _mm_set_pd(table[index[1]], table[index[0]]);
        hi = _mm_set_pd(table[index[1] + 1], table[index[0] + 1]);
    }
};

}  // namespace

const Entries sse2_entries{&Kernel<Sse2>::run, &Kernel<Sse2>::run_volts};

}  // namespace veltrane::batch
#endif
