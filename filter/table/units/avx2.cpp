// The batch design on AVX2: four double lanes a register
// (filter/shared/lanes/avx2.h). This file alone is compiled for AVX2 (no FMA:
// filter/CMakeLists.txt), and runs only where its row in filter/table/units.h
// found AVX2.
#if defined(__i386__) || defined(__x86_64__)
#include "filter/shared/lanes/avx2.h"

#include "filter/table/entries.h"
#include "filter/table/kernel.h"

namespace veltrane::batch {
namespace {

struct Avx2 : lanes::Avx2 {
    static constexpr bool rounds_by_mask = true;
    static constexpr bool stores_coefficients = true;
    static constexpr bool rounds_toward_zero = true;
    static constexpr bool loads_segments = true;

    // Each lane's segment (its first value and difference, two doubles) as
    // one 16-byte load, the four split into the two registers.
    static void gather_segment(const double* segments, const int32_t* index, D& lo, D& span)
    {
        auto segment = [segments](int32_t i) { return _mm_loadu_pd(segments + 2 * i); };
        const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(segment(index[0])), segment(index[2]), 1);
        const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(segment(index[1])), segment(index[3]), 1);
        lo = _mm256_unpacklo_pd(even, odd);
        span = _mm256_unpackhi_pd(even, odd);
    }

    // Each lane rounded to a whole number toward zero (no exception raised).
    static D toward_zero(D x) { return _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }

    // Four designs' coefficients, k0 .. k4 of lane l being design l's five
    // floats: k0 .. k3 narrowed and transposed, so that design l's first four
    // are one 16-byte store and its b2 one 4-byte store; the first `designs`
    // designs are stored, nothing past them.
    static void store_coefficients(D k0, D k1, D k2, D k3, D k4, Coefficients* out, int designs)
    {
        static_assert(sizeof(Coefficients) == 5 * sizeof(float), "five floats, no padding");
        __m128 r0 = _mm256_cvtpd_ps(k0), r1 = _mm256_cvtpd_ps(k1);
        __m128 r2 = _mm256_cvtpd_ps(k2), r3 = _mm256_cvtpd_ps(k3);
        const __m128 b2 = _mm256_cvtpd_ps(k4);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        float* to = reinterpret_cast<float*>(out);
        const __m128 rows[4] = {r0, r1, r2, r3};
        if (designs >= 4) {
            _mm_storeu_ps(to, r0);
            _mm_storeu_ps(to + 5, r1);
            _mm_storeu_ps(to + 10, r2);
            _mm_storeu_ps(to + 15, r3);
            _mm_store_ss(to + 4, b2);
            _mm_store_ss(to + 9, _mm_shuffle_ps(b2, b2, _MM_SHUFFLE(1, 1, 1, 1)));
            _mm_store_ss(to + 14, _mm_movehl_ps(b2, b2));
            _mm_store_ss(to + 19, _mm_shuffle_ps(b2, b2, _MM_SHUFFLE(3, 3, 3, 3)));
            return;
        }
        alignas(16) float last[4];
        _mm_store_ps(last, b2);
        for (int l = 0; l < designs; ++l) {
            _mm_storeu_ps(to + 5 * l, rows[l]);
            to[5 * l + 4] = last[l];
        }
    }

    // Each lane's two elements, index[l] and index[l] + 1, as one 64-bit load,
    // the four pairs then split into the two (AVX2's gather is slower than
    // loads on the AMD cores we measured).
    static void gather_pair(const float* table, const int32_t* index, D& lo, D& hi)
    {
        auto pair = [table](int32_t i) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + i));
        };
        const __m128 first = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(index[0]), pair(index[1])));
        const __m128 second = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(index[2]), pair(index[3])));
        lo = _mm256_cvtps_pd(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
        hi = _mm256_cvtps_pd(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    }
};

}  // namespace

const Entries avx2_entries{&Kernel<Avx2>::run, &Kernel<Avx2>::run_volts};

}  // namespace veltrane::batch
#endif
