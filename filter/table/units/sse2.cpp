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
    static constexpr bool stores_coefficients = true;

    // Two designs' coefficients, k0 .. k4 of lane l being design l's five
    // floats: design l's first four as one 16-byte store, its b2 as one
    // 4-byte store; the first `designs` designs are stored, nothing past them.
    static void store_coefficients(D k0, D k1, D k2, D k3, D k4, Coefficients* out, int designs)
    {
        static_assert(sizeof(Coefficients) == 5 * sizeof(float), "five floats, no padding");
        const __m128 a0_a1 = _mm_unpacklo_ps(_mm_cvtpd_ps(k0), _mm_cvtpd_ps(k1));  // design 0's, design 1's
        const __m128 a2_b1 = _mm_unpacklo_ps(_mm_cvtpd_ps(k2), _mm_cvtpd_ps(k3));
        const __m128 b2 = _mm_cvtpd_ps(k4);
        float* to = reinterpret_cast<float*>(out);
        _mm_storeu_ps(to, _mm_movelh_ps(a0_a1, a2_b1));
        _mm_store_ss(to + 4, b2);
        if (designs > 1) {
            _mm_storeu_ps(to + 5, _mm_movehl_ps(a2_b1, a0_a1));
            _mm_store_ss(to + 9, _mm_shuffle_ps(b2, b2, _MM_SHUFFLE(1, 1, 1, 1)));
        }
    }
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
