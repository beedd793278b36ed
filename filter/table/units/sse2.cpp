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
