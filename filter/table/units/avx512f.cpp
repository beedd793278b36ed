// The batch design on AVX-512: eight double lanes a register, comparisons into
// mask registers (filter/shared/lanes/avx512f.h). This file alone is compiled
// for AVX-512F (no FMA: filter/CMakeLists.txt), and runs only where its row in
// filter/table/units.h found AVX-512F and the operating system's support of
// its registers.
#if defined(__i386__) || defined(__x86_64__)
#include "filter/shared/lanes/avx512f.h"

#include "filter/table/entries.h"
#include "filter/table/kernel.h"

namespace veltrane::batch {
namespace {

// Float j of the stored designs is coefficient j % 5 of design j / 5:
// for each lane t of piece p (j = 16 p + t), its place in [k0 | k1] and
// [k2 | k3] (0 .. 31) or, for a b2, in k4.
struct Interleaving {
    alignas(64) int32_t from_pairs[3][16];
    alignas(64) int32_t from_b2[3][16];
    __mmask16 is_b2[3];
};
constexpr Interleaving interleave()
{
    Interleaving order{};
    for (int piece = 0; piece < 3; ++piece) {
        for (int t = 0; t < 16; ++t) {
            const int j = 16 * piece + t;
            const int coefficient = j % 5;
            const int design = j / 5 % 8;
            order.from_pairs[piece][t] = coefficient < 4 ? 8 * coefficient + design : 0;
            order.from_b2[piece][t] = design;
            if (coefficient == 4)
                order.is_b2[piece] = static_cast<__mmask16>(order.is_b2[piece] | (1u << t));
        }
    }
    return order;
}
constexpr Interleaving interleaving = interleave();

struct Avx512f : lanes::Avx512f {
    static constexpr bool rounds_by_mask = true;
    static constexpr bool stores_coefficients = true;
    static constexpr bool loads_segments = true;

    // Each lane's segment (its first value and difference, two doubles) as
    // one 16-byte load, the eight split into the two registers.
    static void gather_segment(const double* segments, const int32_t* index, D& lo, D& span)
    {
        auto segment = [segments](int32_t i) { return _mm_castpd_ps(_mm_loadu_pd(segments + 2 * i)); };
        auto four = [&](int first) {
            __m512 x = _mm512_maskz_insertf32x4(0xFFFF, _mm512_setzero_ps(), segment(index[first]), 0);
            x = _mm512_insertf32x4(x, segment(index[first + 2]), 1);
            x = _mm512_insertf32x4(x, segment(index[first + 4]), 2);
            return _mm512_castps_pd(_mm512_insertf32x4(x, segment(index[first + 6]), 3));
        };
        const __m512d even = four(0);
        const __m512d odd = four(1);
        lo = _mm512_maskz_unpacklo_pd(every_lane, even, odd);
        span = _mm512_maskz_unpackhi_pd(every_lane, even, odd);
    }
    static constexpr bool rounds_toward_zero = true;

    // Each lane rounded to a whole number toward zero (no exception raised).
    static D toward_zero(D x)
    {
        return _mm512_maskz_roundscale_pd(every_lane, x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    }

    // Eight designs' coefficients, k0 .. k4 of lane l being design l's five
    // floats: 40 floats, stored as two 16-float pieces and one of 8, each
    // lane of a piece taken by one permutation from the pairs [k0 | k1] and
    // [k2 | k3] and, where it is a design's b2, from k4. The first `designs`
    // designs are stored (masked stores: nothing past them is written).
    static void store_coefficients(D k0, D k1, D k2, D k3, D k4, Coefficients* out, int designs)
    {
        static_assert(sizeof(Coefficients) == 5 * sizeof(float), "five floats, no padding");
        const __m512 first = pair(narrow(k0), narrow(k1));
        const __m512 second = pair(narrow(k2), narrow(k3));
        const __m512 last = low_half(narrow(k4));
        const int floats = 5 * designs;
        char* to = reinterpret_cast<char*>(out);
        for (int piece = 0; piece < 3; ++piece) {
            const int from = 16 * piece;
            if (floats <= from)
                break;
            const int here = floats - from < 16 ? floats - from : 16;
            const __m512 mixed = _mm512_permutex2var_ps(
                first, _mm512_load_si512(interleaving.from_pairs[piece]), second);
            const __m512 floats_here = _mm512_mask_permutexvar_ps(
                mixed, interleaving.is_b2[piece], _mm512_load_si512(interleaving.from_b2[piece]), last);
            // Whole pieces by plain stores, which cost less than masked ones.
            if (here == 16)
                _mm512_storeu_ps(to + 4 * from, floats_here);
            else
                _mm512_mask_storeu_ps(to + 4 * from, static_cast<__mmask16>((1u << here) - 1), floats_here);
        }
    }

    // [low | high], and x in the low half of zeros (the masked forms: the
    // plain ones start from an "undefined" register too).
    static __m512 pair(__m256 low, __m256 high)
    {
        return _mm512_castpd_ps(_mm512_maskz_insertf64x4(every_lane, _mm512_castps_pd(low_half(low)),
                                                         _mm256_castps_pd(high), 1));
    }
    static __m512 low_half(__m256 x)
    {
        return _mm512_castpd_ps(_mm512_maskz_insertf64x4(every_lane, _mm512_setzero_pd(), _mm256_castps_pd(x), 0));
    }

    // Each lane's two elements, index[l] and index[l] + 1, as one 64-bit
    // gather (the first in the low half), split into the two.
    static void gather_pair(const float* table, const int32_t* index, D& lo, D& hi)
    {
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index));
        const __m512i pairs = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), every_lane, at, table, 4);
        lo = widen(_mm256_castsi256_ps(_mm512_maskz_cvtepi64_epi32(every_lane, pairs)));
        hi = widen(_mm256_castsi256_ps(_mm512_maskz_cvtepi64_epi32(every_lane, _mm512_maskz_srli_epi64(every_lane, pairs, 32))));
    }
};

}  // namespace

const Entries avx512f_entries{&Kernel<Avx512f>::run, &Kernel<Avx512f>::run_volts};

}  // namespace veltrane::batch
#endif
